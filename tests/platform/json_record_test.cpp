#include <gtest/gtest.h>

#include "platform/json_record.h"
#include "story/list_story.h"

namespace fw {
namespace {

TEST(JsonRecord, WritesKeysInDeclarationOrderWithoutWhiteSpace) {
  Backgrounds bg{7, "https://x/y.png"};
  EXPECT_EQ(ToJsonText(bg), R"({"Id":7,"Image":"https://x/y.png"})");
}

TEST(JsonRecord, ReadsLenientlyAndNeverThrows) {
  LogCapture logs;
  auto step = FromJsonText<Step>(R"({"Text":"hi","Id":"seven","Conns":[1,2],"Extra":true})");
  EXPECT_EQ(step.Text, "hi");
  EXPECT_EQ(step.Id, 0);
  EXPECT_EQ(step.Conns, (std::vector<int32_t>{1, 2}));
  EXPECT_TRUE(logs.Contains("Id"));
  auto broken = FromJsonText<ListStory>("{not json");
  EXPECT_TRUE(broken.Steps.empty());
}

}  // namespace
}  // namespace fw
