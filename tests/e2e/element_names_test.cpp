// The README's list of the element names a script can click or type into is the list the screens'
// layouts make: a renamed or new control fails here until the README says so. With
// FW_WRITE_README=1 the test writes the list into the README instead.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "library_screen.h"
#include "platform/runtime.h"
#include "reader_screen.h"

namespace fw {
namespace {

const std::string kBegin = "<!-- element names: written by tests/e2e/element_names_test.cpp -->\n";
const std::string kEnd = "<!-- end of element names -->\n";

// "Choice3" and "Book0" stand for their families.
std::string Family(const std::string& name) {
  std::size_t end = name.size();
  while (end > 0 && std::isdigit(static_cast<unsigned char>(name[end - 1]))) --end;
  return end < name.size() && end > 0 ? name.substr(0, end) + "<N>" : name;
}

void Collect(const Element& e, std::set<std::string>& names) {
  if ((e.button || e.input || e.scroll) && !e.name().empty()) names.insert(Family(e.name()));
  for (std::size_t i = 0; i < e.ChildCount(); ++i) Collect(*e.Child(i), names);
}

std::string NamesOf(void (*build)(Element&)) {
  Runtime rt;
  build(rt.ScreenRoot());
  std::set<std::string> names;
  Collect(rt.ScreenRoot(), names);
  Collect(rt.PersistentRoot(), names);
  std::string line;
  for (const std::string& n : names) line += (line.empty() ? "`" : ", `") + n + "`";
  return line;
}

TEST(ElementNames, TheReadmeListsEveryControlTheScreensMake) {
  const std::string expected = kBegin + "\n**Library screen (0):** " + NamesOf(BuildLibraryScreen) +
                               "\n\n**Reader screen (1):** " + NamesOf(BuildReaderScreen) + "\n\n" + kEnd;
  const std::string path = std::string(FW_SOURCE_DIR) + "/README.md";
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  std::string readme = text.str();
  const std::size_t begin = readme.find(kBegin), end = readme.find(kEnd);
  ASSERT_NE(begin, std::string::npos) << "README.md has no element names block";
  ASSERT_NE(end, std::string::npos);
  const std::string listed = readme.substr(begin, end + kEnd.size() - begin);
  if (std::getenv("FW_WRITE_README")) {
    readme.replace(begin, listed.size(), expected);
    std::ofstream(path) << readme;
    return;
  }
  EXPECT_EQ(listed, expected) << "run the test with FW_WRITE_README=1 to write the list";
}

}  // namespace
}  // namespace fw
