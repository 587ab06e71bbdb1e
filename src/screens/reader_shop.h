#pragma once
// The ways to hearts on the reader screen: the menu's shop panel gets the store's packs and a way
// back to the reading ("ShopBack"), and the not-enough-hearts panel gets a button to that shop
// ("ShortfallShopButton") and the rewarded-video button ("AdsButton", shown only when the program
// has an ad service). Either button closes the not-enough-hearts panel; the answers stay up.
#include "platform/element.h"

namespace fw {

class MainMenu;
class SayDialog;

void BuildReaderShop(MainMenu& menu, SayDialog& say);

}  // namespace fw
