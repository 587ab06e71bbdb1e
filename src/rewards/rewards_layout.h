#pragma once
// Screen objects of the rewards, for the screens' layouts. Each builder makes its elements under
// `parent` at the parent's top-left corner with the sizes given; the screen moves them.
#include <string>

#include "platform/element.h"

namespace fw {

class AdsTimer;
class StarTimer;
class IAPManager;
class PushNotification;

// "AdsVideo" (300x120) with the AdsTimer: the rewarded-video button "AdsButton" (AdsHelper),
// its "available" display "AdsTimerDone" (text "Видео") and its countdown "AdsTimerObj" with the
// caption "AdsTimerCaption" ("Видео через") over the time "AdsTimerText".
AdsTimer& BuildAdsButton(Element& parent);
// "StarTimer" (500x60) with the StarTimer: the countdown display "StarTimerObj" with its caption
// "StarTimerCaption" ("Бесплатная звезда через") and its time "StarTimerText", hidden until a refill runs. Place it
// beside the stars label.
StarTimer& BuildStarTimer(Element& parent);
// The shop inside a shop panel (1080x1500): the tabs "StarTab" and "HeartTab" and the pages "StarPanel" and
// "HeartPanel" (SwitchTreasure) with one buy button "Buy_<product id>" per pack; and, at the top of the screen (so that
// it starts while the shop is closed), "Store" with the IAPManager and the IAPGameHelper (every catalogue id
// consumable).
IAPManager& BuildShop(Element& shopPanel);
// Makes `button` buy `productId` through the screen's store front (for offers such as the hot
// sale popups). Nothing happens while no store front is on the screen or it lacks the id.
void BindBuyButton(Element& button, const std::string& productId);
// "PushNotification" with the PushNotification; `button` (optional) sends the test notification.
PushNotification& AddPushNotification(Element& parent, Element* button = nullptr);

}  // namespace fw
