#include "library/library_views.h"

#include "library/book_info.h"
#include "library/swipe.h"
#include "library/swipe_menu.h"
#include "platform/prefs.h"
#include "platform/runtime.h"
#include "state/storage_data.h"

namespace fw {

void LibraryViews::Start() {
  PreferenceStore* prefs = Runtime::Current().services.prefs;
  ShowCarousel(prefs && prefs->GetString(kLibraryViewKey) == "carousel");
}

void LibraryViews::ShowCarousel(bool on) {
  carouselShown_ = on;
  for (Element* e : rowParts)
    if (e) e->SetActive(!on);
  for (Element* e : carouselParts)
    if (e) e->SetActive(on);
  SetButtonLabel(toggleButton, on ? "Лента" : "Карусель");
  if (PreferenceStore* prefs = Runtime::Current().services.prefs;
      prefs && prefs->GetString(kLibraryViewKey, "row") != (on ? "carousel" : "row"))
    prefs->SetString(kLibraryViewKey, on ? "carousel" : "row");
  // The book selected in the one is selected in the other.
  StorageData* storage = StorageData::Instance();
  if (!storage || storage->bookId == 0) return;
  if (on && carousel) {
    pendingBook_ = storage->bookId;  // once the carousel is set up (it may not be yet)
  } else if (!on && row) {
    if (int index = RowIndexOf(storage->bookId); index >= 0) row->ChangeSelected(index);
  }
}

int LibraryViews::RowIndexOf(int32_t bookId) const {
  if (!row) return -1;
  std::vector<BookInfo*> cards = row->Cards();
  for (std::size_t i = 0; i < cards.size(); ++i)
    if (cards[i]->bookData.Id == bookId) return static_cast<int>(i);
  return -1;
}

void LibraryViews::CopyCards() {
  if (!row || !carousel) return;
  std::vector<BookInfo*> books = row->Cards();
  Element& holder = carousel->Container();
  Runtime& rt = Runtime::Current();
  // In spawn order: the carousel's set-up turns the order round, the first book in front.
  for (std::size_t a = holder.ChildCount(); a < books.size(); ++a) {
    Element* card = rt.Instantiate(carouselCard, holder);
    if (!card) return;
    BookInfo* info = card->GetComponent<BookInfo>();
    if (!info) info = &card->AddComponent<BookInfo>();
    info->bookData = books[a]->bookData;
    card->SetName("CarouselCard" + std::to_string(a));
    laidOut_ = false;
  }
}

void LibraryViews::Update(float) {
  CopyCards();
  if (!carousel || !carouselShown_) return;
  const int n = carousel->CardCount();
  if (n == 0 || carousel->pos.size() != static_cast<std::size_t>(n)) return;  // not set up yet
  if (!laidOut_) {
    // The set-up leaves the cards where they were made when the front one is the stored book:
    // the layout pass puts them in their places.
    carousel->ScaleBook();
    laidOut_ = true;
  }
  if (pendingBook_ != 0) {
    Element& holder = carousel->Container();
    for (std::size_t i = 0; i < holder.ChildCount(); ++i)
      if (BookInfo* info = holder.Child(i)->GetComponent<BookInfo>(); info && info->bookData.Id == pendingBook_)
        carousel->ChangeSelected(static_cast<int>(i));
    pendingBook_ = 0;
  }
  if (carousel->currentSelected == followed_) return;
  followed_ = carousel->currentSelected;
  Element* front = carousel->Container().Child(static_cast<std::size_t>(followed_));
  BookInfo* info = front ? front->GetComponent<BookInfo>() : nullptr;
  if (!info || !row) return;
  if (int index = RowIndexOf(info->bookData.Id); index >= 0) row->ChangeSelected(index);
}

}  // namespace fw
