/*
 * Chooses the storage backend from the configured database address, and tests readiness with an
 * empty read transaction.
 */
#include "store.h"

#include "server_settings.h"

namespace fw::gs {

bool Store::Ready() {
  try {
    Read([](Tx&) {});
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool IsPostgresAddress(const std::string& database) {
  // rfind from position 0 tests only the prefix, so "host=db" gives false and OpenStore takes
  // SQLite.
  return database.rfind("postgresql://", 0) == 0 || database.rfind("postgres://", 0) == 0;
}

std::unique_ptr<Store> OpenStore(const ServerSettings& settings, int connections) {
  if (IsPostgresAddress(settings.database)) return OpenPostgresStore(settings.database, connections);
  return OpenSqliteStore(DatabaseFile(settings), settings.synchronous, connections);
}

}  // namespace fw::gs
