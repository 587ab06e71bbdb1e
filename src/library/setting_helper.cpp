#include "library/setting_helper.h"

#include "platform/device.h"
#include "platform/runtime.h"
#include "platform/settings.h"
#include "server/parse_json.h"

namespace fw {

std::string SettingHelper::MailLink(const std::string& address, const std::string& deviceId) {
  return "mailto:" + address + "?subject=FablewickSupport&body=DeviceId:" + deviceId;
}

void SettingHelper::Start() {
  Runtime& rt = Runtime::Current();
  if (!parseJson) parseJson = rt.FindObjectOfType<ParseJson>();
  if (supportMail.empty())
    if (Settings* settings = rt.services.settings) supportMail = settings->Get(Settings::kSupportMail);
  if (parseJson) PrintDeviceID("ID: " + parseJson->deviceID);
}

void SettingHelper::PrintDeviceID(const std::string& idPrint) {
  if (!idPlayer) return;
  idPlayer->EnsureText().text = idPrint;
}

void SettingHelper::CopyDeviceID() {
  Device* device = Runtime::Current().services.device;
  if (!parseJson || !device) return;
  device->SetClipboard(parseJson->deviceID);
  if (device->Platform() == "Android") device->ShowToast("Copied to clipboard");
  // A short confirmation on every platform.
  if (copiedText) {
    copiedText->SetActive(true);
    StopRoutine(hiding_);  // a second tap shows it for the full time again
    hiding_ = StartRoutine(HideCopied());
  }
}

Routine SettingHelper::HideCopied() {
  co_await WaitSeconds(kCopiedSeconds);
  if (copiedText) copiedText->SetActive(false);
}

void SettingHelper::SendEmail() {
  Device* device = Runtime::Current().services.device;
  if (!device) return;
  device->OpenUrl(MailLink(supportMail, parseJson ? parseJson->deviceID : ""));
}

void SettingHelper::LoadLink(const std::string& link) {
  if (Device* device = Runtime::Current().services.device) device->OpenUrl(link);
}

}  // namespace fw
