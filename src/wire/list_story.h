#pragma once
// The series document: one episode's characters, pictures, variables and step graph.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/json_record.h"

namespace fw {

struct Images {
  std::string Name;  // its decimal digits, joined, are the outfit number
  std::string Image;
  std::string Title;
  FW_RECORD(Images, Name, Image, Title)
};

struct Variable {
  int32_t Id = 0;
  int32_t Global = 0;
  std::string Set;
  std::string Name;
  std::string Title;
  int32_t Type = 0;
  std::string Default;
  std::string Icon;
  std::vector<::fw::Images> Images;
  FW_RECORD(Variable, Id, Global, Set, Name, Title, Type, Default, Icon, Images)
};

struct Icon {
  int32_t Id = 0;
  std::string Name;
  std::string Image;
  FW_RECORD(Icon, Id, Name, Image)
};

struct Outfit {
  int32_t VarId = 0;
  std::string Title;
  int32_t Value = 0;
  int32_t Cost = 0;
  FW_RECORD(Outfit, VarId, Title, Value, Cost)
};

struct Step {
  int32_t Id = 0;
  int32_t Type = 0;
  std::string Title;
  std::string Text;
  std::string Color;
  std::string In;
  std::string Out;
  int32_t Cost = 0;
  std::string Hero;
  int32_t Bg = 0;
  std::vector<int32_t> Conns;
  std::vector<Outfit> Outfits;
  std::string Item;
  FW_RECORD(Step, Id, Type, Title, Text, Color, In, Out, Cost, Hero, Bg, Conns, Outfits, Item)
};

struct Hero {
  int32_t Id = 0;
  int32_t Type = 0;  // 1: the heroine
  std::string Title;
  std::string Name;  // the heroine's key is "GG"
  std::string Color;
  std::string Image;
  FW_RECORD(Hero, Id, Type, Title, Name, Color, Image)
};

struct Backgrounds {
  int32_t Id = 0;
  std::string Image;
  FW_RECORD(Backgrounds, Id, Image)
};

struct Items {
  int32_t Id = 0;
  std::string Image;
  FW_RECORD(Items, Id, Image)
};

// Where each step id first occurs in a document's steps, so a lookup costs one probe instead of a
// walk. Built by Rebuild when the document arrives; a lookup rebuilds it first when the steps were
// replaced or resized since, and an entry made stale by an id changed in place is caught by checking
// the step it names. A copy starts empty.
class StepLookup {
 public:
  StepLookup() = default;
  StepLookup(const StepLookup&) {}
  StepLookup& operator=(const StepLookup&) {
    Forget();
    return *this;
  }

  void Rebuild(const std::vector<Step>& steps) const;
  // Index of the first step with this id; -1 when no step has it.
  int32_t Find(const std::vector<Step>& steps, int32_t id) const;
  // The reader's cursor for a step id: 0 for id 0 or no steps, the first step with the id, and the
  // last step when none has it.
  int32_t CursorOf(const std::vector<Step>& steps, int32_t id) const {
    if (id == 0 || steps.empty()) return 0;
    int32_t at = Find(steps, id);
    return at >= 0 ? at : static_cast<int32_t>(steps.size() - 1);
  }

 private:
  void Forget() {
    data_ = nullptr;
    size_ = 0;
    first_.clear();
  }
  mutable const Step* data_ = nullptr;
  mutable std::size_t size_ = 0;
  mutable std::unordered_map<int32_t, int32_t> first_;
};

struct ListStory {
  std::vector<::fw::Variable> Variables;
  std::vector<::fw::Icon> Icons;
  std::vector<::fw::Step> Steps;
  std::vector<::fw::Hero> Heroes;
  std::vector<::fw::Backgrounds> Backgrounds;
  std::vector<::fw::Items> Items;
  FW_RECORD(ListStory, Variables, Icons, Steps, Heroes, Backgrounds, Items)

  // Not part of the record: the lookup of Steps by id (see StepLookup).
  StepLookup stepLookup;
  int32_t StepCursor(int32_t id) const { return stepLookup.CursorOf(Steps, id); }
  const Step* FindStep(int32_t id) const {
    int32_t at = stepLookup.Find(Steps, id);
    return at >= 0 ? &Steps[static_cast<std::size_t>(at)] : nullptr;
  }
};

// Step type codes.
inline constexpr int32_t kStepOrdinary = 0;
inline constexpr int32_t kStepTitled = 1;
inline constexpr int32_t kStepDressing = 2;
inline constexpr int32_t kStepNameEntry = 3;
inline constexpr int32_t kStepItem = 5;
inline constexpr int32_t kStepBackground = 6;
inline constexpr int32_t kStepEnd = 9;

}  // namespace fw
