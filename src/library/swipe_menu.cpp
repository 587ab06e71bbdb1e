/*
 * Runs the horizontal book row and the restart part of the book panel. Update keeps the row within
 * its scroll bounds and starts the set-up pass when cards are added; that pass fills the panel
 * from the first card, then selects the stored book. Selecting a card refills the restart labels,
 * both pickers and the continue button. Labels and restart controller are changed together in
 * PickSeria and PickSeason, which the picker handlers also use before they write the choice to
 * StorageData.
 */
#include "library/swipe_menu.h"

#include <algorithm>

#include "platform/log.h"
#include "platform/runtime.h"
#include "server/reset_seria_bttn.h"
#include "state/storage_data.h"

namespace fw {

void SetButtonLabel(Element* button, const std::string& text) {
  // A button without a child has no label to set and is left alone.
  if (!button || !button->Child(0)) return;
  button->Child(0)->EnsureText().text = text;
}

// Leaves out children about to be destroyed and those without a BookInfo. currentSelected is an
// index into this list, which can differ from the child index in the holder.
std::vector<BookInfo*> Swipe_Menu::Cards() const {
  std::vector<BookInfo*> cards;
  if (!bookHolder) return cards;
  for (const auto& child : bookHolder->children())
    if (!child->pendingDestroy)
      if (auto* info = child->GetComponent<BookInfo>()) cards.push_back(info);
  return cards;
}

// Matches by number, not by place in the list: index 0 finds the series with Num 1. The pointer
// leads into the card's own data, so it must not be kept beyond the card.
const Serie* Swipe_Menu::SeriaOf(int index) const {
  std::vector<BookInfo*> cards = Cards();
  if (currentSelected < 0 || currentSelected >= static_cast<int>(cards.size())) return nullptr;
  for (const Serie& serie : cards[static_cast<std::size_t>(currentSelected)]->bookData.SeasonSeries)
    if (serie.Num == index + 1) return &serie;
  return nullptr;
}

void Swipe_Menu::ShowSeriaPicture(const Serie& serie, Element& image) {
  std::vector<BookInfo*> cards = Cards();
  if (currentSelected < 0 || currentSelected >= static_cast<int>(cards.size())) return;
  cards[static_cast<std::size_t>(currentSelected)]->ShowSeriaPicture(serie, &image);
}

void Swipe_Menu::Start() {
  // A controller assigned beforehand is kept; the search is just for when none was given.
  if (!resetSeria) resetSeria = Runtime::Current().FindObjectOfType<ResetSeriaBttn>();
  if (dropdownSeria && dropdownSeria->dropdown) {
    Element* dropdown = dropdownSeria;
    // The handler ignores the value it is passed and reads the dropdown itself.
    dropdownSeria->dropdown->onValueChanged = [this, dropdown](int) { DropdownSeriaValueChanged(*dropdown); };
  }
  if (dropdownSeason && dropdownSeason->dropdown) {
    Element* dropdown = dropdownSeason;
    dropdownSeason->dropdown->onValueChanged = [this, dropdown](int) { DropdownSeasonValueChanged(*dropdown); };
  }
}

void Swipe_Menu::Update(float) {
  if (!bookHolder) return;
  std::size_t count = bookHolder->ChildCount();
  if (count > pos.size()) OnBookInstantiated();
  // Child(0) and count - 1 below need at least one card.
  if (count == 0) return;
  // The row may go as far as brings the first or the last card to the scroller's origin (where a
  // selected card rests), and 10 further, so every card can be scrolled wholly into view.
  float first = bookHolder->Child(0)->position.x, last = bookHolder->Child(count - 1)->position.x;
  // With cards at -468, 0 and 468 the row's x may run from -478 to 478. Taking min and max makes
  // the order of the first and last card irrelevant.
  float highest = 10 - std::min(first, last), lowest = -10 - std::max(first, last);
  float x = bookHolder->position.x;
  if (x > highest || x < lowest) {
    bookHolder->position = {x > highest ? highest : lowest, 0};
    // Otherwise leftover scrolling speed could push the row out of bounds again.
    if (scrollRect && scrollRect->scroll) scrollRect->scroll->StopMovement();
  }
}

void Swipe_Menu::OnBookInstantiated() {
  // Card 0 is filled in step by step below, because ChangeSelected(0) would return at once with
  // this index already set.
  currentSelected = 0;
  pos.assign(bookHolder->ChildCount(), 0.0f);
  // Card 0 is selected: it rests at the origin as a tapped card does, not half out of view.
  bookHolder->position = {RowX(0), 0};
  std::vector<BookInfo*> cards = Cards();
  if (cards.empty()) return;
  BookInfo& first = *cards[0];
  first.ChoiseCurrentBook();
  FillResetSeria(first);
  FillSeriesDropdown(first);
  FillSeasonsDropdown(first);
  FillResetBook(first);
  BindContinue(first);
  StorageData* storage = StorageData::Instance();
  if (!storage) return;
  // Compares by book Id; without a match card 0 stays selected.
  for (std::size_t i = 0; i < cards.size(); ++i)
    if (cards[i]->bookData.Id == storage->currentBookId) ChangeSelected(static_cast<int>(i));
}

void Swipe_Menu::ChangeSelected(int selected) {
  std::vector<BookInfo*> cards = Cards();
  if (cards.empty()) return;
  int last = static_cast<int>(cards.size()) - 1;
  selected = std::clamp(selected, 0, last);
  if (selected == currentSelected) return;
  currentSelected = selected;
  // Three dots stand for any number of cards: of five, the first lights dot 0, the last dot 2 and
  // the three between dot 1.
  SetDots(selected == last ? 2 : selected == 0 ? 0 : 1);
  if (bookHolder) bookHolder->position = {RowX(currentSelected), 0};
  // Cleared on all cards first, so that one card at most is marked as selected.
  for (BookInfo* card : cards) card->selected = false;
  BookInfo& card = *cards[static_cast<std::size_t>(currentSelected)];
  // Goes before the other fill steps: it stores the book in currentBook_, from which PickSeason
  // works out the statuses.
  FillResetSeria(card);
  FillResetBook(card);
  FillSeriesDropdown(card);
  FillSeasonsDropdown(card);
  BindContinue(card);
  card.selected = true;
  card.BookSetup();
}

void Swipe_Menu::SetDots(int lit) {
  if (!changeSelectedPanel) return;
  for (int i = 0; i < 3; ++i) {
    Element* dot = changeSelectedPanel->Child(static_cast<std::size_t>(i));
    if (!dot) continue;
    Picture& picture = dot->EnsurePicture();
    const ImagePtr& sprite = i == lit ? selectedImage : defaultImage;
    // Without a sprite the dot keeps its picture and shows its state by tint alone.
    if (sprite) picture.image = sprite;
    picture.color = i == lit ? selectedColor : defaultColor;
  }
}

// The series a card's replay names first: the current one, or the one before it while the
// current one is not open yet.
int32_t Swipe_Menu::DefaultSeria(const BookInfo& card) {
  const Serie& serie = card.bookData.Serie;
  // Series 3 with status 0 gives 2. Series 1 with status 0 stays 1, as there is none before it.
  return serie.Status == 0 && serie.Num >= 2 ? serie.Num - 1 : serie.Num;
}

void Swipe_Menu::PickSeria(int32_t seria) {
  SetButtonLabel(resetSeriaButton, "Перезапустить серию " + std::to_string(seria));
  if (!resetSeria) return;
  resetSeria->seria = seria;
  // Uses the controller's season, so that must be set before a series is picked.
  resetSeria->seriaStatus = BookInfo::ReplayStatus(currentBook_, resetSeria->season, seria);
}

void Swipe_Menu::PickSeason(int32_t season) {
  SetButtonLabel(resetBookButton, "Перезапустить сезон " + std::to_string(season));
  if (!resetSeria) return;
  resetSeria->season = season;
  // A season is replayed from series 1, so that series decides its status. The picked series is
  // judged again too, since its status depends on the season.
  resetSeria->seasonStatus = BookInfo::ReplayStatus(currentBook_, season, 1);
  resetSeria->seriaStatus = BookInfo::ReplayStatus(currentBook_, season, resetSeria->seria);
}

void Swipe_Menu::FillResetSeria(BookInfo& card) {
  const Serie& serie = card.bookData.Serie;
  // Kept as a copy for later picks; changes to the card's data show up here at the next fill.
  currentBook_ = card.bookData;
  // Set before PickSeria, which would otherwise judge the series by the previous card's season.
  if (resetSeria) resetSeria->season = card.bookData.Season.Num;
  // The same condition as in DefaultSeria: the flag is set just when the label names the series
  // before the current one. The two have to change together.
  if (resetSeria) resetSeria->resetPrevious = serie.Status == 0 && serie.Num >= 2;
  PickSeria(DefaultSeria(card));
}

void Swipe_Menu::FillResetBook(BookInfo& card) { PickSeason(card.bookData.Season.Num); }

namespace {

// A lone first series is listed too: the picker then names it and shows it, instead of an inert "—".
std::vector<std::string> Numbers(int32_t upTo) {
  std::vector<std::string> out;
  // Option i stands for number i + 1, which the picker handlers rely on; 0 or less gives an empty
  // list.
  for (int32_t i = 1; i <= upTo; ++i) out.push_back(std::to_string(i));
  return out;
}

void FillDropdown(Element* element, const std::vector<std::string>& options, int value) {
  if (!element) return;
  if (!element->dropdown) element->dropdown.emplace();
  Dropdown& dropdown = *element->dropdown;
  // The old options go first and the value is set last, so the index refers to the new list.
  dropdown.ClearOptions();
  dropdown.AddOptions(options);
  dropdown.SetValue(value);
}

}  // namespace

void Swipe_Menu::FillSeriesDropdown(BookInfo& card) {
  // Lists series up to the current one. With series 3 at status 0 the options are 1 to 3 and the
  // picker opens at index 1, which is "2".
  series = Numbers(card.bookData.Serie.Num);
  // The picker opens on the series the label names, so the three agree from the start.
  FillDropdown(dropdownSeria, series, DefaultSeria(card) - 1);
}

void Swipe_Menu::FillSeasonsDropdown(BookInfo& card) {
  seasons = Numbers(card.bookData.Season.Num);
  // The current season is the last option, so the picker opens on it.
  FillDropdown(dropdownSeason, seasons, card.bookData.Season.Num - 1);
}

void Swipe_Menu::BindContinue(BookInfo& card) {
  if (!continueButton) return;
  Button& button = continueButton->EnsureButton();
  // Drops the previous card's listener, so a press opens just the selected book. The new one holds
  // a plain pointer, so the card must outlive it or be replaced by another bind.
  button.RemoveAllListeners();
  BookInfo* target = &card;
  button.AddListener([target] { target->OnClickBook(); });
}

void Swipe_Menu::DropdownSeriaValueChanged(Element& dropdown) {
  int v = dropdown.dropdown ? dropdown.dropdown->Value() : 0;
  if (v < 0) return;  // nothing picked (an emptied list)
  PickSeria(v + 1);
  // The player has now named a series, so the flag set by FillResetSeria for the default no longer
  // applies.
  if (resetSeria) resetSeria->resetPrevious = false;
  StorageData* storage = StorageData::Instance();
  if (!storage) return;
  Log("Do : " + std::to_string(storage->numberSeria));
  // Picker index 0 is series 1, hence v + 1. This comes after the controller is updated, which
  // therefore happens even without a storage.
  storage->numberSeria = v + 1;
  Log("After : " + std::to_string(storage->numberSeria));
}

void Swipe_Menu::DropdownSeasonValueChanged(Element& dropdown) {
  int v = dropdown.dropdown ? dropdown.dropdown->Value() : 0;
  if (v < 0) return;
  // Updates the label and both statuses before the season is stored; an index of 1 picks season 2.
  PickSeason(v + 1);
  StorageData* storage = StorageData::Instance();
  if (!storage) return;
  Log("Do Season : " + std::to_string(storage->numberSeason));
  storage->numberSeason = v + 1;
  Log("After Season : " + std::to_string(storage->numberSeason));
}

}  // namespace fw
