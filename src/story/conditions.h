#pragma once
// The condition language of a step's `In` text. Names match by containment; the order of the
// tests, the treatment of "!" and the way connectives are found are what stored series rely on.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "wire/list_story.h"
#include "wire/records.h"

namespace fw {

// One parsed condition text.
struct Conditions {
  std::string stepIn;
  std::string value;  // digits of the text, for the value comparison
  bool moreEquals = false;
  bool lessEquals = false;
  bool more = false;
  bool less = false;
  bool equals = false;
  bool and_ = false;  // connective after this condition ("and"/"or" are C++ keywords)
  bool or_ = false;
  bool thisWay = false;  // the condition's result
};

// What a condition is evaluated against: the variable store's live records, the heroine's outfit
// numbers and the stage figures' names in document order.
struct ConditionWorld {
  std::vector<SessionVariables*> variables;  // the store's records; the chooser trims values in place
  int32_t faceNum = 0;
  int32_t decorationNum = 0;
  int32_t dressNum = 0;
  int32_t hairNum = 0;
  std::vector<std::string> figureNames;
};

class ConditionEvaluator {
 public:
  explicit ConditionEvaluator(ConditionWorld world) : world_(std::move(world)) {}

  // The id of the follower to take, or 0.
  int32_t In(const std::vector<Step*>& _stepConns);
  bool InParser(std::string_view stepIn);

  static void DetermSign(Conditions& conditions);
  bool DetermRelationship(Conditions& conditions);
  bool DetermStats(Conditions& conditions);

  // Characters that separate connective tokens, in table order.
  static const std::string& ConnectiveSeparators();

  ConditionWorld& world() { return world_; }

 private:
  bool Compare(const Conditions& c, std::string_view left, std::string_view right) const;
  bool CompareForms(Conditions& c, std::string_view word, bool relationship);
  bool OutfitTest(std::string_view text) const;

  ConditionWorld world_;
};

}  // namespace fw
