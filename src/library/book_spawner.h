#pragma once
// Creates one book card per catalogue book once the catalogue has arrived.
#include "platform/element.h"
#include "server/followups.h"

namespace fw {

class ParseJson;

class BookSpawner : public Component, public BookCards {
 public:
  // Template of a card ("BookCard" unless the layout names another); its element carries BookInfo.
  std::string bookPrefab = "BookCard";
  Element* contentHolder = nullptr;  // the row the cards go into
  ParseJson* parseJson = nullptr;

  // Finds the server client and asks it for the catalogue.
  void Start() override;

  // One card per book of parseJson->booksData, named by index and placed in a row.
  void CreateBook() override;

  // x of the card with spawn index a.
  static float CardX(int a) { return a == 0 ? -460.0f : 460.0f * static_cast<float>(a) - 450.0f; }
};

// Two side panels that fill themselves with five cards of the first book once every book is set up.
class SuggestPanel : public Component {
 public:
  std::string bookPrefab;  // template; its BookInfo sits at child 0 of child 0
  ParseJson* parseJson = nullptr;
  bool instantiated = false;

  void Start() override;
  void Update(float dt) override;

 protected:
  // Makes the five cards; false while the books are not all set up.
  bool Fill();
  virtual void Decorate(Element& card, int k) {
    (void)card;
    (void)k;
  }
};

class ProgressReadingBook : public SuggestPanel {
 protected:
  // Child 3 of the card: a random fill at its child 0, "%" at its child 1.
  void Decorate(Element& card, int k) override;
};

// Scales the two side elements to the screen's proportions.
class GetScreenResolution : public Component {
 public:
  Element* Left = nullptr;
  Element* Right = nullptr;

  void Start() override;
  // Scale for a screen of width x height pixels.
  static float ScaleFor(int width, int height);
};

}  // namespace fw
