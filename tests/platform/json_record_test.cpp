#include "platform/json_record.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "wire/list_story.h"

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

namespace fw {
namespace {

struct Inner {
  std::string Name;
  int32_t level = 1;
  FW_RECORD(Inner, Name, level)
};

struct Outer {
  int64_t Id = -1;
  bool open = false;
  double Price = 0.5;
  std::vector<Inner> items;
  std::optional<Inner> best;
  std::map<std::string, std::string> extra;
  uint8_t small = 3;
  FW_RECORD(Outer, Id, open, Price, items, best, extra, small)
};

TEST(JsonRecord, WritesNestedRecordsInOrderCompactAndIndented) {
  Outer o;
  o.Id = 12;
  o.items = {{"a", 2}, {"b", 3}};
  o.extra = {{"k", "v"}};
  EXPECT_EQ(ToJsonText(o),
            R"({"Id":12,"open":false,"Price":0.5,"items":[{"Name":"a","level":2},{"Name":"b","level":3}],)"
            R"("best":null,"extra":{"k":"v"},"small":3})");
  Inner i{"Ника", 4};
  EXPECT_EQ(ToJsonText(i, true), "{\n    \"Name\": \"Ника\",\n    \"level\": 4\n}");
  auto back = FromJsonText<Outer>(ToJsonText(o, true));
  EXPECT_EQ(ToJsonText(back), ToJsonText(o));
}

TEST(JsonRecord, ReadsLenientlyFieldByField) {
  struct Case {
    const char* what;
    const char* text;
    const char* expect;  // the record written back
    const char* logged;  // "" when nothing is logged
  };
  const Case cases[] = {
      {"missing keys keep defaults", R"({"Id":5})",
       R"({"Id":5,"open":false,"Price":0.5,"items":[],"best":null,"extra":{},"small":3})", ""},
      {"keys are case-sensitive", R"({"id":5,"Open":true})",
       R"({"Id":-1,"open":false,"Price":0.5,"items":[],"best":null,"extra":{},"small":3})", ""},
      {"wrong types keep defaults", R"({"Id":"5","open":1,"Price":"x","items":{},"small":300})",
       R"({"Id":-1,"open":false,"Price":0.5,"items":[],"best":null,"extra":{},"small":3})", "small"},
      {"a bad element keeps its own defaults", R"({"items":[{"Name":7,"level":9},{"Name":"z"}],"best":{"Name":"q"}})",
       R"({"Id":-1,"open":false,"Price":0.5,"items":[{"Name":"","level":9},{"Name":"z","level":1}],)"
       R"("best":{"Name":"q","level":1},"extra":{},"small":3})",
       "items[0].Name"},
      {"null leaves the default", R"({"Id":null,"Price":2})",
       R"({"Id":-1,"open":false,"Price":2.0,"items":[],"best":null,"extra":{},"small":3})", ""},
      {"malformed text", R"({"Id":5,)",
       R"({"Id":-1,"open":false,"Price":0.5,"items":[],"best":null,"extra":{},"small":3})", "malformed"},
      {"not an object", R"([1,2])", R"({"Id":-1,"open":false,"Price":0.5,"items":[],"best":null,"extra":{},"small":3})",
       "expected object"},
  };
  for (const Case& c : cases) {
    LogCapture logs;
    Outer o = FromJsonText<Outer>(c.text);
    EXPECT_EQ(ToJsonText(o), c.expect) << c.what;
    if (*c.logged)
      EXPECT_TRUE(logs.Contains(c.logged)) << c.what;
    else
      EXPECT_TRUE(logs.Lines().empty()) << c.what;
  }
}

}  // namespace
}  // namespace fw
