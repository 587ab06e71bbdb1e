#pragma once
// The library's two presentations of the books: the horizontal row (the book scroller with its
// book panel) and the vertical carousel (Swipe with its own panel). The player switches with a
// button; the choice is kept in the preference store. Both show the same books: the carousel's
// cards are copies of the row's, and a book brought to the carousel's front is selected in the
// row too, so the preview, the pickers and the stored current book follow either.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/element.h"

namespace fw {

class Swipe;
class Swipe_Menu;
class BookInfo;

// Preference: "carousel" or "row" (the default).
inline constexpr const char* kLibraryViewKey = "libraryView";

class LibraryViews : public Component {
 public:
  Swipe_Menu* row = nullptr;
  Swipe* carousel = nullptr;
  std::vector<Element*> rowParts;             // shown with the row
  std::vector<Element*> carouselParts;        // shown with the carousel
  Element* toggleButton = nullptr;            // its first child is the label
  std::string carouselCard = "CarouselCard";  // template of a carousel card (carries BookInfo)

  void Start() override;
  // Copies new row cards into the carousel, lays the carousel out once it is set up, and follows
  // its front card in the row.
  void Update(float dt) override;

  void ShowCarousel(bool on);
  void Toggle() { ShowCarousel(!carouselShown_); }
  bool CarouselShown() const { return carouselShown_; }

 private:
  void CopyCards();
  // The row's index of the book with this id; -1 when absent.
  int RowIndexOf(int32_t bookId) const;

  bool carouselShown_ = false;
  bool laidOut_ = false;
  int32_t pendingBook_ = 0;  // to bring to the carousel's front once it is set up
  int followed_ = -1;        // the carousel's front card last followed in the row
};

}  // namespace fw
