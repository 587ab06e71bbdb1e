#include <gtest/gtest.h>

#include "wire/list_story.h"

namespace fw {
namespace {

ListStory WithIds(std::vector<int32_t> ids) {
  ListStory doc;
  for (int32_t id : ids) {
    Step s;
    s.Id = id;
    doc.Steps.push_back(s);
  }
  return doc;
}

// The cursor a walk from the first step gives: the first match, else the last step; 0 for id 0.
int32_t Walk(const ListStory& doc, int32_t id) {
  if (id == 0 || doc.Steps.empty()) return 0;
  for (std::size_t i = 0; i < doc.Steps.size(); ++i)
    if (doc.Steps[i].Id == id) return static_cast<int32_t>(i);
  return static_cast<int32_t>(doc.Steps.size() - 1);
}

TEST(StepLookup, GivesTheCursorOfAWalkFromTheFirstStep) {
  struct Case {
    const char* what;
    std::vector<int32_t> ids;
    int32_t id;
    int32_t cursor;
  };
  const Case cases[] = {
      {"found", {10, 20, 30}, 20, 1},
      {"a repeated id is its first step", {10, 20, 10, 20}, 20, 1},
      {"an unknown id is the last step", {10, 20, 30}, 99, 2},
      {"id 0 is the first step", {10, 0, 30}, 0, 0},
      {"no steps", {}, 7, 0},
      {"negative ids", {-5, 3}, -5, 0},
  };
  for (const Case& c : cases) {
    ListStory doc = WithIds(c.ids);
    EXPECT_EQ(doc.StepCursor(c.id), c.cursor) << c.what;
    EXPECT_EQ(doc.StepCursor(c.id), Walk(doc, c.id)) << c.what;
  }
}

TEST(StepLookup, FollowsADocumentThatChanges) {
  ListStory doc = WithIds({1, 2, 3});
  doc.stepLookup.Rebuild(doc.Steps);
  EXPECT_EQ(doc.StepCursor(3), 2);

  doc = WithIds({3, 1});  // a new document arrives
  EXPECT_EQ(doc.StepCursor(3), 0);
  EXPECT_EQ(doc.StepCursor(1), 1);

  doc.Steps[0].Id = 8;  // an id changed in place
  EXPECT_EQ(doc.StepCursor(8), 0);
  EXPECT_EQ(doc.StepCursor(3), 1);  // gone: the last step
  EXPECT_EQ(doc.FindStep(3), nullptr);

  doc.Steps.push_back(doc.Steps[1]);  // grown: a repeated id stays at its first step
  EXPECT_EQ(doc.StepCursor(1), 1);

  ListStory copy = doc;  // a copy looks its own steps up
  copy.Steps[1].Id = 5;
  EXPECT_EQ(copy.StepCursor(5), 1);
  EXPECT_EQ(copy.StepCursor(1), 2);
  EXPECT_EQ(doc.StepCursor(1), 1);
  ASSERT_NE(doc.FindStep(8), nullptr);
  EXPECT_EQ(doc.FindStep(8), &doc.Steps[0]);
}

}  // namespace
}  // namespace fw
