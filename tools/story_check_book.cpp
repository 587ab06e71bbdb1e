/*
 * Checks the series of one book against each other, on top of the checks each document gets alone.
 * CheckBookFolder finds the book in the library, loads its documents in listed order, collects
 * their own findings and missing pictures, then hands the loaded series to CheckBook. CheckBook
 * condenses each document into a Uses record and compares later records with earlier ones, then
 * walks the pictures with a map of stored names that spans the whole book. Order matters in both
 * passes, since "earlier" means earlier in the vector. The documents are referred to by pointer
 * throughout, so they must outlive the checks.
 */
#include "story_check_book.h"

#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "story/out_parser.h"
#include "story/text_util.h"
#include "story_carry.h"
#include "story_check_parts.h"
#include "story_tool_io.h"

namespace fw::tool {

namespace {

using story_text::Contains;
using story_text::EditDistanceIgnoringCase;

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }
bool IsOutfit(const Variable& v) { return Contains(v.Set, "Outfit"); }

// What one series does with its variables (outfit layers aside), by Set and Name.
struct Uses {
  // Holds just the variables that carry over; the pointers lead into the document given to the
  // constructor, which must stay in place.
  std::map<std::pair<std::string, std::string>, const Variable*> declared;
  std::map<std::pair<std::string, std::string>, int32_t> read, set;  // -> the first step

  explicit Uses(const ListStory& doc) {
    // Conditions and effects give a bare name, so the first non-outfit variable with that name
    // decides the Set used in the key. A condition on Stats.Trust is filed under Relationship if
    // that is where Trust is declared.
    auto byName = [&doc](const std::string& name) -> const Variable* {
      for (const Variable& v : doc.Variables)
        if (v.Name == name && !IsOutfit(v)) return &v;
      return nullptr;
    };
    for (const Variable& v : doc.Variables)
      if (!IsOutfit(v) && CarriesOver(v)) declared.emplace(std::make_pair(v.Set, v.Name), &v);
    bool naming = false, named = false;
    for (const Step& s : doc.Steps) {
      // emplace keeps an existing entry, so the step noted is the first in document order, not in
      // play order.
      for (const auto& [word, name] : check::Mentions(s.In))
        if (const Variable* v = word == "OutfitGG" ? nullptr : byName(name))
          read.emplace(std::make_pair(v->Set, v->Name), s.Id);
      OutParser effects(check::EffectItems(s.Out));
      // The action does not matter here: an effect that names a known variable counts as setting
      // it.
      for (const OutParserStruct& e : effects.getOutChanges())
        if (const Variable* v = byName(e.VarKey)) set.emplace(std::make_pair(v->Set, v->Name), s.Id);
      naming = naming || s.Type == kStepNameEntry;
      named = named || Contains(s.Text, "NameGG");
      // The heroine's name has no condition or effect to find it by. A name entry step counts as
      // setting the first variable of set Names, and a text holding NameGG as reading it; a step
      // that does both is filed under set.
      if (s.Type == kStepNameEntry || Contains(s.Text, "NameGG"))
        for (const Variable& v : doc.Variables)
          if (v.Set == "Names") {
            (s.Type == kStepNameEntry ? set : read).emplace(std::make_pair(v.Set, v.Name), s.Id);
            break;
          }
    }
  }
};

// The first picture seen under a stored name and the series that brought it; later uses are
// compared with this one.
struct Stored {
  std::string picture;
  std::string where;
};

}  // namespace

// Empty references are left out, while repeated ones stay, so a missing picture is reported at
// each place that names it.
std::vector<std::pair<std::string, std::string>> PicturesOf(const ListStory& doc) {
  std::vector<std::pair<std::string, std::string>> out;
  auto add = [&out](const std::string& picture, std::string what) {
    if (!picture.empty()) out.emplace_back(picture, std::move(what));
  };
  for (const Variable& v : doc.Variables) {
    add(v.Icon, "the icon of variable " + std::to_string(v.Id));
    for (const Images& image : v.Images)
      add(image.Image, "option " + Quoted(image.Name) + " of variable " + std::to_string(v.Id));
  }
  for (const Icon& i : doc.Icons) add(i.Image, "icon " + std::to_string(i.Id));
  for (const Hero& h : doc.Heroes) add(h.Image, "character " + std::to_string(h.Id));
  for (const Backgrounds& b : doc.Backgrounds) add(b.Image, "background " + std::to_string(b.Id));
  for (const Items& i : doc.Items) add(i.Image, "item " + std::to_string(i.Id));
  return out;
}

// The returned function keeps its own copy of root and may outlive the argument. Differing paths
// are read from disk anew on each call, and a file that cannot be opened makes them count as
// different.
SamePicture SamePictureFiles(const std::string& root) {
  return [root](const std::string& a, const std::string& b) {
    if (a == b) return true;
    auto bytes = [&root](const std::string& path, std::string& out) {
      std::ifstream in(root + "/" + path, std::ios::binary);
      if (!in) return false;
      std::ostringstream text;
      text << in.rdbuf();
      out = text.str();
      return true;
    };
    std::string x, y;
    return bytes(a, x) && bytes(b, y) && x == y;
  };
}

std::vector<Finding> CheckBook(const std::vector<BookSeries>& series, const SamePicture& same) {
  std::vector<Finding> out;
  auto add = [&out](const BookSeries& s, const char* level, int32_t step, int32_t variable, std::string message,
                    const char* rule, std::string fix) {
    Finding f{level, step, std::move(message), variable, rule, std::move(fix), ""};
    f.series = s.where;
    out.push_back(std::move(f));
  };

  // Variables that carry: each later series reads what the earlier ones left.
  std::vector<Uses> uses;
  for (const BookSeries& s : series) uses.emplace_back(*s.document);
  // Starts at the second series, because the first has nothing before it to inherit.
  for (std::size_t k = 1; k < series.size(); ++k) {
    for (const auto& [key, step] : uses[k].read) {
      auto declared = uses[k].declared.find(key);
      if (declared == uses[k].declared.end()) continue;  // the series' own (Global < 0)
      bool earlier = false;
      // A declaration in an earlier series is enough to end the search here, even if no step there
      // sets the variable.
      for (std::size_t j = 0; j < k && !earlier; ++j) earlier = uses[j].declared.count(key) > 0;
      if (earlier) continue;
      // A variable of nearly that name that an earlier series sets and this one no longer has.
      const Variable* was = nullptr;
      std::size_t wasIn = 0;
      // The loops run on after a hit, so with several candidates the one from the latest earlier
      // series is named in the message.
      for (std::size_t j = 0; j < k; ++j)
        for (const auto& [other, unused] : uses[j].set) {
          // A name this series still declares was not renamed away, and one the earlier series
          // does not carry over could not have reached here.
          if (uses[k].declared.count(other) || !uses[j].declared.count(other)) continue;
          // Either the Name is the same under another Set, or the Set is the same and the Names
          // are at most two edits apart. Courage and corage in set Stats differ by one edit once
          // case is ignored, so they match.
          const bool renamed = (other.second == key.second && other.first != key.first) ||
                               (other.first == key.first && EditDistanceIgnoringCase(other.second, key.second) <= 2);
          if (renamed) {
            was = uses[j].declared.at(other);
            wasIn = j;
          }
        }
      const Variable& v = *declared->second;
      if (was) {
        add(series[k], "error", step, v.Id,
            "the condition reads " + Quoted(v.Name) + " (set " + v.Set + "), which no earlier series has; " +
                series[wasIn].where + " sets " + Quoted(was->Name) + " (set " + was->Set +
                "): renamed, the value reached there does not carry, and the condition sees the Default " +
                Quoted(v.Default),
            "carry-renamed",
            "name the variable as in " + series[wasIn].where + ": Set " + Quoted(was->Set) + ", Name " +
                Quoted(was->Name));
      } else if (!uses[k].set.count(key)) {
        // Reached when no likely old name was found. A set anywhere in this series prevents the
        // warning, even at a step after the one that reads.
        add(series[k], "warning", step, v.Id,
            Quoted(v.Name) + " (set " + v.Set +
                ") is read here, but neither an earlier series nor this one sets it: every condition on it sees the "
                "Default " +
                Quoted(v.Default),
            "carry-unset", "set it in the series where it is decided, or name the variable an earlier series sets");
      }
    }
  }

  // Stored pictures: one file per name in the book's folder (as the reader's preloaders name them),
  // kept for good once stored.
  std::map<std::string, Stored> stored;
  for (const BookSeries& s : series) {
    const ListStory& doc = *s.document;
    // The first picture under a name stays the reference. If background 5 is a.png in the first
    // series and b.png in the next two, both later ones are reported against the first, provided
    // the files differ.
    auto store = [&](const std::string& name, const std::string& what, const std::string& picture) {
      if (picture.empty()) return;
      auto [it, fresh] = stored.emplace(name, Stored{picture, s.where});
      if (fresh || same(it->second.picture, picture)) return;
      add(s, "error", 0, 0,
          what + " is the picture " + Quoted(picture) + ", but in " + it->second.where + " the reader stored " +
              Quoted(it->second.picture) + " under the same name (" + name +
              ".png): a stored picture is never fetched again, so whoever read that series sees the old one",
          "picture-collision",
          "give the new picture an id (or outfit option number) of its own, or use the same picture");
    };
    for (const Backgrounds& b : doc.Backgrounds)
      store("Background/" + std::to_string(b.Id), "background " + std::to_string(b.Id), b.Image);
    for (const Hero& h : doc.Heroes)
      store("Hero/" + std::to_string(h.Id), "character " + std::to_string(h.Id), h.Image);
    for (const Variable& v : doc.Variables) {
      // Outfit variables store one picture per option, other variables a single icon.
      if (IsOutfit(v)) {
        for (const Images& image : v.Images) {
          // The key is the variable id followed directly by the option's digits, so variable 12
          // with option 3 and variable 1 with option 23 both give Outfit/123 and are compared.
          // Options without digits are skipped.
          std::string number = story_text::Digits(image.Name);
          if (!number.empty())
            store("Outfit/" + std::to_string(v.Id) + number,
                  "option " + Quoted(image.Name) + " of variable " + std::to_string(v.Id), image.Image);
        }
      } else {
        store("Stat/" + std::to_string(v.Id), "the icon of variable " + std::to_string(v.Id), v.Icon);
      }
    }
    for (const Items& i : doc.Items) store("Item/" + std::to_string(i.Id), "item " + std::to_string(i.Id), i.Image);
  }
  return out;
}

// Returns the first book with a matching document. The slash after the name keeps book1 from
// matching book10/series1.json. The pointer leads into library, which must outlive it and not be
// restructured meanwhile.
Json* BookOfFolder(Json& library, const std::string& name) {
  if (!library.is_object() || !library.contains("books") || !library["books"].is_array()) return nullptr;
  for (Json& b : library["books"])
    if (b.is_object() && b.contains("Seasons") && b["Seasons"].is_array())
      for (const Json& season : b["Seasons"])
        if (season.is_object() && season.contains("Series") && season["Series"].is_array())
          for (const Json& serie : season["Series"])
            if (serie.is_object() && serie.value("Document", "").starts_with(name + "/")) return &b;
  return nullptr;
}

std::vector<Finding> CheckBookFolder(const std::string& given) {
  namespace fs = std::filesystem;
  fs::path folder = fs::absolute(given).lexically_normal();
  // A trailing slash, as in content/book1/, leaves an empty filename after normalizing; the parent
  // path drops it, so the name becomes book1.
  if (folder.filename().empty()) folder = folder.parent_path();
  const fs::path content = folder.parent_path();
  const std::string name = folder.filename().string();
  const std::string libraryPath = (content / "library.json").string();
  if (!fs::exists(libraryPath)) throw UsageError(given + ": no library.json beside the book's folder");
  Json library = ReadJsonFile(libraryPath);
  const Json* book = BookOfFolder(library, name);
  if (!book) throw UsageError(given + ": " + libraryPath + " lists no series in " + name + "/");

  std::vector<Finding> out;
  auto add = [&out](const std::string& where, std::string message, const char* rule, std::string fix) {
    Finding f{"error", 0, std::move(message), 0, rule, std::move(fix), ""};
    f.series = where;
    out.push_back(std::move(f));
  };
  // Web addresses are skipped because they have no file in the content folder to look for.
  auto picture = [&](const std::string& where, const std::string& what, const std::string& ref) {
    if (ref.empty() || ref.starts_with("https://") || ref.starts_with("http://")) return;
    // The sample library draws its pictures as SVG beside the PNG name; the build rasterizes them.
    const bool drawn = ref.ends_with(".png") && fs::exists(content / (ref.substr(0, ref.size() - 4) + ".svg"));
    if (!fs::exists(content / ref) && !drawn)
      add(where,
          what + " is the picture " + Quoted(ref) + ", which is not in the content folder: the import refuses it",
          "picture-missing", "add the picture, or name one that is there (paths start at the folder of library.json)");
  };
  const std::string bookWhere = "book " + std::to_string(book->value("Id", 0));
  for (const char* key : {"Image", "ImageWide", "Preview", "Wardrobe"})
    if ((*book)[key].is_string()) picture(bookWhere, std::string("its ") + key, (*book)[key].get<std::string>());

  // BookSeries keeps pointers to these documents. A deque leaves its elements in place when it
  // grows at the end, where a vector could move them and break the pointers.
  std::deque<ListStory> documents;
  std::vector<BookSeries> series;
  for (const Json& season : (*book)["Seasons"]) {
    if (!season.is_object() || !season.contains("Series") || !season["Series"].is_array()) continue;
    for (const Json& serie : season["Series"]) {
      if (!serie.is_object()) continue;
      const std::string document = serie.value("Document", "");
      const std::string where = "series " + std::to_string(serie.value("Id", 0)) + " (" + document + ")";
      if (serie.contains("Image") && serie["Image"].is_string())
        picture(where, "its cover", serie["Image"].get<std::string>());
      if (document.empty() || !fs::is_regular_file(content / document)) {
        // A series skipped here never enters the list for CheckBook, so what it declares and sets
        // is unknown to the comparison of the series after it.
        add(where, "library.json lists the series, but its document is missing", "series-missing",
            "write the document, or take the series out of library.json");
        continue;
      }
      Json json;
      try {
        json = ReadJsonFile((content / document).string());
      } catch (const UsageError& e) {
        // Unreadable JSON becomes a finding instead of ending the run, so the remaining series are
        // still checked.
        add(where, e.what(), "json", "correct the JSON");
        continue;
      }
      documents.emplace_back();
      for (Finding& f : CheckDocumentJson(json, documents.back())) {
        // The document check knows nothing of the book, so the series is filled in here.
        f.series = where;
        out.push_back(std::move(f));
      }
      for (const auto& [ref, what] : PicturesOf(documents.back())) picture(where, what, ref);
      series.push_back({where, &documents.back()});
    }
  }
  // Must come after the loop, when the list holds all loaded series in library order; paths are
  // resolved against the same content folder as above.
  for (Finding& f : CheckBook(series, SamePictureFiles(content.string()))) out.push_back(std::move(f));
  return out;
}

}  // namespace fw::tool
