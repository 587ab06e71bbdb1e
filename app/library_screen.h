#pragma once
// Screen 0: the library. The book scroller with one card per catalogue book (the spawner makes
// them when the catalogue arrives), the book panel of the selected card with its continue and
// restart buttons and the season and series pickers, the currency strip, the menu bar with the
// settings and shop panels, the popups and the loading overlay.
//
// Names scripts use: "Book0", "Book1", ... the cards' tap targets (a tap selects the card);
// "ContinueButton" opens the selected book; "ResetSeriaButton", "ResetBookButton",
// "DropdownSeria", "DropdownSeason" (a tap opens the list; its rows are "DropdownSeriaOption0", ...);
// "ViewToggleButton" switches between the row and the carousel ("CarouselCard0", ... dragged up or
// down; "CarouselContinueButton"); "MainButton",
// "SettingsButton", "ShopButton" switch the panels.
#include "platform/element.h"

namespace fw {

void BuildLibraryScreen(Element& root);

}  // namespace fw
