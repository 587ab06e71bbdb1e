/*
 * Chooses the next step among the candidates by testing the condition text of each against the
 * variables and outfit numbers in world_. In tries the candidates in order and asks InParser about
 * each; InParser cuts the text at "&" and "|", tests the pieces by their kind and joins the
 * results. DetermSign has to run on a piece before the comparisons, as Compare knows the operator
 * only from the flags it sets. In also rewrites stored choice values, since it trims them in
 * place.
 */
#include "story/conditions.h"

#include <optional>

#include "platform/log.h"
#include "story/text_util.h"

namespace fw {

using story_text::Contains;
using story_text::Digits;
using story_text::ParseInt;

namespace {

constexpr std::string_view kCharsToTrim = "\\\"/();: ";

std::vector<std::string> SplitAny(std::string_view text, std::string_view separators) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  // The loop runs one position past the end so that the last piece is added too. Empty pieces are
  // kept: "a&&b" cut at "&" gives "a", "" and "b".
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || separators.find(text[i]) != std::string_view::npos) {
      pieces.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return pieces;
}

// Result of the outfit test against the heroine's current numbers.
std::optional<int32_t> LayerNumber(std::string_view text, const ConditionWorld& w) {
  if (Contains(text, "face")) return w.faceNum;
  if (Contains(text, "decoration")) return w.decorationNum;
  if (Contains(text, "dress")) return w.dressNum;
  if (Contains(text, "hair")) return w.hairNum;
  return std::nullopt;
}

}  // namespace

// With letters, digits, operators and brackets all acting as separators, what is left of
// "A>=1&&B==2" is "&&"; InParser reads the connectives from such pieces.
const std::string& ConditionEvaluator::ConnectiveSeparators() {
  static const std::string table = [] {
    std::string t;
    for (char c = 'A'; c <= 'Z'; ++c) t.push_back(c);
    for (char c = 'a'; c <= 'z'; ++c) t.push_back(c);
    t += "=><.";
    for (char c = '0'; c <= '9'; ++c) t.push_back(c);
    t += "!()";
    return t;
  }();
  return table;
}

int32_t ConditionEvaluator::In(const std::vector<Step*>& _stepConns) {
  int32_t remembered = 0;  // 0: nothing remembered
  // The first candidate whose condition passes wins at once. If none does, the last remembered
  // choice is taken, then the first candidate with an empty In, and otherwise 0.
  for (Step* candidate : _stepConns) {
    if (!candidate) continue;
    const std::string& in = candidate->In;
    if (Contains(in, "Choices")) {
      std::string wanted = Contains(in, "!(") ? "0" : "1";
      for (SessionVariables* rec : world_.variables) {
        SessionVariables& record = *rec;
        if (Contains(in, record.Name) && Contains(record.Set, "Choices")) {
          // The record itself is changed, because the tests in InParser compare with a bare "1" or
          // "0": a stored value of 1 followed by a semicolon becomes just 1.
          record.Value = story_text::TrimChars(record.Value, kCharsToTrim);
          if (record.Value == wanted) remembered = candidate->Id;
          break;
        }
      }
    }
    if (InParser(in)) return candidate->Id;
  }
  if (remembered != 0) return remembered;
  for (Step* candidate : _stepConns)
    if (candidate && candidate->In.empty()) return candidate->Id;
  return 0;
}

void ConditionEvaluator::DetermSign(Conditions& c) {
  const std::string& t = c.stepIn;
  // The two-character operators come first, since ">=" also contains ">". A text with none of the
  // five leaves all flags false, and Compare then fails.
  if (Contains(t, ">="))
    c.moreEquals = true;
  else if (Contains(t, "<="))
    c.lessEquals = true;
  else if (Contains(t, ">"))
    c.more = true;
  else if (Contains(t, "<"))
    c.less = true;
  else if (Contains(t, "=="))
    c.equals = true;
}

bool ConditionEvaluator::Compare(const Conditions& c, std::string_view left, std::string_view right) const {
  std::optional<int32_t> l = ParseInt(left), r = ParseInt(right);
  if (!l || !r) return false;  // a value that is not a decimal integer never passes
  if (c.moreEquals) return *l >= *r;
  if (c.lessEquals) return *l <= *r;
  if (c.more) return *l > *r;
  if (c.less) return *l < *r;
  if (c.equals) return *l == *r;
  return false;
}

bool ConditionEvaluator::CompareForms(Conditions& c, std::string_view word, bool relationship) {
  const std::string& text = c.stepIn;
  const std::string w(word);
  struct OperatorTest {
    std::string spaced, tight, op;
  };
  // ">=" stands before "=" because ">=Stat" also contains "=Stat"; the first hit decides where the
  // text is cut.
  const OperatorTest tests[] = {
      {"> " + w, ">" + w, ">"},    {">= " + w, ">=" + w, ">="}, {"< " + w, "<" + w, "<"},
      {"<= " + w, "<=" + w, "<="}, {"= " + w, "=" + w, "="},
  };
  const std::string* op = nullptr;
  for (const OperatorTest& test : tests) {
    if (Contains(text, test.spaced) || Contains(text, test.tight)) {
      op = &test.op;
      break;
    }
  }

  if (op) {
    // Two-variable form: a variable named on the left against one named on the right.
    std::string_view all(text);
    std::string_view left = all.substr(0, all.find(*op));
    // Searching from both ends handles a doubled sign: in "Stats.A==Stats.B" with "=", the left
    // part is "Stats.A" and the right "=Stats.B".
    std::string_view right = all.substr(all.rfind(*op));
    std::string l = "0", r = "0";
    for (const SessionVariables* record : world_.variables) {
      if (Contains(left, record->Name)) l = record->Value;
      if (Contains(right, record->Name)) r = record->Value;
    }
    c.thisWay = Compare(c, l, r);
    return c.thisWay;
  }

  // Value form: variables against the digits of the text.
  c.value = Digits(text);
  c.thisWay = false;
  if (relationship) {
    std::string character;
    for (const std::string& name : world_.figureNames) {
      if (Contains(text, name)) {
        character = name;
        break;
      }
    }
    for (const SessionVariables* record : world_.variables) {
      if (Contains(record->Set, "Relationship") && Contains(record->Name, character) &&
          Compare(c, record->Value, c.value)) {
        c.thisWay = true;
        break;
      }
    }
  } else {
    for (const SessionVariables* record : world_.variables) {
      // A record that fails the comparison does not end the search; a later one named in the text
      // can still pass.
      if (Contains(text, record->Name) && Compare(c, record->Value, c.value)) {
        c.thisWay = true;
        break;
      }
    }
  }
  return c.thisWay;
}

bool ConditionEvaluator::DetermRelationship(Conditions& c) { return CompareForms(c, "Relationship", true); }
bool ConditionEvaluator::DetermStats(Conditions& c) { return CompareForms(c, "Stat", false); }

bool ConditionEvaluator::OutfitTest(std::string_view text) const {
  std::optional<int32_t> number = LayerNumber(text, world_);
  // Compared as text: with dressNum 3, "OutfitGG.dress==3" passes. A text that names no layer
  // fails.
  return number && Digits(text) == std::to_string(*number);
}

bool ConditionEvaluator::InParser(std::string_view stepIn) {
  std::vector<Conditions> conditions;
  for (std::string& piece : SplitAny(stepIn, "&|")) {
    if (piece.empty()) continue;
    Conditions c;
    c.stepIn = std::move(piece);
    conditions.push_back(std::move(c));
  }
  std::vector<std::string> tokens;
  for (std::string& piece : SplitAny(stepIn, ConnectiveSeparators()))
    if (!piece.empty() && piece != " ") tokens.push_back(std::move(piece));

  if (conditions.empty()) return false;
  // The sign is looked for in the first piece alone and then applies to the whole text.
  const bool neg = Contains(conditions[0].stepIn, "!");
  auto unknown = [&] { Log("Unknown condition " + std::string(stepIn)); };

  if (conditions.size() == 1) {
    Conditions& c = conditions[0];
    const std::string& text = c.stepIn;
    DetermSign(c);
    if (Contains(text, "Choices")) {
      if (!neg) {
        for (const SessionVariables* record : world_.variables)
          if (Contains(text, record->Name) && record->Value == "1") return true;
        return false;
      }
      for (const SessionVariables* record : world_.variables)
        if (Contains(text, record->Name) && record->Value == "0") return false;
      return true;
    }
    if (Contains(text, "Process")) {
      std::string digits = Digits(text);
      bool test = false;
      for (const SessionVariables* record : world_.variables) {
        if (Contains(text, record->Name) && record->Value == digits) {
          test = true;
          break;
        }
      }
      // With "Process.Day!=2" and Day at "2" the test holds, and the negation turns it into a
      // failure.
      return test != neg;
    }
    if (Contains(text, "Relationship")) return DetermRelationship(c) != neg;
    if (Contains(text, "Stats")) return DetermStats(c) != neg;
    if (Contains(text, "OutfitGG")) return OutfitTest(text) != neg;
    unknown();
    // An unknown condition counts as failed, so it passes when negated.
    return neg;
  }

  const bool firstHasProcess = Contains(conditions[0].stepIn, "Process");
  for (Conditions& c : conditions) {
    const std::string& text = c.stepIn;
    DetermSign(c);
    c.thisWay = false;
    if (Contains(text, "Relationship")) {
      DetermRelationship(c);
    } else if (Contains(text, "Stats")) {
      DetermStats(c);
    } else if (Contains(text, "Choices") || firstHasProcess) {
      for (const SessionVariables* record : world_.variables) {
        // Here the text has to contain the record's Set as well as its Name, unlike in the single
        // condition above.
        if (Contains(text, record->Name) && Contains(text, record->Set)) {
          c.thisWay = record->Value == "1" || (neg && record->Value == "0");
          break;
        }
      }
    } else if (Contains(text, "OutfitGG")) {
      c.thisWay = !neg && OutfitTest(text);
    } else {
      unknown();
    }
  }

  auto readConnective = [&](std::size_t token, Conditions& c) {
    if (token >= tokens.size()) return;
    if (Contains(tokens[token], "&"))
      c.and_ = true;
    else if (Contains(tokens[token], "|"))
      c.or_ = true;
  };
  // The first token joins pieces one and two, the second joins two and three. A missing token
  // leaves both flags false, and the result is then false.
  readConnective(0, conditions[0]);
  if (conditions.size() >= 3) readConnective(1, conditions[1]);

  const bool t0 = conditions[0].thisWay, t1 = conditions[1].thisWay;
  if (conditions.size() == 2) {
    // "Stats.A>=3&&Choices.B==1" with A at "4" and B at "1" gives two passes and so true.
    if (conditions[0].and_) return t0 && t1;
    if (conditions[0].or_) return neg ? (!t0 || !t1) : (t0 || t1);
    return false;
  }
  const bool t2 = conditions[2].thisWay;
  const Conditions &c0 = conditions[0], &c1 = conditions[1];
  if (c0.and_ && c1.and_) return t0 && t1 && t2;
  if (c0.and_ && c1.or_) return neg ? (!t1 || !t2 || t0) : (t1 || t2);
  if (c0.or_ && c1.or_) return neg ? (!t0 || !t1) : (t0 || t1);
  return false;
}

}  // namespace fw
