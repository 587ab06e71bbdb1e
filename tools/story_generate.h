#pragma once
// Generated series documents of any size, for measurements and load tests: narration, character
// and heroine lines, effects, silent branch points resolved by conditions, and, unless `loop` is
// set, an end of series. With `loop` the last step leads back to the first, so a reader can
// advance through it forever by taps alone.
#include "wire/list_story.h"

namespace fw::tool {

ListStory GenerateSeries(int steps, bool loop = false);

}  // namespace fw::tool
