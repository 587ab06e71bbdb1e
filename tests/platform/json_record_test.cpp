/*
 * Checks how JSON text is written from records and read back, both leniently into records and
 * strictly into a value tree. Exact expected strings pin the writer's key order and spacing.
 * Reading has two routes, a one-pass read straight into the record and a slower one through a
 * tree, and the tests hold them to the same result by comparing the records written back as text.
 * The later tests feed the strict reader broken, very deep and very long text and check its error
 * messages. The sample test also needs the series files under the source directory's content
 * folder.
 */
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

// A bad field costs that field alone: Id holds a string and stays 0, while Text before it and
// Conns after it are still read. Extra, which the record does not have, is passed over. Text that
// is not JSON gives a default record instead of an error.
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

// The tests build this as {"a", 2}, so Name has to stay ahead of level, and the type has to remain
// one that braces can fill member by member.
struct Inner {
  std::string Name;
  // A default other than 0 shows whether a missing key was left alone: {"Name":"z"} must be
  // written back with level 1.
  int32_t level = 1;
  FW_RECORD(Inner, Name, level)
};

// One field for each kind of value under test. The defaults -1, 0.5 and 3 make a kept default
// distinguishable from a value read as zero. The expected strings below spell out the whole
// record, so a new field, another default or another order in FW_RECORD changes nearly all of
// them.
struct Outer {
  int64_t Id = -1;
  bool open = false;
  double Price = 0.5;
  std::vector<Inner> items;
  std::optional<Inner> best;
  std::map<std::string, std::string> extra;
  // Narrow on purpose for the range cases: 255 is the largest value that fits, while 256 and 300
  // are out of range and leave 3.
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
  // Reads the indented form and compares compact texts, so white space in the input must not
  // affect the record.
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
  // The third text is the record after reading, written back whole, so a case also proves that the
  // other fields were not touched. The last text is one fragment to look for, not the full log:
  // the wrong-types case spoils five fields but looks for small alone.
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
    // Created anew for each case and before the read, so the check for an empty log concerns this
    // text and no earlier one.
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

namespace fw {
namespace {

// The record the tree reader makes of a text: the reference for the one-pass read.
template <class T>
std::string ByTree(std::string_view text) {
  T out{};
  // Malformed text yields no tree, so the reference is then the default record, the same answer
  // FromJsonText must give.
  if (auto j = ParseJsonText(text)) FromJson(*j, out);
  return ToJsonText(out);
}

// The one-pass read may decline a text, but whatever it accepts must match the tree's result.
TEST(JsonRecord, OnePassReadGivesTheTreeReadersRecord) {
  struct Case {
    const char* what;
    std::string text;
    bool direct;  // taken in one pass (else left to the tree reader)
  };
  // Declined does not mean malformed: repeated keys and wrong types are valid JSON that is left to
  // the tree. The repeated record shows why: the tree keeps the last best, giving Name "b" and
  // level 1, whereas filling fields on the way could leave level 5 from the first.
  const Case cases[] = {
      {"plain", R"({"Id":5,"open":true,"Price":1.25,"items":[{"Name":"a","level":2}],"small":7})", true},
      {"white space everywhere", " {\n\t\"Id\" : 5 ,\r\n \"items\" : [ ] , \"extra\" : { } } \n", true},
      {"escapes and surrogate pairs", R"({"best":{"Name":"a\"b\\c\/d\b\f\n\r\t\u0041\u00e9\u4e2d\ud83d\ude00"}})",
       true},
      {"raw UTF-8", R"({"best":{"Name":"Ника 中 😀"}})", true},
      {"unknown keys of any shape are skipped", R"({"x":{"y":[1,{"z":null}],"w":"\u00ff"},"Id":3,"t":true})", true},
      {"numbers at their limits", R"({"Id":-9223372036854775808,"small":255,"Price":-0.0})", true},
      {"exponents", R"({"Price":1e3,"Id":0,"small":0})", true},
      {"an integer into a double", R"({"Price":18446744073709551615})", true},
      {"an unsigned value past int64 wraps as the tree reader's does", R"({"Id":18446744073709551615})", true},
      {"null in a record field", R"({"best":null,"items":null,"extra":null})", true},
      {"map", R"({"extra":{"b":"2","a":"1"}})", true},
      {"a repeated key", R"({"Id":1,"Id":2})", false},
      {"a repeated record", R"({"best":{"Name":"a","level":5},"best":{"Name":"b"}})", false},
      {"a repeated map key", R"({"extra":{"a":"1","a":"2"}})", false},
      {"a wrong type", R"({"Id":"5"})", false},
      {"a float into an integer", R"({"Id":1.0})", false},
      {"out of range", R"({"small":256})", false},
      {"beyond 64 bits", R"({"Id":123456789012345678901234567890})", false},
      {"null as an element", R"({"items":[null]})", false},
      {"leading zero", R"({"Id":01})", false},
      {"trailing comma", R"({"Id":1,})", false},
      {"trailing text", R"({"Id":1} x)", false},
      {"lone surrogate", R"({"best":{"Name":"\udc00"}})", false},
      {"bad UTF-8", "{\"best\":{\"Name\":\"\xC0\xAF\"}}", false},
      {"control character", "{\"best\":{\"Name\":\"a\tb\"}}", false},
      {"byte-order mark", "\xEF\xBB\xBF{\"Id\":1}", false},
      {"empty", "", false},
      {"deep unknown nesting", "{\"x\":" + std::string(300, '[') + std::string(300, ']') + ",\"Id\":4}", false},
  };
  for (const Case& c : cases) {
    Outer direct{};
    const bool taken = json_detail::ReadTextDirectly(c.text, direct);
    EXPECT_EQ(taken, c.direct) << c.what;
    // The record counts only when the read reports success; after a refusal its contents are not
    // looked at.
    if (taken) {
      EXPECT_EQ(ToJsonText(direct), ByTree<Outer>(c.text)) << c.what;
    }
    // Checked for refused texts too: going through the public call, the choice of route must not
    // show in the record.
    EXPECT_EQ(ToJsonText(FromJsonText<Outer>(c.text)), ByTree<Outer>(c.text)) << c.what;
  }
}

TEST(JsonRecord, OnePassReadLogsOnlyWhatTheTreeReaderLogs) {
  LogCapture logs;
  (void)FromJsonText<Outer>(R"({"small":300,"Id":"x","items":[{"Name":1}]})");
  // One line for each of small, Id and items[0].Name. A first attempt that logged before handing
  // over to the tree would raise the count.
  EXPECT_EQ(logs.Lines().size(), 3u);
  // Unlike FromJsonText, which turns malformed text into a default record, this returns an empty
  // optional, so the caller can tell the two apart. The fault is logged all the same.
  EXPECT_FALSE(FromJsonTextIfWellFormed<Outer>("{\"Id\":").has_value());
  EXPECT_TRUE(logs.Contains("malformed"));
  EXPECT_EQ(FromJsonTextIfWellFormed<Outer>(R"({"Id":9})")->Id, 9);
}

}  // namespace
}  // namespace fw

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fw {
namespace {

TEST(JsonRecord, SampleSeriesAreReadInOnePassAsTheTreeReadsThem) {
  int documents = 0;
  for (const auto& book : std::filesystem::directory_iterator(std::filesystem::path(FW_SOURCE_DIR) / "content")) {
    if (!book.is_directory()) continue;
    for (const auto& file : std::filesystem::directory_iterator(book.path())) {
      if (!file.path().filename().string().starts_with("series")) continue;
      std::ifstream in(file.path(), std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      // A new record per file, so nothing carries over from the previous one. The one-pass reader
      // is called directly because FromJsonText would fall back to the tree and hide a refusal.
      ListStory direct;
      EXPECT_TRUE(json_detail::ReadTextDirectly(text.str(), direct)) << file.path();
      EXPECT_EQ(ToJsonText(direct), ByTree<ListStory>(text.str())) << file.path();
      ++documents;
    }
  }
  // Without this the test would pass having compared nothing, for example if the files were
  // renamed.
  EXPECT_GT(documents, 0);
}

}  // namespace
}  // namespace fw

namespace fw {
namespace {

// Nested(2, "[", "]", "7") gives [[7]]. An empty core suits arrays, whose innermost level is then
// []; an object needs a value after its key, so its core must not be empty.
std::string Nested(std::size_t levels, const std::string& open, const std::string& close, const std::string& core) {
  std::string text;
  for (std::size_t i = 0; i < levels; ++i) text += open;
  text += core;
  for (std::size_t i = 0; i < levels; ++i) text += close;
  return text;
}

TEST(JsonText, SaysWhereTheTextBreaksAndWhatWasExpected) {
  struct Case {
    const char* what;
    std::string text;
    std::string error;
  };
  // Lines and columns count from 1, and text that ends too early is reported one past its last
  // character: [1, 2 has five, so column 6. In [01] the number ends after 0, which makes the 1 at
  // column 3 the surprise. Each {"a": takes five columns, so the 129th object opens at 128 * 5 + 1
  // = 641.
  const Case cases[] = {
      {"trailing comma in an object", "{\n  \"a\": 1,\n}", "line 3, column 1: expected a key in double quotes"},
      {"trailing comma in an array", "[1, 2,]", "line 1, column 7: expected a value"},
      {"missing comma", "{\n\"Steps\": [],\n  \"Heroes\": [] \"Items\": []}", "line 3, column 16: expected ',' or '}'"},
      {"array not closed", "[1, 2", "line 1, column 6: expected ',' or ']'"},
      {"missing colon", "{\"a\" 1}", "line 1, column 6: expected ':' after the key"},
      {"key without quotes", "{a: 1}", "line 1, column 2: expected a key in double quotes"},
      {"columns count letters, not bytes", "{\"Текст\": tru}", "line 1, column 11: expected a value"},
      {"text after the value", "{} {}", "line 1, column 4: expected the end of the text"},
      {"empty", "", "line 1, column 1: expected a value, found the end of the text"},
      {"string not closed", "[\"abc", "line 1, column 6: the string is not closed"},
      {"unknown escape", "[\"a\\qb\"]", "line 1, column 4: an unknown escape in a string"},
      {"lone surrogate", "[\"\\udc00\"]", "line 1, column 3: a lone low surrogate escape"},
      {"raw line break in a string", "[\"a\nb\"]",
       "line 1, column 4: a control character in a string (write it as an escape)"},
      {"bad UTF-8", "[\"\xC0\xAF\"]", "line 1, column 3: a byte that is not UTF-8 in a string"},
      {"number without digits", "[-]", "line 1, column 3: expected a digit"},
      {"leading zero", "[01]", "line 1, column 3: expected ',' or ']'"},
      {"number beyond double", "[1e999]", "line 1, column 2: a number out of range"},
      {"object deeper than the limit", Nested(129, "{\"a\":", "}", "1"),
       "line 1, column 641: an object nested deeper than the limit of 128 levels"},
      {"array deeper than the limit", Nested(129, "[", "]", ""),
       "line 1, column 129: an array nested deeper than the limit of 128 levels"},
  };
  for (const Case& c : cases) {
    JsonResult parsed = ReadJson(c.text);
    EXPECT_FALSE(parsed.value.has_value()) << c.what;
    // Compared whole, so rewording a message or moving its position breaks a case here.
    EXPECT_EQ(parsed.error, c.error) << c.what;
  }
}

TEST(JsonText, ReadsWellFormedTextAsTheCommonReaderDoes) {
  const std::string texts[] = {
      R"({"b":[1,-2,3.5,1e2,true,false,null,"x\u00e9\ud83d\ude00"],"a":{},"c":[],"d":{"e":{"f":[[]]}}})",
      " \r\n\t[ 18446744073709551615 , -9223372036854775808 , 123456789012345678901234567890 , -0.0 ] ",
      R"({"k":1,"k":2,"j":3})",
      "\xEF\xBB\xBF{\"bom\":1}",
      "\"plain\"",
      "0",
      Nested(kJsonMaxDepth, "[", "]", "7"),
      Nested(kJsonMaxDepth, "{\"a\":", "}", "7"),
  };
  for (const std::string& text : texts) {
    JsonResult parsed = ReadJson(text);
    // Must stop the test on failure, since the next line dereferences the value.
    ASSERT_TRUE(parsed.value.has_value()) << text << ": " << parsed.error;
    EXPECT_EQ(parsed.value->dump(), Json::parse(text).dump()) << text;
  }
}

TEST(JsonText, RefusesAnyDepthWithoutExhaustingTheStack) {
  // Far deeper than any call stack could follow, alone and inside records.
  const std::string deep[] = {
      Nested(200'000, "[", "]", ""),
      "{\"data\":" + Nested(200'000, "[", "]", "") + "}",
      "[" + Nested(200'000, "{\"a\":", "}", "1") + "]",
      "{\"Steps\":[{\"Conns\":" + Nested(200'000, "[", "]", "") + "}]}",
  };
  for (const std::string& text : deep) {
    JsonResult parsed = ReadJson(text);
    EXPECT_FALSE(parsed.value.has_value());
    EXPECT_NE(parsed.error.find("nested deeper than the limit of 128 levels"), std::string::npos) << parsed.error;
    LogCapture logs;
    EXPECT_FALSE(FromJsonTextIfWellFormed<ListStory>(text).has_value());
    EXPECT_TRUE(logs.Contains("limit of 128 levels"));
  }
  // A value at the limit copies, prints and is destroyed like any other.
  JsonResult atLimit = ReadJson(Nested(kJsonMaxDepth, "{\"a\":", "}", "[]"));
  ASSERT_FALSE(atLimit.value.has_value());  // the innermost array is one level too many
  // 127 objects and the innermost array make exactly 128 levels, the deepest accepted.
  atLimit = ReadJson(Nested(kJsonMaxDepth - 1, "{\"a\":", "}", "[]"));
  ASSERT_TRUE(atLimit.value.has_value()) << atLimit.error;
  Json copy = *atLimit.value;
  EXPECT_EQ(copy.dump(), atLimit.value->dump());
}

TEST(JsonText, RefusesTextLongerThanTheLimit) {
  // The two quotes count as well, so this is kJsonMaxBytes + 2 bytes long.
  std::string text = "\"" + std::string(kJsonMaxBytes, 'a') + "\"";
  JsonResult parsed = ReadJson(text);
  EXPECT_FALSE(parsed.value.has_value());
  EXPECT_EQ(parsed.error,
            "line 1, column 1: the text is longer than the limit of " + std::to_string(kJsonMaxBytes) + " bytes");
  // Just inside the limit is read.
  text.resize(kJsonMaxBytes - 1);
  text += "\"";
  EXPECT_TRUE(ReadJson(text).value.has_value());
}

}  // namespace
}  // namespace fw
