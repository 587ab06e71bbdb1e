/*
 * Stores text records as files in one folder, at a path built from the record's name, and reads or
 * deletes them again. Each operation fetches the Files service afresh and gives up quietly, with
 * no result, when there is none. SaveText, LoadText and deleteData all pass the name through
 * Allowed before they touch the file. Text is reduced to ASCII both on the way out and on the way
 * in.
 */
#include "state/data_saver.h"

#include <filesystem>
#include <system_error>

#include "platform/files.h"
#include "platform/log.h"
#include "platform/runtime.h"

namespace fw {

namespace {

const std::string kFolder = "data";

std::string Relative(const std::string& name) { return kFolder + "/" + name + ".txt"; }

// A name may not lead out of the "data" folder ("..", an absolute path); such a name is refused.
bool Allowed(const std::string& name) {
  // The check works on the normalised path: "a/../../x" becomes "x.txt", whose first part is not
  // "data", so it is refused, while "a/../x" stays inside as "data/x.txt".
  std::filesystem::path rel = std::filesystem::path(Relative(name)).lexically_normal();
  auto part = rel.begin();
  if (rel.is_absolute() || part == rel.end() || *part != kFolder) return false;
  for (; part != rel.end(); ++part)
    if (*part == "..") return false;
  return true;
}

// Paths are logged with backslashes, as the log readers expect.
std::string Backslashed(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

}  // namespace

Files* DataSaver::files() { return Runtime::HasCurrent() ? Runtime::Current().services.files : nullptr; }

std::string DataSaver::ToAscii(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  // The index moves by whole characters: "aé", three bytes, gives "a?".
  for (std::size_t i = 0; i < utf8.size();) {
    auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    // One "?" per character: skip the lead byte and its continuation bytes.
    out.push_back('?');
    ++i;
    while (i < utf8.size() && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) ++i;
  }
  return out;
}

void DataSaver::SaveText(const std::string& json, const std::string& dataFileName) {
  Files* f = files();
  if (!f) return;
  if (!Allowed(dataFileName)) {
    LogWarning("DataSaver: refused name " + dataFileName);
    return;
  }
  std::string ascii = ToAscii(json);
  // Failures to write are ignored (the file service logs them).
  f->WriteBytes(Relative(dataFileName), std::vector<uint8_t>(ascii.begin(), ascii.end()));
}

std::optional<std::string> DataSaver::LoadText(const std::string& dataFileName) {
  Files* f = files();
  if (!f) return std::nullopt;
  std::error_code ec;
  if (!std::filesystem::is_directory(f->PathOf(kFolder), ec)) {
    LogWarning("Directory does not exist");
    return std::nullopt;
  }
  // A refused name becomes an empty path, so the caller gets the same answer as for a file that
  // does not exist.
  std::filesystem::path path = Allowed(dataFileName) ? f->PathOf(Relative(dataFileName)) : std::filesystem::path();
  if (path.empty() || !std::filesystem::exists(path, ec)) {
    Log("File does not exist");
    return std::nullopt;
  }
  auto bytes = f->ReadBytes(Relative(dataFileName));
  // The file can still vanish or prove unreadable after the exists test, so the read has its own
  // failure.
  if (!bytes) {
    LogWarning("Failed To Load Data from: " + Backslashed(path.string()));
    LogWarning("Error: could not read the file");
    return std::nullopt;
  }
  Log("Loaded Data from: " + Backslashed(path.string()));
  return ToAscii(std::string(bytes->begin(), bytes->end()));
}

bool DataSaver::deleteData(const std::string& dataFileName) {
  Files* f = files();
  if (!f) return false;
  std::error_code ec;
  if (!std::filesystem::is_directory(f->PathOf(kFolder), ec)) {
    LogWarning("Directory does not exist");
    return false;
  }
  std::filesystem::path path = Allowed(dataFileName) ? f->PathOf(Relative(dataFileName)) : std::filesystem::path();
  if (path.empty() || !std::filesystem::exists(path, ec)) {
    Log("File does not exist");
    return false;
  }
  // remove also returns false without an error when the file is gone by now; "not removed" covers
  // that case, as ec holds no error then.
  if (!std::filesystem::remove(path, ec) || ec) {
    LogWarning("Failed To Delete Data: " + (ec ? ec.message() : std::string("not removed")));
    return false;
  }
  Log("Data deleted from: " + Backslashed(path.string()));
  return true;
}

}  // namespace fw
