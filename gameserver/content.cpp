/*
 * Imports a library of books from a source folder into the store and the served content folder. It
 * first reads library.json and the series documents, collecting problems along the way so that one
 * run reports as many as possible. Only with an empty list does it copy pictures and then write
 * the catalogue through a single store.Write call. The remaining functions check paths and
 * documents, choose a series' first step, and list picture references or turn them into URLs.
 */
#include "content.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

#include "platform/decimal.h"
#include "platform/image_codec.h"
#include "story_check.h"
#include "story_check_book.h"

namespace fw::gs {

namespace {

// An empty file is a success with empty text; false means the file could not be opened.
bool ReadFile(const std::filesystem::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream text;
  text << in.rdbuf();
  out = text.str();
  return true;
}

bool IsHttps(const std::string& ref) { return ref.rfind("https://", 0) == 0; }

// Why a file of the source folder may not be read by the import: a symbolic link anywhere on the
// way (it could lead to a secret, such as server.json, that would then be served), or no regular
// file there at all. "" when it may be read. `relative` has passed IsSafeRelativePath.
std::string LinkProblem(const std::filesystem::path& root, const std::string& relative) {
  std::filesystem::path at = root;
  // Checks the path one component at a time: for "img/a.png" first img, then img/a.png. lstat
  // looks at a link itself, where stat would follow it and hide it. Only the last component must
  // be a regular file, and root itself is not examined.
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    at /= relative.substr(start, end - start);
    struct stat st {};
    if (lstat(at.c_str(), &st) != 0) return "\"" + relative + "\" not found";
    // ImportContent searches the result for the words "symbolic link" to tell this case from a
    // missing file, so the wording here and the search there must change together.
    if (S_ISLNK(st.st_mode)) return "\"" + relative + "\" is a symbolic link; only plain files are imported";
    if (end == relative.size() && !S_ISREG(st.st_mode)) return "\"" + relative + "\" is not a plain file";
    start = end + 1;
  }
  return "";
}

// Only pictures are copied into the served folder, so each must be a PNG or JPEG that decodes.
bool DecodesAsPicture(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return StandardImageCodec().Decode(bytes) != nullptr;
}

// The pictures (relative to root) that do not decode, in order; decoded on a few threads, since a
// library holds many large pictures.
std::vector<std::string> UndecodablePictures(const std::filesystem::path& root,
                                             const std::map<std::string, std::string>& pictures) {
  std::vector<std::string> refs;
  for (const auto& [ref, where] : pictures) refs.push_back(ref);
  // One char per picture rather than vector<bool>, whose packed bits would make threads writing
  // neighbouring results race on the same byte.
  std::vector<char> bad(refs.size(), 0);
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    // The atomic increment hands each index to exactly one thread. Each thread stops at its first
    // index past the end, so next may finish above the size.
    for (std::size_t i = next++; i < refs.size(); i = next++) bad[i] = !DecodesAsPicture(root / refs[i]);
  };
  std::vector<std::thread> threads;
  // hardware_concurrency may return 0 when unknown, and the clamp makes that 1. The calling thread
  // does a share too, which is why the loop starts at 1: a count of 8 starts seven threads.
  unsigned count = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  for (unsigned t = 1; t < count; ++t) threads.emplace_back(work);
  work();
  for (auto& t : threads) t.join();
  // Results are gathered by index after the joins, so the order is that of the map's sorted keys,
  // whichever thread finished first.
  std::vector<std::string> out;
  for (std::size_t i = 0; i < refs.size(); ++i)
    if (bad[i]) out.push_back(refs[i]);
  return out;
}

std::string PercentEncodePath(const std::string& path) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  // Reading bytes as unsigned keeps c >> 4 within 0 to 15 for non-ASCII text. The UTF-8 bytes C3
  // A9 become "%C3%A9" and a space "%20", while "/" stays so the folders survive.
  for (unsigned char c : path) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                 c == '.' || c == '~' || c == '/';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

bool IsSafeRelativePath(const std::string& path) {
  if (path.empty() || path.front() == '/' || path.find('\\') != std::string::npos ||
      path.find('\0') != std::string::npos)
    return false;
  std::size_t start = 0;
  // The bound is <= so that a trailing slash is caught: in "a/" the second part starts at 2, the
  // size, and is empty, so the path is refused. A good path ends with start one past the size.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

// The story is filled while the JSON is checked, and the id checks below depend on that. Findings
// of any level but "error" are dropped, so they do not block an import.
std::vector<std::string> CheckDocument(const Json& json, ListStory& story) {
  std::vector<std::string> problems;
  // The writer's checker owns the story's own rules (steps, followers, characters, pictures named).
  for (const auto& finding : tool::CheckDocumentJson(json, story))
    if (finding.level == "error") problems.push_back(tool::FormatFinding(finding));

  // What the server itself relies on: variables and characters found by id (prices are the checker's).
  std::set<int32_t> heroes, variables;
  for (const auto& h : story.Heroes)
    if (!heroes.insert(h.Id).second) problems.push_back("hero id " + std::to_string(h.Id) + " is used more than once");
  for (const auto& v : story.Variables)
    if (!variables.insert(v.Id).second)
      problems.push_back("variable id " + std::to_string(v.Id) + " is used more than once");
  for (const auto& s : story.Steps) {
    std::string where = "step " + std::to_string(s.Id) + ": ";
    // The variable ids are complete before the steps are visited, so an outfit may name any
    // variable of the document, wherever it is declared.
    for (const auto& o : s.Outfits) {
      if (!variables.count(o.VarId))
        problems.push_back(where + "outfit of variable " + std::to_string(o.VarId) + " that does not exist");
    }
  }
  return problems;
}

// Repeated references are kept, and ImportContent drops them. RewritePictures walks the same
// fields: a new picture field has to be added to both, or it would be served without being copied,
// or copied without getting a URL.
std::vector<std::string> PictureReferences(const ListStory& story) {
  std::vector<std::string> refs;
  auto add = [&refs](const std::string& r) {
    if (!r.empty()) refs.push_back(r);
  };
  for (const auto& v : story.Variables) {
    add(v.Icon);
    for (const auto& i : v.Images) add(i.Image);
  }
  for (const auto& i : story.Icons) add(i.Image);
  for (const auto& h : story.Heroes) add(h.Image);
  for (const auto& b : story.Backgrounds) add(b.Image);
  for (const auto& i : story.Items) add(i.Image);
  return refs;
}

// A parsed number is returned even when no step has that id, so the caller must look it up. Text
// that is not a number falls back to the first step listed, and a story without steps gives 0.
int32_t FirstStepOf(const std::string& first, const ListStory& story) {
  // Read as the reader reads it: anything but a plain decimal number is no step.
  if (auto id = ParseDecimal32(first)) return *id;
  return story.Steps.empty() ? 0 : story.Steps.front().Id;
}

// "img/a b.png" becomes publicBase followed by "/content/img/a%20b.png". Empty references stay
// empty, so a missing picture does not turn into a link to the folder.
std::string PictureUrl(const std::string& publicBase, const std::string& path) {
  if (path.empty() || IsHttps(path)) return path;
  return publicBase + "/content/" + PercentEncodePath(path);
}

void RewritePictures(ListStory& story, const std::string& publicBase) {
  for (auto& v : story.Variables) {
    v.Icon = PictureUrl(publicBase, v.Icon);
    for (auto& i : v.Images) i.Image = PictureUrl(publicBase, i.Image);
  }
  for (auto& i : story.Icons) i.Image = PictureUrl(publicBase, i.Image);
  for (auto& h : story.Heroes) h.Image = PictureUrl(publicBase, h.Image);
  for (auto& b : story.Backgrounds) b.Image = PictureUrl(publicBase, b.Image);
  for (auto& i : story.Items) i.Image = PictureUrl(publicBase, i.Image);
}

// Returns the problems found, with an empty list meaning success. Faults in library.json itself
// return at once, since nothing after them could be checked.
std::vector<std::string> ImportContent(Store& store, const std::filesystem::path& sourceDir,
                                       const std::filesystem::path& contentFolder) {
  namespace fs = std::filesystem;
  std::vector<std::string> problems;
  std::string text;
  if (std::string link = LinkProblem(sourceDir, "library.json"); !link.empty()) return {"library.json: " + link};
  if (!ReadFile(sourceDir / "library.json", text)) return {"cannot read " + (sourceDir / "library.json").string()};
  JsonResult parsed = ReadJson(text);
  if (!parsed.value) return {"library.json: malformed JSON: " + parsed.error};
  auto& json = parsed.value;
  if (!json->is_object() || !json->contains("books") || !(*json)["books"].is_array())
    return {"library.json: not a JSON object with an array \"books\""};
  Library library;
  FromJson(*json, library);

  std::map<std::string, std::string> pictures;  // reference -> where it is first named
  // Only references that pass both the path and the link check enter the map, so the decoding and
  // copying below can join them to a folder. Web and empty references are skipped. A bad reference
  // is not remembered, so each place that names it is reported.
  auto picture = [&](const std::string& where, const std::string& ref) {
    if (ref.empty() || IsHttps(ref)) return;
    if (!IsSafeRelativePath(ref)) {
      problems.push_back(where + ": picture path \"" + ref + "\" leaves the content folder");
      return;
    }
    if (pictures.count(ref)) return;
    if (std::string link = LinkProblem(sourceDir, ref); !link.empty()) {
      problems.push_back(where + ": picture " + link);
      return;
    }
    pictures.emplace(ref, where);
  };

  // Books, seasons and series are numbered separately (book 1 may hold season 1 and series 1).
  std::set<std::pair<std::string, int32_t>> ids;
  // The kind is part of the key, so ids clash only within books, within seasons or within series,
  // across the whole library and not just under one parent.
  auto uniqueId = [&](const std::string& what, int32_t id) {
    if (id <= 0) problems.push_back(what + " id " + std::to_string(id) + " must be a positive integer");
    if (!ids.insert({what, id}).second) problems.push_back(what + " id " + std::to_string(id) + " is used twice");
  };

  // A series row held back until the whole library has passed; its version is filled in only
  // inside the store write.
  struct Prepared {
    SeriesRow row;
    int32_t position;
  };
  std::vector<Prepared> series;
  if (library.books.empty()) problems.push_back("library.json lists no books");
  for (const auto& book : library.books) {
    std::string bookWhere = "book " + std::to_string(book.Id);
    // A deque because bookSeries keeps pointers to these stories: emplace_back leaves existing
    // elements where they are, while a growing vector would move them and leave the pointers
    // dangling.
    std::deque<ListStory> bookDocuments;  // the book's series, checked together at its end
    std::vector<tool::BookSeries> bookSeries;
    uniqueId("book", book.Id);
    picture(bookWhere, book.Image);
    picture(bookWhere, book.ImageWide);
    picture(bookWhere, book.Preview);
    picture(bookWhere, book.Wardrobe);
    if (book.Seasons.empty()) problems.push_back(bookWhere + " has no seasons");
    for (const auto& season : book.Seasons) {
      uniqueId("season", season.Id);
      if (season.Series.empty()) problems.push_back("season " + std::to_string(season.Id) + " has no series");
      // Positions restart at 0 in each season and advance only for series that reach the end of
      // the loop. A skipped one leaves no gap that matters, since its problem stops the import.
      int32_t position = 0;
      for (const auto& s : season.Series) {
        std::string where = "series " + std::to_string(s.Id);
        uniqueId("series", s.Id);
        if (s.Status < 0 || s.Status > 2) problems.push_back(where + ": Status must be 0, 1 or 2");
        picture(where, s.Image);
        std::string docText;
        if (!IsSafeRelativePath(s.Document) || !ReadFile(sourceDir / s.Document, docText)) {
          problems.push_back(where + ": cannot read document \"" + s.Document + "\"");
          // Skips just this series, so the others are still checked in the same run.
          continue;
        }
        if (std::string link = LinkProblem(sourceDir, s.Document); !link.empty()) {
          problems.push_back(where + ": document " + link);
          continue;
        }
        JsonResult parsedDoc = ReadJson(docText);
        if (!parsedDoc.value) {
          problems.push_back(where + ": " + s.Document + ": malformed JSON: " + parsedDoc.error);
          continue;
        }
        auto& docJson = parsedDoc.value;
        if (!docJson->is_object()) {
          problems.push_back(where + ": " + s.Document + " is not a JSON object");
          continue;
        }
        ListStory& story = bookDocuments.emplace_back();
        for (const auto& p : CheckDocument(*docJson, story)) problems.push_back(where + " (" + s.Document + "): " + p);
        bookSeries.push_back({where + " (" + s.Document + ")", &story});
        for (const auto& ref : PictureReferences(story)) picture(where + " (" + s.Document + ")", ref);
        int32_t first = FirstStepOf(s.First, story);
        bool firstFound = false;
        // This also catches a document without steps: its first step comes out as 0, which matches
        // nothing.
        for (const auto& step : story.Steps) firstFound = firstFound || step.Id == first;
        if (!firstFound) problems.push_back(where + ": first step " + s.First + " does not exist");
        SeriesRow row;
        row.id = s.Id;
        row.seasonId = season.Id;
        row.num = s.Num;
        row.title = s.Title;
        row.description = s.Description;
        row.image = s.Image;
        // The resolved number is stored, not the text given: an empty First in a story starting at
        // step 10 is saved as "10".
        row.first = std::to_string(first);
        row.status = s.Status;
        row.document = ToJsonText(story);  // every key of every record, as the reader expects
        series.push_back({row, position++});
      }
    }
    // Read as one story: what carries between the series, and stored picture names.
    for (const auto& f : tool::CheckBook(bookSeries, tool::SamePictureFiles(sourceDir.string())))
      if (f.level == "error") problems.push_back(tool::FormatFinding(f));
  }
  // Runs even when problems already exist, so undecodable pictures appear in the same report.
  for (const auto& ref : UndecodablePictures(sourceDir, pictures))
    problems.push_back(pictures[ref] + ": picture \"" + ref + "\" is not a PNG or JPEG picture that decodes");
  // Up to here nothing has been written, so a refused import leaves both the store and the served
  // folder as they were.
  if (!problems.empty()) return problems;

  // Pictures first: a failed copy leaves the old catalogue in place.
  std::error_code ec;
  fs::create_directories(contentFolder, ec);
  // The folder is created first because equivalent needs existing paths. It compares the real
  // folders, not their spelling; when both are one, copying is skipped, as a file cannot be copied
  // onto itself.
  bool sameFolder = fs::equivalent(sourceDir, contentFolder, ec);
  if (!sameFolder) {
    for (const auto& [ref, where] : pictures) {
      fs::path target = contentFolder / ref;
      fs::create_directories(target.parent_path(), ec);
      // A link left in the served folder would have the copy written wherever it points.
      std::string served = LinkProblem(contentFolder, ref);
      // "Not found" is the normal answer for a picture that has not been served before, so only a
      // link stops the copy.
      if (served.find("symbolic link") != std::string::npos)
        return {"the served folder " + contentFolder.string() + " holds a link: " + served};
      fs::copy_file(sourceDir / ref, target, fs::copy_options::overwrite_existing, ec);
      // This check also covers the target's folder: if it could not be created, the copy into it
      // fails as well.
      if (ec) return {"cannot copy " + ref + " into " + contentFolder.string() + ": " + ec.message()};
    }
  }

  store.Write([&](Tx& tx) {
    // One version number is taken for the whole import and put on each series row below.
    int64_t version = tx.NextContentVersion();
    tx.RetireCatalogue();
    // Positions follow the order of library.json; those of seasons start again at 0 for each book.
    // Parents are written before children, as a season row carries its book's id and a series row
    // its season's.
    int32_t bookPosition = 0;
    for (const auto& book : library.books) {
      tx.UpsertBook(BookRow{book.Id, book.Title, book.Description, book.Tags, book.bgPreview, book.Image,
                            book.ImageWide, book.Preview, book.Wardrobe},
                    bookPosition++);
      int32_t seasonPosition = 0;
      for (const auto& season : book.Seasons)
        tx.UpsertSeason(SeasonRow{season.Id, book.Id, season.Num, season.Title}, seasonPosition++);
    }
    for (auto& p : series) {
      p.row.version = version;
      tx.UpsertSeries(p.row, p.position);
    }
  });
  return {};
}

}  // namespace fw::gs
