#pragma once
// The step player of the reader screen: holds a cursor into the series document's steps and, at
// each advance, applies a step's effects, shows it through the dialogue panels and the stage,
// resolves branch points and reports progress.
//
// Every routine here runs its first stretch at once when started: a step's effects are applied
// before the step is shown, and a nested advance completes inside the advance that started it.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/element.h"
#include "platform/routine.h"
#include "story/conditions.h"
#include "story/out_parser.h"
#include "story/text_util.h"
#include "wire/list_story.h"

namespace fw {

class ParseJson;
class Narrative;
class SayDialog;

class StoryTale : public Component {
 public:
  using Conditions = ::fw::Conditions;

  // --- fields, in declaration order ---
  ParseJson* parseJson = nullptr;
  Narrative* narrative = nullptr;
  SayDialog* sayDialog = nullptr;
  int32_t blockNumber = 0;  // index into Steps of the step the next advance plays
  std::string emotionOnStep = "emotion0";
  std::array<char, 8> charsToTrim{'\\', '"', '/', '(', ')', ';', ':', ' '};
  static constexpr const std::array<std::string, 66>& cirillian = story_text::kCyrillicLetters;
  std::string _new;
  std::string _original;
  std::string title;
  bool FadePlay = false;
  bool EndSeria = false;
  bool skipSearch = false;
  ::fw::Step* step = nullptr;  // the step being shown (the last one played); a step of the document
  std::vector<OutParserStruct> stats;
  std::vector<OutParserStruct> relationships;
  bool delay = false;

  ::fw::Step* Step() const { return step; }

  // --- lifecycle ---
  void Start() override;

  // --- operations ---
  void PlayStoryScene(bool SaveStep);
  int32_t FindNextBlock(int32_t connsId) const;
  void SetupBackground();
  void SetupHero();
  void GetName();
  void EndEnterName();
  void Out(::fw::Step* _step);
  int32_t In(const std::vector<::fw::Step*>& _stepConns);

  // Condition evaluation against the live variable store, outfit numbers and stage figures.
  bool InParser(const std::string& stepIn);
  static void DetermSign(Conditions& conditions) { ConditionEvaluator::DetermSign(conditions); }
  bool DetermRelationship(Conditions& conditions);
  bool DetermStats(Conditions& conditions);

  // --- routines ---
  Routine ShowLastStep();
  Routine DressingRoutine();
  Routine DelayUnderPlayStory(float time);
  Routine _Out(::fw::Step* _step);
  Routine PrintOut(::fw::Step* _step, OutParserStruct outParser, std::string param);
  void CalcStats(const std::string& stat, const std::string& action, const std::string& value);

  // True while one of this player's timed routines (resume, fade pause, dressing, notices) runs;
  // lets drivers run frames until the reader waits for the player.
  bool Busy() const;
  // Steps played so far (a step played again counts again).
  uint64_t PlayCount() const { return shows_; }

 private:
  ConditionEvaluator Evaluator();
  std::vector<::fw::Step>* Steps() const;
  const std::vector<Hero>* Heroes() const;
  bool ValidCursor() const;
  void Track(RoutineRef ref);

  void BranchPoint();
  std::string HeroineId() const;
  std::string HeroineTitle() const;
  void HideDialogPanels();
  void SetupBackgroundOf(const ::fw::Step* s);
  static void RemoveOne(std::vector<OutParserStruct>& list, const OutParserStruct& effect);

  std::vector<RoutineRef> running_;
  uint64_t plays_ = 0;   // advances begun, to notice a nested one
  uint64_t shows_ = 0;   // steps taken under the cursor
  int nestedPlays_ = 0;  // advances on the call stack now
  bool contentError_ = false;
};

}  // namespace fw
