// Names, sets and values: what the containment rules of conditions and effects need of a document.
#include <map>
#include <set>

#include "story/out_parser.h"
#include "story/text_util.h"
#include "story_check_parts.h"

namespace fw::tool::check {

namespace {

using story_text::Contains;

// Entries must stay lower case: IsLayer compares a name with them exactly, while CheckClasses
// lower-cases the variable's name first to recognise a layer written in another case.
constexpr const char* kLayers[] = {"face", "emotion", "decoration", "dress", "hair"};
// Words that decide how a condition piece is read, in the order the reader tests them.
constexpr const char* kConditionClasses[] = {"Choices", "Process", "Relationship", "Stats", "OutfitGG"};
// The order fixes which two words a clash message quotes, since CheckClasses collects matches in
// this order and names the first two. A set "ProcessStats" is told as Stats and Process.
constexpr const char* kSetClasses[] = {"Choices", "Stats", "Relationship", "Process", "Names", "Outfit"};

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }
// Works on its own copy and changes just A to Z. Bytes outside that range, such as those of
// accented letters in UTF-8, pass through untouched, so case differences in them are not folded.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}
// A substring test, so a set such as "OldOutfitNina" counts as an outfit too. Whether the rest of
// the set names a character exactly is judged separately in CheckClasses.
bool IsOutfit(const Variable& v) { return Contains(v.Set, "Outfit"); }
bool IsLayer(const std::string& word) {
  for (const char* layer : kLayers)
    if (word == layer) return true;
  return false;
}
// Matches class words anywhere in the set, so a set "MyStats" is numeric as well. CheckDefaults
// relies on this to decide which variables must start as a whole number.
bool NumericSet(const std::string& set) {
  return Contains(set, "Stats") || Contains(set, "Relationship") || Contains(set, "Process");
}
// Gives the id and set beside the name because names may be shared: two variables called Nina
// still read differently, as "Nina" (variable 12, Stats) and "Nina" (variable 15, no set).
std::string Describe(const Variable& v) {
  return Quoted(v.Name) + " (variable " + std::to_string(v.Id) + ", " + (v.Set.empty() ? "no set" : v.Set) + ")";
}

// Sorts each character into letter, digit or other, and reports once per kind rather than once per
// character. A name such as "a_1b2" therefore gives two reports, one for the underscore and one
// for the digits. A space counts as other.
void CheckNameLetters(const Variable& v, Report& report) {
  if (v.Name.empty()) {
    report.Variable(kError, "name-empty", v.Id,
                    "the variable has no name: an empty name is found inside every condition and effect",
                    "give it a name of letters only");
    // Nothing below applies to an empty name, and CheckNamesInside skips such names as well, so
    // this is their report when the variable is not an outfit layer.
    return;
  }
  bool digit = false, other = false;
  for (unsigned char c : v.Name) {
    if (c >= '0' && c <= '9')
      digit = true;
    else if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
      other = true;
  }
  if (other)
    report.Variable(kError, "name-characters", v.Id,
                    "the name " + Quoted(v.Name) +
                        " holds characters other than the letters A-Z: in a condition they become a connective of "
                        "their own, and a condition joining it with && or || is always false",
                    "use the Latin letters A-Z and a-z only");
  if (digit)
    report.Variable(kError, "name-digits", v.Id,
                    "the name " + Quoted(v.Name) +
                        " holds digits: value conditions read every digit of their text as the number compared",
                    "use letters only");
}

// Tests ordered pairs: a is the name that may be held, b the one that may hold it. Proper
// containment can be true in one direction only, so it is reported once without help; equal names
// match both ways and need the record in said.
void CheckNamesInside(const ListStory& doc, Report& report) {
  const auto& vars = doc.Variables;
  std::set<std::pair<std::size_t, std::size_t>> said;
  for (std::size_t a = 0; a < vars.size(); ++a) {
    // An empty string is contained in every string, so one nameless variable would otherwise be
    // paired with each variable of the document.
    if (vars[a].Name.empty()) continue;
    for (std::size_t b = 0; b < vars.size(); ++b) {
      if (a == b || !Contains(vars[b].Name, vars[a].Name)) continue;
      // Both sides must be outfits for the pair to be skipped. A plain variable called "dress"
      // next to a layer "dress" is still reported.
      if (IsOutfit(vars[a]) && IsOutfit(vars[b])) continue;  // outfit layers are found by id
      // For equal names at positions 2 and 5, the pass with a=2 stores (2, 5); the pass with a=5
      // builds the same pair from min and max, the insert fails and the pair is skipped. The name
      // comparison comes first, so contained but unequal names never enter the set.
      if (vars[a].Name == vars[b].Name && !said.insert({std::min(a, b), std::max(a, b)}).second) continue;
      // Said of the name that holds the other; an outfit layer keeps its word, so the other is renamed.
      const Variable& holder = IsOutfit(vars[b]) ? vars[a] : vars[b];
      // With a plain variable "air" and an outfit layer "hair", b is the layer and holds a, yet
      // the report goes to "air", because the layer word is fixed.
      const Variable& held = IsOutfit(vars[b]) ? vars[b] : vars[a];
      std::string message = vars[a].Name == vars[b].Name
                                ? Describe(vars[a]) + " and " + Describe(vars[b]) +
                                      " have the same name: every condition and effect on one also finds the other"
                                : Describe(vars[b]) + " contains the name " + Describe(vars[a]) +
                                      ": a condition naming " + Quoted(vars[b].Name) + " also tests " +
                                      Quoted(vars[a].Name) + ", and an effect on " + Quoted(vars[b].Name) +
                                      " may change " + Quoted(vars[a].Name) + " instead";
      report.Variable(
          kError, "name-contains", holder.Id, message,
          "rename " + Quoted(holder.Name) + " so that it neither contains nor is contained in " + Quoted(held.Name));
    }
  }
  for (const Variable& v : vars) {
    // The containment runs the other way here: the name is looked for inside "screen", so "scree"
    // or "een" is caught. The full word is exempt, as CheckEffects also lets effects on exactly
    // "screen" through.
    if (IsOutfit(v) || v.Name.empty() || v.Name == "screen" || !Contains("screen", v.Name)) continue;
    report.Variable(kError, "name-contains", v.Id,
                    "the name " + Quoted(v.Name) +
                        " is part of \"screen\": every step with a background may write its id into this variable",
                    "rename it so that it is not part of the word \"screen\"");
  }
}

// Runs independent tests on each variable, so one variable can collect several reports: its name
// against condition words, its set against class words and character keys, and, for outfits, its
// owner and layer.
void CheckClasses(const ListStory& doc, Report& report) {
  for (const Variable& v : doc.Variables) {
    if (!IsOutfit(v)) {
      // There is no break after a match, so a name holding two of the words is reported for each.
      // The comparison is case-sensitive: "stats" inside a name is not a match.
      for (const char* word : kConditionClasses)
        if (Contains(v.Name, word))
          report.Variable(kError, "name-class-word", v.Id,
                          "the name " + Quoted(v.Name) + " contains the class word " + Quoted(word) +
                              ": a condition naming it is read as a " + word + " condition",
                          "rename it without the words Choices, Process, Relationship, Stats and OutfitGG");
    }
    std::vector<std::string> classes;
    for (const char* word : kSetClasses)
      if (Contains(v.Set, word)) classes.push_back(word);
    // One class word is normal and none is accepted here. With three or more there is still a
    // single report, which quotes the first two found.
    if (classes.size() > 1)
      report.Variable(kError, "set-class", v.Id,
                      "the set " + Quoted(v.Set) + " contains both " + Quoted(classes[0]) + " and " +
                          Quoted(classes[1]) + ": the reader counts the variable in both classes",
                      "use one set word: Choices, Stats, Relationship, Names, Process or Outfit<character>");
    for (const Hero& hero : doc.Heroes) {
      // With characters Nina and Nin, the set "OutfitNina" is accepted for Nina because it equals
      // "Outfit" plus her key, but reported for Nin, whose key is also inside it. An empty key is
      // skipped because it would be found in every set.
      if (hero.Name.empty() || !Contains(v.Set, hero.Name) || v.Set == "Outfit" + hero.Name) continue;
      report.Variable(kError, "set-class", v.Id,
                      "the set " + Quoted(v.Set) + " contains the character key " + Quoted(hero.Name) +
                          ": the reader takes the variable for part of " + hero.Name + "'s wardrobe",
                      "rename the set, or use exactly \"Outfit" + hero.Name + "\" for an outfit layer");
    }
    if (IsOutfit(v)) {
      // What is left after taking out "Outfit" is read as the character key: "OutfitGG" leaves
      // "GG". A set "GGOutfit" leaves the same key and so has a known owner here, but the key test
      // above has already reported it.
      std::string owner = story_text::RemoveAll(v.Set, "Outfit");
      bool known = false;
      const Hero* meant = nullptr;  // a character whose key differs only in case ("OutfitGg")
      for (const Hero& hero : doc.Heroes) {
        // An exact key settles the matter whatever else is found; meant is used just when no key
        // matches exactly, to turn the general warning into an error that names the likely
        // character.
        known = known || hero.Name == owner;
        if (!hero.Name.empty() && Lower(hero.Name) == Lower(owner)) meant = &hero;
      }
      if (!known && meant)
        report.Variable(kError, "outfit-owner", v.Id,
                        "the outfit set " + Quoted(v.Set) + " is not \"Outfit" + meant->Name +
                            "\": the case differs, so " + meant->Name + " never wears these pictures",
                        "set Set to \"Outfit" + meant->Name + "\"");
      else if (!known)
        report.Variable(kWarning, "outfit-owner", v.Id,
                        "the outfit set " + Quoted(v.Set) + " belongs to no character: nobody wears these pictures",
                        "name the set Outfit followed by a character's Name");
      // Holds the correct spelling when the name differs from a layer word in case alone. "Dress"
      // gives "dress" and an error with the spelling to use; "shoes" leaves it empty and gets the
      // warning.
      std::string layer;
      for (const char* word : kLayers)
        if (Lower(v.Name) == word) layer = word;
      if (!IsLayer(v.Name) && !layer.empty())
        report.Variable(kError, "outfit-layer", v.Id,
                        "the outfit layer " + Quoted(v.Name) + " is not " + Quoted(layer) +
                            ": layer names are lower case, so it is never drawn",
                        "name the layer " + Quoted(layer));
      else if (!IsLayer(v.Name))
        report.Variable(kWarning, "outfit-layer", v.Id,
                        "the outfit layer " + Quoted(v.Name) +
                            " is not drawn: the stage draws face, emotion, decoration, dress and hair",
                        "name the layer face, emotion, decoration, dress or hair");
    }
  }
}

// First compares the character keys with each other, then checks that each relationship variable's
// name holds the key of some character other than the heroine.
void CheckHeroes(const ListStory& doc, Report& report) {
  for (std::size_t a = 0; a < doc.Heroes.size(); ++a) {
    const Hero& h = doc.Heroes[a];
    if (h.Name.empty()) {
      report.Document(kError, "hero-name",
                      "character " + std::to_string(h.Id) +
                          " has no Name: an empty key is found in every relationship and outfit set",
                      "give the character a key of letters");
      // An empty key is inside every other key, so comparing it would add a report for each
      // remaining character.
      continue;
    }
    // Here h has the shorter or equal key and b the one that contains it. "Ann" and "Anna" are
    // reported once, when h is Ann. Equal keys would match from both sides, and a < b keeps just
    // the first of the two.
    for (std::size_t b = 0; b < doc.Heroes.size(); ++b)
      if (a != b && !doc.Heroes[b].Name.empty() && Contains(doc.Heroes[b].Name, h.Name) &&
          (h.Name != doc.Heroes[b].Name || a < b))
        report.Document(kError, "hero-name",
                        "the key " + Quoted(doc.Heroes[b].Name) + " of character " + std::to_string(doc.Heroes[b].Id) +
                            " contains the key " + Quoted(h.Name) + " of character " + std::to_string(h.Id) +
                            ": relationship conditions and notices for one find the other",
                        "rename one key so that neither contains the other");
  }
  for (const Variable& v : doc.Variables) {
    if (!Contains(v.Set, "Relationship")) continue;
    bool named = false;
    // Characters of Type 1, the heroine's type, do not count as the other party, so a relationship
    // whose name holds just her key is still reported. Empty keys are left out because they would
    // make every name pass.
    for (const Hero& h : doc.Heroes) named = named || (!h.Name.empty() && h.Type != 1 && Contains(v.Name, h.Name));
    if (!named)
      report.Variable(kWarning, "relationship-character", v.Id,
                      "the relationship " + Quoted(v.Name) +
                          " names no character: its changes show no notice, and a value condition on it is "
                          "compared with every relationship",
                      "put the character's Name into the variable's name (for example FriendNina)");
  }
}

void CheckDefaults(const ListStory& doc, Report& report) {
  for (const Variable& v : doc.Variables) {
    if (IsOutfit(v)) continue;
    // Tested before Choices, so a set that holds both a numeric word and "Choices" is judged as a
    // number and does not reach the choice test.
    if (NumericSet(v.Set)) {
      auto n = story_text::ParseInt(v.Default);
      // Turning the number back into text demands the plain spelling: "007" would come back as "7"
      // and is reported, and so are "+5" and an empty Default. Conversion to text never gives an
      // empty string, so the last case fails however it is parsed.
      if (!n || std::to_string(*n) != v.Default)
        report.Variable(kError, "default-not-integer", v.Id,
                        "the " + v.Set + " variable " + Quoted(v.Name) + " starts as " + Quoted(v.Default) +
                            ", not a whole number: no comparison on it ever holds, so a branch on it finds no way on",
                        "set Default to a whole number such as \"0\"");
    } else if (Contains(v.Set, "Choices") && v.Default != "0" && v.Default != "1") {
      report.Variable(kWarning, "choice-default", v.Id,
                      "the choice " + Quoted(v.Name) + " starts as " + Quoted(v.Default) +
                          ": a choice is \"1\" or \"0\", and conditions on it read other values as neither",
                      "set Default to \"0\"");
    }
  }
}

}  // namespace

// The checks do not depend on each other's results; their order decides the order of the reports.
// Outfit layers are kept out of the letter check and get their name tested against the layer words
// in CheckClasses.
void CheckNames(const ListStory& doc, Report& report) {
  for (const Variable& v : doc.Variables)
    if (!IsOutfit(v)) CheckNameLetters(v, report);
  CheckNamesInside(doc, report);
  CheckClasses(doc, report);
  CheckHeroes(doc, report);
  CheckDefaults(doc, report);
}

// --- effects --------------------------------------------------------------------------------

namespace {

// Exact, case-sensitive lookup that returns the first match in document order, or null. Outfit
// layers are passed over, so a plain effect cannot resolve to one. The pointer refers into
// doc.Variables and holds as long as that vector is unchanged.
const Variable* Named(const ListStory& doc, const std::string& name) {
  for (const Variable& v : doc.Variables)
    if (!IsOutfit(v) && v.Name == name) return &v;
  return nullptr;
}

// Both set and name must match exactly, so a layer written "Dress" is not found for "dress" and
// the effect is reported as having no picture.
const Variable* Layer(const ListStory& doc, const std::string& set, const std::string& layer) {
  for (const Variable& v : doc.Variables)
    if (v.Set == set && v.Name == layer) return &v;
  return nullptr;
}

// Accepts a number just when it prints back as the same text once plus signs at the ends are
// dropped. "05" fails because 5 prints as "5". The plus is allowed for here, unlike in
// CheckDefaults, since the value comes from an effect rather than a stored start value.
bool WholeNumber(const std::string& value) {
  auto n = story_text::ParseInt(value);
  return n && std::to_string(*n) == story_text::TrimChars(value, "+");
}

// Takes the parsed effect for the tests and its written text, piece, for the messages. Finding the
// character comes first because the later tests need its Type.
void CheckOutfitEffect(const ListStory& doc, const Step& s, const OutParserStruct& e, const std::string& piece,
                       Report& report) {
  // The 6 is the length of "Outfit", and the prefix test guards the cut. "OutfitGG" gives "GG"; a
  // class without the prefix, or the bare word "Outfit", gives an empty owner, which matches no
  // character.
  std::string owner = e.ClassKey.starts_with("Outfit") ? e.ClassKey.substr(6) : std::string();
  const Hero* hero = nullptr;
  for (const Hero& h : doc.Heroes)
    if (!owner.empty() && h.Name == owner) hero = &h;
  if (!hero) {
    report.Step(kError, "effect-outfit", s.Id,
                "the effect " + Quoted(piece) + " dresses no character: " + Quoted(e.ClassKey) +
                    " is not Outfit followed by a character's Name",
                "write Outfit<Name>." + e.VarKey + "=NUMBER, for the heroine OutfitGG." + e.VarKey + "=NUMBER");
    return;
  }
  // This warning does not end the check, so an effect on another character's hair can also be
  // reported below for a missing picture.
  if ((e.VarKey == "hair" || e.VarKey == "decoration") && hero->Type != 1)
    report.Step(kWarning, "effect-outfit", s.Id,
                "the effect " + Quoted(piece) + " changes the " + e.VarKey + " of " + hero->Name +
                    ": only the heroine is drawn with hair and decoration",
                "change hair and decoration of the heroine only (OutfitGG)");
  if (e.VarKey == "emotion") return;  // emotions are drawn per face; their numbers are checked by the stage
  const Variable* layer = Layer(doc, e.ClassKey, e.VarKey);
  // Stays false both when the layer variable is missing and when none of its pictures has the
  // number, so one report covers both and just the advice differs. A picture "dress3" fits the
  // value "3" but not "03", as the comparison is between texts.
  bool option = false;
  if (layer)
    for (const Images& image : layer->Images) option = option || story_text::Digits(image.Name) == e.Value;
  if (!option)
    report.Step(kError, "effect-outfit", s.Id,
                "the effect " + Quoted(piece) + " puts on " + e.VarKey + " " + Quoted(e.Value) + ", which " +
                    e.ClassKey + " has no picture for: the layer stays as it was",
                layer ? "use the number of one of the " + e.VarKey + " options of " + e.ClassKey
                      : "add a variable of set " + e.ClassKey + " named " + e.VarKey + " with its pictures");
}

// Narrows step by step: the variable must exist, then the Choices, Stats and Relationship classes
// are each judged by their own rules and return. What remains is treated as a plain assignment, so
// the tests at the end can count on none of those three classes being present.
void CheckValueEffect(const ListStory& doc, const Step& s, const OutParserStruct& e, const std::string& piece,
                      Report& report) {
  // Looks for the accepted words anywhere in the value, so "10" passes because it holds a 1. The
  // function goes on after the warning, and a missing variable is then reported as well.
  if (e.ClassKey == "Choices" && !Contains(e.Value, "1") && !Contains(e.Value, "true") && !Contains(e.Value, "0") &&
      !Contains(e.Value, "false"))
    report.Step(kWarning, "choice-value", s.Id,
                "the effect " + Quoted(piece) + " changes nothing: a choice is set with 1, true, 0 or false",
                "write " + e.ClassKey + "." + e.VarKey + "=1 or =0");
  const Variable* v = Named(doc, e.VarKey);
  if (!v) {
    report.Step(kError, "effect-no-variable", s.Id,
                "the effect " + Quoted(piece) + " names no variable " + Quoted(e.VarKey) +
                    ": it changes nothing, or a variable whose name is part of it",
                "name a variable of the document exactly");
    // The tests below read the variable's set, so they cannot run without an exact match.
    return;
  }
  if (!MeantSet(v->Set).empty()) return;  // a misspelt set is told of itself
  // Counts points in the whole written effect, because the parsed value may already be shortened.
  // "Stats.Love=+1.5" has two, one after the class and one in the number; without this count a
  // value cut to 1 would pass as whole.
  const bool cut = std::count(piece.begin(), piece.end(), '.') > 1;
  const bool stat = e.ClassKey == "Stats", relation = e.ClassKey == "Relationship";
  if (e.ClassKey == "Choices") {
    if (!Contains(v->Set, "Choices"))
      report.Step(kError, "effect-class", s.Id,
                  "the effect " + Quoted(piece) + " sets " + Describe(*v) + " as a choice, to \"1\" or \"0\"",
                  "write the class of the variable's set: " + v->Set + "." + v->Name + "=...");
    return;
  }
  if (stat || relation) {
    // The two classes are matched differently: a set merely containing "Stats" is accepted, while
    // a relationship needs the set to be exactly "Relationship". "MyStats" fits, "MyRelationship"
    // does not.
    const bool fits = stat ? Contains(v->Set, "Stats") : v->Set == "Relationship";
    if (!fits) {
      report.Step(kError, "effect-class", s.Id,
                  "the effect " + Quoted(piece) + " changes " + Describe(*v) + " as a " + e.ClassKey +
                      (stat ? ": only variables of set Stats are stats, so only the notice shows"
                            : ": only variables of set Relationship are changed, so nothing changes"),
                  "write the class of the variable's set: " + v->Set + "." + v->Name + "=...");
      return;
    }
    // The operator is judged before the value, and just one of the two is reported. "Stats.Love=5"
    // is told of its missing sign; "Stats.Love=+x" has its sign and is told of its value.
    if (e.Action != "plus" && e.Action != "minus")
      report.Step(kError, "effect-action", s.Id,
                  "the effect " + Quoted(piece) +
                      (stat ? " changes nothing: a stat changes only with + or -"
                            : " sets the relationship to 0: it changes only with + or -"),
                  "write " + e.ClassKey + "." + e.VarKey + "=+N or =-N");
    else if (cut || !WholeNumber(e.Value))
      report.Step(kError, "effect-value", s.Id,
                  "the effect " + Quoted(piece) + " changes by " + Quoted(e.Value) +
                      (cut ? ": the value is cut at the point" : ", not a whole number: it counts as 0"),
                  "change by a whole number, for example " + e.ClassKey + "." + e.VarKey + "=+1");
    return;
  }
  // Any other class assigns the value after its operator.
  if (Contains(v->Set, "Stats") || v->Set == "Relationship" || Contains(v->Set, "Choices")) {
    // Effects written with the class Choices, Stats or Relationship have returned by now, so
    // reaching this with a variable of such a set means the effect uses some other class word for
    // it.
    report.Step(kError, "effect-class", s.Id,
                "the effect " + Quoted(piece) + " names " + Describe(*v) + " with the class " + Quoted(e.ClassKey) +
                    ": it is assigned as a plain value" +
                    (v->Set == "Relationship" ? ", and a relationship is never assigned: nothing changes"
                                              : " and shows no notice"),
                "write the class of the variable's set: " + v->Set + "." + v->Name + "=...");
    return;
  }
  // The variable is still found by its name, so a wrong class here is a warning, and the operator
  // and value tests below run all the same.
  if (e.ClassKey != v->Set)
    report.Step(kWarning, "effect-class", s.Id,
                "the effect " + Quoted(piece) + " names " + Describe(*v) + " with the class " + Quoted(e.ClassKey),
                "write the class of the variable's set: " + v->Set + "." + v->Name + "=...");
  if (e.Action != "equal")
    report.Step(kWarning, "effect-action", s.Id,
                "the effect " + Quoted(piece) + " assigns " + Quoted(e.Value) +
                    ": the operator is dropped, a value other than a stat or a relationship is only ever assigned",
                "write the new value itself: " + e.ClassKey + "." + e.VarKey + "=" + e.Value);
  // Other assigned values may be free text; a counter has to be whole. The cut flag is needed for
  // the same reason as with stats: "Process.Day=1.5" may arrive with the value already shortened
  // to 1.
  if (Contains(v->Set, "Process") && (cut || !WholeNumber(e.Value)))
    report.Step(kError, "effect-value", s.Id,
                "the effect " + Quoted(piece) + " sets the counter " + Quoted(v->Name) + " to " + Quoted(e.Value) +
                    (cut ? ", cut at the point" : "") + ": counter conditions compare whole numbers",
                "set it to a whole number, for example " + e.ClassKey + "." + e.VarKey + "=1");
}

// A print note as the reader reads it: the text between the first "print(" and the last "\")".
void CheckPrintNote(const Step& s, Report& report) {
  // The fade marks are taken out before any position is measured, because open and close are used
  // to cut this same text.
  std::string text = story_text::RemoveAll(story_text::RemoveAll(s.Out, "//fade"), "//Fade");
  static constexpr std::string_view kOpen = "print(";
  std::size_t open = text.find(kOpen);
  if (open == std::string::npos) return;
  std::size_t close = text.rfind("\")");
  // A closing mark found before the end of "print(" belongs to something earlier, so the note
  // counts as unclosed. In print("A") the opening is at 0 and the mark at 8, past the 6 characters
  // of "print(", and the note is accepted.
  if (close == std::string::npos || close < open + kOpen.size()) {
    report.Step(kError, "print-note", s.Id,
                "the print note is not closed with \") : it is never shown, and its text stays among the effects",
                "write print(\"TEXT\")");
    return;
  }
  if (text.find(kOpen, open + 1) != std::string::npos)
    report.Step(kWarning, "print-note", s.Id,
                "the step has more than one print note: the reader shows one note from the first print( to the "
                "last \"), with the effects between them",
                "keep one print note per step");
  // Rebuilds the effects as written by cutting the note out by position; close + 2 steps over the
  // quote and bracket. The added ";" keeps the effects on both sides apart: Stats.A=+1 print("Hi")
  // Stats.B=+1 must not join into one piece.
  std::string meant = story_text::TrimChars(text.substr(0, open) + ";" + text.substr(close + 2), "\\\"/();: ");
  // Compares the parsed effects rather than the texts, so differences in leftover punctuation
  // matter just when they change what is parsed.
  if (OutParser(meant).getOutChanges() != OutParser(EffectItems(s.Out)).getOutChanges())
    report.Step(kError, "print-note", s.Id,
                "taking the print note out of the step also takes its words out of the effects: the effects "
                "applied are not the ones written",
                "reword the note so that it does not occur in the effects, or put the effects first");
}

}  // namespace

// Checks the print note on the full text first, then splits what EffectItems leaves at each ";"
// and parses every piece alone, so that a report can quote the exact piece at fault.
void CheckEffects(const ListStory& doc, Report& report) {
  for (const Step& s : doc.Steps) {
    if (s.Out.empty()) continue;
    CheckPrintNote(s, report);
    std::string items = story_text::TrimSpace(EffectItems(s.Out));
    std::size_t pos = 0;
    // With a trailing ";" pos equals the size for one more round, which yields an empty piece;
    // substr allows that position. After the last piece pos is size + 1 and the loop ends.
    while (pos <= items.size() && !items.empty()) {
      std::size_t semi = items.find(';', pos);
      std::size_t end = semi == std::string::npos ? items.size() : semi;
      std::string piece = items.substr(pos, end - pos);
      // Moved on before the tests that use continue; otherwise an empty piece would be read again
      // without end.
      pos = end + 1;
      if (piece.empty()) continue;
      std::vector<OutParserStruct> parsed = OutParser(piece).getOutChanges();
      if (parsed.empty()) {
        // A piece of blanks alone, as between two semicolons, carries no effect and is passed over
        // without a report.
        if (story_text::TrimSpace(piece).empty()) continue;
        report.Step(kWarning, "skipped-effect", s.Id,
                    "the effect " + Quoted(piece) + " is skipped (it needs \"Class.Variable=Value\")",
                    "write Class.Variable=Value, or remove it");
      } else if (piece.front() == ' ' || piece.front() == '\t') {
        // The whole list was trimmed, so such white space can occur just after a ";". The class
        // and value tests are skipped for this piece.
        report.Step(kWarning, "spaced-effect", s.Id,
                    "the effect " + Quoted(piece) +
                        " starts with white space: its class is not recognised and the value is assigned",
                    "remove the white space after the \";\"");
      } else {
        // Chosen by the variable word, not the class: "Stats.dress=2" goes to the outfit check and
        // is reported there as dressing no character.
        const OutParserStruct& e = parsed.front();
        if (IsLayer(e.VarKey))
          CheckOutfitEffect(doc, s, e, piece, report);
        else if (e.VarKey != "screen")
          CheckValueEffect(doc, s, e, piece, report);
      }
    }
  }
}

// --- outfits and prices -----------------------------------------------------------------------

void CheckOutfits(const ListStory& doc, Report& report) {
  // Maps each outfit key to the variable and option that claimed it first. emplace leaves an
  // existing entry alone, so a later clash is reported against that first owner.
  std::map<std::string, std::pair<const Variable*, std::string>> keys;
  for (const Variable& v : doc.Variables) {
    if (!IsOutfit(v)) continue;
    for (const Images& image : v.Images) {
      std::string number = story_text::Digits(image.Name);
      if (number.empty()) {
        report.Variable(kError, "outfit-number", v.Id,
                        "the option " + Quoted(image.Name) + " has no number: it matches no outfit and is never worn",
                        "name it with its number, for example " + v.Name + "1");
        continue;
      }
      // Id and number are joined without a separator, so different pairs can meet: variable 5 with
      // option 12 and variable 51 with option 2 both give "512". Two options of one variable with
      // the same number clash as well.
      std::string key = std::to_string(v.Id) + number;
      auto [it, fresh] = keys.emplace(key, std::make_pair(&v, image.Name));
      if (!fresh)
        report.Variable(kError, "outfit-key", v.Id,
                        "the option " + Quoted(image.Name) + " of variable " + std::to_string(v.Id) +
                            " has the outfit key " + key + ", the same as " + Quoted(it->second.second) +
                            " of variable " + std::to_string(it->second.first->Id) +
                            ": the pictures share one name, so one of them is never loaded and the figure may "
                            "show an empty layer",
                        "renumber the outfit variables so that no id followed by an option number equals another "
                        "(for example ids 50 to 54 for one character, 60 to 62 for the next)");
    }
  }

  // The heroine is drawn with the face, dress and hair she wears; a layer with nothing to wear is an
  // empty white shape on the stage.
  std::string heroineId;
  // Kept as text because a step's Hero is compared as text. It stays empty when no character has
  // both Type 1 and the key GG, and the heroine checks below are then skipped.
  for (const Hero& h : doc.Heroes)
    if (h.Type == 1 && h.Name == "GG") heroineId = std::to_string(h.Id);
  bool heroine = false;  // whether she is ever on the stage: her lines, and every menu ("...")
  for (const Step& s : doc.Steps)
    heroine = heroine || (!heroineId.empty() && (s.Hero == heroineId || (IsBranchPoint(s) && !IsSilent(s))));
  for (const char* word : {"face", "dress", "hair"}) {
    if (!heroine) break;
    const Variable* layer = nullptr;
    bool miscased = false;  // told as outfit-layer, its cause
    for (const Variable& v : doc.Variables) {
      if (v.Set == "OutfitGG" && v.Name == word) layer = &v;
      miscased = miscased || (v.Set == "OutfitGG" && v.Name != word && Lower(v.Name) == word);
    }
    if (!layer && miscased) continue;
    if (!layer) {
      report.Document(kWarning, "heroine-layer",
                      std::string("the heroine has no ") + word + " layer (a variable of set OutfitGG named " + word +
                          "): the stage draws an empty white shape in its place",
                      std::string("add an OutfitGG variable named ") + word + " with its pictures");
      continue;
    }
    bool worn = false;
    for (const Images& image : layer->Images) worn = worn || story_text::Digits(image.Name) == layer->Default;
    // Hair may start at "0" if one of its options has that number, while face and dress are
    // reported at "0" even then. With options 1 and 2, a Default of "3" fails for each of the
    // three layers.
    if (!worn || (layer->Default == "0" && std::string(word) != "hair"))
      report.Variable(kWarning, "heroine-layer", layer->Id,
                      std::string("the heroine starts wearing no ") + word + " (Default " + Quoted(layer->Default) +
                          " is none of its options): the stage draws an empty white shape in its place",
                      "set Default to the number of one of its options");
  }

  // The answers of menus: the only steps whose price the player sees before paying it.
  std::set<int32_t> answers;
  // Maps a step id to its position in doc.Steps. Connections may point to ids that do not exist,
  // so each one is looked up before use.
  auto index = StepIndex(doc);
  // Collects steps that follow a branch point which is neither silent nor an end step. A step with
  // a condition in In is left out, so a price on it is reported below as hidden unless the price
  // is zero.
  for (const Step& s : doc.Steps)
    if (IsBranchPoint(s) && !IsSilent(s) && s.Type != kStepEnd)
      for (int32_t id : s.Conns)
        if (auto it = index.find(id); it != index.end() && doc.Steps[it->second].In.empty()) answers.insert(id);

  // If two outfit variables share an id, emplace keeps the first, and offers are checked against
  // that one's pictures.
  std::map<int32_t, const Variable*> outfitVars;
  for (const Variable& v : doc.Variables)
    if (IsOutfit(v)) outfitVars.emplace(v.Id, &v);
  for (const Step& s : doc.Steps) {
    if (s.Cost < 0)
      report.Step(kError, "negative-price", s.Id,
                  "the price " + std::to_string(s.Cost) + " is negative: taking the answer would give hearts",
                  "set Cost to 0 (free) or a positive price");
    if (s.Cost > 0 && !answers.count(s.Id))
      report.Step(kError, "hidden-price", s.Id,
                  "the step costs " + std::to_string(s.Cost) +
                      " hearts but is never offered as an answer in a menu: the player never sees the price, and "
                      "the game server takes it when the step is reported",
                  "set Cost to 0, or make the step an answer without a condition of a branch point with a line");
    if (s.Type == kStepDressing && s.Outfits.empty())
      report.Step(kWarning, "dressing-without-outfits", s.Id,
                  "the dressing step offers no outfits: the dressing room never opens and the step is passed at once",
                  "add Outfits, or make it an ordinary step");
    // Offers are checked on steps of every type, not just dressing steps.
    for (const Outfit& o : s.Outfits) {
      std::string what = "the offer " + Quoted(o.Title) + " (variable " + std::to_string(o.VarId) + ", value " +
                         std::to_string(o.Value) + ")";
      // Goes on after a negative price, so an offer with a wrong variable or value gets that
      // report too.
      if (o.Cost < 0)
        report.Step(kError, "negative-price", s.Id, what + " has a negative price: buying it would give hearts",
                    "set its Cost to 0 (free) or a positive price");
      auto v = outfitVars.find(o.VarId);
      if (v == outfitVars.end()) {
        report.Step(kError, "dressing-offer", s.Id, what + " names no outfit variable: it cannot be shown",
                    "set VarId to the id of an outfit variable (set Outfit<character>)");
        // Without the variable there are no options to compare the value with.
        continue;
      }
      // The value is printed as plain digits and compared as text: value 3 fits a picture
      // "dress3", but not "dress03", whose digits are "03".
      bool option = false;
      for (const Images& image : v->second->Images)
        option = option || story_text::Digits(image.Name) == std::to_string(o.Value);
      if (!option)
        report.Step(kError, "dressing-offer", s.Id,
                    what + " has no picture among the options of " + Describe(*v->second) +
                        ": the dressing room shows an empty place",
                    "set Value to the number of one of its options");
    }
  }
}

}  // namespace fw::tool::check
