// The writer's way to a new book, as content/README.md tells it: new-book, check, play, import
// into a real game server, and read it from there; and the import refusing what check reports.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/json_record.h"
#include "story_tool_run.h"
#include "support/server_process.h"
#include "support/tls_fixture.h"

namespace {

namespace fs = std::filesystem;
using fw::test::ToolOutput;

// Standard error is merged in, so a failed assertion can print the tool's own message, and an
// empty `out` means that neither stream carried anything.
ToolOutput Tool(const std::vector<std::string>& args) { return fw::test::RunStoryTool(args, true); }

// Blank lines are skipped, so trailing newlines do not hide the last real line; text without one
// gives "".
std::string LastLine(const std::string& text) {
  std::string last;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) last = line;
  return last;
}

// A file that is missing or does not parse gives a default Json instead of failing here, so the
// library reads below assert the number of books before indexing into them.
fw::Json ReadJson(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  auto j = fw::ParseJsonText(ss.str());
  return j ? *j : fw::Json();
}

TEST(WriterPath, ANewBookIsCheckedPlayedImportedAndReadFromTheServer) {
  fw::test::TempDir library;
  // The book is a subfolder of the library, because new-book puts its entry in the library.json
  // beside the book's folder.
  const std::string book = library.path() + "/mybook";
  ToolOutput made = Tool({"new-book", book, "--title", "Моя книга"});
  ASSERT_EQ(made.status, 0) << made.out;
  const std::string doc = book + "/series1.json", walk = book + "/paths/series1_walk.txt";

  ToolOutput check = Tool({"check", "--strict", doc});
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_EQ(check.out, "");

  ToolOutput offline = Tool({"play", doc, "--actions", walk});
  EXPECT_EQ(offline.status, 0) << offline.out;
  EXPECT_EQ(LastLine(offline.out), "end") << offline.out;

  fw::Json lib = ReadJson(library.path() + "/library.json");
  ASSERT_EQ(lib["books"].size(), 1u);
  EXPECT_EQ(lib["books"][0].value("Title", ""), "Моя книга");
  // Offline play takes the document's path, but play against a server takes a series id, so the id
  // is read from the entry that new-book wrote.
  const int series = lib["books"][0]["Seasons"][0]["Series"][0].value("Id", 0);

  // The server serves the temporary library and starts before the document is broken further down,
  // so the online walk plays the sound version.
  fw::test::ServerProcess server({.content = library.path()});
  ASSERT_EQ(server.error(), "");
  ASSERT_TRUE(server.Start()) << server.error();
  ToolOutput online = Tool({"play", "--server", server.base(), "--ca", server.ca(), "--device", "writer", "--series",
                            std::to_string(series), "--actions", walk});
  EXPECT_EQ(online.status, 0) << online.out;
  EXPECT_EQ(LastLine(online.out), "end") << online.out;
  EXPECT_NE(online.out.find("hero Мира: Спасибо! С тобой ничего не страшно."), std::string::npos) << online.out;

  // What check reports as an error, the import refuses, naming the variable; nothing changes.
  fw::Json broken = ReadJson(doc);
  broken["Variables"].push_back({{"Id", 6},
                                 {"Global", 0},
                                 {"Set", "Stats"},
                                 {"Name", "CourageHigh"},
                                 {"Title", ""},
                                 {"Type", 2},
                                 {"Default", "0"},
                                 {"Icon", ""},
                                 {"Images", fw::Json::array()}});
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the tool opens it.
  std::ofstream(doc) << broken.dump();
  ToolOutput found = Tool({"check", doc});
  EXPECT_EQ(found.status, 1);
  std::string out;
  EXPECT_NE(fw::test::RunServerCommand({"import", server.dir(), library.path()}, &out), 0) << out;
  EXPECT_NE(out.find("error variable 6: \"CourageHigh\" (variable 6, Stats) contains the name \"Courage\""),
            std::string::npos)
      << out;
}

TEST(WriterPath, ANewBookJoinsAnExistingLibraryWithIdsOfItsOwn) {
  fw::test::TempDir library;
  // Only the listing is copied, without the documents of its books, so new-book has to choose its
  // ids from library.json alone.
  for (const char* f : {"library.json"})
    fs::copy_file(std::string(FW_SOURCE_DIR) + "/content/" + f, library.path() + "/" + f);
  ToolOutput made = Tool({"new-book", library.path() + "/book4"});
  ASSERT_EQ(made.status, 0) << made.out;
  fw::Json lib = ReadJson(library.path() + "/library.json");
  ASSERT_EQ(lib["books"].size(), 4u);
  const fw::Json& added = lib["books"][3];
  // These ids follow from the books already in content/library.json; a book, season or series
  // added there can change the expected 4, 32 and 302.
  EXPECT_EQ(added.value("Id", 0), 4);
  EXPECT_EQ(added["Seasons"][0].value("Id", 0), 32);
  EXPECT_EQ(added["Seasons"][0]["Series"][0].value("Id", 0), 302);
  EXPECT_EQ(added["Seasons"][0]["Series"][0].value("Document", ""), "book4/series1.json");
  EXPECT_EQ(lib["books"][0].value("Title", ""), "Маяк Туманной гавани") << "the other books stay";

  // A folder that holds files is never written over.
  ToolOutput again = Tool({"new-book", library.path() + "/book4"});
  // Status 2 marks a refused command, unlike the 1 that check gives above for a faulty document.
  // The count after it shows that the refusal added no second entry.
  EXPECT_EQ(again.status, 2) << again.out;
  EXPECT_EQ(ReadJson(library.path() + "/library.json")["books"].size(), 4u);
}

}  // namespace
