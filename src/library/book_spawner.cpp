/*
 * Asks the server client for the catalogue, turns each book of the reply into a card, and feeds
 * two side panels and a screen scaling from the same screen. CreateBook depends on booksData being
 * filled, so it runs after the request made in Start. It publishes its progress in LoadingHelper
 * as a total and a running count, and SuggestPanel polls these two numbers each frame until it can
 * fill itself.
 */
#include "library/book_spawner.h"

#include <cmath>

#include "assets/loading_helper.h"
#include "library/book_info.h"
#include "platform/device.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/runtime.h"
#include "server/parse_json.h"
#include "state/storage_data.h"
#include "story/text_util.h"

namespace fw {

void BookSpawner::Start() {
  if (!parseJson) parseJson = Runtime::Current().FindObjectOfType<ParseJson>();
  if (parseJson) parseJson->GetBook();
}

void BookSpawner::CreateBook() {
  if (!parseJson || !contentHolder) return;
  const std::vector<Book>& books = parseJson->booksData.books;
  LoadingHelper* loading = LoadingHelper::Instance();
  // The total is set before the first card is counted, since SuggestPanel::Fill divides by it.
  if (loading) loading->AllBookCount = static_cast<int32_t>(books.size());
  StorageData* storage = StorageData::Instance();
  Runtime& rt = Runtime::Current();
  // A stored id of 0 or less, or text that is not a number, leaves currentBookId untouched.
  if (PreferenceStore* prefs = rt.services.prefs; storage && prefs && prefs->HasKey(kLastBookKey))
    if (int32_t last = story_text::IntOrZero(prefs->GetString(kLastBookKey)); last > 0) storage->currentBookId = last;
  for (std::size_t a = 0; a < books.size(); ++a) {
    Element* card = rt.Instantiate(bookPrefab, *contentHolder);
    if (!card) return;
    BookInfo* info = card->GetComponent<BookInfo>();
    if (!info) info = &card->AddComponent<BookInfo>();
    info->bookData = books[a];
    // Card 0 stands at -460, card 1 at 10, card 2 at 470, and each later one 460 further right.
    card->position = {CardX(static_cast<int>(a)), 0};
    if (storage) {
      // Without a remembered book, the one with id 1 is selected; if the catalogue has no such id,
      // no card is marked.
      if (storage->currentBookId == 0) storage->currentBookId = 1;
      if (info->bookData.Id == storage->currentBookId) info->selected = true;
    }
    // BookInfo::ChangeSelectedBook reads this name back as the index to select, so it must stay a
    // plain number.
    card->SetName(std::to_string(a));
    if (loading) loading->BookSetuped(loading->BookSetuped() + 1);
  }
}

// --- side panels ----------------------------------------------------------------------------

void SuggestPanel::Start() {
  if (!parseJson) parseJson = Runtime::Current().FindObjectOfType<ParseJson>();
}

void SuggestPanel::Update(float) {
  if (!instantiated && Fill()) instantiated = true;
}

bool SuggestPanel::Fill() {
  LoadingHelper* loading = LoadingHelper::Instance();
  if (!loading || loading->AllBookCount <= 0) return false;
  // Both counts go through integer division, so 9 of 10 gives 0 and 10 of 10 gives 100: the panel
  // waits for the last card.
  if (loading->BookSetuped() / loading->AllBookCount * 100 <= 96) return false;
  if (!parseJson || parseJson->booksData.books.empty()) return false;
  Runtime& rt = Runtime::Current();
  for (int k = 0; k < 5; ++k) {
    Element* card = rt.Instantiate(bookPrefab, element());
    // Returning true ends the polling in Update, so a template that cannot be made is not tried
    // again every frame.
    if (!card) return true;
    if (Element* holder = card->Child(0); holder && holder->Child(0))
      if (BookInfo* info = holder->Child(0)->GetComponent<BookInfo>()) info->bookData = parseJson->booksData.books[0];
    Decorate(*card, k);
  }
  return true;
}

void ProgressReadingBook::Decorate(Element& card, int k) {
  // Cards are made inside this element, so child k is the card just created when the panel started
  // out empty.
  Element* made = element().Child(static_cast<std::size_t>(k));
  if (!made) made = &card;
  Element* progress = made->Child(3);
  if (!progress) return;
  Device* device = Runtime::Current().services.device;
  if (Element* fill = progress->Child(0))
    fill->EnsurePicture().fillAmount = device ? device->RandomRange(0.0f, 1.0f) : 0.5f;
  if (Element* label = progress->Child(1)) label->EnsureText().text = "%";
}

// --- screen proportions ---------------------------------------------------------------------

float GetScreenResolution::ScaleFor(int width, int height) {
  if (width <= 0) return 1.8f;
  float r = static_cast<float>(height) / static_cast<float>(width);
  // One decimal, ties to even (nearbyint follows the default rounding mode).
  int tenths = static_cast<int>(std::nearbyint(static_cast<double>(r) * 10.0));
  switch (tenths) {
    case 17:
      return 1.8f;
    case 18:
      return 1.85f;
    case 20:
      return 1.96f;
    case 21:
      return 2.0f;
    default:
      return 1.8f;
  }
}

void GetScreenResolution::Start() {
  Device* device = Runtime::Current().services.device;
  if (!device) return;
  float s = ScaleFor(device->ScreenWidth(), device->ScreenHeight());
  if (Left) Left->scale = {s, s};
  if (Right) Right->scale = {s, s};
}

}  // namespace fw
