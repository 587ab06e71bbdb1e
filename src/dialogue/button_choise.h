#pragma once
// One answer button of the choice menu. Child 0 holds the background picture and its shadow,
// child 1 the answer's text label.
#include <cstdint>

#include "platform/element.h"
#include "wire/list_story.h"

namespace fw {

class StoryTale;
class SayDialog;
class ParseJson;

class ButtonChoise : public Component {
 public:
  // --- fields, in declaration order ---
  Element* imageBttn = nullptr;   // flashed red when the player cannot pay
  Element* AnswerText = nullptr;  // text label
  int32_t blockId = 0;
  int32_t nextblockId = 0;
  ::fw::Step* step = nullptr;  // the follower step (a step of the document)
  Element* Cost = nullptr;     // price marker
  Element* CostText = nullptr;
  int32_t CostValue = 0;
  StoryTale* storyTale = nullptr;
  SayDialog* sayDialog = nullptr;
  ParseJson* parseJson = nullptr;
  Color red{1, 0, 0, 1};

  void OnEnable() override;  // finds the step player, the dialogue panels and the server client
  void OnClickButton();

  // True when the answer can be paid now (enough hearts, or hearts are free).
  bool CanPay() const;
};

}  // namespace fw
