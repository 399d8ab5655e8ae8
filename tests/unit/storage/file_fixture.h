// A private folder per test for file tests, and small helpers to make and read files there.
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "storage/action_record.h"

// Gives a test a directory that lasts as long as the object, and builds action file bytes field by
// field. The byte helpers stack: Le32 encodes one number, RecordBytes joins six of them, and
// ActionFileBytes puts a header in front. A test can thus write input or check output without
// depending on the memory layout of ActionRecord.
class TempFolder {
 public:
  TempFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tapora-test.XXXXXX").string();
    // mkdtemp overwrites the X's in place, so path_ is copied only afterwards.
    if (mkdtemp(tmpl.data()) == nullptr) {
      std::perror("making a folder for the test");
      std::abort();
    }
    path_ = tmpl;
  }
  ~TempFolder() {
    std::error_code ec;
    // A test may have taken rights off the folder, and remove_all needs them to empty it.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }
  // Names in the folder, to see that no temporary file was left behind.
  std::size_t Entries() const {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(path_), {}));
  }

 private:
  std::string path_;
};

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string Le32(std::uint32_t v) {
  std::string s(4, '\0');
  // Lowest byte first: 258 gives 2, 1, 0, 0.
  for (int i = 0; i < 4; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
  return s;
}

inline std::string RecordBytes(const ActionRecord& r) {
  return Le32(static_cast<std::uint32_t>(r.x)) + Le32(static_cast<std::uint32_t>(r.y)) + Le32(r.time) +
         Le32(r.message) + Le32(static_cast<std::uint32_t>(r.delayOnly)) + Le32(r.repeat);
}

// count is independent of records.size(), so a header can disagree with its records. Two records
// give 8 + 2 * 24 = 56 bytes.
inline std::string ActionFileBytes(char kind, std::uint32_t count, const std::vector<ActionRecord>& records) {
  std::string s = std::string("tpr") + kind + Le32(count);
  for (const ActionRecord& r : records) s += RecordBytes(r);
  return s;
}

inline mode_t ModeOf(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode & 07777;
}
