#pragma once
// One stat or relationship notice, made from the notice template for one change. Children:
// 0 background, 1 icon, 2 text. Fades in, stays 3 seconds, then removes itself.
#include <string>

#include "platform/element.h"
#include "platform/image.h"
#include "platform/routine.h"

namespace fw {

class SayDialog;

// The icon of a stat: the texture of the child of `holder` named `findName` (the stat preloader's
// record carries it; a plain picture is taken otherwise). Empty when there is none.
ImagePtr StatIconTexture(const Element* holder, const std::string& findName);

class StatShow : public Component {
 public:
  std::string SearchName;  // the stat's find name; empty for a relationship notice
  std::string text;
  Element* holder = nullptr;  // the stat icons, children named by find name
  float currTime = 0;
  SayDialog* sayDialog = nullptr;
  int i = 0;  // advances counted while the notice is up; above 2 it ends at once

  void Start() override;
  void Update(float dt) override;
  void DestroyStat();
  Routine Fade();

 private:
  bool destroyed_ = false;
};

}  // namespace fw
