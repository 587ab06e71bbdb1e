#include "wire/list_story.h"

namespace fw {

void StepLookup::Rebuild(const std::vector<Step>& steps) const {
  first_.clear();
  first_.reserve(steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i) first_.try_emplace(steps[i].Id, static_cast<int32_t>(i));
  data_ = steps.data();
  size_ = steps.size();
}

int32_t StepLookup::Find(const std::vector<Step>& steps, int32_t id) const {
  if (steps.data() != data_ || steps.size() != size_) Rebuild(steps);
  auto it = first_.find(id);
  if (it != first_.end() && steps[static_cast<std::size_t>(it->second)].Id == id) return it->second;
  // Absent, or an id was changed in place since the build: a walk settles it (and rebuilds when the
  // index was stale). Documents name only ids they hold, so this is the rare path.
  for (std::size_t i = 0; i < steps.size(); ++i)
    if (steps[i].Id == id) {
      Rebuild(steps);
      return static_cast<int32_t>(i);
    }
  if (it != first_.end()) Rebuild(steps);
  return -1;
}

}  // namespace fw
