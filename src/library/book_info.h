#pragma once
// One book card of the library: downloads its pictures, shows its title and, while it is the
// selected card, fills the book panel of the scroller and makes its book the current one in
// StorageData, from which the reader starts.
#include <optional>
#include <string>
#include <vector>

#include "platform/element.h"
#include "platform/image.h"
#include "wire/records.h"

namespace fw {

class Swipe_Menu;
class AssyncDownload;

// Element type of the scroller's picture list.
struct BookImage {
  std::string bookName;
  ImagePtr texture;
  ImagePtr sprite;
};

// Preference: the id of the book opened last, which the library selects at its next start.
inline constexpr const char* kLastBookKey = "lastBookId";

class BookInfo : public Component {
 public:
  // The status a replay of (season, seria) opens with: that series' own (the catalogue lists the
  // season's series read so far with theirs), a series of an earlier season being read and open.
  static int32_t ReplayStatus(const Book& book, int32_t season, int32_t seria) {
    if (season < book.Season.Num) return 1;
    for (const Serie& s : book.SeasonSeries)
      if (season == book.Season.Num && s.Num == seria) return s.Status;
    return seria < book.Serie.Num && season == book.Season.Num ? 1 : book.Serie.Status;
  }
  // --- fields, in declaration order ---
  Book bookData;
  Element* Image = nullptr;         // the card's cover
  Element* imagePreview = nullptr;  // "ImagePreview"; its first child is a tint overlay
  Element* testImage = nullptr;     // "BookImageHolder"
  Element* bookName = nullptr;      // the card's title
  bool selected = false;
  Swipe_Menu* bookScroller = nullptr;  // on "BookScroller"
  AssyncDownload* assyncDownload = nullptr;
  std::string path;
  Color newColor;

  // Attaches the picture worker, finds the scroller and the preview images, then BookSetup.
  void Start() override;

  // Cover and title; for the selected card also the book panel and the current book.
  void BookSetup();
  // Writes the card's book, season and series into StorageData.
  void ChoiseCurrentBook();
  // The continue button: opens the book, or shows the unavailable-series panel (status 2).
  void OnClickBook();
  // A series' picture of this book in an image element, from the file cache or the server.
  void ShowSeriaPicture(const Serie& serie, Element* image);
  // The card's tap: selects it in the scroller by its name (the spawn index).
  void ChangeSelectedBook();

  // "A, B" for tags A and B; the one tag alone; "" for none.
  static std::string JoinTags(const std::vector<std::string>& tags);
  // "#" put in front when missing (in the record), then parsed as #RGB[A] / #RRGGBB[AA].
  static std::optional<Color> ParseTint(std::string& bgPreview);

 private:
  void SetupTexture(const std::string& url, const std::string& nameId, Element* image, bool withHolder);
};

}  // namespace fw
