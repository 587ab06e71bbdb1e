/*
 * Fills a library card from its bookData and, for the selected card, the details area shared
 * through the Swipe_Menu. Start finds the shared objects and then runs BookSetup, which ends for a
 * selected card in ChoiseCurrentBook, where the choice is copied into StorageData. OnClickBook
 * completes that record and starts the story load, so StorageData is how the choice leaves the
 * library. Pictures go through one AssyncDownload component, under names built from the book's id.
 */
#include "library/book_info.h"

#include <algorithm>
#include <cctype>

#include "assets/assync_download.h"
#include "assets/loading_helper.h"
#include "assets/texture_holder.h"
#include "library/swipe_menu.h"
#include "platform/hex.h"
#include "platform/prefs.h"
#include "platform/runtime.h"
#include "state/storage_data.h"
#include "story/text_util.h"

namespace fw {

namespace {

void SetText(Element* element, const std::string& text) {
  if (!element) return;
  element->EnsureText().text = text;
}

}  // namespace

std::string BookInfo::JoinTags(const std::vector<std::string>& tags) {
  if (tags.size() == 1) return tags.front();
  std::string out;
  if (tags.size() > 1) {
    // Each tag brings its own separator and the last one is cut off: "a" and "b" give "a, b, " and
    // then "a, b". The size check above keeps the cut from running on an empty string.
    for (const auto& tag : tags) out += tag + ", ";
    out.resize(out.size() - 2);
  }
  return out;
}

// Reads a tint of 3, 4, 6 or 8 hex digits; any other length or a non-hex character gives no
// colour. The argument is changed in place: a value without '#' gets one in front, and the
// caller's string keeps it.
std::optional<Color> BookInfo::ParseTint(std::string& bgPreview) {
  if (bgPreview.find('#') == std::string::npos) bgPreview = "#" + bgPreview;
  if (bgPreview.empty() || bgPreview[0] != '#') return std::nullopt;
  std::string hex = bgPreview.substr(1);
  std::vector<float> parts;
  if (hex.size() == 3 || hex.size() == 4) {
    for (char c : hex) {
      int d = HexDigit(c);
      if (d < 0) return std::nullopt;
      // One digit stands for a doubled pair, hence 17: "f80" reads as ff, 88, 00, that is 255, 136
      // and 0 out of 255.
      parts.push_back(static_cast<float>(d * 17) / 255.0f);
    }
  } else if (hex.size() == 6 || hex.size() == 8) {
    for (std::size_t i = 0; i < hex.size(); i += 2) {
      int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
      if (hi < 0 || lo < 0) return std::nullopt;
      parts.push_back(static_cast<float>(hi * 16 + lo) / 255.0f);
    }
  } else {
    return std::nullopt;
  }
  // Alpha comes from the fourth part when there is one, otherwise the tint is opaque.
  Color color{parts[0], parts[1], parts[2], parts.size() == 4 ? parts[3] : 1.0f};
  return color;
}

// bookData must be filled before this runs. The scroller is looked up before the first
// SetupTexture, because the texture holder passed along with the preview is taken from it.
void BookInfo::Start() {
  if (StorageData* storage = StorageData::Instance()) path = storage->BookPath;
  if (!assyncDownload) assyncDownload = &element().AddComponent<AssyncDownload>();
  Runtime& rt = Runtime::Current();
  if (!bookScroller)
    if (Element* scroller = rt.FindElement("BookScroller")) bookScroller = scroller->GetComponent<Swipe_Menu>();
  if (!imagePreview) imagePreview = rt.FindElement("ImagePreview");
  if (!testImage) testImage = rt.FindElement("BookImageHolder");
  SetupTexture(bookData.Season.Preview, std::to_string(bookData.Id) + "Preview", testImage, true);
  BookSetup();
}

void BookInfo::SetupTexture(const std::string& url, const std::string& nameId, Element* image, bool withHolder) {
  // A book without that picture keeps the card's colours; asking for "" would open the error panel.
  if (url.empty() || !image) return;
  // Also created here, so that a call arriving before Start has a downloader.
  if (!assyncDownload) assyncDownload = &element().AddComponent<AssyncDownload>();
  assyncDownload->SetupBookTexture(url, nameId, image,
                                   withHolder && bookScroller ? bookScroller->textureHolder : nullptr);
}

void BookInfo::BookSetup() {
  const Season& season = bookData.Season;
  const Serie& serie = bookData.Serie;
  SetupTexture(season.ImageWide, std::to_string(bookData.Id), Image, false);
  SetText(bookName, bookData.Title);
  // From here on the labels and pictures belong to the whole screen, not to this card; an
  // unselected card writing them would overwrite the selected book's details.
  if (!selected) return;
  SetupTexture(season.Preview, std::to_string(bookData.Id) + "Preview", imagePreview, true);
  if (bookScroller) {
    // Cleared first because a book without tags skips the line that sets them and would show the
    // previous book's.
    SetText(bookScroller->tagText, "");
    SetText(bookScroller->bookNameText, bookData.Title);
    if (!bookData.Tags.empty()) SetText(bookScroller->tagText, JoinTags(bookData.Tags));
    SetText(bookScroller->seasonText, "Сезон " + std::to_string(season.Num) + ", серия " + std::to_string(serie.Num) +
                                          " из " + std::to_string(season.Series));
    SetText(bookScroller->descriptionText, bookData.Description);
    SetText(bookScroller->seriaTitleText,
            serie.Title.empty() ? "" : "Серия " + std::to_string(serie.Num) + ". " + serie.Title);
    SetText(bookScroller->seriaDescriptionText, serie.Description);
    if (Element* image = bookScroller->seriaImage) {
      image->EnsurePicture().image = nullptr;  // not the last book's while this one's comes
      ShowSeriaPicture(serie, image);
    }
  }
  // Without a readable tint the preview's first child keeps the colour it had.
  if (!bookData.Season.bgPreview.empty()) {
    if (auto tint = ParseTint(bookData.Season.bgPreview)) {
      newColor = *tint;
      // Half transparent whatever alpha the tint itself carried.
      newColor.a = 0.5f;
      if (imagePreview && imagePreview->Child(0)) {
        imagePreview->Child(0)->EnsurePicture().color = newColor;
      }
    }
  }
  ChoiseCurrentBook();
}

// Copies the selected book, season and series into StorageData. This happens on selection, before
// any click, while currentBookId is set only when the book is opened.
void BookInfo::ChoiseCurrentBook() {
  StorageData* storage = StorageData::Instance();
  if (!storage) return;
  const Season& season = bookData.Season;
  const Serie& serie = bookData.Serie;
  storage->status = serie.Status;
  storage->CurrentBookFolder = std::to_string(bookData.Id);
  storage->firstStep = story_text::IntOrZero(serie.First);
  storage->bookId = bookData.Id;
  storage->numberSeason = season.Num;
  storage->numberSeria = serie.Num;
  storage->CountSeries = season.Series;
  storage->IdImageWide = std::to_string(bookData.Id);
  storage->UrlImagePortrait = season.Image;
  storage->UrlImageWardrobe = season.Wardrobe;
  storage->bookName = bookData.Title;
  storage->imagePath = season.Image;
  storage->SeriaId = std::to_string(serie.Id);
  // Everything is stored by now; a season without a portrait only skips the download. For book 12
  // the portrait is requested under the name "12Portrait".
  if (storage->UrlImagePortrait.empty()) return;
  if (!assyncDownload) assyncDownload = &element().AddComponent<AssyncDownload>();
  assyncDownload->DownloadLocal(storage->UrlImagePortrait, storage->IdImageWide + "Portrait", "");
}

void BookInfo::OnClickBook() {
  // A series with status 2 is not opened: the scroller's panel is shown instead, and neither
  // StorageData nor the last-book preference is touched.
  if (bookData.Serie.Status == 2) {
    Swipe_Menu* scroller = bookScroller;
    if (!scroller && Runtime::HasCurrent()) scroller = Runtime::Current().FindObjectOfType<Swipe_Menu>();
    if (scroller && scroller->panel) {
      scroller->panel->SetActive(true);
    }
    return;
  }
  if (StorageData* storage = StorageData::Instance()) {
    storage->currentBookId = bookData.Id;
    // "Продолжить" opens the series as it stands: never a replay a turned-down question left behind.
    storage->status = bookData.Serie.Status;
    storage->ResetCurrentSeria = false;
    storage->ResetBook = false;
  }
  // Kept across runs, so the library opens on the book read last.
  if (PreferenceStore* prefs = Runtime::HasCurrent() ? Runtime::Current().services.prefs : nullptr)
    prefs->SetString(kLastBookKey, std::to_string(bookData.Id));
  // Comes last, so the book, status and reset flags are in place when loading begins.
  if (LoadingHelper* loading = LoadingHelper::Instance()) loading->LoadStory();
}

// The name joins book id and series number, so book 12 and series 3 give "12Serie3", apart from
// the book's own pictures. No texture holder is passed.
void BookInfo::ShowSeriaPicture(const Serie& serie, Element* image) {
  SetupTexture(serie.Image, std::to_string(bookData.Id) + "Serie" + std::to_string(serie.Num), image, false);
}

void BookInfo::ChangeSelectedBook() {
  if (!bookScroller && Runtime::HasCurrent())
    if (Element* scroller = Runtime::Current().FindElement("BookScroller"))
      bookScroller = scroller->GetComponent<Swipe_Menu>();
  if (!bookScroller) return;
  const std::string& name = element().name();
  // The element's name serves as the number handed to the scroller: "7" is accepted, while an
  // empty name or "Card7" is ignored. The unsigned char parameter matters because isdigit is
  // undefined for negative values, which bytes of non-ASCII names can be.
  if (name.empty() || !std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); })) return;
  bookScroller->ChangeSelected(story_text::IntOrZero(name));
}

}  // namespace fw
