// Texts as the panels show them, the player's name in them, and set names the reader does not know.
#include <algorithm>
#include <cctype>

#include "story/text_util.h"
#include "story_check_parts.h"

namespace fw::tool::check {

namespace {

using story_text::Contains;
using story_text::EditDistanceIgnoringCase;

// Checks each step's text against the length limits and the spelling of the name placeholder, then
// checks that variables have set names the reader knows and that a step asking for the heroine's
// name has a variable to keep it. CheckTexts makes these passes over one document, keeps nothing
// between calls and sends its findings to the Report. MeantSet guesses the set behind an unknown
// name; CheckTexts uses the guess for a finding of its own and for the fix of a missing name
// variable.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::size_t Letters(const std::string& text) {
  std::size_t n = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx; counting the others counts code points, so
  // "é" (0xC3 0xA9) adds 1, not 2.
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

std::string Lower(std::string text) {
  // The inner cast keeps bytes above 127 from reaching tolower as negative values, which is
  // undefined. The length stays the same, so an offset found in the lowered copy fits the original
  // text.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

constexpr const char* kSetWords[] = {"Choices", "Stats", "Relationship", "Process", "Names"};

}  // namespace

std::string MeantSet(const std::string& set) {
  if (set.empty() || Contains(set, "Outfit")) return "";
  for (const char* word : kSetWords)
    if (Contains(set, word)) return "";
  std::string best;
  // Words over five letters allow two edits, the shorter ones one: "Stat" is one edit from "Stats"
  // and gives "Stats". When several words are near enough, the last in kSetWords wins.
  for (const char* word : kSetWords)
    if (EditDistanceIgnoringCase(set, word) <= (std::string(word).size() > 5 ? 2u : 1u)) best = word;
  return best;
}

void CheckTexts(const ListStory& doc, Report& report) {
  std::string heroine;
  for (const Hero& h : doc.Heroes)
    if (h.Type == 1) heroine = std::to_string(h.Id);
  for (const Step& s : doc.Steps) {
    const std::size_t letters = Letters(s.Text);
    if (letters > kTextCap) {
      report.Step(kError, "text-length", s.Id,
                  "the text has " + std::to_string(letters) + " letters, more than the " + std::to_string(kTextCap) +
                      " a step may hold: the reader would page through it for dozens of taps",
                  "split the text over several steps");
    } else {
      // At 180 letters a character's line gets the warning (over 165) and narration does not
      // (under 198).
      const std::size_t capacity = s.Hero.empty() ? kNarrationPanelLetters : kLinePanelLetters;
      if (letters > capacity && s.Type != kStepTitled)
        report.Step(kWarning, "text-panel", s.Id,
                    "the text has " + std::to_string(letters) + " letters; the panel shows about " +
                        std::to_string(capacity) + " at the default text size, so it takes more than one panel",
                    "shorten the text, or split it over two steps");
    }
    // The player's name stands where the text says NameGG, written exactly so.
    const std::string lower = Lower(s.Text);
    // In "NameGG and Namegg" the match at 0 is exact and skipped, the one at 11 is reported; the
    // break then keeps it to one finding per step.
    for (std::size_t at = lower.find("namegg"); at != std::string::npos; at = lower.find("namegg", at + 6)) {
      std::string written = s.Text.substr(at, 6);
      if (written == "NameGG") continue;
      report.Step(kError, "name-placeholder", s.Id,
                  "the text holds " + Quoted(written) +
                      ": only \"NameGG\" is replaced by the player's name, so the reader shows it as it stands",
                  "write NameGG exactly");
      break;
    }
  }

  const Variable* names = nullptr;
  for (const Variable& v : doc.Variables)
    if (v.Set == "Names" && !names) names = &v;
  for (const Variable& v : doc.Variables) {
    std::string meant = MeantSet(v.Set);
    if (meant.empty()) continue;
    report.Variable(kError, "set-name", v.Id,
                    "the set " + Quoted(v.Set) + " of " + Quoted(v.Name) + " is no set the reader knows; " +
                        Quoted(meant) + " is probably meant: conditions and effects on the variable do not work as " +
                        meant,
                    "set Set of variable " + std::to_string(v.Id) + " to " + Quoted(meant));
  }
  if (!names)
    for (const Step& s : doc.Steps) {
      if (s.Type != kStepNameEntry) continue;
      std::string fix = "add a variable of set \"Names\" (for example Name \"HeroineName\", Default the name)";
      // A set that looks like a misspelt "Names" is better corrected than joined by a second
      // variable, so it replaces the advice to add one.
      for (const Variable& v : doc.Variables)
        if (MeantSet(v.Set) == "Names") fix = "set Set of variable " + std::to_string(v.Id) + " to \"Names\"";
      report.Step(kError, "name-entry-variable", s.Id,
                  "the step asks for the heroine's name, but no variable has the set \"Names\": the name is kept "
                  "nowhere, so the next series and a resumed reading forget it",
                  fix);
      // The cause is the document's, not the step's, so the first name entry stands for the
      // others.
      break;
    }
}

}  // namespace fw::tool::check
