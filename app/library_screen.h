#pragma once
// Screen 0: the library. For now a plain shelf of the catalogue's books, one button each, that
// opens the book's current series in the reader; the carousel and the book cards replace it.
#include "platform/element.h"
#include "server/records.h"

namespace fw {

class ParseJson;

// Lists the catalogue once it has arrived and opens the chosen book.
class LibraryShelf : public Component {
 public:
  Element* holder = nullptr;  // where the book buttons go
  ParseJson* parseJson = nullptr;

  void Start() override;
  void OnDestroy() override;
  // One button per book of the catalogue.
  void ShowBooks(const BooksReader& books);
  // Makes a book current (as a card does) and asks the loading screen for the reader.
  static void OpenBook(const Book& book);
};

void BuildLibraryScreen(Element& root);

}  // namespace fw
