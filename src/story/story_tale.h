#pragma once
// The step player of the reader screen: holds a cursor into the series document's steps and, at
// each advance, applies a step's effects, shows it through the dialogue panels and the stage,
// resolves branch points and reports progress.
//
// Every routine here runs its first stretch at once when started: a step's effects are applied
// before the step is shown, and a nested advance completes inside the advance that started it.
//
// The server client, the stage and the dialogue panels are reached through the interfaces of
// story/story_ports.h. A builder may set the three fields; Start finds those left unset by type,
// and without all three the player does not run (it logs which one is missing).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/element.h"
#include "platform/routine.h"
#include "story/conditions.h"
#include "story/out_parser.h"
#include "story/story_ports.h"
#include "story/text_util.h"
#include "wire/list_story.h"

namespace fw {

class VariableManager;

class StoryTale : public Component {
 public:
  using Conditions = ::fw::Conditions;

  // What SetupHero did with the current step.
  enum class HeroSetup {
    kSpoken,          // a character's line, with the figure
    kNarrated,        // narration, figures hidden
    kNothing,         // nothing to show (no speaker, no text; or a speaker of no known type)
    kPlayedFollower,  // a silent branch point: the chosen follower was played at once
    kUnknownSpeaker,  // the step names no character of the document (a content error)
  };

  // --- fields, in declaration order ---
  StoryServer* parseJson = nullptr;
  StoryStage* narrative = nullptr;
  StoryPanels* sayDialog = nullptr;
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
  HeroSetup SetupHero();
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
  // Steps taken under the cursor so far (a step played again counts again).
  uint64_t StepsPlayed() const { return stepsPlayed_; }

 private:
  // What the player waits for; the diagram at the top of story_tale.cpp says which function moves
  // it from one to the next.
  enum class Phase : unsigned {
    kLoading,       // from the screen's start to the resume routine's first advance
    kReading,       // a step is shown; the advance control waits for a tap
    kChoosing,      // the choice menu is shown
    kNaming,        // the name panel is shown
    kDressing,      // the dressing room opens or is open
    kFading,        // the second between a fade-marked step and its follower
    kEnded,         // the advance after the end step left for the library
    kContentError,  // the document stopped an advance; the player stays on the step
    kUnwired,       // Start found no server client, stage or panels: nothing runs
  };
  static constexpr unsigned Bit(Phase p) { return 1u << static_cast<unsigned>(p); }
  static const char* NameOf(Phase p);
  void EnterPhase(Phase next) { phase_ = next; }
  // Checks that `operation` runs in one of the `allowed` phases (a set of Bit). A miss is a fault of
  // this code, not of the document: debug builds abort, release builds log it and go on. Returns
  // false only when the player is unwired, where nothing can go on.
  bool CheckPhase(unsigned allowed, const char* operation) const;
  // Logs each missing collaborator with the way to provide it; false when one is missing.
  bool Wired() const;

  ConditionEvaluator Evaluator();
  std::vector<::fw::Step>& Steps() const { return parseJson->seriaData.Steps; }
  const std::vector<Hero>& Heroes() const { return parseJson->seriaData.Heroes; }
  bool ValidCursor() const;
  void Track(RoutineRef ref);

  // The parts of an advance, in the order it runs them.
  void CountAdvanceAndReport(bool SaveStep);
  void LeaveForLibrary();
  void FadeBeforeFollower();
  bool TakeStepUnderCursor();
  bool PresentByType();
  bool ShowLine();
  void MoveOn();

  HeroSetup ShowSpeaker();
  void BranchPoint();
  std::string HeroineId() const;
  // The heroine's name the session holds when the player gave one (not the document's default).
  std::string GivenName() const;
  std::string HeroineTitle() const;
  const Hero* FindHero(const std::string& heroId) const;
  void HideDialogPanels();
  void SetupBackgroundOf(const ::fw::Step* s);
  void ApplyEffect(const OutParserStruct& effect, VariableManager* vm);
  std::optional<std::string> SavedScreen() const;
  static void RemoveOne(std::vector<OutParserStruct>& list, const OutParserStruct& effect);

  std::vector<RoutineRef> running_;
  Phase phase_ = Phase::kLoading;
  uint64_t stepsPlayed_ = 0;  // steps taken under the cursor
  int nestedPlays_ = 0;       // advances on the call stack now
  // The step that stopped with a content error was reported by a tap on it already.
  bool errorStepReported_ = false;
};

}  // namespace fw
