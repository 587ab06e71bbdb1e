#pragma once
// The library's horizontal book scroller ("BookScroller"): the cards lie in a row in the book
// holder; tapping one selects it, brings it near x = 0 and fills the book panel, with the season
// and series pickers from which the player chooses what to restart.
#include <string>
#include <vector>

#include "library/book_info.h"
#include "platform/element.h"
#include "platform/image.h"

namespace fw {

class TextureHolder;
class ResetSeriaBttn;

class Swipe_Menu : public Component {
 public:
  // --- fields, in declaration order ---
  Element* selectedBook = nullptr;
  Element* panel = nullptr;       // the unavailable-series panel
  Element* bookHolder = nullptr;  // its x is the scroll position
  Element* scrollRect = nullptr;  // element with the scroll view
  std::vector<float> pos;
  int currentSelected = 0;
  Element* descriptionText = nullptr;
  Element* tagText = nullptr;
  Element* seasonText = nullptr;
  Element* bookNameText = nullptr;
  Element* continueButton = nullptr;
  Element* resetSeriaButton = nullptr;  // first child: the label
  Element* resetBookButton = nullptr;   // first child: the label
  Element* image = nullptr;
  TextureHolder* textureHolder = nullptr;
  Element* changeSelectedPanel = nullptr;                         // three dots
  ImagePtr selectedImage, defaultImage;                           // lit and unlit dot
  Color selectedColor{1, 1, 1, 1}, defaultColor{1, 1, 1, 0.35f};  // dot tints when no sprites are given
  std::vector<BookImage> sprites;
  std::vector<std::string> series;
  std::vector<std::string> seasons;
  Element* dropdownSeria = nullptr;
  Element* dropdownSeason = nullptr;
  ResetSeriaBttn* resetSeria = nullptr;
  // The selected book's current series in the book panel (set by BookInfo with the rest of it).
  Element* seriaImage = nullptr;
  Element* seriaTitleText = nullptr;
  Element* seriaDescriptionText = nullptr;

  // Finds the restart controller and attaches the dropdown handlers.
  void Start() override;
  // The set-up check and the scroll bounds.
  void Update(float dt) override;

  void ChangeSelected(int selected);
  void DropdownSeriaValueChanged(Element& dropdown);
  void DropdownSeasonValueChanged(Element& dropdown);

  // The row's x that brings the card with index s to the origin.
  static float RowX(int s) { return 468.0f - 468.0f * static_cast<float>(s); }

  // The selected book's series with picker index `index` (number index + 1), or nullptr when the
  // catalogue does not list it.
  const Serie* SeriaOf(int index) const;
  // Shows a series' picture in an image element (through the selected card's picture cache).
  void ShowSeriaPicture(const Serie& serie, Element& image);

  // The cards in the holder, in child order.
  std::vector<BookInfo*> Cards() const;

 private:
  void OnBookInstantiated();
  // Fill steps a..e of the book panel.
  void FillResetSeria(BookInfo& card);
  void FillResetBook(BookInfo& card);
  static int32_t DefaultSeria(const BookInfo& card);
  void PickSeria(int32_t seria);
  void PickSeason(int32_t season);
  void FillSeriesDropdown(BookInfo& card);
  void FillSeasonsDropdown(BookInfo& card);
  void BindContinue(BookInfo& card);
  void SetDots(int lit);
  // The selected card's book, which the replays' statuses go by.
  Book currentBook_;
};

// The first child's text of a button (its label).
void SetButtonLabel(Element* button, const std::string& text);

}  // namespace fw
