/*
 * Looks the server client up by its own class, ParseJson, for StorageData.
 */
#include "platform/runtime.h"
#include "server/parse_json.h"
#include "state/storage_data.h"

namespace fw {

void StorageData::FindServerClient() { parseJson = Runtime::Current().FindObjectOfType<ParseJson>(); }

}  // namespace fw
