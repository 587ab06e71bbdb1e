// The store's operations that read the server client's answers.
#include "platform/runtime.h"
#include "server/parse_json.h"
#include "state/variable_manager.h"

namespace fw {

// The search can come back empty, so each caller tests the pointer before it reads an answer.
ParseJson* VariableManager::FindParseJson() { return Runtime::Current().FindObjectOfType<ParseJson>(); }

void VariableManager::DataUpload() {
  // The lookup is repeated only while no client is held; once found, the pointer is kept.
  if (!parseJson) parseJson = FindParseJson();
  if (parseJson) {
    coins = parseJson->getPlayerData.data.coins;
    points = parseJson->getPlayerData.data.points;
  }
  // Without a client the totals stay as they are, and the labels still animate to them.
  CoinsUpdateUI();
}

void VariableManager::LoadLocalVariable() {
  if (!parseJson) parseJson = FindParseJson();
  // The overload copies the records, so later changes leave the client's answer as it was
  // received.
  if (parseJson) LoadLocalVariable(parseJson->startSerie.Session.SessionVariables);
}

void VariableManager::LoadSessionOutfits() {
  if (!parseJson) parseJson = FindParseJson();
  if (parseJson) LoadSessionOutfits(parseJson->startSerie.Session.SessionOutfits);
}

void VariableManager::LoadPays() {
  if (!parseJson) parseJson = FindParseJson();
  if (parseJson) LoadPays(parseJson->startSerie.Session.Pays);
}

void VariableManager::CreateDefaultVariable() {
  if (!parseJson) parseJson = FindParseJson();
  if (parseJson) CreateDefaultVariable(parseJson->seriaData);
}

void VariableManager::GetStatsAndRelationship() {
  if (!parseJson) parseJson = FindParseJson();
  if (parseJson) GetStatsAndRelationship(parseJson->seriaData);
}

}  // namespace fw
