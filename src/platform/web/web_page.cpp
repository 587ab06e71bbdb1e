#include "platform/web/web_page.h"

#include <emscripten.h>
#include <emscripten/eventloop.h>

#include <nlohmann/json.hpp>
#include <utility>

#include "platform/automation.h"
#include "platform/device.h"
#include "platform/runtime.h"
#include "platform/sdl/window.h"
#include "platform/web/web_storage.h"

namespace {

fw::WebPage* live = nullptr;

}  // namespace

// Shows the hidden input with the field's text (and focuses it), or hides it.
// clang-format off
EM_JS(void, fw_page_keyboard, (int show, const char* text), {
  if (Module.fwKeyboard) Module.fwKeyboard(!!show, UTF8ToString(text));
});
// clang-format on

extern "C" {

EMSCRIPTEN_KEEPALIVE void fw_page_wake() {
  if (live) live->Wake();
}
EMSCRIPTEN_KEEPALIVE void fw_page_tap() {
  if (live) live->Tap();
}
EMSCRIPTEN_KEEPALIVE void fw_page_field_text(const char* utf8) {
  if (live) live->FieldText(utf8);
}
EMSCRIPTEN_KEEPALIVE void fw_page_key(const char* name) {
  if (live) live->Key(name);
}

// Answers for the page's readers; each stays valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* fw_page_find(const char* name) {
  static std::string answer;
  answer = live ? live->Find(name) : "null";
  return answer.c_str();
}
EMSCRIPTEN_KEEPALIVE const char* fw_page_text(const char* name) {
  static std::string answer;
  answer = live ? live->TextOf(name) : "";
  return answer.c_str();
}
EMSCRIPTEN_KEEPALIVE const char* fw_page_texts() {
  static std::string answer;
  answer = live ? live->Texts() : "[]";
  return answer.c_str();
}
EMSCRIPTEN_KEEPALIVE const char* fw_page_device_id() {
  static std::string answer;
  answer = live ? live->DeviceId() : "";
  return answer.c_str();
}

}  // extern "C"

namespace fw {

WebPage::WebPage(Runtime& runtime, Window& window, WebStorage* storage)
    : runtime_(runtime), window_(window), storage_(storage) {
  live = this;
}

WebPage::~WebPage() {
  if (live == this) live = nullptr;
  if (timeout_) emscripten_clear_timeout(timeout_);
}

void WebPage::Run() {
  // 0 frames per second: one frame per animation frame of the browser.
  emscripten_set_main_loop_arg(&WebPage::Frame, this, 0, 0);
}

void WebPage::Frame(void* self) {
  WebPage& page = *static_cast<WebPage*>(self);
  double wait = page.window_.SecondsToNextFrame();
  // Within a frame's time the next animation frame is soon enough. A wake (input, a finished
  // transfer) runs its frame as the native loop's end of waiting does.
  if (wait < 1.0 / 30 || std::exchange(page.woken_, false)) {
    page.FrameNow();
    return;
  }
  emscripten_pause_main_loop();
  page.paused_ = true;
  page.timeout_ = emscripten_set_timeout(
      [](void* p) {
        static_cast<WebPage*>(p)->timeout_ = 0;
        static_cast<WebPage*>(p)->Wake();
      },
      wait * 1000, &page);
}

void WebPage::Wake() {
  woken_ = true;
  if (!paused_) return;
  paused_ = false;
  if (timeout_) emscripten_clear_timeout(timeout_);
  timeout_ = 0;
  emscripten_resume_main_loop();
}

void WebPage::FrameNow() {
  window_.RunFrameNow();
  AfterFrame();
}

void WebPage::AfterFrame() {
  Element* field = window_.input().Focused();
  bool show = field && field->input;
  if (show != keyboardShown_) {
    keyboardShown_ = show;
    fw_page_keyboard(show, show ? field->input->text.c_str() : "");
  }
}

void WebPage::Tap() {
  // The press and release SDL queued for this tap are taken by this frame.
  FrameNow();
  Wake();
}

void WebPage::FieldText(const std::string& utf8) {
  Element* field = window_.input().Focused();
  if (!field || !field->input) return;
  if (field->input->text == utf8) return;
  // Through the router, so the field's limits and change handlers apply as to typed keys.
  while (!field->input->text.empty()) {
    std::size_t before = field->input->text.size();
    window_.input().Key("Backspace");
    if (!window_.input().Focused() || field->input->text.size() >= before) break;
  }
  window_.input().TextInput(utf8);
  if (field->input->text != utf8) fw_page_keyboard(1, field->input->text.c_str());
  Wake();
}

void WebPage::Key(const std::string& name) {
  window_.input().Key(name);
  Wake();
}

namespace {

Element* ShownElement(Runtime& runtime, const std::string& nameOrPath) {
  Element* e = runtime.FindElement(nameOrPath);
  return e && e->ActiveInHierarchy() && !e->IsBeingDestroyed() ? e : nullptr;
}

}  // namespace

std::string WebPage::Find(const std::string& nameOrPath) {
  Element* e = ShownElement(runtime_, nameOrPath);
  if (!e) return "null";
  // The window maps window pixels to reference ones by a scale and an offset: invert it.
  Vec2 origin = window_.ToReference(0, 0);
  Vec2 unit = window_.ToReference(1000, 1000);
  float sx = (unit.x - origin.x) / 1000, sy = (unit.y - origin.y) / 1000;
  if (sx <= 0 || sy <= 0) return "null";
  Rect r = e->WorldRect();
  nlohmann::json box = {
      {"x", (r.x - origin.x) / sx}, {"y", (r.y - origin.y) / sy}, {"width", r.w / sx}, {"height", r.h / sy}};
  return box.dump();
}

std::string WebPage::TextOf(const std::string& nameOrPath) {
  Element* e = runtime_.FindElement(nameOrPath);
  return e && e->text ? e->text->text : std::string();
}

std::string WebPage::Texts() {
  AutomationHost host;
  host.runtime = &runtime_;
  host.input = &window_.input();
  return nlohmann::json(Automation(host).VisibleTexts()).dump();
}

std::string WebPage::DeviceId() {
  Device* device = runtime_.services.device;
  return device ? device->DeviceId() : std::string();
}

}  // namespace fw
