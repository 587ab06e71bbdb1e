#pragma once
// Layouts of the menus and popups, shared by both screens.
#include "platform/element.h"

namespace fw {

class MainMenu;
class PopupManager;
class SettingHelper;

// The menu bar ("MenuBar": buttons "MainButton", "SettingsButton", "ShopButton"), the three panels
// ("MainPanel", "SettingsPanel" with the SettingHelper, "ShopPanel"), the thank-you window
// ("ImagePrint") and the purchase popup ("FailShopPanel"). `mainPanel` is the screen's own main
// content (null: an empty "MainPanel" is made).
MainMenu& BuildMainMenu(Element& root, Element* mainPanel);
// The rate-us, ads, hot-sale and daily-reward popups. The daily reward popup belongs to the loading
// screen: it is placed under the loading overlay and played by its animator ("RewardShow",
// "RewardHide"), which this adds when missing.
PopupManager& BuildPopups(Element& root);

}  // namespace fw
