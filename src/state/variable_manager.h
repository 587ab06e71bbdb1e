#pragma once
// The variable store of the series being read: variable values as the server last saved them,
// changes not yet reported, the heroine's stats, relationships and name, the session's outfits and
// purchases, and the two currencies with their animated counters. One live instance per screen.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/element.h"
#include "platform/routine.h"
#include "state/state_ports.h"
#include "wire/records.h"

namespace fw {

struct Stat {
  std::string findName;       // the variable's Name
  std::string localizedName;  // the variable's Title
  int32_t value = 0;
};

struct Relationship {
  std::string findName;
  std::string localizedName;
  int32_t value = 0;
};

// Session variables are shared records: LocalVariable and ChangeVariable hold the same objects, so
// a change made through either is seen in both (and survives the session record being replaced).
using VariableRef = std::shared_ptr<SessionVariables>;

class VariableManager : public Component {
 public:
  static VariableManager* Instance();

  // --- fields, in declaration order ---
  std::vector<Stat> stats;
  std::vector<Relationship> relationships;
  std::string playerName;
  bool coinsFree = false;
  bool pointsFree = false;
  std::vector<SessionVariables> DefaultVariable;
  std::vector<VariableRef> LocalVariable;
  std::vector<VariableRef> ChangeVariable;  // in order of change; a record may appear more than once
  std::vector<::fw::SessionOutfits> SessionOutfits;
  std::vector<::fw::Pays> Pays;
  std::vector<::fw::Pays> PaysOutfit;
  std::vector<::fw::Pays> PaysStep;
  ServerAnswers* parseJson = nullptr;   // the server client
  DressingSwitch* narrative = nullptr;  // the stage
  int32_t coins = 0;                    // hearts
  // Of `coins` and `points`: credit of purchases the server has not confirmed yet (shown as pending).
  int32_t pendingCoins = 0;
  int32_t pendingPoints = 0;
  int32_t points = 0;  // stars

  // --- lifecycle ---
  void Awake() override;
  void Start() override;

  // --- currencies ---
  int32_t Coins() const { return coins; }
  int32_t Points() const { return points; }
  void CoinsPlus(int value);
  void CoinsMinus(int value);
  void CoinsUpdateUI();
  void DataUpload();
  Routine SmoothChange();

  // --- session and document ---
  void LoadLocalVariable();
  // The same from a given session (used by tools and tests without a server client).
  void LoadLocalVariable(const std::vector<::fw::SessionVariables>& session);
  const std::vector<VariableRef>& GetLocalVariable() const { return LocalVariable; }
  const std::vector<VariableRef>& GetChangeVariable() const { return ChangeVariable; }
  const std::vector<SessionVariables>& GetDefaultVariable() const { return DefaultVariable; }
  const std::vector<::fw::SessionOutfits>& GetSessionOutfits() const { return SessionOutfits; }
  const std::vector<::fw::Pays>& GetPaysOutfits() const { return PaysOutfit; }
  const std::vector<::fw::Pays>& GetPaysStep() const { return PaysStep; }
  void CreateDefaultVariable();
  void CreateDefaultVariable(const ListStory& document);
  void GetStatsAndRelationship();
  void GetStatsAndRelationship(const ListStory& document);

  // --- changes ---
  void AddChangeVariable(const std::string& NameVariable, const std::string& Value, int VarId);
  void AddRelationshipVariable(const std::string& Name, const std::string& Set, const std::string& action,
                               const std::string& Value);
  void ClearChangeVariable() { ChangeVariable.clear(); }
  void SetName();

  // --- outfits and purchases ---
  void LoadSessionOutfits();
  void LoadSessionOutfits(const std::vector<::fw::SessionOutfits>& session);
  void AddSessionOutfit(::fw::SessionOutfits sessionOutfit);
  void LoadPays();
  void LoadPays(const std::vector<::fw::Pays>& session);
  void AddPaysOutfit(::fw::Pays paysOutfit);

  // Routine started at Start: waits for the session, then reads the heroine's name.
  Routine ReadPlayerName();

  // Decimal integer of a story value, read as ParseDecimal32 reads it; anything else reads as 0.
  static int32_t ToInt(const std::string& text);

 private:
  void DressingButton(bool usable);
  static ServerAnswers* FindParseJson();
};

}  // namespace fw
