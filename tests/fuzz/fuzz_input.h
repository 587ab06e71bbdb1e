#pragma once
// Helpers shared by the fuzz targets: splitting an input into its parts, a data folder of the
// process that is emptied between inputs.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace fw::fuzz {

// The input as text and its parts separated by NUL bytes (a series document, a condition or
// a file body never contain one): Part(0) is the text before the first NUL, and so on.
class Input {
 public:
  Input(const uint8_t* data, std::size_t size) : text_(reinterpret_cast<const char*>(data), size) {
    std::size_t begin = 0;
    for (;;) {
      std::size_t nul = text_.find('\0', begin);
      parts_.push_back(std::string_view(text_).substr(begin, nul == std::string::npos ? nul : nul - begin));
      if (nul == std::string::npos) break;
      begin = nul + 1;
    }
  }
  const std::string& Text() const { return text_; }
  std::string Part(std::size_t i) const { return i < parts_.size() ? std::string(parts_[i]) : std::string(); }
  std::size_t Parts() const { return parts_.size(); }

 private:
  std::string text_;
  std::vector<std::string_view> parts_;
};

// Bytes taken one at a time from a part of the input; 0 once it runs out.
class ByteStream {
 public:
  explicit ByteStream(std::string bytes) : bytes_(std::move(bytes)) {}
  bool More() const { return next_ < bytes_.size(); }
  uint8_t Next() { return More() ? static_cast<uint8_t>(bytes_[next_++]) : 0; }

 private:
  std::string bytes_;
  std::size_t next_ = 0;
};

// A folder of this process under the temporary folder, removed when the process ends.
class ProcessFolder {
 public:
  explicit ProcessFolder(const std::string& name)
      : path_(std::filesystem::temp_directory_path() / ("fablewick-fuzz-" + name + "-" + std::to_string(::getpid()))) {
    Empty();
  }
  ~ProcessFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // Makes it empty again (between inputs).
  void Empty() const {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    std::filesystem::create_directories(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace fw::fuzz
