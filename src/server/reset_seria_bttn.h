#pragma once
// The replay buttons of the library: replay the series the picker names, or the whole season the
// season picker names from its first series. The reader's next start turns the flag into a reset
// session.
#include <cstdint>

#include "platform/element.h"

namespace fw {

class ResetSeriaBttn : public Component {
 public:
  // The default pick was the series before the current one (the current one is not open yet).
  bool resetPrevious = false;
  // What the labels name, set with them by the library: the replay asks for exactly these, so the
  // label and the request cannot disagree. Below 1: nothing picked, the button does nothing.
  int32_t seria = 0;
  int32_t season = 0;
  // The status (Serie.Status) of the series each replay opens, set with the labels: a series read
  // before is open, so its replay never asks for the star the book's next series needs.
  int32_t seriaStatus = 1;
  int32_t seasonStatus = 1;

  void ResetSeria();
  void ResetBook();
};

}  // namespace fw
