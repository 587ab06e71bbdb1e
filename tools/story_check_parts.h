#pragma once
// The checker's parts, each a family of rules over one document, and the sink they report to.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "story_check.h"
#include "wire/list_story.h"

namespace fw::tool::check {

class Report {
 public:
  explicit Report(std::vector<Finding>& out) : out_(out) {}
  void Step(bool error, const std::string& rule, int32_t step, std::string message, std::string fix);
  void Variable(bool error, const std::string& rule, int32_t variable, std::string message, std::string fix);
  void Document(bool error, const std::string& rule, std::string message, std::string fix);

 private:
  std::vector<Finding>& out_;
};

inline constexpr bool kError = true;
inline constexpr bool kWarning = false;

// Index of the first step with each id, as the reader looks steps up.
std::unordered_map<int32_t, std::size_t> StepIndex(const ListStory& doc);

// A step the reader passes on at once, without waiting for a tap: no speaker and no text (type 0),
// a silent branch point, or a dressing step without outfits.
bool PassesAtOnce(const Step& s);
// A step with several followers that the reader resolves by choice or by conditions.
bool IsBranchPoint(const Step& s);
bool IsSilent(const Step& s);

// The indices of the steps the reader may play after each step (none after an end of series that
// does not branch).
std::vector<std::vector<std::size_t>> Ways(const ListStory& doc);

struct Shape {
  std::vector<bool> reached;     // from the first step
  std::vector<bool> reachesEnd;  // an end of series can be reached from the step
  bool anyEnd = false;
};
Shape ShapeOf(const ListStory& doc);

// What the effect parser is given of an `Out` text: fade markers and a complete print note taken
// out as the reader takes them out before parsing.
std::string EffectItems(const std::string& out);

// Every "Class.Name" that a condition text names, for the classes Choices, Process,
// Relationship, Stats and OutfitGG.
std::vector<std::pair<std::string, std::string>> Mentions(const std::string& in);

// Variable names, sets, characters and default values.
void CheckNames(const ListStory& doc, Report& report);
// Effects and print notes of every step.
void CheckEffects(const ListStory& doc, Report& report);
// Conditions naming variables, branch points that can find no way on, loops of silent steps.
void CheckBranches(const ListStory& doc, Report& report);
// Outfit keys, dressing steps and their offers, prices.
void CheckOutfits(const ListStory& doc, Report& report);
// Text lengths, the player's name in texts, the name entry's variable, misspelt set names.
void CheckTexts(const ListStory& doc, Report& report);

// The class word a set that names none was probably meant to be ("Stat" for "Stats"), or "".
std::string MeantSet(const std::string& set);

// A step's text is paged through when it does not fit its panel; past this it is refused.
inline constexpr std::size_t kTextCap = 1000;
// What a panel shows at the default text size (44 px in a 920 px wide box, 52 px a line:
// 5 lines of a character's line, 6 of narration), at 33 letters a line measured on the sample
// library's texts wrapped at spaces.
inline constexpr std::size_t kLinePanelLetters = 165;
inline constexpr std::size_t kNarrationPanelLetters = 198;

}  // namespace fw::tool::check
