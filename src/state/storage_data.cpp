/*
 * Sets up the one StorageData that lasts for the whole run: Awake takes the data folder, Start
 * looks up the server client.
 */
#include "state/storage_data.h"

#include "platform/files.h"
#include "platform/runtime.h"

namespace fw {

StorageData* StorageData::Instance() { return LiveInstance<StorageData>::Get(); }

void StorageData::Awake() {
  // A copy whose claim is refused must not go on to mark its element as surviving.
  if (!LiveInstance<StorageData>::Claim(this)) return;
  element().surviveScreenChange = true;
  auto& rt = Runtime::Current();
  Dir = rt.services.files ? rt.services.files->DataFolder() : Files::DefaultDataFolder();
  LocalStoragePath = Dir.string();
}

void StorageData::Start() { FindServerClient(); }

void StorageData::FindServerClient() { parseJson = Runtime::Current().FindObjectOfType<ServerAnswers>(); }

}  // namespace fw
