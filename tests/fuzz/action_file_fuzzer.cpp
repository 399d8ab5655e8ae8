// libFuzzer target: whatever bytes an action file holds, the loader reads only them, never past
// them, and keeps no more records than the file has.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "framework/file.h"
#include "storage/action_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int fd = memfd_create("action-file", 0);
  if (fd < 0) std::abort();
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size) || lseek(fd, 0, SEEK_SET) != 0)
    std::abort();
  CFile file(fd);
  const ActionFileContent content = ReadActionFile(file);
  const std::size_t fits = size >= kActionFileHeaderSize ? (size - kActionFileHeaderSize) / kActionRecordSize : 0;
  if (content.records.size() > fits || content.records.capacity() > fits) std::abort();
  if (content.valid) {
    if (size < kActionFileHeaderSize || std::memcmp(data, "tpr", 3) != 0) std::abort();
    std::uint32_t count = 0;
    std::memcpy(&count, data + 4, 4);
    if (content.records.size() > count) std::abort();
    for (std::size_t i = 0; i < content.records.size(); ++i)
      if (!(content.records[i] == DecodeActionRecord(data + kActionFileHeaderSize + i * kActionRecordSize))) std::abort();
  } else if (!content.records.empty()) {
    std::abort();
  }
  return 0;
}
