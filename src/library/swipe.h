#pragma once
// A vertical carousel of book cards: the selected card rests in front, the cards behind it rise
// above in steps, smaller and fainter; cards swiped away lie far below. Dragging the front card
// and letting go brings a neighbour to the front or lets the card fall back.
//
// Positions are in "up" units: CardY is the card's height above the container's origin (the
// element's y, which points down, negated). Drags are turned the same way.
#include <map>
#include <vector>

#include "library/book_info.h"
#include "platform/element.h"

namespace fw {

class ResetSeriaBttn;

class Swipe : public Component {
 public:
  // --- fields, in declaration order ---
  static constexpr int distance = 125;
  std::vector<float> pos;
  int currentSelected = 0;
  Element* chapterDescriptionText = nullptr;
  Element* progressBook = nullptr;
  Element* continueButton = nullptr;
  Element* resetSeriaButton = nullptr;
  Element* resetBookButton = nullptr;
  Vec2 vector2;
  float maxY = 75;
  float minY = -75;
  float selectedBookPosY = 12.5f;
  Element* container = nullptr;  // the cards' parent; this element when unset
  // The restart controller, when the panel's restart buttons use one: it restarts what their
  // labels name (the selected card's series and season).
  ResetSeriaBttn* resetSeria = nullptr;

  // The set-up pass whenever the container holds more cards than pos.
  void Update(float dt) override;

  void ChangeSelected(int selected);
  // The layout pass.
  void ScaleBook();
  // Drag events of a card (y up).
  void OnDrag(Element& pressed, float deltaY);
  void OnEndDrag(Element& pressed);
  void DynamicMove(float deltaY);

  Element& Container() const { return container ? *container : element(); }
  int CardCount() const { return static_cast<int>(Container().ChildCount()); }
  static float CardY(const Element& card) { return -card.position.y; }
  static void SetCardY(Element& card, float y) { card.position.y = -y; }
  // Alpha of the first child's picture (the start of every alpha transition).
  static float CardAlpha(const Element& card);

 private:
  void OnBookInstantiated();
  void RefreshPanel(Element& card);
  void AttachDrag(Element& card);
  void DoScale(Element& book, float endAlpha, float endY, float endScale);
  // Ends early when the card goes (the book list is rebuilt) before the transition is over.
  Routine Transition(ElementHandle card, float endAlpha, float endY, float endScale);

  std::map<uint64_t, RoutineRef> transitions_;  // one per card ("qwe"), by the card's handle
};

}  // namespace fw
