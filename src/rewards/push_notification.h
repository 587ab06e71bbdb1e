#pragma once
// Registers the notification channel "TestId" and schedules a test notification 5 s ahead.
#include "platform/element.h"

namespace fw {

class PushNotification : public Component {
 public:
  void Awake() override;
  // For a button: "Title" / "Test Text" on "TestId", 5 s from now.
  void SendNotification();
};

}  // namespace fw
