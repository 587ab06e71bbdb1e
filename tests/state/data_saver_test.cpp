/*
 * Saves a small record to a text file, loads it back, deletes it, and checks the file text and the
 * log on the way. The DataSaver calls are static and take no folder, so the fixture puts a Files
 * for a fresh temporary folder into the runtime services before each test. Expected paths are
 * built from that folder, with every record under "data" and ".txt" added to its name.
 */
#include "state/data_saver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/files.h"
#include "platform/log.h"
#include "platform/runtime.h"

namespace fw {
namespace {

struct Note {
  std::string title;
  int32_t count = 0;
  std::vector<std::string> lines;
  FW_RECORD(Note, title, count, lines)
};

// files is declared before rt, so rt, which holds the raw pointer to it, is destroyed first.
struct Saver : ::testing::Test {
  std::filesystem::path dir;
  std::unique_ptr<Files> files;
  Runtime rt;

  void SetUp() override {
    // The test name keeps the tests apart, and clearing the folder first removes what an
    // interrupted run left behind.
    dir = std::filesystem::temp_directory_path() /
          ("fw_saver_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    files = std::make_unique<Files>(dir);
    rt.services.files = files.get();
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string FileText(const std::string& name) {
    // A missing file reads as an empty string.
    std::ifstream in(dir / "data" / (name + ".txt"), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(Saver, WritesIndentedAsciiWithAQuestionMarkPerForeignCharacter) {
  DataSaver::saveData(Note{"Лог ok", 2, {"ёж", "a€b"}}, "savelog");
  std::string text = FileText("savelog");
  EXPECT_NE(text.find("\"title\": \"??? ok\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"??\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"a?b\""), std::string::npos) << text;
  EXPECT_NE(text.find('\n'), std::string::npos);  // indented
  // Read as unsigned, because a signed char above 0x7F would be negative and pass the check.
  for (unsigned char c : text) EXPECT_LT(c, 0x80);

  LogCapture log;
  auto loaded = DataSaver::loadData<Note>("savelog");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->title, "??? ok");
  EXPECT_EQ(loaded->count, 2);
  EXPECT_EQ(loaded->lines, (std::vector<std::string>{"??", "a?b"}));
  std::string expected = (dir / "data" / "savelog.txt").string();
  std::replace(expected.begin(), expected.end(), '/', '\\');
  EXPECT_TRUE(log.Contains("Loaded Data from: " + expected));

  DataSaver::saveData(Note{"second", 0, {}}, "savelog");  // replaces the earlier file
  EXPECT_EQ(DataSaver::loadData<Note>("savelog")->title, "second");
}

TEST_F(Saver, MissingFolderOrFileIsReportedAndNothingIsReturned) {
  {
    LogCapture log;
    EXPECT_FALSE(DataSaver::loadData<Note>("savelog"));
    EXPECT_FALSE(DataSaver::deleteData("savelog"));
    EXPECT_TRUE(log.Contains("Directory does not exist"));
  }
  // Saving another record creates the folder, so from here only the file is missing.
  DataSaver::saveData(Note{"x", 1, {}}, "other");
  {
    LogCapture log;
    EXPECT_FALSE(DataSaver::loadData<Note>("savelog"));
    EXPECT_FALSE(DataSaver::deleteData("savelog"));
    EXPECT_TRUE(log.Contains("File does not exist"));
    EXPECT_FALSE(log.Contains("Directory does not exist"));
  }
  LogCapture log;
  EXPECT_TRUE(DataSaver::deleteData("other"));
  EXPECT_TRUE(log.Contains("Data deleted from: "));
  EXPECT_FALSE(std::filesystem::exists(dir / "data" / "other.txt"));
}

TEST_F(Saver, ANameThatLeavesTheDataFolderWritesNothing) {
  DataSaver::saveData(Note{"x", 1, {}}, "../../escape");
  EXPECT_FALSE(std::filesystem::exists(dir.parent_path() / "escape.txt"));
  EXPECT_FALSE(DataSaver::loadData<Note>("../../escape"));

  // Out of "data" but still inside the application folder: refused as well.
  DataSaver::saveData(Note{"keep", 1, {}}, "savelog");
  // All three names below resolve to this file, so its surviving with "{}" shows that nothing was
  // overwritten or deleted.
  std::ofstream(dir / "escape.txt") << "{}";
  for (const char* name : {"../escape", "sub/../../escape", "../data/../escape"}) {
    DataSaver::saveData(Note{"x", 1, {}}, name);
    EXPECT_FALSE(DataSaver::loadData<Note>(name)) << name;
    EXPECT_FALSE(DataSaver::deleteData(name)) << name;
  }
  EXPECT_TRUE(std::filesystem::exists(dir / "escape.txt"));
  EXPECT_EQ(FileText("../escape"), "{}");
  EXPECT_EQ(DataSaver::loadData<Note>("savelog")->title, "keep");
}

}  // namespace
}  // namespace fw
