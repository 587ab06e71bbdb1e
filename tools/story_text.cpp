#include "story_text.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <map>
#include <optional>
#include <utility>

#include "platform/log.h"
#include "story/conditions.h"
#include "story_tool_io.h"

namespace fw::tool {
namespace {

constexpr const char* kLists[] = {"Variables", "Icons", "Steps", "Heroes", "Backgrounds", "Items"};
// Each key table is matched by position against a string of kind letters in HasForm, so a key
// added or moved here needs its letter added or moved at the call, and the Json built in Compiler
// must set its fields in the same order.
constexpr const char* kVariableKeys[] = {"Id", "Global", "Set", "Name", "Title", "Type", "Default", "Icon", "Images"};
constexpr const char* kImageKeys[] = {"Name", "Image", "Title"};
constexpr const char* kIconKeys[] = {"Id", "Name", "Image"};
constexpr const char* kHeroKeys[] = {"Id", "Type", "Title", "Name", "Color", "Image"};
constexpr const char* kPictureKeys[] = {"Id", "Image"};
constexpr const char* kOutfitKeys[] = {"VarId", "Title", "Value", "Cost"};
// Besides giving the form of a step, this is the list of names that Field accepts after a dot, as
// in ".Conns:".
constexpr const char* kStepKeys[] = {"Id",   "Type", "Title", "Text",  "Color",   "In",  "Out",
                                     "Cost", "Hero", "Bg",    "Conns", "Outfits", "Item"};
constexpr const char* kSeparator = "---";

// Writes compact JSON on a single line, which the line-based text depends on. Bytes that are not
// valid UTF-8 become the replacement character instead of raising an exception.
std::string Dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

bool IsInt32(const Json& j) {
  // The unsigned test has to come first, because an unsigned number also counts as an integer.
  // Read as int64_t, 18446744073709551615 would become -1 and pass the range check below.
  if (j.is_number_unsigned()) return j.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
  if (j.is_number_integer()) {
    int64_t v = j.get<int64_t>();
    return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
  }
  // Fractions, and numbers written like 3.0, are floating point values and end up here.
  return false;
}

// The whole of the text must be the number: "12" gives 12 and "-4" gives -4, while "12a", " 12",
// "+12", an empty text and a value outside int32_t give nothing.
std::optional<int32_t> ToInt(std::string_view s) {
  int32_t v = 0;
  if (s.empty() || s.front() == '+') return std::nullopt;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Says whether a text can stand before the colon as a speaker: ASCII letters, digits and
// underscores, at least one. TextNeedsQuotes and Head both ask this, so that what one quotes is
// what the other would take for a speaker.
bool IsKey(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Finds out by trial: the condition is run against an empty world and the log is searched for the
// evaluator's complaint. The result of the condition itself is ignored, and the check depends on
// the exact wording of that log message.
bool BadCondition(const std::string& in) {
  LogCapture capture;
  ConditionEvaluator evaluator{ConditionWorld{}};
  evaluator.InParser(in);
  return capture.Contains("Unknown condition ");
}

// Whether a JSON object has exactly these keys in this order, each of the kind its first letter
// of `kinds` says: i int32, s string, a array.
template <std::size_t N>
bool HasForm(const Json& j, const char* const (&keys)[N], std::string_view kinds) {
  // With the sizes equal, comparing keys by position is enough to rule out both missing and
  // additional keys.
  if (!j.is_object() || j.size() != N) return false;
  std::size_t i = 0;
  for (auto it = j.begin(); it != j.end(); ++it, ++i) {
    if (it.key() != keys[i]) return false;
    // `kinds` must hold at least N letters, since it is indexed without a check.
    char k = kinds[i];
    if ((k == 'i' && !IsInt32(*it)) || (k == 's' && !it->is_string()) || (k == 'a' && !it->is_array())) return false;
  }
  return true;
}

// ---- writing -----------------------------------------------------------------------------------

// A value as one bare word when it reads back as itself, else as a JSON string.
std::string Word(const std::string& s) {
  // An empty value needs the quotes, or the word would vanish from the line and the ones after it
  // would move up a place. A space would split the word, and "=" would make it an option, so "a=b"
  // is written with quotes. Bytes above 0x7f stay bare, which keeps accented letters readable.
  bool bare = !s.empty();
  for (unsigned char c : s)
    if (c <= ' ' || c == '"' || c == '=' || c == 0x7f) bare = false;
  return bare ? s : Dump(Json(s));
}

// A value that runs to the end of its line, quoted only when it would not read back as itself.
std::string Rest(const std::string& s) {
  // A leading quote would be read as the start of a JSON string. Spaces at the ends are quoted
  // because the reader drops one space after the colon; spaces inside the value need nothing.
  bool quote = s.empty() || s.front() == '"' || s.front() == ' ' || s.back() == ' ';
  for (unsigned char c : s)
    if (c < ' ' || c == 0x7f) quote = true;
  return quote ? Dump(Json(s)) : s;
}

// Text that begins a step's head and would be read as something else unless quoted.
bool TextNeedsQuotes(const std::string& s) {
  if (s.empty() || s.front() == '"' || s.front() == '@' || s.front() == '#' || s.front() == '*' || s.front() == ' ' ||
      s.back() == ' ' || s.starts_with("//") || s == kSeparator)
    return true;
  // Control characters such as a newline must be escaped, because a step's text has to stay on one
  // line.
  for (unsigned char c : s)
    if (c < ' ' || c == 0x7f) return true;
  // Text like "Note: hurry" or "Note(2): hurry" has the shape of a speaker and gets quotes. "Oh
  // no: run" does not, because the space keeps "Oh no" from being a key.
  std::size_t colon = s.find(':');
  if (colon != std::string::npos) {
    std::string_view speaker(s.data(), colon);
    if (std::size_t paren = speaker.find('('); paren != std::string_view::npos) speaker = speaker.substr(0, paren);
    if (IsKey(speaker)) return true;
  }
  return false;
}

// Writes the text for one document into `out`. Declarations has to run before Steps, because it
// fills the speaker table that StepLines looks characters up in. The document is held by reference
// and must outlive this object.
struct Decompiler {
  const Json& doc;
  std::map<std::string, std::string> speakerOf;  // Step.Hero text -> character key
  std::string out;

  void Line(const std::string& s) { out += s + "\n"; }

  void Declarations() {
    for (const Json& v : doc["Variables"]) {
      // A variable with one odd picture is written raw as a whole, since the short form has no way
      // to carry part of a record as JSON.
      if (!HasForm(v, kVariableKeys, "iisssissa") ||
          !std::all_of(v["Images"].begin(), v["Images"].end(),
                       [](const Json& i) { return HasForm(i, kImageKeys, "sss"); })) {
        Line("raw Variables " + Dump(v));
        continue;
      }
      // The name comes before the set here, although the record stores Set first; Declaration
      // swaps them back by position.
      std::string line = "var " + std::to_string(v["Id"].get<int32_t>()) + " " + Word(v["Name"]) + " " +
                         Word(v["Set"]) + " " + Word(v["Title"]);
      // Zero and empty values are left out from here on because the reader fills in the same
      // defaults.
      if (int32_t g = v["Global"].get<int32_t>()) line += " global=" + std::to_string(g);
      if (int32_t t = v["Type"].get<int32_t>()) line += " type=" + std::to_string(t);
      if (!v["Default"].get<std::string>().empty()) line += " default=" + Word(v["Default"]);
      if (!v["Icon"].get<std::string>().empty()) line += " icon=" + Word(v["Icon"]);
      Line(line);
      for (const Json& i : v["Images"]) {
        std::string image = "  image " + Word(i["Name"]) + " " + Word(i["Image"]);
        if (!i["Title"].get<std::string>().empty()) image += " " + Word(i["Title"]);
        Line(image);
      }
    }
    for (const Json& i : doc["Icons"]) {
      if (HasForm(i, kIconKeys, "iss"))
        Line("icon " + std::to_string(i["Id"].get<int32_t>()) + " " + Word(i["Name"]) + " " + Word(i["Image"]));
      else
        Line("raw Icons " + Dump(i));
    }
    // Counts every hero with a text name, raw ones included, so that a key shared by two heroes
    // can be told apart from a unique one.
    std::map<std::string, int> keyUses;
    for (const Json& h : doc["Heroes"])
      if (h.is_object() && h.contains("Name") && h["Name"].is_string()) ++keyUses[h["Name"].get<std::string>()];
    for (const Json& h : doc["Heroes"]) {
      if (!HasForm(h, kHeroKeys, "iissss")) {
        Line("raw Heroes " + Dump(h));
        continue;
      }
      int32_t type = h["Type"].get<int32_t>();
      std::string key = h["Name"];
      // Type 1 is carried by the word "heroine" and type 0 by "hero". Another type, say 4, is
      // written as "hero" with "type=4".
      std::string line = std::string(type == 1 ? "heroine " : "hero ") + std::to_string(h["Id"].get<int32_t>()) + " " +
                         Word(key) + " " + Word(h["Title"]);
      if (type != 0 && type != 1) line += " type=" + std::to_string(type);
      if (!h["Color"].get<std::string>().empty()) line += " color=" + Word(h["Color"]);
      if (!h["Image"].get<std::string>().empty()) line += " image=" + Word(h["Image"]);
      Line(line);
      std::string id = std::to_string(h["Id"].get<int32_t>());
      // A character may be used as a speaker when the key fits the syntax and belongs to one hero.
      // With a shared key the reader would pick the first hero declared under it, which could be
      // the wrong id. When two heroes share an id, the first suitable key is kept.
      if (IsKey(key) && keyUses[key] == 1 && !speakerOf.contains(id)) speakerOf[id] = key;
    }
    for (const char* list : {"Backgrounds", "Items"})
      for (const Json& p : doc[list]) {
        if (HasForm(p, kPictureKeys, "is"))
          Line(std::string(list == std::string("Items") ? "item " : "bg ") + std::to_string(p["Id"].get<int32_t>()) +
               " " + Word(p["Image"]));
        else
          Line(std::string("raw ") + list + " " + Dump(p));
      }
  }

  // Says whether a step fits the short form: the exact keys and kinds, whole numbers as followers,
  // and outfits of the expected form. Steps writes a step that fails this as "@raw", and StepLines
  // relies on it when it reads fields without checking them.
  static bool Friendly(const Json& s) {
    if (!HasForm(s, kStepKeys, "iisssssisiaas")) return false;
    for (const Json& c : s["Conns"])
      if (!IsInt32(c)) return false;
    for (const Json& o : s["Outfits"])
      if (!HasForm(o, kOutfitKeys, "isii")) return false;
    return true;
  }

  // One step: its head line at `indent`, its field lines below it. `next` is the follower the text
  // implies (none at the end).
  void StepLines(const Json& s, int32_t expectedId, const std::string& indent, const std::string& bullet,
                 std::optional<int32_t> next, const std::vector<int32_t>& choices, const std::map<int32_t, bool>& ids) {
    const std::string fieldIndent = indent + "  ";
    int32_t id = s["Id"];
    std::string head = indent + bullet;
    // The number is written only where it breaks the count. After step 4, step 5 gets none, while
    // step 9 gets "#9".
    if (id != expectedId) head += "#" + std::to_string(id) + " ";
    int32_t type = s["Type"];
    // Field lines gather here because some are decided while the head is still being built, and
    // the head has to come first in the text.
    std::vector<std::string> fields;
    auto field = [&](const std::string& name, const std::string& value) { fields.push_back(name + ": " + value); };
    auto raw = [&](const char* name) { fields.push_back(std::string(".") + name + ": " + Dump(s[name])); };
    const std::string title = s["Title"], item = s["Item"];
    int32_t bg = s["Bg"];
    switch (type) {
      case 0:
        break;
      case 1:
        head += "@title " + Word(title) + " ";
        break;
      case 2:
        head += "@dress ";
        break;
      case 3:
        head += "@name ";
        break;
      case 5:
        head += "@item " + Word(item) + " ";
        break;
      case 6:
        head += "@bg " + std::to_string(bg) + " ";
        break;
      case 9:
        head += "@end ";
        break;
      default:
        head += "@type " + std::to_string(type) + " ";
    }
    // For type 1 the title already stands in the head. The item of type 5 and the background of
    // type 6 are treated the same way below.
    if (type != 1 && !title.empty()) field("title", Rest(title));
    if (type != 5 && !item.empty()) field("item", Rest(item));
    if (type != 6 && bg != 0) field("bg", std::to_string(bg));
    std::string hero = s["Hero"], outText = s["Out"], text = s["Text"];
    auto speaker = speakerOf.find(hero);
    if (!hero.empty() && speaker != speakerOf.end()) {
      head += speaker->second;
      // An emotion at the front of the effects moves into the brackets after the speaker. For key
      // Anna, "OutfitAnna.emotion=3;X.y=1" gives "Anna(3):" in the head and leaves "X.y=1" for the
      // "do:" line.
      std::string prefix = "Outfit" + speaker->second + ".emotion=";
      if (outText.starts_with(prefix)) {
        std::size_t end = outText.find(';', prefix.size());
        std::string digits =
            outText.substr(prefix.size(), end == std::string::npos ? std::string::npos : end - prefix.size());
        std::string rest = end == std::string::npos ? "" : outText.substr(end + 1);
        // The emotion stays in the effects when it is not plain digits, or when a semicolon
        // follows with nothing after it. The reader joins the two parts with a semicolon only when
        // there are effects to join, so a trailing one would be lost.
        if (AllDigits(digits) && (end == std::string::npos || !rest.empty())) {
          head += "(" + digits + ")";
          outText = rest;
        }
      }
      head += ":";
      if (!text.empty()) head += " " + Rest(text);
    } else {
      // Without a usable key the speaker's stored text is kept as JSON in a ".Hero:" line.
      if (!hero.empty()) raw("Hero");
      if (!text.empty())
        head += TextNeedsQuotes(text) ? Dump(Json(text)) : text;
      else if (type == 0 && id == expectedId)
        head += "\"\"";  // a step with nothing to show still needs its line
    }
    while (!head.empty() && head.back() == ' ') head.pop_back();
    // The spaces trimmed just before this are the separators added above. Text that ends in a
    // space has been quoted by now, so none of it is cut.
    Line(head);
    for (const std::string& f : fields) Line(fieldIndent + f);
    const std::string in = s["In"];
    if (!in.empty()) {
      // The reader rejects an "if:" line with an unknown condition but does not check ".In:", so
      // such a condition goes there to keep the text readable.
      if (BadCondition(in))
        Line(fieldIndent + ".In: " + Dump(s["In"]));
      else
        Line(fieldIndent + "if: " + Rest(in));
    }
    if (!outText.empty()) Line(fieldIndent + "do: " + Rest(outText));
    if (int32_t cost = s["Cost"]) Line(fieldIndent + "price: " + std::to_string(cost));
    if (!s["Color"].get<std::string>().empty()) Line(fieldIndent + "color: " + Rest(s["Color"]));
    for (const Json& o : s["Outfits"]) {
      std::string line = fieldIndent + "outfit: " + std::to_string(o["VarId"].get<int32_t>()) + " " +
                         std::to_string(o["Value"].get<int32_t>()) + " " + Word(o["Title"]);
      if (int32_t cost = o["Cost"]) line += " " + std::to_string(cost);
      Line(line);
    }
    std::vector<int32_t> conns;
    for (const Json& c : s["Conns"]) conns.push_back(c.get<int32_t>());
    bool known = std::all_of(conns.begin(), conns.end(), [&](int32_t c) { return ids.contains(c); });
    // What the reader will assume with no follower line: the choices written under the step or,
    // without choices, the next step. A follower line is needed only where the record differs from
    // this.
    std::vector<int32_t> implied = choices;
    if (choices.empty() && next) implied.push_back(*next);
    if (!known) {
      // A "go:" line may name only steps that exist, so a list with an unknown id is kept as raw
      // JSON.
      Line(fieldIndent + ".Conns: " + Dump(s["Conns"]));
    } else if (conns != implied) {
      std::vector<int32_t> extra = conns;
      if (!choices.empty()) extra.erase(extra.begin(), extra.begin() + static_cast<std::ptrdiff_t>(choices.size()));
      // If the next step is 5 but the record leads to 9, this gives "go: #9". A record with no
      // followers gives a bare "go:", which tells the reader not to assume the next step.
      std::string line = fieldIndent + "go:";
      for (int32_t c : extra) line += " #" + std::to_string(c);
      Line(line);
    }
  }

  void Steps() {
    const Json& steps = doc["Steps"];
    // Ids are gathered from the whole list first, since a step may lead to one that comes later.
    // Raw steps count too when they have a usable id.
    std::map<int32_t, bool> ids;
    for (const Json& s : steps)
      if (s.is_object() && s.contains("Id") && IsInt32(s["Id"])) ids[s["Id"].get<int32_t>()] = true;
    int32_t expected = 1;
    std::size_t i = 0;
    while (i < steps.size()) {
      const Json& s = steps[i];
      if (!Friendly(s)) {
        if (i > 0) Line("");
        Line("@raw " + Dump(s));
        // A raw step also moves the count when it has an id, as Head does on reading. Without one,
        // the expected number stays as it was.
        if (s.is_object() && s.contains("Id") && IsInt32(s["Id"])) expected = s["Id"].get<int32_t>() + 1;
        ++i;
        continue;
      }
      // Followers written right after their branch point, in order, become its list of choices.
      std::vector<int32_t> choices;
      const Json& conns = s["Conns"];
      // A single follower is not nested, because a plain next step is already implied. The second
      // test makes sure that as many steps remain after this one as there are followers.
      if (conns.size() >= 2 && i + conns.size() < steps.size()) {
        bool inline_ = true;
        // All of them must qualify, in the same order as the followers; one raw or misplaced step
        // means that none is nested.
        for (std::size_t k = 0; inline_ && k < conns.size(); ++k)
          inline_ = Friendly(steps[i + 1 + k]) && steps[i + 1 + k]["Id"] == conns[k];
        if (inline_)
          for (const Json& c : conns) choices.push_back(c.get<int32_t>());
      }
      // Steps 1 to 4 with 1 leading to 2 and 3: the choices are 2 and 3, and `after` points at
      // step 4. That is the implied follower of both choices, so if each leads to 4, neither needs
      // a "go:" line.
      std::size_t after = i + 1 + choices.size();
      std::optional<int32_t> next;
      if (after < steps.size() && steps[after].is_object() && steps[after].contains("Id") &&
          IsInt32(steps[after]["Id"]))
        next = steps[after]["Id"].get<int32_t>();
      if (i > 0) Line("");
      StepLines(s, expected, "", "", next, choices, ids);
      expected = s["Id"].get<int32_t>() + 1;
      for (std::size_t k = 0; k < choices.size(); ++k) {
        const Json& c = steps[i + 1 + k];
        // Choices are written with no choices of their own, so nesting is one level deep; a choice
        // that branches lists its followers in a "go:" line.
        StepLines(c, expected, "  ", "* ", next, {}, ids);
        expected = c["Id"].get<int32_t>() + 1;
      }
      i = after;
    }
  }
};

// ---- reading -----------------------------------------------------------------------------------

struct Token {
  std::string key;    // before "=", or empty
  std::string value;  // the word or the string's content
  std::size_t at = 0;
};

// Thrown by the reading functions with a byte offset into the current line. Run catches it, adds
// the line and goes on with the next one, so one bad line gives one mistake.
struct Mistake {
  std::size_t at;
  std::string message;
};

// Reads a JSON string literal starting at s[at] == '"'; moves `at` past it.
std::string StringLiteral(std::string_view s, std::size_t& at) {
  // A backslash skips the character after it, so an escaped quote does not end the text. A
  // backslash at the very end pushes `i` past the length, which the next check reports as
  // unclosed.
  std::size_t start = at, i = at + 1;
  while (i < s.size() && s[i] != '"') i += s[i] == '\\' ? 2 : 1;
  if (i >= s.size()) throw Mistake{start, "the quoted text is not closed"};
  // The literal goes to the JSON reader with its quotes, which decodes the escapes and rejects bad
  // ones.
  JsonResult parsed = ReadJson(s.substr(start, i + 1 - start));
  if (!parsed.value || !parsed.value->is_string()) throw Mistake{start, "the quoted text is not a valid string"};
  at = i + 1;
  return parsed.value->get<std::string>();
}

// Splits a line from `at` on into words, quoted strings and KEY=VALUE pairs. A quoted string
// standing alone is a plain value even if it holds "=", which is why Word quotes such values.
std::vector<Token> Tokens(std::string_view s, std::size_t at) {
  std::vector<Token> out;
  while (at < s.size()) {
    if (s[at] == ' ') {
      ++at;
      continue;
    }
    Token t;
    t.at = at;
    if (s[at] == '"') {
      t.value = StringLiteral(s, at);
    } else {
      std::size_t start = at;
      while (at < s.size() && s[at] != ' ' && s[at] != '"' && s[at] != '=') ++at;
      if (at < s.size() && s[at] == '=') {
        t.key = std::string(s.substr(start, at - start));
        ++at;
        if (at < s.size() && s[at] == '"') {
          t.value = StringLiteral(s, at);
        } else {
          // After the first "=" a further one is part of the value: "default=a=b" gives the key
          // "default" and the value "a=b".
          std::size_t v = at;
          while (at < s.size() && s[at] != ' ' && s[at] != '"') ++at;
          t.value = std::string(s.substr(v, at - v));
        }
      } else {
        t.value = std::string(s.substr(start, at - start));
      }
      // Rejects forms like ab"c", and also a second quoted text directly after a value.
      if (at < s.size() && s[at] == '"') throw Mistake{at, "a quote inside a word"};
    }
    out.push_back(std::move(t));
  }
  return out;
}

// The value of a field line: the rest of the line, or a JSON string when it starts with a quote.
std::string RestValue(std::string_view s, std::size_t at) {
  // Quotes count only at the very start. Elsewhere in the line they are ordinary characters, so
  // speech inside a text needs no escaping.
  if (at < s.size() && s[at] == '"') {
    std::string v = StringLiteral(s, at);
    if (at != s.size()) throw Mistake{at, "nothing may follow the quoted text"};
    return v;
  }
  return std::string(s.substr(at));
}

int32_t IntToken(const Token& t, const char* what) {
  std::optional<int32_t> v = ToInt(t.value);
  if (!v) throw Mistake{t.at, std::string(what) + " must be a whole number, not \"" + t.value + "\""};
  return *v;
}

// A follower named in a "go:" line, kept with its place because it may point to a step further
// down. FinishSteps checks it when all ids are known and reports it at this place.
struct PendingLabel {
  std::size_t line;
  std::size_t at;
  int32_t id;
};

// A step as read so far. The emotion, the effects and the followers are kept apart from the record
// until FinishSteps, because field lines, choices and later steps can still change them.
struct ParsedStep {
  Json record;
  bool raw = false;
  bool choice = false;
  bool goLine = false;                     // "go:" given
  bool rawConns = false;                   // ".Conns:" given
  std::vector<std::size_t> choiceIndexes;  // into the steps list
  std::vector<PendingLabel> labels;
  std::string emotionKey, emotion, effects;
  // Tells an empty "do:" line from a missing one.
  bool hasEffects = false;
};

// Reads a whole text in one Run. Its lines are views into the text given to the constructor, so
// that text must stay alive until Run returns; the result holds its own strings.
class Compiler {
 public:
  explicit Compiler(std::string_view text) {
    std::size_t start = 0;
    while (start <= text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      std::string_view line = text.substr(start, end - start);
      // Accepts text with Windows line ends; otherwise the carriage return would become part of
      // the last value on the line.
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      lines_.push_back(line);
      // A text that ends in a newline gives one last empty line, and an empty text gives a single
      // one. Run skips both as blank.
      if (end == text.size()) break;
      start = end + 1;
    }
    for (const char* list : kLists) doc_[list] = Json::array();
  }

  CompiledSeries Run() {
    bool inSteps = false;
    for (line_ = 0; line_ < lines_.size(); ++line_) {
      std::string_view s = lines_[line_];
      try {
        std::size_t indent = 0;
        while (indent < s.size() && (s[indent] == ' ' || s[indent] == '\t')) {
          if (s[indent] == '\t') throw Mistake{indent, "bad indentation: a tab (indent with two spaces)"};
          ++indent;
        }
        if (indent == s.size()) continue;
        // A comment has to start at the edge of the line. An indented "//" is handled as an
        // ordinary line of its section.
        if (indent == 0 && s.starts_with("//")) continue;
        if (!inSteps) {
          if (s == kSeparator) {
            inSteps = true;
            continue;
          }
          Declaration(s, indent);
        } else {
          StepLine(s, indent);
        }
      } catch (const Mistake& m) {
        Report(line_, m.at, m.message);
      }
    }
    // Runs after the loop because followers can refer to steps further down. The mistakes it adds
    // therefore come after those of the lines, even when they belong to earlier lines.
    FinishSteps();
    CompiledSeries out;
    out.mistakes = std::move(mistakes_);
    // A document is produced only from a text without mistakes. The places of steps, variables and
    // fields are returned in both cases.
    if (out.mistakes.empty()) out.document = WriteSeriesDocument(doc_);
    out.steps = std::move(steps_at_);
    out.variables = std::move(variables_);
    out.fields = std::move(fields_);
    return out;
  }

 private:
  void Report(std::size_t line, std::size_t at, std::string message) {
    mistakes_.push_back({static_cast<int>(line + 1), Column(lines_[line], at), std::move(message)});
  }

  // The first place an id is written (a lookup by id takes the first record).
  void Place(std::map<int32_t, TextPlace>& places, int32_t id, std::size_t at) {
    if (places.contains(id)) return;
    places[id] = TextPlace{static_cast<int>(line_ + 1), Column(lines_[line_], at)};
  }

  // Turns a byte offset into a column that starts at 1 and counts characters: UTF-8 continuation
  // bytes are passed over. With "é" in front, which takes two bytes, offset 2 is column 2.
  static int Column(std::string_view s, std::size_t at) {
    int column = 1;
    for (std::size_t i = 0; i < at && i < s.size(); ++i)
      if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) ++column;
    return column;
  }

  void Declaration(std::string_view s, std::size_t indent) {
    if (indent != 0) {
      if (indent != 2 || !lastVariable_)
        throw Mistake{indent, "bad indentation: only a variable's pictures are indented here"};
      // At least one token is certain here, because Run has already skipped blank lines.
      std::vector<Token> t = Tokens(s, indent);
      if (t[0].value != "image" || !t[0].key.empty())
        throw Mistake{t[0].at, "unknown field \"" + t[0].value + "\" (a variable holds image lines)"};
      if (t.size() < 3 || t.size() > 4) throw Mistake{t[0].at, "expected: image NAME PICTURE [TITLE]"};
      Json image = Json::object();
      image["Name"] = t[1].value;
      image["Image"] = t[2].value;
      image["Title"] = t.size() > 3 ? t[3].value : "";
      (*lastVariable_)["Images"].push_back(std::move(image));
      return;
    }
    // Every unindented declaration ends the variable before it. This also keeps the pointer valid:
    // it refers to an element of the Variables array, and appending another record could move that
    // element.
    lastVariable_ = nullptr;
    std::size_t space = s.find(' ');
    std::string_view word = s.substr(0, space);
    if (word == "raw") {
      std::size_t listAt = space == std::string_view::npos ? s.size() : space + 1;
      std::size_t listEnd = s.find(' ', listAt);
      std::string list(s.substr(listAt, listEnd == std::string_view::npos ? std::string_view::npos : listEnd - listAt));
      // Steps are refused here because their order and numbering matter; a raw step is written
      // with "@raw" below the separator.
      if (list == "Steps" || std::find(std::begin(kLists), std::end(kLists), list) == std::end(kLists))
        throw Mistake{listAt, "unknown list \"" + list + "\" (Variables, Icons, Heroes, Backgrounds or Items)"};
      if (listEnd == std::string_view::npos) throw Mistake{s.size(), "expected the record's JSON"};
      // The record is taken as it stands, with no check of its form, which lets unusual records
      // pass through the text unchanged.
      JsonResult parsed = ReadJson(s.substr(listEnd + 1));
      if (!parsed.value) throw Mistake{listEnd + 1, "malformed JSON: " + parsed.error};
      if (list == "Variables" && parsed.value->is_object() && parsed.value->contains("Id") &&
          IsInt32((*parsed.value)["Id"]))
        Place(variables_, (*parsed.value)["Id"].get<int32_t>(), 0);
      doc_[list].push_back(std::move(*parsed.value));
      return;
    }
    std::vector<Token> t = Tokens(s, 0);
    // Holds pointers into `t`, which must not change from here on. If an option is given twice,
    // the later one counts.
    std::map<std::string, const Token*> options;
    std::vector<const Token*> positional;
    for (const Token& k : t) {
      if (k.key.empty())
        positional.push_back(&k);
      else
        options[k.key] = &k;
    }
    auto option = [&](const std::vector<std::string>& allowed) {
      for (const auto& [key, token] : options)
        if (std::find(allowed.begin(), allowed.end(), key) == allowed.end())
          throw Mistake{token->at, "unknown field \"" + key + "\""};
    };
    auto str = [&](const char* key) { return options.contains(key) ? options[key]->value : std::string(); };
    auto num = [&](const char* key) { return options.contains(key) ? IntToken(*options[key], key) : 0; };
    // The declaration word is itself the first positional token, so "var" with four values needs
    // 5. A surplus is reported at the first token too many, a shortage at the end of the line.
    auto arity = [&](std::size_t n, const char* form) {
      if (positional.size() != n)
        throw Mistake{positional.size() > n ? positional[n]->at : s.size(), std::string("expected: ") + form};
    };
    if (word == "var") {
      arity(5, "var ID NAME SET TITLE [global=N] [type=N] [default=TEXT] [icon=PICTURE]");
      option({"global", "type", "default", "icon"});
      Json v = Json::object();
      v["Id"] = IntToken(*positional[1], "the id");
      v["Global"] = num("global");
      v["Set"] = positional[3]->value;
      v["Name"] = positional[2]->value;
      v["Title"] = positional[4]->value;
      v["Type"] = num("type");
      v["Default"] = str("default");
      v["Icon"] = str("icon");
      v["Images"] = Json::array();
      Place(variables_, v["Id"].get<int32_t>(), 0);
      doc_["Variables"].push_back(std::move(v));
      // The image lines that follow attach to this record.
      lastVariable_ = &doc_["Variables"].back();
    } else if (word == "hero" || word == "heroine") {
      arity(4, "hero ID KEY NAME [type=N] [color=COLOR] [image=PICTURE]");
      option({"type", "color", "image"});
      Json h = Json::object();
      h["Id"] = IntToken(*positional[1], "the id");
      // An explicit type wins over the word, so "heroine" with "type=0" gives 0.
      h["Type"] = options.contains("type") ? num("type") : word == "heroine" ? 1 : 0;
      h["Title"] = positional[3]->value;
      h["Name"] = positional[2]->value;
      h["Color"] = str("color");
      h["Image"] = str("image");
      std::string id = std::to_string(h["Id"].get<int32_t>());
      // The first hero with a key keeps it. The id is stored as text because that is the form a
      // step's Hero field takes.
      if (!heroes_.contains(h["Name"])) heroes_[h["Name"]] = id;
      doc_["Heroes"].push_back(std::move(h));
    } else if (word == "icon") {
      arity(4, "icon ID NAME PICTURE");
      option({});
      Json i = Json::object();
      i["Id"] = IntToken(*positional[1], "the id");
      i["Name"] = positional[2]->value;
      i["Image"] = positional[3]->value;
      doc_["Icons"].push_back(std::move(i));
    } else if (word == "bg" || word == "item") {
      arity(3, word == "bg" ? "bg ID PICTURE" : "item ID PICTURE");
      option({});
      Json p = Json::object();
      p["Id"] = IntToken(*positional[1], "the id");
      p["Image"] = positional[2]->value;
      doc_[word == "bg" ? "Backgrounds" : "Items"].push_back(std::move(p));
    } else {
      throw Mistake{0, "unknown declaration \"" + std::string(word) +
                           "\" (var, hero, heroine, icon, bg, item, raw; \"---\" begins the steps)"};
    }
  }

  // A step with all fields at their defaults, set in the order of kStepKeys. HasForm compares
  // positions, so another order here would make the result come back as "@raw" when it is turned
  // into text again.
  static Json NewStep(int32_t id) {
    Json s = Json::object();
    s["Id"] = id;
    s["Type"] = 0;
    for (const char* k : {"Title", "Text", "Color", "In", "Out"}) s[k] = "";
    s["Cost"] = 0;
    s["Hero"] = "";
    s["Bg"] = 0;
    s["Conns"] = Json::array();
    s["Outfits"] = Json::array();
    s["Item"] = "";
    return s;
  }

  void StepLine(std::string_view s, std::size_t indent) {
    // At two spaces a line is either a choice or a field of the step above, and the bullet decides
    // which. A "*" with nothing after it is a choice without text.
    bool bullet = indent == 2 && (s.substr(indent).starts_with("* ") || s.substr(indent) == "*");
    if (indent == 0 || bullet) {
      // `parent_` is read only once steps_ is known not to be empty.
      if (indent == 2 && (steps_.empty() || steps_[parent_].raw))
        throw Mistake{indent, "bad indentation: a choice belongs under a step"};
      Head(s, bullet ? std::min(indent + 2, s.size()) : 0, bullet);
      return;
    }
    if (steps_.empty()) throw Mistake{indent, "bad indentation: a field line belongs under a step"};
    ParsedStep& step = steps_.back();
    // After a choice, field lines belong to that choice and need four spaces. The parent's own
    // fields must therefore come before its first choice.
    std::size_t want = step.choice ? 4 : 2;
    if (indent != want)
      throw Mistake{indent, "bad indentation: expected " + std::to_string(want) + " spaces under this " +
                                (step.choice ? "choice" : "step")};
    if (step.raw) throw Mistake{indent, "bad indentation: a raw step has no field lines"};
    Field(step, s, indent);
  }

  // Reads a head from left to right: an optional id, an optional kind with its value, an optional
  // speaker, then the text. `at` moves past each part and may reach the end of the line, which
  // leaves the remaining parts empty.
  void Head(std::string_view s, std::size_t at, bool choice) {
    const std::size_t headAt = at;
    ParsedStep step;
    step.choice = choice;
    int32_t id = nextId_;
    if (at < s.size() && s[at] == '#') {
      std::size_t end = s.find(' ', at);
      if (end == std::string_view::npos) end = s.size();
      std::optional<int32_t> n = ToInt(s.substr(at + 1, end - at - 1));
      if (!n) throw Mistake{at, "a step id is # and a whole number"};
      id = *n;
      at = std::min(end + 1, s.size());
    }
    if (s.substr(at).starts_with("@raw ")) {
      if (choice) throw Mistake{at, "a raw step cannot be a choice"};
      JsonResult parsed = ReadJson(s.substr(at + 5));
      if (!parsed.value) throw Mistake{at + 5, "malformed JSON: " + parsed.error};
      step.record = std::move(*parsed.value);
      step.raw = true;
      if (step.record.is_object() && step.record.contains("Id") && IsInt32(step.record["Id"])) {
        // A raw step takes its number from its JSON, and the count goes on from there.
        nextId_ = step.record["Id"].get<int32_t>() + 1;
        Place(steps_at_, step.record["Id"].get<int32_t>(), headAt);
      }
      Add(std::move(step));
      return;
    }
    step.record = NewStep(id);
    // The count moves on before the rest of the head is read, so a mistake further along the line
    // does not shift the numbers of the steps below.
    nextId_ = id + 1;
    Place(steps_at_, id, headAt);
    Json& r = step.record;
    if (at < s.size() && s[at] == '@') {
      std::size_t end = s.find(' ', at);
      if (end == std::string_view::npos) end = s.size();
      std::string kind(s.substr(at + 1, end - at - 1));
      std::size_t kindAt = at;
      at = std::min(end + 1, s.size());
      // Takes one value, quoted or up to the next space, and the separator after it. Unlike Tokens
      // it does not split at "=", and it stops after one value because a speaker or free text may
      // follow.
      auto argument = [&]() {
        std::vector<Token> t;
        if (at < s.size() && s[at] == '"') {
          Token k;
          k.at = at;
          k.value = StringLiteral(s, at);
          t.push_back(k);
        } else {
          std::size_t e = s.find(' ', at);
          if (e == std::string_view::npos) e = s.size();
          if (e == at) throw Mistake{at, "@" + kind + " needs a value"};
          t.push_back(Token{"", std::string(s.substr(at, e - at)), at});
          at = e;
        }
        if (at < s.size()) ++at;
        return t[0];
      };
      if (kind == "title") {
        r["Type"] = 1;
        r["Title"] = argument().value;
      } else if (kind == "dress") {
        r["Type"] = 2;
      } else if (kind == "name") {
        r["Type"] = 3;
      } else if (kind == "item") {
        r["Type"] = 5;
        r["Item"] = argument().value;
      } else if (kind == "bg") {
        r["Type"] = 6;
        r["Bg"] = IntToken(argument(), "the background");
      } else if (kind == "end") {
        r["Type"] = 9;
      } else if (kind == "type") {
        r["Type"] = IntToken(argument(), "the step type");
      } else {
        throw Mistake{kindAt, "unknown step kind \"@" + kind + "\" (title, dress, name, item, bg, end, type, raw)"};
      }
    }
    // A speaker: a character key, an emotion in brackets, a colon.
    std::string_view rest = s.substr(at);
    std::size_t colon = rest.find(':');
    // Text that starts with a quote is not searched for a speaker, so quoting is the way to write
    // a text such as "Note: hurry".
    if (colon != std::string_view::npos && !rest.starts_with("\"")) {
      std::string_view speaker = rest.substr(0, colon), emotion;
      if (std::size_t paren = speaker.find('('); paren != std::string_view::npos) {
        // An opening bracket without a closing one right before the colon means that this is
        // ordinary text, not a speaker.
        if (!speaker.ends_with(")"))
          speaker = {};
        else {
          emotion = speaker.substr(paren + 1, speaker.size() - paren - 2);
          speaker = speaker.substr(0, paren);
          // "Anna(sad):" and "Anna():" are mistakes here. If the part before the bracket is not a
          // key, as in "Well (he said): yes", the line stays plain text.
          if (IsKey(speaker) && !AllDigits(emotion)) throw Mistake{at + paren + 1, "an emotion is a whole number"};
        }
      }
      if (IsKey(speaker)) {
        auto hero = heroes_.find(std::string(speaker));
        // A single word before a colon has to be a declared character. This reports a misspelled
        // name instead of showing it as part of the text.
        if (hero == heroes_.end()) throw Mistake{at, "unknown character \"" + std::string(speaker) + "\""};
        r["Hero"] = hero->second;
        if (!emotion.empty()) {
          step.emotionKey = speaker;
          step.emotion = emotion;
        }
        at += colon + 1;
        // Skips one space only; further ones belong to the text.
        if (at < s.size() && s[at] == ' ') ++at;
      }
    }
    if (at < s.size()) r["Text"] = RestValue(s, at);
    Add(std::move(step));
  }

  // Appends the step and ties a choice to its parent by index rather than by pointer, since steps_
  // may move its elements as it grows.
  void Add(ParsedStep step) {
    if (step.choice) {
      steps_[parent_].choiceIndexes.push_back(steps_.size());
    } else {
      parent_ = steps_.size();
    }
    steps_.push_back(std::move(step));
  }

  void Field(ParsedStep& step, std::string_view s, std::size_t at) {
    std::size_t colon = s.find(':', at);
    if (colon == std::string_view::npos) throw Mistake{at, "expected a field line \"NAME: VALUE\""};
    std::string name(s.substr(at, colon - at));
    std::size_t v = colon + 1;
    if (v < s.size() && s[v] == ' ') ++v;
    Json& r = step.record;
    static const std::map<std::string, std::string> kFieldOf = {
        {"if", "In"},       {"do", "Out"},      {"price", "Cost"},     {"bg", "Bg"},   {"item", "Item"},
        {"title", "Title"}, {"color", "Color"}, {"outfit", "Outfits"}, {"go", "Conns"}};
    if (auto f = kFieldOf.find(name); f != kFieldOf.end() || name.starts_with("."))
      if (r.contains("Id") && IsInt32(r["Id"])) {
        // Places are stored under the record's own field name, so "if:" and ".In:" share the key
        // "In". The first line that sets a field is kept.
        auto key = std::make_pair(r["Id"].get<int32_t>(), f != kFieldOf.end() ? f->second : name.substr(1));
        if (!fields_.contains(key)) fields_[key] = TextPlace{static_cast<int>(line_ + 1), Column(s, at)};
      }
    // A name with a dot sets the field to any JSON, without the checks of the named forms below.
    if (name.starts_with(".")) {
      std::string key = name.substr(1);
      if (std::find(std::begin(kStepKeys), std::end(kStepKeys), key) == std::end(kStepKeys))
        throw Mistake{at, "unknown field \"" + key + "\" of a step"};
      JsonResult parsed = ReadJson(s.substr(v));
      if (!parsed.value) throw Mistake{v, "malformed JSON: " + parsed.error};
      r[key] = std::move(*parsed.value);
      if (key == "Conns") step.rawConns = true;
      // Drops the emotion and the effects read so far, or FinishSteps would overwrite the raw
      // value with them. A "do:" line further down takes over again.
      if (key == "Out") step.emotion.clear(), step.hasEffects = false;
      return;
    }
    if (name == "if") {
      std::string in = RestValue(s, v);
      if (BadCondition(in)) throw Mistake{v, "bad condition \"" + in + "\""};
      r["In"] = in;
    } else if (name == "do") {
      // Kept aside instead of going into the record, because the emotion from the head has to be
      // put in front of it.
      step.effects = RestValue(s, v);
      step.hasEffects = true;
    } else if (name == "title") {
      r["Title"] = RestValue(s, v);
    } else if (name == "item") {
      r["Item"] = RestValue(s, v);
    } else if (name == "color") {
      r["Color"] = RestValue(s, v);
    } else if (name == "price" || name == "bg") {
      std::vector<Token> t = Tokens(s, v);
      if (t.size() != 1) throw Mistake{v, name + " takes one whole number"};
      r[name == "price" ? "Cost" : "Bg"] = IntToken(t[0], name == "price" ? "the price" : "the background");
    } else if (name == "outfit") {
      std::vector<Token> t = Tokens(s, v);
      if (t.size() < 3 || t.size() > 4) throw Mistake{v, "expected: outfit: VARIABLE-ID NUMBER TITLE [PRICE]"};
      Json o = Json::object();
      o["VarId"] = IntToken(t[0], "the variable id");
      o["Title"] = t[2].value;
      // The line gives the number before the title, while the record holds Title before Value.
      o["Value"] = IntToken(t[1], "the outfit number");
      o["Cost"] = t.size() > 3 ? IntToken(t[3], "the price") : 0;
      r["Outfits"].push_back(std::move(o));
    } else if (name == "go") {
      // Set even when no ids follow, since an empty "go:" means that the step has no followers.
      step.goLine = true;
      for (const Token& t : Tokens(s, v)) {
        std::optional<int32_t> n = t.value.starts_with("#") ? ToInt(t.value.substr(1)) : std::nullopt;
        if (!n || !t.key.empty()) throw Mistake{t.at, "a follower is # and a step id, not \"" + t.value + "\""};
        step.labels.push_back({line_, t.at, *n});
      }
    } else {
      throw Mistake{at, "unknown field \"" + name + "\" (if, do, price, bg, item, title, color, outfit, go, .FIELD)"};
    }
  }

  void FinishSteps() {
    std::map<int32_t, bool> ids;
    for (const ParsedStep& p : steps_)
      if (p.record.is_object() && p.record.contains("Id") && IsInt32(p.record["Id"]))
        ids[p.record["Id"].get<int32_t>()] = true;
    // The step after a block (a step with its choices) is the follower its steps imply.
    std::vector<std::optional<int32_t>> next(steps_.size());
    std::optional<int32_t> following;
    // Goes backwards to carry the nearest later step that is not a choice. For step 1 with choices
    // 2 and 3, then step 4, all of the first three get 4. A raw step without a usable id clears
    // it, so the steps before it have no implied follower.
    for (std::size_t i = steps_.size(); i-- > 0;) {
      next[i] = following;
      if (!steps_[i].choice && steps_[i].record.is_object() && steps_[i].record.contains("Id") &&
          IsInt32(steps_[i].record["Id"]))
        following = steps_[i].record["Id"].get<int32_t>();
      else if (!steps_[i].choice)
        following.reset();
    }
    Json& out = doc_["Steps"];
    for (std::size_t i = 0; i < steps_.size(); ++i) {
      ParsedStep& p = steps_[i];
      if (!p.raw) {
        Json& r = p.record;
        if (!p.emotion.empty() || p.hasEffects) {
          // For "Anna(3):" with "do: X.y=1" this gives "OutfitAnna.emotion=3;X.y=1", the form
          // StepLines takes apart again. An empty "do:" adds no semicolon.
          std::string o = p.emotion.empty() ? "" : "Outfit" + p.emotionKey + ".emotion=" + p.emotion;
          if (p.hasEffects && !p.effects.empty()) o += (o.empty() ? "" : ";") + p.effects;
          r["Out"] = o;
        }
        // A raw list of followers stands unless the step also has a "go:" line or choices; either
        // of these replaces it.
        if (!p.rawConns || p.goLine || !p.choiceIndexes.empty()) {
          Json conns = Json::array();
          // Choices come first, in the order written, followed by the ids from "go:". The implied
          // step is added only when there are neither choices nor a "go:" line.
          for (std::size_t c : p.choiceIndexes) conns.push_back(steps_[c].record["Id"]);
          if (!p.goLine && p.choiceIndexes.empty() && next[i]) conns.push_back(*next[i]);
          for (const PendingLabel& l : p.labels) {
            // An unknown id is still added, but the mistake keeps Run from producing a document.
            if (!ids.contains(l.id)) Report(l.line, l.at, "unknown label #" + std::to_string(l.id));
            conns.push_back(l.id);
          }
          r["Conns"] = std::move(conns);
        }
      }
      out.push_back(std::move(p.record));
    }
  }

  std::vector<std::string_view> lines_;
  std::size_t line_ = 0;
  Json doc_ = Json::object();
  Json* lastVariable_ = nullptr;
  std::map<std::string, std::string> heroes_;  // key -> id text
  std::vector<ParsedStep> steps_;
  // Index of the latest step that is not a choice; new choices are attached to it.
  std::size_t parent_ = 0;
  // The id for the next step that gives none, one more than the id before it.
  int32_t nextId_ = 1;
  std::vector<TextMistake> mistakes_;
  std::map<int32_t, TextPlace> steps_at_, variables_;
  std::map<std::pair<int32_t, std::string>, TextPlace> fields_;
};

}  // namespace

CompiledSeries CompileSeriesText(std::string_view text) { return Compiler(text).Run(); }

std::string DecompileSeries(const Json& document) {
  // The form is checked before anything is written because Declarations and Steps index the lists
  // by name. `standard` also guards the loop, as key() may be called only on an object's entries.
  bool standard = document.is_object() && document.size() == std::size(kLists);
  std::size_t i = 0;
  for (auto it = document.begin(); standard && it != document.end(); ++it, ++i)
    standard = it.key() == kLists[i] && it->is_array();
  if (!standard)
    throw UsageError(
        "the document's top level is not the lists Variables, Icons, Steps, Heroes, "
        "Backgrounds, Items in this order");
  Decompiler d{document, {}, {}};
  d.Declarations();
  d.Line(kSeparator);
  d.Steps();
  return d.out;
}

// Writes each record of a list on a line of its own, indented by two spaces, so that a change to
// one record touches few lines. An empty list is written as "[]", and a value that is not a list
// stays on the line of its key.
std::string WriteSeriesDocument(const Json& document) {
  std::string out = "{";
  bool first = true;
  for (auto it = document.begin(); it != document.end(); ++it) {
    if (!first) out += ",\n";
    first = false;
    out += Dump(Json(it.key())) + ":";
    if (!it->is_array()) {
      out += Dump(*it);
      continue;
    }
    if (it->empty()) {
      out += "[]";
      continue;
    }
    out += "[\n";
    // The separator goes in front of each record but the first, so no comma is left after the last
    // one.
    for (std::size_t k = 0; k < it->size(); ++k) out += (k ? ",\n  " : "  ") + Dump((*it)[k]);
    out += "\n]";
  }
  return out + "}\n";
}

}  // namespace fw::tool
