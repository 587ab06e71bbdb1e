#pragma once
// The settings panel: shows the device identifier, copies it, opens a support mail with it and
// opens the links of the panel's buttons.
#include <string>

#include "platform/element.h"
#include "platform/routine.h"

namespace fw {

class ParseJson;

class SettingHelper : public Component {
 public:
  Element* idPlayer = nullptr;
  ParseJson* parseJson = nullptr;
  std::string supportMail;        // setting "supportMail" when left empty
  Element* copiedText = nullptr;  // "ID скопирован", shown for a moment after a copy
  static constexpr double kCopiedSeconds = 2;

  // Finds the server client and shows "ID: " + its device id.
  void Start() override;

  void PrintDeviceID(const std::string& idPrint);
  void CopyDeviceID();
  void SendEmail();
  void LoadLink(const std::string& link);

  // mailto:{address}?subject=FablewickSupport&body=DeviceId:{id}, the id unencoded.
  static std::string MailLink(const std::string& address, const std::string& deviceId);

 private:
  Routine HideCopied();
  RoutineRef hiding_;
};

}  // namespace fw
