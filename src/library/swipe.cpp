/*
 * Runs a vertical carousel of book cards, in which currentSelected is the sibling index of the
 * front card. Update notices added cards and starts the set-up pass, which orders the cards,
 * attaches their drag handlers and selects the stored book. A drag moves the cards directly;
 * letting go starts transitions and may call ChangeSelected, which refills the book panel and lays
 * out all cards through ScaleBook. Movement to a resting place goes through DoScale, which keeps
 * one running transition per card.
 */
#include "library/swipe.h"

#include <algorithm>
#include <cstdlib>

#include "library/swipe_menu.h"
#include "platform/runtime.h"
#include "server/reset_seria_bttn.h"
#include "state/storage_data.h"

namespace fw {

namespace {

// Paths under a card whose pictures fade together; a path the card lacks is skipped.
constexpr const char* kImages[] = {"Image", "InfoPanel", "Image/IsOpenImage"};

// Smooth start and stop: 0 gives 0, 0.25 gives about 0.16, 0.5 gives 0.5 and 1 gives 1.
float Ease(float t) { return t * t * (3 - 2 * t); }

}  // namespace

float Swipe::CardAlpha(const Element& card) {
  const Element* first = card.Child(0);
  return first && first->picture ? first->picture->color.a : 1.0f;
}

// Here just the size of pos matters, as the number of cards at the last set-up; its values stay 0.
void Swipe::Update(float) {
  if (static_cast<std::size_t>(CardCount()) > pos.size()) OnBookInstantiated();
}

void Swipe::OnBookInstantiated() {
  Element& holder = Container();
  if (chapterDescriptionText) chapterDescriptionText->SetActive(true);
  if (progressBook) progressBook->SetActive(true);
  int n = CardCount();
  pos.assign(static_cast<std::size_t>(n), 0.0f);
  // The loop below reverses the children: A B C becomes B C A, then C B A. The former first card
  // thus ends at index n - 1.
  currentSelected = n - 1;
  // The first card becomes the last, i.e. the front one.
  for (int i = 0; i < n; ++i) holder.Child(0)->SetSiblingIndex(n - 1 - i);
  for (int i = 0; i < n; ++i) AttachDrag(*holder.Child(static_cast<std::size_t>(i)));
  if (n == 0) return;
  // Filled directly, because ChangeSelected returns early for the index that is already selected.
  RefreshPanel(*holder.Child(static_cast<std::size_t>(n - 1)));
  StorageData* storage = StorageData::Instance();
  if (!storage) return;
  for (int i = 0; i < n; ++i) {
    BookInfo* info = holder.Child(static_cast<std::size_t>(i))->GetComponent<BookInfo>();
    if (info && info->bookData.Id == storage->currentBookId) ChangeSelected(i);
  }
}

void Swipe::AttachDrag(Element& card) {
  // Set-up visits old cards again when new ones arrive; those that have a drag handler keep it.
  if (card.pointer && card.pointer->onDrag) return;
  PointerHandler& handler = card.pointer.emplace();
  Element* pressed = &card;
  // Screen y points down; the carousel's y points up.
  handler.onDrag = [this, pressed](Vec2 delta) { OnDrag(*pressed, -delta.y); };
  handler.onEndDrag = [this, pressed](Vec2) { OnEndDrag(*pressed); };
  handler.onPointerDown = [](Vec2) {};
  handler.onBeginDrag = [](Vec2) {};
}

void Swipe::RefreshPanel(Element& card) {
  BookInfo* info = card.GetComponent<BookInfo>();
  if (!info) return;
  info->ChoiseCurrentBook();
  StorageData* storage = StorageData::Instance();
  // Read after ChoiseCurrentBook, so anything that call changes in the storage shows in the panel.
  // Without a storage the book's own data serves.
  int32_t numberSeria = storage ? storage->numberSeria : info->bookData.Serie.Num;
  int32_t countSeries = storage ? storage->CountSeries : info->bookData.Season.Series;
  int32_t numberSeason = storage ? storage->numberSeason : info->bookData.Season.Num;
  if (chapterDescriptionText) chapterDescriptionText->EnsureText().text = info->bookData.Description;
  if (progressBook)
    progressBook->EnsureText().text = "Серия " + std::to_string(numberSeria) + " из " + std::to_string(countSeries);
  SetButtonLabel(resetSeriaButton, "Перезапустить серию " + std::to_string(numberSeria));
  SetButtonLabel(resetBookButton, "Перезапустить сезон " + std::to_string(numberSeason));
  // The controller gets the same numbers as the button labels. A season is replayed from its
  // start, so its status is that of series 1.
  if (resetSeria) {
    resetSeria->resetPrevious = false;
    resetSeria->seria = numberSeria;
    resetSeria->season = numberSeason;
    resetSeria->seriaStatus = BookInfo::ReplayStatus(info->bookData, numberSeason, numberSeria);
    resetSeria->seasonStatus = BookInfo::ReplayStatus(info->bookData, numberSeason, 1);
  }
  if (continueButton) {
    Button& button = continueButton->EnsureButton();
    // Without this, the listeners of cards shown earlier would stay, and one press would open
    // several books.
    button.RemoveAllListeners();
    button.AddListener([info] { info->OnClickBook(); });
  }
}

void Swipe::ChangeSelected(int selected) {
  int n = CardCount();
  if (n == 0) return;
  selected = std::clamp(selected, 0, n - 1);
  if (selected == currentSelected) return;
  // Must be set before ScaleBook, which arranges the cards around it.
  currentSelected = selected;
  RefreshPanel(*Container().Child(static_cast<std::size_t>(selected)));
  ScaleBook();
}

// Sends each card to its place relative to the front one. Card s - 1 goes to 12.5 + 125 = 137.5 at
// scale 0.8 and alpha 0.5, card s - 2 to 262.5 at 0.6 and 0.4; card s + 1 goes down to -1000.
// Visibility is decided by where a card is now, not by its target.
void Swipe::ScaleBook() {
  Element& holder = Container();
  int n = CardCount();
  int s = currentSelected;
  if (s < 0 || s >= n) return;
  Element& front = *holder.Child(static_cast<std::size_t>(s));
  front.SetActive(true);
  DoScale(front, 1, selectedBookPosY, 1);
  for (int i = 0; i < n; ++i) {
    if (i == s) continue;
    Element& card = *holder.Child(static_cast<std::size_t>(i));
    int d = std::abs(i - s);
    float endY, endScale, endAlpha;
    if (i < s) {
      endY = selectedBookPosY + static_cast<float>(distance * d);
      endScale = 1 - 0.2f * static_cast<float>(d);
      endAlpha = 0.6f - 0.1f * static_cast<float>(d);
      card.SetActive(!(CardY(card) > 500));
    } else {
      endY = static_cast<float>(-1000 * d);
      endScale = 1 - 0.2f * static_cast<float>(d);
      endAlpha = 0.6f + 0.1f * static_cast<float>(d);
      // A card far down is first lifted to -900, so a later way back is short; it is still below
      // -100 and gets hidden. A card just leaving the front is above -100 and stays visible while
      // it slides away.
      if (CardY(card) < -1100) SetCardY(card, -900);
      card.SetActive(!(CardY(card) < -100));
    }
    DoScale(card, endAlpha, endY, endScale);
  }
}

void Swipe::DoScale(Element& book, float endAlpha, float endY, float endScale) {
  // Two transitions on one card would both write its position each frame, so the old one is
  // stopped first. Finished entries are then dropped, which keeps the map from growing as cards
  // come and go.
  auto running = transitions_.find(book.handle().Id());
  if (running != transitions_.end()) StopRoutine(running->second);
  std::erase_if(transitions_, [](const auto& entry) { return !entry.second.Running(); });
  transitions_[book.handle().Id()] = StartRoutine(Transition(book.handle(), endAlpha, endY, endScale));
}

Routine Swipe::Transition(ElementHandle card, float endAlpha, float endY, float endScale) {
  // Starts from the card's present state, so a transition that replaces another goes on without a
  // jump. The card must exist at this point.
  Element* book = card.Get();
  const float startY = CardY(*book);
  const float startScale = book->scale.x;
  const float startAlpha = CardAlpha(*book);
  float elapsed = 0;
  while (true) {
    float t = std::min(elapsed / 1.0f, 1.0f);
    float k = Ease(t);
    SetCardY(*book, startY + (endY - startY) * k);
    float s = startScale + (endScale - startScale) * k;
    book->scale = {s, s};
    float a = startAlpha + (endAlpha - startAlpha) * k;
    for (const char* path : kImages)
      if (Element* image = book->Find(path)) image->EnsurePicture().color.a = a;
    // Checked after the writes, so the last step has t = 1 and lands on the end values.
    if (t >= 1) break;
    co_await NextFrame();
    // The card may have been destroyed during the wait, so the pointer is fetched anew each frame.
    book = card.Get();
    if (!book) break;
    elapsed += Runtime::Current().DeltaTime();
  }
}

void Swipe::OnDrag(Element& pressed, float deltaY) {
  if (pressed.SiblingIndex() != currentSelected) return;
  if (deltaY > 0) {
    // The limit is tested before the move, so one step may pass it: from 70 a drag of 20 gives 90,
    // and the next upward one sets the card to 75.
    if (CardY(pressed) < maxY)
      DynamicMove(deltaY);
    else
      pressed.position = {0, -maxY};
  } else if (deltaY < 0) {
    if (CardY(pressed) > minY)
      DynamicMove(deltaY);
    else
      pressed.position = {0, -minY};
  }
}

void Swipe::DynamicMove(float deltaY) {
  vector2 = {0, deltaY};
  Element& holder = Container();
  int n = CardCount();
  for (int i = 0; i < n; ++i) {
    Element& card = *holder.Child(static_cast<std::size_t>(i));
    // For a drag of 10 the front card moves 10, those behind it 5 the same way, and those already
    // swiped away 5 the opposite way.
    float step = i == currentSelected ? vector2.y : i < currentSelected ? vector2.y / 2 : -vector2.y / 2;
    SetCardY(card, CardY(card) + step);
  }
}

void Swipe::OnEndDrag(Element& pressed) {
  int index = pressed.SiblingIndex();
  if (index != currentSelected) return;
  int n = CardCount();
  Element& holder = Container();
  // With the last card in front, the cards behind return to their steps, keeping their alpha and
  // scale. If the selection changes below, ScaleBook replaces these transitions.
  if (index == n - 1) {
    for (int i = 0; i < n; ++i) {
      if (i == index) continue;
      Element& card = *holder.Child(static_cast<std::size_t>(i));
      DoScale(card, CardAlpha(card), selectedBookPosY + static_cast<float>(distance * (currentSelected - i)),
              card.scale.x);
    }
  }
  // The card's height against 0 decides, not the drag's direction: from its rest at 12.5 it must
  // come down by more than 12.5 to bring the card behind it forward. At either end of the row it
  // just returns to rest.
  float y = CardY(pressed);
  if (y < 0) {
    DoScale(pressed, 1, selectedBookPosY, 1);
    if (index != 0) ChangeSelected(currentSelected - 1);
  } else if (y > 0) {
    DoScale(pressed, 1, selectedBookPosY, 1);
    if (index + 1 <= n - 1) ChangeSelected(currentSelected + 1);
  }
}

}  // namespace fw
