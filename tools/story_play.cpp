#include "story_play.h"

#include <istream>
#include <ostream>

#include "story_tool_io.h"

namespace fw::tool {

struct StoryPlayer::Impl {
  std::unique_ptr<StorySource> source;
};

std::unique_ptr<StorySource> OfflineSource(const PlayOptions&) { throw UsageError("play: not available yet"); }

StoryPlayer::StoryPlayer(std::unique_ptr<StorySource> source) : impl_(std::make_unique<Impl>()) {
  impl_->source = std::move(source);
}
StoryPlayer::~StoryPlayer() = default;

int StoryPlayer::Run(std::istream&, std::ostream&) { return 2; }

}  // namespace fw::tool
