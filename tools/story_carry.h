#pragma once
// What a series of a book takes from the series read before it: the values the player reached
// and the outfit options she owns, matched by a variable's Set and Name (ids are per document).
//
// Every variable carries except `screen` (the background starts fresh) and the ones the writer
// marks as the series' own with a negative `Global`. An outfit layer carries only a value that the
// new document has a picture for. The game server and the writer's tool both apply this rule.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "wire/list_story.h"
#include "wire/records.h"

namespace fw::tool {

// Whether a variable of a document takes the value reached in the series read before.
bool CarriesOver(const Variable& variable);

class CarriedState {
 public:
  // Takes what one session of `document` reached (later calls win): its stored values by
  // variable id, and the outfit options it owns (`SessionOutfits`: VarId, Value, Title).
  void Add(const ListStory& document, const std::map<int32_t, std::string>& values,
           const std::vector<SessionOutfits>& owned = {});
  // The same from session records that name their Set and Name (a StartSerie's or a report's).
  void Add(const std::vector<SessionVariables>& values, const std::vector<SessionOutfits>& owned = {});

  // The starting value of every variable of `document` that carries and was reached, by id.
  std::map<int32_t, std::string> ValuesFor(const ListStory& document) const;
  // The owned options that `document` offers (VarId of that document, Value, its Title).
  std::vector<SessionOutfits> OutfitsFor(const ListStory& document) const;
  // Whether an option of the variable with this Set and Name is owned.
  bool Owns(const std::string& set, const std::string& name, const std::string& value) const;

  bool empty() const { return values_.empty() && outfits_.empty(); }

 private:
  using Key = std::pair<std::string, std::string>;  // Set, Name
  std::map<Key, std::string> values_;
  std::map<std::pair<Key, std::string>, std::string> outfits_;  // (Set, Name), value -> title
};

// Reads what a series reached from a file: a StartSerie record (values and owned outfits), one
// step report (SaveState), a JSON array of SessionVariables, or a play transcript, whose "report"
// lines are taken in order. Throws UsageError.
CarriedState ReadCarriedFile(const std::string& path);

// Appends to `owned` (options of `document`) the carried ones it does not list yet.
void AddOwnedOutfits(const CarriedState& carried, const ListStory& document, std::vector<SessionOutfits>& owned);

// Applies the carried values and outfits to a new session of `document`.
void ApplyCarried(const CarriedState& carried, const ListStory& document, StartSerie& session);

}  // namespace fw::tool
