/*
 * Gives each test a newly built reader screen with no figures, menus, loading screen or pictures,
 * and keeps pointers to its parts for the test body. Those pointers stay null until SetUp has run,
 * so a derived fixture that overrides SetUp calls this one first. Tests act on the parts, advance
 * the runtime, then check labels, colours or the reports waiting in the outbox.
 */
#pragma once
// A reader screen's stage, dialogue layer, variable store and server client on the manual clock.
// The step player sits on an inactive element, so that it asks the server for nothing.
#include <gtest/gtest.h>

#include "dialogue/dialogue_layout.h"
#include "dialogue/say_dialog.h"
#include "platform/runtime.h"
#include "screens/reader_parts.h"
#include "server/outbox.h"
#include "server/parse_json.h"
#include "stage/narrative.h"
#include "stage/stage_layout.h"
#include "state/state_layout.h"
#include "state/storage_data.h"
#include "state/variable_manager.h"
#include "story/story_tale.h"

namespace fw {

struct ReaderFixture : ::testing::Test {
  Runtime rt;
  StorageData* storage = nullptr;
  ParseJson* parseJson = nullptr;
  Narrative* narrative = nullptr;
  VariableManager* vm = nullptr;
  DialogueLayer layer;
  SayDialog* say = nullptr;
  StoryTale* story = nullptr;

  void SetUp() override {
    // Cleared here and again in TearDown, so that no report carries over from one test to the
    // next.
    Outbox::ResetMemory();
    Element& root = rt.ScreenRoot();
    ReaderPartsOptions options;
    options.storageParent = &rt.PersistentRoot();
    options.player = ReaderPartsOptions::Player::Idle;
    options.figures = ReaderPartsOptions::Figures::None;
    options.menus = false;
    options.loading = ReaderPartsOptions::Loading::None;
    options.pictures = false;
    ReaderParts parts = BuildReaderParts(root, options);
    storage = parts.storage;
    parseJson = parts.parseJson;
    narrative = parts.narrative;
    vm = parts.variables;
    layer = parts.dialogue;
    say = parts.sayDialog;
    story = parts.storyTale;
    rt.RunFrame();
  }

  void TearDown() override { Outbox::ResetMemory(); }

  std::vector<OutboxEntry> Reports(const std::string& kind) {
    std::vector<OutboxEntry> out;
    // Opens an Outbox of its own over the runtime's files service and keeps the entries' order.
    for (auto& e : Outbox(rt.services.files).Entries())
      if (e.kind == kind) out.push_back(e);
    return out;
  }

  // The marker tells a missing element or label from one whose text is empty.
  static std::string TextOf(Element* e) { return e && e->text ? e->text->text : std::string("<none>"); }
};

inline Step MakeStep(int id, int type, std::string text, std::vector<int> conns, int cost = 0, std::string hero = "") {
  Step s;
  s.Id = id;
  s.Type = type;
  s.Text = std::move(text);
  s.Conns = std::move(conns);
  s.Cost = cost;
  s.Hero = std::move(hero);
  return s;
}

// Strict on each channel, alpha included: at the default eps 0.50 matches 0.51 but not 0.53.
inline bool Near(const Color& a, const Color& b, float eps = 0.02f) {
  return std::abs(a.r - b.r) < eps && std::abs(a.g - b.g) < eps && std::abs(a.b - b.b) < eps &&
         std::abs(a.a - b.a) < eps;
}

}  // namespace fw
