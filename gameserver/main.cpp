// fablewick-server: the game server of the Fablewick reader.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "certs.h"
#include "content.h"
#include "game.h"
#include "http_server.h"
#include "platform/decimal.h"
#include "platform/log.h"
#include "server_settings.h"
#include "service_notify.h"
#include "store.h"
#include "wire/receipt.h"

namespace fs = std::filesystem;
using namespace fw::gs;

namespace {

// The reader's settings. The two keys are the PRIVATE signing keys of the reader's local store and
// sign-in stand-ins (they play the platform's store and sign-in provider); the server keeps only
// their public halves and never reads these.
struct ClientSettingsFile {
  // Init fills this struct by position, in the order serverUrl, caFile, storeKey, signInKey. All
  // four members are strings, so a changed order would still compile and put a private key under
  // the wrong name.
  std::string serverUrl;
  std::string caFile;
  std::string storeKey;
  std::string signInKey;
  // The names listed here must follow the members above. Init hands the struct to fw::ToJsonText
  // to produce client-settings.json, while Keys and PointReaderSettingsAt edit the same JSON keys
  // by their literal names.
  FW_RECORD(ClientSettingsFile, serverUrl, caFile, storeKey, signInKey)
};

const char* kUsage =
    "usage: fablewick-server COMMAND DIR ...\n"
    "  init DIR [--port N] [--stand-ins]          make the data folder: database, server.json, certificates\n"
    "  serve DIR                                  serve HTTPS until SIGTERM\n"
    "  import DIR CONTENT_DIR                     load the books of a content folder\n"
    "  keys DIR [--grace-days N]                  new key pairs for the reader's local store and sign-in\n"
    "  backup DIR [FOLDER]                        copy the database, settings, keys, CA and pictures\n"
    "  restore DIR FOLDER                         put such a copy back\n"
    "  certs renew DIR [--days N]                 a new server certificate from the box's CA\n"
    "  player DIR show DEVICE_ID                  print a player's account\n"
    "  player DIR grant DEVICE_ID [--coins N] [--points N]   credit (or, negative, debit) a player\n"
    "  player DIR log DEVICE_ID                   print the logs the player's web reader sent\n"
    "Each command takes --help.\n";

const char* kInitHelp =
    "usage: fablewick-server init DIR [--port N] [--stand-ins]\n"
    "Creates DIR with the database (fablewick.db), the settings file DIR/server.json (listening on\n"
    "127.0.0.1, port N, 8443 by default; 0 picks a free port at each start), a local certificate\n"
    "authority DIR/ca.pem with a certificate for 127.0.0.1 and localhost, a fresh Ed25519 key pair\n"
    "each for the reader's local store and sign-in stand-ins, and DIR/client-settings.json for the\n"
    "reader (serverUrl, caFile, and storeKey, signInKey: the stand-ins' PRIVATE keys). server.json\n"
    "gets only the public keys (storePublicKey, signInPublicKey): the server can verify the\n"
    "stand-ins' receipts and assertions but make none. They are taken only with --stand-ins\n"
    "(acceptLocalStore and acceptLocalSignIn true: a development or demo server); without it\n"
    "server.json says false, as a server facing real players must.\n";
const char* kServeHelp =
    "usage: fablewick-server serve DIR\n"
    "Serves the game over HTTPS with the settings of DIR/server.json. Prints\n"
    "\"fablewick-server: listening on https://HOST:PORT\" once ready; one access line per request on\n"
    "stderr. SIGTERM or SIGINT stops it after the requests in flight. With port 0 (a free port\n"
    "picked at start) the reader settings DIR/client-settings.json are pointed at the port taken.\n";
const char* kImportHelp =
    "usage: fablewick-server import DIR CONTENT_DIR\n"
    "Checks every series document and picture of CONTENT_DIR (library.json, series documents,\n"
    "pictures) and, when all are sound, replaces the catalogue and copies the pictures into the\n"
    "content folder of DIR. A broken document refuses the whole import; nothing changes.\n";
const char* kKeysHelp =
    "usage: fablewick-server keys DIR [--grace-days N]\n"
    "Makes a fresh Ed25519 key pair each for the reader's local store and sign-in stand-ins: the\n"
    "public halves go into the settings file (storePublicKey, signInPublicKey; the old shared\n"
    "secrets storeKey and signInKey are removed from it), the private ones into\n"
    "DIR/client-settings.json (storeKey, signInKey). The pair replaced joins retiredKeys and still\n"
    "verifies for N days (30 by default) from the next start of serve on; a receipt credited before\n"
    "is answered as credited whenever it comes again. Both files are written or neither: an error\n"
    "names the file that cannot be written before anything changes.\n";
const char* kBackupHelp =
    "usage: fablewick-server backup DIR [FOLDER]\n"
    "Copies everything this box is made of into FOLDER (made 0700; by default\n"
    "DATA/backups/backup-YYYYMMDD-HHMMSS): the database (SQLite's online backup, while serve goes on),\n"
    "the settings file, client-settings.json, the CA and its key, the certificate and its key, and\n"
    "the pictures. Every file is 0600: the database holds the device ids, which are credentials,\n"
    "and the keys sign. On PostgreSQL the database is not in it (pg_dump it).\n";
const char* kRestoreHelp =
    "usage: fablewick-server restore DIR FOLDER\n"
    "Puts a backup FOLDER back into DIR (and the settings file where FABLEWICK_SERVER_SETTINGS\n"
    "names it): settings, keys, CA, certificate, pictures and database, with the server stopped.\n"
    "Readers and receipts of the box backed up work with the restored one.\n";
const char* kCertsHelp =
    "usage: fablewick-server certs renew DIR [--days N]\n"
    "Makes a new key and certificate (certFile, keyFile) for the hosts of the current one, valid for\n"
    "N days (825 by default), signed by the box's CA (caFile and DATA/ca.key), which stays: the\n"
    "readers that trust the CA take the new certificate. Restart serve to use it. serve warns in\n"
    "its log from 30 days before the certificate expires.\n";
const char* kPlayerHelp =
    "usage: fablewick-server player DIR show DEVICE_ID\n"
    "       fablewick-server player DIR grant DEVICE_ID [--coins N] [--points N]\n"
    "       fablewick-server player DIR log DEVICE_ID\n"
    "Shows a player's account, or adds N hearts (coins) and stars (points) to it, or prints the\n"
    "logs the reader in the browser sent for the account (POST /api/clientlog; the newest 20, oldest\n"
    "first, each under a line with its time and the device that sent it).\n";

// Looks at every argument after the program name, so help works in any position, as in "restore
// DIR --help". Each command calls this before it counts its arguments, otherwise a lone --help
// would be answered as wrong usage.
bool WantsHelp(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
  return false;
}

// The exit code picks the stream: help that was asked for (code 0) goes to standard output, and a
// wrong command line (code 2) gets the same text on standard error. The code is handed back so
// that callers can return it directly. Failures of the work itself use 1.
int Usage(const char* text, int code) {
  std::fputs(text, code == 0 ? stdout : stderr);
  return code;
}

// On text that is not a number, out keeps its value, so the caller's default survives. Range
// checks are left to the caller.
bool ParseInt(const char* text, int& out) {
  auto v = fw::ParseDecimal32(text);
  if (v) out = *v;
  return v.has_value();
}

bool WritePrivateFile(const fs::path& path, const std::string& text) {
  // The stream gives no way to pass a mode, so the umask makes a new file come out as 0600 from
  // the start (0666 without the bits of 077). The umask belongs to the whole process, hence it is
  // put back right after the open.
  mode_t old = umask(077);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  umask(old);
  out << text << "\n";
  chmod(path.c_str(), 0600);  // a file that was there before keeps its mode otherwise
  // The text sits in the stream's buffer until flushed, so a full disk may only show here. The
  // result covers the open and the writes too, since a stream that failed earlier stays failed.
  return static_cast<bool>(out.flush());
}

// The device ids in the database are the accounts' credentials and the keys sign: only the
// server's user may read them. New files get this through the umask; files of an older data
// folder are closed here.
void CloseDataFolder(const ServerSettings& s) {
  const fs::path data = s.dataFolder;
  // Inside this function the name close means this lambda, not the system call that closes a
  // descriptor.
  auto close = [](const fs::path& path, mode_t mode) {
    struct stat st {};
    // A missing file is passed over, and so is a symbolic link, because chmod would follow it and
    // change the target. The mode must match exactly: a key file at 0400 is set to 0600 just as
    // one at 0644 is.
    if (lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode) || (st.st_mode & 07777) == mode) return;
    if (chmod(path.c_str(), mode) != 0)
      fw::LogWarning("cannot make " + path.string() + " private: " + std::strerror(errno));
  };
  close(data, 0700);
  const fs::path db = DatabaseFile(s);
  // SQLite keeps its write-ahead log, shared memory and rollback journal beside the database under
  // these suffixes. They can hold the same rows as the database, so they get the same mode.
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) close(fs::path(db.string() + suffix), 0600);
  for (const fs::path& file :
       {fs::path(s.keyFile), data / "ca.key", data / "server.json", data / "client-settings.json"})
    close(file, 0600);
}

// Why the server could not keep what it is told (it would answer every write 500): names the
// file and the cause; "" when the data folder and the database can be written.
std::string UnwritableData(const ServerSettings& s) {
  const fs::path data = s.dataFolder;
  // The process id keeps two processes from using one probe name, and O_EXCL below refuses a file
  // that already exists instead of opening it. Creating a real file also catches a read-only or
  // full file system, which the mode bits would not show.
  const fs::path probe = data / (".write-probe-" + std::to_string(getpid()));
  int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return "cannot write in the data folder " + data.string() + ": " + std::strerror(errno);
  close(fd);
  unlink(probe.c_str());
  const fs::path db = DatabaseFile(s);
  for (const char* suffix : {"", "-wal", "-shm"}) {
    fs::path file = db.string() + suffix;
    struct stat st {};
    // A file that does not exist is no obstacle, since the probe has shown that files can be
    // created in the data folder. Other lstat errors fall through to the open, which then reports
    // the cause.
    if (lstat(file.c_str(), &st) != 0 && errno == ENOENT) continue;
    // Opening for reading and writing is enough to test the permission; nothing is written, so the
    // database's content is untouched.
    fd = open(file.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return "cannot write the database file " + file.string() + ": " + std::strerror(errno);
    close(fd);
  }
  return "";
}

// Points standard error (where the log goes) at the log file: at start and again on SIGHUP, after
// the file was rotated away. False (errno set) when it cannot be opened; the log stays where it was.
bool OpenLogFile(const std::string& path) {
  // O_APPEND puts each write at the current end of the file, so lines are not overwritten when
  // something else also appends to it or cuts it short.
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // dup2 swaps the target of descriptor 2 in one step, so threads that are logging meanwhile find
  // standard error open throughout. The copy does not inherit O_CLOEXEC, and the first descriptor
  // is no longer needed after it.
  bool ok = dup2(fd, STDERR_FILENO) >= 0;
  close(fd);
  return ok;
}

// A refusal to start, on standard error: with the error priority when that is the journal, so
// that `journalctl -p err` shows why the service did not come up.
void StartError(const std::string& message) {
  // "<3>" is the syslog priority for errors in the prefix form that the journal reads from a
  // service's standard error. Elsewhere it would only be noise in front of the message, so it is
  // left out.
  std::fprintf(stderr, "%sfablewick-server: %s\n", StderrIsJournal() ? "<3>" : "", message.c_str());
}

// Reports the error itself, so callers only need to return 1 when the result is empty.
std::optional<ServerSettings> Load(const fs::path& dir) {
  std::string error;
  auto settings = LoadServerSettings(dir, error);
  if (!settings) StartError(error);
  return settings;
}

// With clockFile set, the time comes from a FileClock on that file instead of the system. Serve,
// Keys and Player all take their clock here, so grace periods and game time follow the same
// source.
std::unique_ptr<Clock> MakeClock(const ServerSettings& s) {
  if (!s.clockFile.empty()) return std::make_unique<FileClock>(s.clockFile);
  return std::make_unique<SystemClock>();
}

int Init(int argc, char** argv) {
  if (WantsHelp(argc, argv)) return Usage(kInitHelp, 0);
  if (argc < 3) return Usage(kInitHelp, 2);
  fs::path dir = fs::absolute(argv[2]);
  int port = 8443;
  bool standIns = false;
  for (int i = 3; i < argc; ++i) {
    // ParseInt stores the number before the range is checked, so "--port 70000" leaves 70000 in
    // port, but the failed check falls through to the usage text and the value is not used.
    // "--port" as the last word ends there as well.
    if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc && ParseInt(argv[i + 1], port) && port >= 0 &&
        port <= 65535) {
      ++i;
    } else if (std::strcmp(argv[i], "--stand-ins") == 0) {
      standIns = true;
    } else {
      return Usage(kInitHelp, 2);
    }
  }
  std::error_code ec;
  fs::create_directories(dir, ec);
  chmod(dir.c_str(), 0700);
  // server.json marks a folder as initialised. It is written only after the certificates and the
  // database are made, so an init that failed at one of those steps gets past this check when run
  // again. Running init on a finished folder would replace its keys, hence the refusal.
  if (fs::exists(dir / "server.json")) {
    std::fprintf(stderr, "fablewick-server: %s already holds server.json; nothing changed\n", dir.c_str());
    return 1;
  }
  ServerSettings s;
  s.port = port;
  s.publicBase = port == 0 ? "" : "https://127.0.0.1:" + std::to_string(port);
  s.acceptLocalStore = s.acceptLocalSignIn = standIns;
  const fw::SigningKeys store = fw::NewSigningKeys(), signIn = fw::NewSigningKeys();
  // An empty public key is how a failed generation shows. The check comes before the files of this
  // folder are made, so nothing has to be undone.
  if (store.publicKey.empty() || signIn.publicKey.empty()) {
    std::fprintf(stderr, "fablewick-server: cannot make the signing keys\n");
    return 1;
  }
  // Only the public halves enter the server's settings; the private ones go into the reader's file
  // further down. Mixing them up would give the server the power to sign receipts.
  s.storePublicKey = store.publicKey;
  s.signInPublicKey = signIn.publicKey;
  std::string error;
  // A certificate that is already there is kept, together with its CA, so readers that trust this
  // CA are not cut off by a repeated init.
  if (!fs::exists(dir / s.certFile) &&
      !MakeLocalCertificates((dir / "ca.pem").string(), (dir / "ca.key").string(), (dir / s.certFile).string(),
                             (dir / s.keyFile).string(), {"127.0.0.1", "localhost"}, error)) {
    std::fprintf(stderr, "fablewick-server: %s\n", error.c_str());
    return 1;
  }
  fs::create_directories(dir / s.contentFolder, ec);
  try {
    // Opened only so that the database exists; the returned store is dropped at once. Failures
    // arrive as exceptions, unlike the certificate step, which returns false.
    OpenSqliteStore(dir / "fablewick.db", s.synchronous, 1);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fablewick-server: %s\n", e.what());
    return 1;
  }
  // With port 0 the address written here ends in ":0" and is a placeholder until
  // PointReaderSettingsAt puts in the port that serve has taken.
  ClientSettingsFile client{"https://127.0.0.1:" + std::to_string(port), (dir / s.caFile).string(), store.privateKey,
                            signIn.privateKey};
  if (!WritePrivateFile(dir / "server.json", fw::ToJsonText(s, true)) ||
      !WritePrivateFile(dir / "client-settings.json", fw::ToJsonText(client, true))) {
    std::fprintf(stderr, "fablewick-server: cannot write the settings files in %s\n", dir.c_str());
    return 1;
  }
  std::printf("initialised %s (port %d)\nreader settings: %s\n", dir.c_str(), port,
              (dir / "client-settings.json").c_str());
  return 0;
}

std::optional<fw::Json> ReadJsonObject(const fs::path& file) {
  std::ifstream in(file);
  // A file that cannot be opened counts as an empty object, while one that opens but holds no JSON
  // object gives nullopt. Keys relies on the difference: a missing client-settings.json is made
  // anew, a damaged one stops the command before it is overwritten.
  if (!in) return fw::Json::object();
  std::stringstream text;
  text << in.rdbuf();
  auto json = fw::ParseJsonText(text.str());
  if (!json || !json->is_object()) return std::nullopt;
  return json;
}

// Files written all or nothing: each goes to a temporary file beside it (with the mode and owner
// of the file it replaces), and only when every one is written are they renamed into place. An
// error names the file that cannot be written, before anything has changed.
bool WriteAllOrNothing(const std::vector<std::pair<fs::path, std::string>>& files, std::string& error) {
  std::vector<fs::path> temporaries;
  auto discard = [&temporaries] {
    for (const auto& t : temporaries) unlink(t.c_str());
  };
  for (const auto& [file, text] : files) {
    // The temporary file lies in the same folder as its target, because rename replaces a file in
    // one step only within a single file system.
    fs::path temporary = file;
    temporary += ".new-" + std::to_string(getpid());
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      error = "cannot write " + file.string() + ": " + std::strerror(errno);
      discard();
      return false;
    }
    // Listed only after O_EXCL has shown that this call created the file, so discard cannot delete
    // a file that belongs to something else.
    temporaries.push_back(temporary);
    struct stat before {};
    bool ok = true;
    if (stat(file.c_str(), &before) == 0) {
      // The new file starts as 0600 owned by the current user, and the rename would otherwise
      // impose that on the target. A refused fchown is accepted when user and group are already
      // the right ones; in other cases the write fails, since the service might no longer be able
      // to read its own settings.
      ok = fchmod(fd, before.st_mode & 07777) == 0 && (fchown(fd, before.st_uid, before.st_gid) == 0 ||
                                                       (before.st_uid == geteuid() && before.st_gid == getegid()));
    }
    std::string content = text + "\n";
    // write may take only part of the data, so the loop goes on from where it stopped. With 5000
    // bytes and a first write of 4096, the second starts at byte 4096 and asks for 904. An
    // interrupted call is repeated, and a write of 0 bytes counts as a failure so that the loop
    // cannot spin.
    for (std::size_t done = 0; ok && done < content.size();) {
      ssize_t n = write(fd, content.data() + done, content.size() - done);
      if (n < 0 && errno == EINTR) continue;
      ok = n > 0;
      if (ok) done += static_cast<std::size_t>(n);
    }
    // The content must be on disk before the rename; otherwise a power cut could leave the final
    // name pointing at an empty or partial file.
    ok = ok && fsync(fd) == 0;
    // errno is kept before close, which may overwrite it. The descriptor is closed in either case,
    // and a failing close also counts as a failed write.
    int saved = errno;
    ok = close(fd) == 0 && ok;
    if (!ok) {
      error = "cannot write " + file.string() + ": " + std::strerror(saved ? saved : errno);
      discard();
      return false;
    }
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (rename(temporaries[i].c_str(), files[i].first.c_str()) != 0) {
      error = "cannot replace " + files[i].first.string() + ": " + std::strerror(errno) +
              (i > 0 ? " (" + files[0].first.string() + " was already replaced)" : "");
      // The first i temporaries have already become the real files, so they leave the list and
      // discard removes only the rest. If the second of two renames fails, i is 1: the first file
      // keeps its new content and the message names it as replaced.
      temporaries.erase(temporaries.begin(), temporaries.begin() + static_cast<std::ptrdiff_t>(i));
      discard();
      return false;
    }
  }
  return true;
}

int Keys(int argc, char** argv) {
  if (WantsHelp(argc, argv)) return Usage(kKeysHelp, 0);
  if (argc != 3 && argc != 5) return Usage(kKeysHelp, 2);
  int graceDays = 30;
  // An option has to come with its value, which is why only 3 or 5 arguments are accepted. 0 days
  // is allowed and makes the old pair valid up to the present second only.
  if (argc == 5 && (std::strcmp(argv[3], "--grace-days") != 0 || !ParseInt(argv[4], graceDays) || graceDays < 0))
    return Usage(kKeysHelp, 2);
  const fs::path dir = fs::absolute(argv[2]);
  const fs::path settingsFile = SettingsFile(dir), clientFile = dir / "client-settings.json";
  // The settings are read twice: here as plain JSON, which is edited and written back so that keys
  // unknown to this command survive, and below through Load for typed values such as retiredKeys.
  // A missing settings file is an error, as there would be nothing to add the keys to.
  auto settings = fs::exists(settingsFile) ? ReadJsonObject(settingsFile) : std::nullopt;
  auto client = ReadJsonObject(clientFile);
  if (!settings || !client) {
    std::fprintf(stderr, "fablewick-server: %s and %s must be JSON objects\n", settingsFile.c_str(),
                 clientFile.c_str());
    return 1;
  }
  auto loaded = Load(dir);
  if (!loaded) return 1;
  const int64_t now = MakeClock(*loaded)->Now();
  const fw::SigningKeys store = fw::NewSigningKeys(), signIn = fw::NewSigningKeys();
  if (store.publicKey.empty() || signIn.publicKey.empty()) {
    std::fprintf(stderr, "fablewick-server: cannot make the signing keys\n");
    return 1;
  }
  // The replaced pair joins the key ring for the grace period; pairs past theirs leave it.
  fw::Json ring = fw::Json::array();
  // A pair whose time ends exactly now is still kept; one that ended a second ago is dropped. This
  // is the point where the ring is pruned, so repeated key changes do not make it grow without
  // end.
  for (const auto& retired : loaded->retiredKeys)
    if (retired.acceptedUntil >= now) ring.push_back(fw::ToJson(retired));
  // The two old public keys retire together as one entry with one end time. For 30 days that is
  // now plus 2,592,000 seconds. The days are widened to 64 bits before multiplying, since from
  // 24,856 days on the product no longer fits in 32 bits.
  if (!loaded->storePublicKey.empty() || !loaded->signInPublicKey.empty())
    ring.push_back(
        fw::ToJson(RetiredKeys{loaded->storePublicKey, loaded->signInPublicKey, now + int64_t{graceDays} * 86400}));
  // The same two names stay in use in client-settings.json, where they hold the reader's private
  // keys. In the server's settings they must go, because the server is meant to hold public halves
  // only.
  settings->erase("storeKey");
  settings->erase("signInKey");
  (*settings)["storePublicKey"] = store.publicKey;
  (*settings)["signInPublicKey"] = signIn.publicKey;
  (*settings)["retiredKeys"] = ring;
  (*client)["storeKey"] = store.privateKey;
  (*client)["signInKey"] = signIn.privateKey;
  std::string error;
  if (!WriteAllOrNothing({{clientFile, client->dump(4)}, {settingsFile, settings->dump(4)}}, error)) {
    std::fprintf(stderr, "fablewick-server: %s; nothing changed\n", error.c_str());
    return 1;
  }
  std::printf("new keys: public halves in %s, private ones in %s; the old pair verifies for %d more days\n",
              settingsFile.c_str(), clientFile.c_str(), graceDays);
  return 0;
}

// What a box is made of besides the players' data: each file a backup keeps, under its name in
// the backup folder, and where it lives on this box.
std::vector<std::pair<std::string, fs::path>> BoxFiles(const fs::path& dir, const ServerSettings& s) {
  // Backup and Restore both walk this list, so a file added here is covered in both directions.
  // The names on the left are fixed, while the paths on the right follow the settings; a
  // certificate with another file name on this box is still server.pem in the backup.
  return {{"server.json", SettingsFile(dir)},
          {"client-settings.json", fs::path(s.dataFolder) / "client-settings.json"},
          {"ca.pem", s.caFile},
          {"ca.key", fs::path(s.dataFolder) / "ca.key"},
          {"server.pem", s.certFile},
          {"server.key", s.keyFile}};
}

bool CopyPrivate(const fs::path& from, const fs::path& to, std::string& error) {
  std::ifstream in(from, std::ios::binary);
  if (!in) {
    error = "cannot read " + from.string();
    return false;
  }
  // The whole file is held in memory, which suits settings and keys. The database and the pictures
  // are copied by other means.
  std::stringstream text;
  text << in.rdbuf();
  fs::path temporary = to;
  temporary += ".new-" + std::to_string(getpid());
  // The mode is given at creation, so a key is not readable by others even while it is being
  // written. The finished file is 0600 whatever the source had; Restore adjusts the settings file
  // afterwards.
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = "cannot write " + to.string() + ": " + std::strerror(errno);
    return false;
  }
  const std::string content = text.str();
  bool ok = true;
  for (std::size_t done = 0; ok && done < content.size();) {
    ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  // fsync stands first in the expression so that it runs in any case, and so does close below it.
  // The target is replaced by the rename only after both have succeeded, so a failed copy leaves
  // the earlier file as it was.
  ok = fsync(fd) == 0 && ok;
  ok = close(fd) == 0 && ok;
  if (!ok || rename(temporary.c_str(), to.c_str()) != 0) {
    error = "cannot write " + to.string() + ": " + std::strerror(errno);
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

int Backup(int argc, char** argv) {
  if (WantsHelp(argc, argv)) return Usage(kBackupHelp, 0);
  if (argc != 3 && argc != 4) return Usage(kBackupHelp, 2);
  const fs::path dir = fs::absolute(argv[2]);
  auto settings = Load(dir);
  if (!settings) return 1;
  fs::path folder;
  if (argc == 4) {
    folder = fs::absolute(argv[3]);
  } else {
    char stamp[32];
    std::time_t now = std::time(nullptr);
    // The stamp is in UTC, so names sort by time and do not repeat when the clocks change for
    // summer time. It takes 15 characters and the closing null, well within the 32 bytes.
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::gmtime(&now));
    folder = fs::path(settings->dataFolder) / "backups" / (std::string("backup-") + stamp);
  }
  std::error_code ec;
  if (fs::exists(folder, ec)) {
    std::fprintf(stderr, "fablewick-server: %s exists already; nothing written\n", folder.c_str());
    return 1;
  }
  fs::create_directories(folder.parent_path(), ec);
  // mkdir is used for the last step because it fails if the folder has appeared since the check
  // above, and because it sets 0700 at creation. Errors from making the parents are not looked at
  // before: if a parent is missing, mkdir fails and names the cause.
  if (mkdir(folder.c_str(), 0700) != 0) {
    std::fprintf(stderr, "fablewick-server: cannot make %s: %s\n", folder.c_str(), std::strerror(errno));
    return 1;
  }
  std::string error;
  for (const auto& [name, file] : BoxFiles(dir, *settings)) {
    if (!fs::exists(file, ec)) continue;  // a box without its own CA key, say
    if (!CopyPrivate(file, folder / name, error)) {
      std::fprintf(stderr, "fablewick-server: %s\n", error.c_str());
      return 1;
    }
  }
  // The pictures are not secret and an import makes them again, but a restored box serves at once.
  fs::copy(settings->contentFolder, folder / "content", fs::copy_options::recursive, ec);
  if (ec) {
    std::fprintf(stderr, "fablewick-server: cannot copy %s: %s\n", settings->contentFolder.c_str(),
                 ec.message().c_str());
    return 1;
  }
  // An empty database setting means SQLite; otherwise it names a PostgreSQL database, which the
  // closing message points out as not included.
  if (settings->database.empty()) {
    const fs::path copy = folder / "fablewick.db";
    int fd = open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);  // 0600 before a byte is in it
    // The descriptor was needed only to create the file with its mode. SQLite takes an empty file
    // as an empty database, so the copy can be written into it.
    if (fd >= 0) close(fd);
    if (fd < 0 || !CopySqliteDatabase(DatabaseFile(*settings), copy, error)) {
      std::fprintf(stderr, "fablewick-server: %s\n",
                   fd < 0 ? ("cannot write " + copy.string()).c_str() : error.c_str());
      return 1;
    }
  }
  std::printf("backed up to %s%s\n", folder.c_str(),
              settings->database.empty() ? "" : " (the PostgreSQL database is not in it: pg_dump it)");
  return 0;
}

int Restore(int argc, char** argv) {
  if (WantsHelp(argc, argv)) return Usage(kRestoreHelp, 0);
  if (argc != 4) return Usage(kRestoreHelp, 2);
  const fs::path dir = fs::absolute(argv[2]), folder = fs::absolute(argv[3]);
  std::error_code ec;
  // server.json is the one file a backup must have; the other parts are restored only if they are
  // there.
  if (!fs::exists(folder / "server.json", ec)) {
    std::fprintf(stderr, "fablewick-server: %s holds no server.json; not a backup\n", folder.c_str());
    return 1;
  }
  // The settings first: they say where everything else goes.
  fs::create_directories(dir, ec);
  chmod(dir.c_str(), 0700);
  // Run as root for a packaged box, the files must still be the service user's: each restored
  // file gets the owner of DIR, and the settings file the owner and mode of the one it replaces.
  struct stat owner {};
  stat(dir.c_str(), &owner);
  // Does nothing unless run as root, since another user cannot give files away. A failed chown is
  // reported but does not stop the restore.
  auto own = [&owner](const fs::path& file) {
    if (geteuid() == 0 && chown(file.c_str(), owner.st_uid, owner.st_gid) != 0)
      std::fprintf(stderr, "fablewick-server: cannot give %s to its owner: %s\n", file.c_str(), std::strerror(errno));
  };
  const fs::path settingsFile = SettingsFile(dir);
  struct stat settingsBefore {};
  // Owner and mode have to be read before the copy: CopyPrivate renames a new file over the old
  // one, which then has the current user as owner and the mode 0600.
  bool hadSettings = stat(settingsFile.c_str(), &settingsBefore) == 0;
  std::string error;
  if (!CopyPrivate(folder / "server.json", settingsFile, error)) {
    std::fprintf(stderr, "fablewick-server: %s\n", error.c_str());
    return 1;
  }
  if (hadSettings) {
    // Without root a refused chown is passed over in silence, because it is to be expected there.
    // As root it is worth a message, since the service may then be unable to read its settings.
    if (chown(settingsFile.c_str(), settingsBefore.st_uid, settingsBefore.st_gid) != 0 && geteuid() == 0)
      std::fprintf(stderr, "fablewick-server: cannot keep the owner of %s\n", settingsFile.c_str());
    chmod(settingsFile.c_str(), settingsBefore.st_mode & 07777);
  } else {
    own(settingsFile);
  }
  // Loaded only now, so that data folder, certificate paths and database setting come from the
  // backup's server.json and not from the one it replaced.
  auto settings = Load(dir);
  if (!settings) return 1;
  for (const auto& [name, file] : BoxFiles(dir, *settings)) {
    // server.json is in place already, with its owner and mode set; copying it again would undo
    // both.
    if (name == "server.json" || !fs::exists(folder / name, ec)) continue;
    fs::create_directories(file.parent_path(), ec);
    if (!CopyPrivate(folder / name, file, error)) {
      std::fprintf(stderr, "fablewick-server: %s\n", error.c_str());
      return 1;
    }
    own(file);
  }
  fs::create_directories(settings->contentFolder, ec);
  if (fs::exists(folder / "content", ec)) {
    // Pictures of the same name are overwritten. Those on this box that the backup does not have
    // stay, because nothing is deleted from the folder first.
    fs::copy(folder / "content", settings->contentFolder,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    if (ec) {
      std::fprintf(stderr, "fablewick-server: cannot restore %s: %s\n", settings->contentFolder.c_str(),
                   ec.message().c_str());
      return 1;
    }
    own(settings->contentFolder);
    for (const auto& entry : fs::recursive_directory_iterator(settings->contentFolder, ec)) own(entry.path());
  }
  if (fs::exists(folder / "fablewick.db", ec)) {
    if (!settings->database.empty()) {
      std::fprintf(stderr, "fablewick-server: the settings name a PostgreSQL database; %s left alone\n",
                   (folder / "fablewick.db").c_str());
      return 1;
    }
    const fs::path db = DatabaseFile(*settings);
    // Unlike in Backup there is no O_EXCL, because the box may already have a database to be
    // replaced. The open creates a missing file as 0600 and shows early whether the path can be
    // written.
    int fd = open(db.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
    if (fd < 0 || !CopySqliteDatabase(folder / "fablewick.db", db, error)) {
      std::fprintf(stderr, "fablewick-server: %s\n", fd < 0 ? ("cannot write " + db.string()).c_str() : error.c_str());
      return 1;
    }
    // Opening the database for the copy can leave the two side files behind. Created by root, they
    // would keep the service's user from opening the database, so they change owner along with it.
    for (const char* suffix : {"", "-wal", "-shm"})
      if (fs::exists(db.string() + suffix, ec)) own(db.string() + suffix);
  }
  std::printf("restored %s from %s\n", dir.c_str(), folder.c_str());
  return 0;
}

int Certs(int argc, char** argv) {
  if (WantsHelp(argc, argv)) return Usage(kCertsHelp, 0);
  // The word renew takes one place, so DIR is argument 3 and the option starts at 4: "certs renew
  // DIR" counts 4 arguments, and with "--days N" there are 6.
  if (argc != 4 && argc != 6) return Usage(kCertsHelp, 2);
  if (std::strcmp(argv[2], "renew") != 0) return Usage(kCertsHelp, 2);
  int days = 825;
  if (argc == 6 && (std::strcmp(argv[4], "--days") != 0 || !ParseInt(argv[5], days) || days < 1 || days > 3650))
    return Usage(kCertsHelp, 2);
  const fs::path dir = fs::absolute(argv[3]);
  auto settings = Load(dir);
  if (!settings) return 1;
  std::string error;
  if (!RenewServerCertificate(settings->caFile, (fs::path(settings->dataFolder) / "ca.key").string(),
                              settings->certFile, settings->keyFile, days, error)) {
    std::fprintf(stderr, "fablewick-server: %s\n", error.c_str());
    return 1;
  }
  std::printf("renewed %s for %d days, signed by %s; restart serve to use it\n", settings->certFile.c_str(), days,
              settings->caFile.c_str());
  return 0;
}

// With port 0 the port is picked at each start; once bound, the reader settings that `init` wrote
// for this machine get the port taken.
void PointReaderSettingsAt(const fs::path& dir, int port) {
  const fs::path file = dir / "client-settings.json";
  std::ifstream in(file);
  if (!in) return;
  std::stringstream text;
  text << in.rdbuf();
  // Only the address changes; every other key stays as it is.
  auto client = fw::ParseJsonText(text.str());
  // Missing, unreadable or damaged reader settings are left alone without an error, because the
  // server can serve without them.
  if (!client || !client->is_object()) return;
  const std::string local = "https://127.0.0.1:";
  std::string url = client->value("serverUrl", "");
  if (url.rfind(local, 0) != 0) return;  // pointed elsewhere by hand: leave it
  (*client)["serverUrl"] = local + std::to_string(port);
  if (!WritePrivateFile(file, client->dump(4)))
    fw::LogWarning("cannot update " + file.string() + " with the port taken");
}

// From 30 days before the certificate expires, a warning a day with the command that renews it.
void WarnOfExpiry(const std::string& certFile) {
  auto left = SecondsUntilExpiry(certFile);
  // No answer from SecondsUntilExpiry means no warning. The limit is 2,592,000 seconds. Days are
  // rounded down: 200,000 seconds left read as 2 days, and the last 24 hours as 0 days.
  if (!left || *left > 30LL * 86400) return;
  fw::LogWarning("the certificate " + certFile +
                 (*left <= 0 ? std::string(" has expired") : " expires in " + std::to_string(*left / 86400) + " days") +
                 ": renew it (fablewick-server certs renew DIR, then restart)");
}

int Serve(int argc, char** argv) {
  if (WantsHelp(argc, argv)) return Usage(kServeHelp, 0);
  if (argc != 3) return Usage(kServeHelp, 2);
  // Set before the settings are loaded, so that log lines from the loading and from the checks
  // that follow are echoed already.
  fw::LogStream::Instance().SetEcho(true);
  fw::LogStream::Instance().SetPriorityPrefix(StderrIsJournal());
  auto settings = Load(argv[2]);
  if (!settings) return 1;
  // The modes are put right before the write test, so a file whose owner bits lacked write
  // permission has been repaired by the time it is probed.
  CloseDataFolder(*settings);
  if (std::string problem = UnwritableData(*settings); !problem.empty()) {
    StartError(problem + "; not serving");
    return 1;
  }

  // Signals go to one thread that waits for them; every other thread is created with them blocked.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGHUP);
  // A new thread inherits the signal mask of its creator. This must therefore come before the
  // store and the server are made, as a thread that left SIGTERM unblocked could receive it and
  // end the process at once. sigwait also needs its signals to be blocked.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // Writing to a connection that the peer has closed raises SIGPIPE, which by default ends the
  // process. Ignored, the write fails with EPIPE and concerns only that connection.
  signal(SIGPIPE, SIG_IGN);
  // A relative path is resolved against DIR and not the current folder. The result is computed
  // once and handed to the stopper thread, so a reopen on SIGHUP uses the same path as the start.
  const std::string logFile = settings->logFile.empty() ? "" : ResolveIn(argv[2], settings->logFile).string();
  if (!logFile.empty() && !OpenLogFile(logFile)) {
    StartError("cannot open the log file " + logFile + ": " + std::strerror(errno));
    return 1;
  }
  if (settings->acceptLocalStore || settings->acceptLocalSignIn)
    fw::LogWarning(std::string("the stand-ins are on: ") +
                   (settings->acceptLocalStore ? "receipts of the local store are credited" : "") +
                   (settings->acceptLocalStore && settings->acceptLocalSignIn ? ", " : "") +
                   (settings->acceptLocalSignIn ? "assertions of the local sign-in are taken" : "") +
                   " (whoever holds client-settings.json can mint them; set acceptLocalStore and acceptLocalSignIn "
                   "to false for real players)");

  std::unique_ptr<Store> store;
  try {
    // SQLite: a reading connection for each handler thread, so that no call waits for one. PostgreSQL: a smaller pool,
    // since several servers share the database's connections.
    int connections = settings->database.empty() ? HandlerThreads(*settings) + 1 : std::max(4, 2 * UsableCores());
    // With SQLite, 64 handler threads ask for 65 connections. With PostgreSQL, 4 cores give 8, and
    // 1 core gives 4 because of the lower bound.
    store = OpenStore(*settings, connections);
  } catch (const std::exception& e) {
    StartError(e.what());
    return 1;
  }
  auto clock = MakeClock(*settings);
  Game game(*store, *settings, *clock);
  HttpServer server(game, *settings);
  std::string error;
  if (!server.Bind(error)) {
    StartError(error);
    return 1;
  }
  // Tells the stopper thread that serving is over. It is atomic because the main thread sets it
  // while the stopper reads it.
  std::atomic<bool> served{false};
  // Started after Bind has succeeded, so the early returns above have no thread to join. A signal
  // that arrives before Serve begins is still handled, because Stop may be called ahead of it.
  std::thread stopper([&server, &served, &store, signals, logFile] {
    for (;;) {
      int signal = 0;
      sigwait(&signals, &signal);
      // Tested before the signal is looked at: the SIGTERM sent at the end of Serve only wakes
      // this thread and must not be logged or acted on as a request to stop.
      if (served) return;
      if (signal == SIGHUP) {
        if (logFile.empty()) {
          fw::Log("SIGHUP: no log file to reopen (the log goes to standard error)");
        } else if (OpenLogFile(logFile)) {
          fw::Log("log file reopened on SIGHUP");
        } else {
          fw::LogError("cannot reopen the log file " + logFile + ": " + std::strerror(errno));
        }
        // SIGHUP keeps the thread waiting for the next signal, whether the reopening worked or
        // not. SIGTERM and SIGINT leave the loop after one stop.
        continue;
      }
      fw::Log("stopping on signal " + std::to_string(signal));
      store->Stopping();
      server.Stop();
      return;
    }
  });
  if (settings->port == 0) PointReaderSettingsAt(argv[2], server.port());
  std::printf("fablewick-server: listening on https://%s:%d\n", settings->listenAddress.c_str(), server.port());
  // When standard output is a pipe or a file it is buffered in full, and a program waiting for
  // this line would not see it until the server ended.
  std::fflush(stdout);
  // The service manager's watchdog is fed from the serving loop, so a loop that hangs is
  // restarted; the certificate's expiry is looked at from there once a day.
  {
    auto interval = WatchdogInterval();
    // The time starts at the clock's zero, so the first tick normally feeds the watchdog at once.
    // The times are held through shared pointers because a lambda's own copies are constant, and
    // copies of the callback must go on sharing one state.
    auto fed = std::make_shared<std::chrono::steady_clock::time_point>();
    // Starts from now because the expiry is checked directly below, so the next check is due a day
    // later.
    auto checked = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
    const std::string certFile = settings->certFile;
    WarnOfExpiry(certFile);
    server.OnTick([interval, fed, checked, certFile] {
      auto now = std::chrono::steady_clock::now();
      // An interval of zero means that no watchdog feeding is wanted, and nothing is sent. Ticks
      // come more often than the interval, so the elapsed time decides which of them feeds.
      if (interval.count() > 0 && now - *fed >= interval) {
        *fed = now;
        NotifyServiceManager("WATCHDOG=1");
      }
      if (now - *checked >= std::chrono::hours(24)) {
        *checked = now;
        WarnOfExpiry(certFile);
      }
    });
  }
  // Sent only when the port is bound and the tick is set, so a service manager does not start
  // dependent services too early.
  NotifyServiceManager("READY=1\nSTATUS=listening on port " + std::to_string(server.port()));
  server.Serve();
  NotifyServiceManager("STOPPING=1");
  // Serving ended (by a signal or by itself): the waiting thread may still be waiting; wake it
  // so that it can be joined.
  served = true;
  // The signal goes to this one thread, where it is blocked and ends the sigwait. If the stopper
  // has already returned after a real SIGTERM, it is merely not joined yet and the signal has no
  // effect.
  pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  // The stopper calls into the store, so the store is closed only after that thread has been
  // joined and the serving loop has returned.
  store.reset();
  fw::Log("stopped");
  return 0;
}

int Import(int argc, char** argv) {
  if (WantsHelp(argc, argv)) return Usage(kImportHelp, 0);
  if (argc != 4) return Usage(kImportHelp, 2);
  auto settings = Load(argv[2]);
  if (!settings) return 1;
  try {
    auto store = OpenStore(*settings, 1);
    auto problems = ImportContent(*store, argv[3], settings->contentFolder);
    // A refused import comes back as a list with one entry for each problem, so all of them can be
    // printed in one run. Failures such as a database that will not open arrive as exceptions
    // instead.
    if (!problems.empty()) {
      for (const auto& p : problems) std::fprintf(stderr, "import: %s\n", p.c_str());
      std::fprintf(stderr, "import refused: %zu problem(s); nothing changed\n", problems.size());
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fablewick-server: %s\n", e.what());
    return 1;
  }
  std::printf("imported %s\n", argv[3]);
  return 0;
}

int Player(int argc, char** argv) {
  if (WantsHelp(argc, argv)) return Usage(kPlayerHelp, 0);
  if (argc < 5) return Usage(kPlayerHelp, 2);
  std::string action = argv[3];
  std::string device = argv[4];
  int coins = 0, points = 0;
  if (action == "grant") {
    // Options are read in pairs of name and value, starting after the device id: in "--coins 5
    // --points -2" the names are arguments 5 and 7. If a name is repeated, the last value counts,
    // and an amount that is not named stays 0.
    for (int i = 5; i < argc; i += 2) {
      if (i + 1 >= argc) return Usage(kPlayerHelp, 2);
      int* target = std::strcmp(argv[i], "--coins") == 0    ? &coins
                    : std::strcmp(argv[i], "--points") == 0 ? &points
                                                            : nullptr;
      // An unknown name gives a null target, which is tested first so that ParseInt is not handed
      // a null pointer to write through.
      if (!target || !ParseInt(argv[i + 1], *target)) return Usage(kPlayerHelp, 2);
    }
  } else if ((action != "show" && action != "log") || argc != 5) {
    return Usage(kPlayerHelp, 2);
  }
  auto settings = Load(argv[2]);
  if (!settings) return 1;
  try {
    auto store = OpenStore(*settings, 1);
    auto clock = MakeClock(*settings);
    Game game(*store, *settings, *clock);
    if (action == "log") {
      std::string text = game.ShowClientLogs(device);
      // Written by length, because the text contains what readers sent and printf would stop at a
      // null byte in it.
      std::fwrite(text.data(), 1, text.size(), stdout);
      return 0;
    }
    std::string text = action == "show" ? game.ShowPlayer(device) : game.Grant(device, coins, points);
    std::printf("%s\n", text.c_str());
  } catch (const ApiError& e) {
    std::fprintf(stderr, "fablewick-server: %s\n", e.what());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fablewick-server: %s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Everything the server writes (database, keys, settings, copied pictures) is its own.
  umask(077);
  // Tested before argv[1] is used, since without a command that entry is a null pointer, from
  // which no string can be made.
  if (argc < 2) return Usage(kUsage, 2);
  std::string command = argv[1];
  if (command == "init") return Init(argc, argv);
  if (command == "serve") return Serve(argc, argv);
  if (command == "import") return Import(argc, argv);
  if (command == "player") return Player(argc, argv);
  if (command == "keys") return Keys(argc, argv);
  if (command == "backup") return Backup(argc, argv);
  if (command == "certs") return Certs(argc, argv);
  if (command == "restore") return Restore(argc, argv);
  // Only a help word in place of the command lands here; "init --help" is answered by the command
  // itself with its own text.
  if (command == "--help" || command == "-h" || command == "help") return Usage(kUsage, 0);
  std::fprintf(stderr, "fablewick-server: unknown command \"%s\"\n", command.c_str());
  return Usage(kUsage, 2);
}
