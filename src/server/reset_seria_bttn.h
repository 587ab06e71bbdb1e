#pragma once
// The replay buttons of the library: replay the current series (or the one before it), or the
// whole book from its first series. The reader's next start turns the flag into a reset session.
#include "platform/element.h"

namespace fw {

class ResetSeriaBttn : public Component {
 public:
  bool resetPrevious = false;  // set by the layout: replay the series before the current one

  void ResetSeria();
  void ResetBook();
};

}  // namespace fw
