/*
 * Dresses one notice and runs its life. Start fills the icon and text children and launches Fade,
 * which raises the statShow flag on the SayDialog and whitens the box and icon frame by frame.
 * Either the end of Fade or Update, once enough advances are counted, calls DestroyStat, which
 * takes the notice out of the SayDialog's records before destroying the element.
 */
#include "dialogue/stat_show.h"

#include <algorithm>

#include "assets/preload_records.h"
#include "dialogue/say_dialog.h"
#include "platform/log.h"
#include "platform/runtime.h"

namespace fw {

namespace {
constexpr float kNoticeSeconds = 3;
}

ImagePtr StatIconTexture(const Element* holder, const std::string& findName) {
  if (!holder) return nullptr;
  for (const auto& child : holder->children()) {
    // The first child of that name decides: if it has neither a record texture nor a picture, the
    // result is null and later namesakes are not tried.
    if (child->name() != findName) continue;
    if (auto* record = child->GetComponent<StatPrefab>(); record && record->texture) return record->texture;
    return child->picture ? child->picture->image : nullptr;
  }
  return nullptr;
}

void StatShow::Start() {
  if (!sayDialog) sayDialog = Runtime::Current().FindObjectOfType<SayDialog>();
  Element& e = element();
  Element* background = e.Child(0);
  Element* icon = e.Child(1);
  Element* label = e.Child(2);
  if (icon) {
    if (!SearchName.empty()) {
      Picture& picture = icon->EnsurePicture();
      picture.image = StatIconTexture(holder, SearchName);
      picture.preserveAspect = true;
      icon->SetActive(true);
    } else {
      icon->SetActive(false);
    }
  }
  if (background) background->SetActive(true);
  if (label) label->EnsureText().text = text;
  StartRoutine(Fade());
}

void StatShow::Update(float /*dt*/) {
  // The third counted advance ends the notice, even in the middle of the fade.
  if (i > 2) DestroyStat();
}

Routine StatShow::Fade() {
  if (sayDialog) sayDialog->statShow = true;
  Log("Start " + std::to_string(Runtime::Current().Time()));
  while (currTime <= kNoticeSeconds && !destroyed_) {
    float f = currTime / kNoticeSeconds;
    Element* background = element().Child(0);
    Element* icon = element().Child(1);
    Element* label = element().Child(2);
    Color shown = {1, 1, 1, 1};
    if (background) {
      Picture& p = background->EnsurePicture();
      // The blend starts from the colour already reached, so the steps compound: at f = 0.5 an
      // alpha of 0.6 becomes 0.8, and white is reached well ahead of a straight ramp.
      p.color = Color::Lerp(p.color, {1, 1, 1, 1}, f);
      shown = p.color;
    }
    if (icon) {
      Picture& p = icon->EnsurePicture();
      p.color = Color::Lerp(p.color, {1, 1, 1, 1}, f);
    }
    if (label) {
      // The text keeps its own colour and appears with its box: a colour taken from the white
      // box would leave it unreadable on the box.
      Text& t = label->EnsureText();
      t.color.a = shown.a;
    }
    currTime += Runtime::Current().DeltaTime();
    // Once the notice stands white nothing changes on screen until it goes.
    const bool settled = (!background || background->EnsurePicture().color.DrawnAs({1, 1, 1, 1})) &&
                         (!icon || icon->EnsurePicture().color.DrawnAs({1, 1, 1, 1}));
    if (settled)
      co_await NextFrameSettledFor(kNoticeSeconds - currTime);
    else
      co_await NextFrame();
  }
  // DestroyStat has already run from Update, so nothing is left to end here.
  if (destroyed_) co_return;
  Log("End " + std::to_string(Runtime::Current().Time()));
  DestroyStat();
}

void StatShow::DestroyStat() {
  // Update and Fade can both get here; only the first call acts.
  if (destroyed_) return;
  destroyed_ = true;
  if (sayDialog) {
    // The first notice to end clears the flag for all of them.
    sayDialog->statShow = false;
    // Both references go before the element does, or the SayDialog would keep pointers to a
    // destroyed notice.
    std::erase(sayDialog->statOnScene, &element());
    if (sayDialog->currentStat == &element()) sayDialog->currentStat = nullptr;
  }
  Destroy(&element());
}

}  // namespace fw
