/*
 * Adds a series to a book that a library already lists. MakeNewSeries finds the book by its folder
 * name, copies the document of its last series and replaces the steps with a title and an end. It
 * writes that document and a walk through it, and only then the library, so that the library does
 * not name a document before it exists. The library is held as one JSON tree, and the book, season
 * and series pointers lead into it, so a change made through them is what gets written.
 */
#include "story_new_series.h"

#include <filesystem>
#include <fstream>

#include "platform/json_record.h"
#include "story_check_book.h"
#include "story_tool_io.h"
#include "wire/list_story.h"

namespace fw::tool {

namespace {

namespace fs = std::filesystem;

// Replaces the file if there is one. A failed open leaves the stream failed, so the check after
// the output reports that as well.
void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) throw UsageError(path.string() + ": cannot write the file");
}

}  // namespace

NewSeriesResult MakeNewSeries(const std::string& given) {
  fs::path folder = fs::absolute(given).lexically_normal();
  if (folder.filename().empty()) folder = folder.parent_path();
  const fs::path content = folder.parent_path();
  const std::string name = folder.filename().string();
  const std::string libraryPath = (content / "library.json").string();
  if (!fs::exists(libraryPath)) throw UsageError(given + ": no library.json beside the book's folder");
  Json library = ReadJsonFile(libraryPath);
  // The pointer leads into library rather than to a copy: the entry added through it below is part
  // of what is dumped at the end.
  Json* book = BookOfFolder(library, name);
  if (!book) throw UsageError(given + ": " + libraryPath + " lists no series in " + name + "/");

  // The last series of the book, in reading order, and the highest series id of the library.
  Json* season = nullptr;
  // The two can come from different seasons. If season 1 ends with Num 3 and season 2 has an empty
  // series list, the new entry goes into season 2 and follows on with Num 4.
  const Json* last = nullptr;
  for (Json& s : (*book)["Seasons"])
    if (s.is_object() && s.contains("Series") && s["Series"].is_array()) {
      season = &s;
      for (const Json& serie : s["Series"]) last = &serie;
    }
  if (!season || !last) throw UsageError(given + ": the book has no series to follow");
  // Taken over all books, since series ids are shared by the whole library; a series without an Id
  // counts as 0.
  int32_t highest = 0;
  for (const Json& b : library["books"])
    for (const Json& s : b.value("Seasons", Json::array()))
      for (const Json& serie : s.value("Series", Json::array())) highest = std::max(highest, serie.value("Id", 0));

  // The first unused file number, which is independent of the library's Num and Id: with
  // series1.json and series2.json there it is 3.
  int number = 1;
  while (fs::exists(folder / ("series" + std::to_string(number) + ".json"))) ++number;
  const std::string file = "series" + std::to_string(number);

  // The characters, variables and pictures of the series before; steps of its own.
  ListStory doc = ReadRecordFile<ListStory>((content / last->value("Document", "")).string());
  // Only the steps go; whatever else the record holds is written out again with the new document.
  doc.Steps.clear();
  Step title;
  title.Id = 1;
  title.Type = kStepTitled;
  title.Title = "Глава " + std::to_string(number);
  title.Text = "Прошло несколько дней.";
  // The first background of the copied document, or 0 when it has none.
  title.Bg = doc.Backgrounds.empty() ? 0 : doc.Backgrounds.front().Id;
  // Must name the Id of the end step below, which is the only way on from the title.
  title.Conns = {2};
  Step end;
  end.Id = 2;
  end.Type = kStepEnd;
  end.Text = "Конец серии " + std::to_string(number) + ".";
  doc.Steps = {title, end};

  NewSeriesResult result;
  result.series = highest + 1;
  result.document = name + "/" + file + ".json";
  result.walk = name + "/paths/" + file + "_walk.txt";
  fs::create_directories(folder / "paths");
  WriteText(content / result.document, ToJsonText(doc) + "\n");
  // One tap for each of the two steps above.
  WriteText(content / result.walk, "# The new series read to its end.\ntap\ntap\n");

  // All that is needed from last is read here, before the new entry is appended: growing the array
  // may move its elements and leave last pointing at nothing.
  Json serie = {{"Id", result.series},
                {"Num", last->value("Num", 0) + 1},
                {"Title", "Серия " + std::to_string(number)},
                {"Description", "Замените этот текст своим."},
                {"Image", last->value("Image", "")},
                {"Document", result.document},
                {"Status", 1}};
  (*season)["Series"].push_back(serie);
  WriteText(libraryPath, library.dump(1) + "\n");
  return result;
}

}  // namespace fw::tool
