/*
 * Converts action records to and from their file bytes and moves them through an open CFile in
 * blocks. Writing encodes each record into a buffer byte by byte. Reading checks the header first,
 * sizes the result by the smaller of the promised count and the file's length, then fills it until
 * the data ends. On a little-endian machine the bytes go straight into the records; otherwise they
 * pass through a buffer and are decoded. The caller opens and closes the file.
 */
#include "storage/action_file.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <type_traits>

// The direct read copies file bytes over the records, which needs a trivially copyable type whose
// last field starts at byte 20, without padding before it.
static_assert(std::is_trivially_copyable_v<ActionRecord> && offsetof(ActionRecord, repeat) == 20,
              "an ActionRecord is its 24-byte file image");

namespace {
// Records move in blocks: one system call per record would make large files slow.
constexpr std::size_t kRecordsPerBlock = 4096;

// Lowest byte first whatever the machine's own order: 258 becomes 2, 1, 0, 0.
void Put32(unsigned char* out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::uint32_t Get32(const unsigned char* in) {
  std::uint32_t v = 0;
  // Widened to unsigned before the shift: a byte of 128 or more moved up by 24 would not fit a
  // signed int.
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(in[i]) << (8 * i);
  return v;
}
}  // namespace

void EncodeActionRecord(const ActionRecord& r, unsigned char* out) {
  Put32(out, static_cast<std::uint32_t>(r.x));
  Put32(out + 4, static_cast<std::uint32_t>(r.y));
  Put32(out + 8, r.time);
  Put32(out + 12, r.message);
  Put32(out + 16, static_cast<std::uint32_t>(r.delayOnly));
  Put32(out + 20, r.repeat);
}

ActionRecord DecodeActionRecord(const unsigned char* in) {
  ActionRecord r;
  r.x = static_cast<std::int32_t>(Get32(in));
  r.y = static_cast<std::int32_t>(Get32(in + 4));
  r.time = Get32(in + 8);
  r.message = Get32(in + 12);
  r.delayOnly = static_cast<std::int32_t>(Get32(in + 16));
  r.repeat = Get32(in + 20);
  return r;
}

void WriteActionFile(CFile& file, char kind, const std::vector<ActionRecord>& records) {
  unsigned char header[kActionFileHeaderSize] = {'t', 'p', 'r', static_cast<unsigned char>(kind)};
  Put32(header + 4, static_cast<std::uint32_t>(records.size()));
  file.Write(header, sizeof header);
  // Sized for the largest block needed. With no records it is empty, the loop does not run and the
  // file is the 8-byte header alone.
  std::vector<unsigned char> block(std::min(records.size(), kRecordsPerBlock) * kActionRecordSize);
  for (std::size_t first = 0; first < records.size(); first += kRecordsPerBlock) {
    // The last block may be short: 5000 records go out as 4096 and then 904.
    const std::size_t n = std::min(kRecordsPerBlock, records.size() - first);
    for (std::size_t i = 0; i < n; ++i) EncodeActionRecord(records[first + i], &block[i * kActionRecordSize]);
    file.Write(block.data(), static_cast<UINT>(n * kActionRecordSize));
  }
}

ActionFileContent ReadActionFile(CFile& file) {
  ActionFileContent content;
  const ULONGLONG length = file.GetLength();
  if (length <= 4) return content;
  file.Seek(0, CFile::begin);
  unsigned char header[kActionFileHeaderSize] = {};
  if (file.Read(header, 3) != 3 || std::memcmp(header, "tpr", 3) != 0) return content;
  if (file.Read(header + 3, 1) != 1) return content;
  const char kind = static_cast<char>(header[3]);
  if (kind != kActionFileRecording && kind != kActionFileSequence) return content;
  // A file that ends inside the count is no action file.
  if (file.Read(header + 4, 4) != 4) return content;
  content.valid = true;
  content.kind = kind;
  const std::uint32_t count = Get32(header + 4);
  // Room for what the file can hold at most, never for what its count claims.
  const ULONGLONG fits = (length - kActionFileHeaderSize) / kActionRecordSize;
  std::vector<ActionRecord>& records = content.records;
  // A 60-byte file whose header claims 1000 records gets room for (60 - 8) / 24 = 2. The
  // subtraction cannot wrap, since all eight header bytes have been read by now.
  records.resize(static_cast<std::size_t>(std::min<ULONGLONG>(count, fits)));
  std::vector<unsigned char> block;
  // The buffer is needed only where records must be decoded; elsewhere it stays empty and its
  // pointer is replaced before the read.
  if constexpr (std::endian::native != std::endian::little) block.resize(std::min(records.size(), kRecordsPerBlock) * kActionRecordSize);
  std::size_t taken = 0;
  while (taken < records.size()) {
    const std::size_t want = std::min(records.size() - taken, kRecordsPerBlock);
    unsigned char* into = block.data();
    if constexpr (std::endian::native == std::endian::little) {
      // The record's memory image is its file image here.
      into = reinterpret_cast<unsigned char*>(&records[taken]);
    }
    // Division drops an incomplete record at the end: 60 bytes read count as 2 records, and the 12
    // left over are ignored.
    const std::size_t whole = file.Read(into, static_cast<UINT>(want * kActionRecordSize)) / kActionRecordSize;
    if constexpr (std::endian::native != std::endian::little) {
      for (std::size_t i = 0; i < whole; ++i) records[taken + i] = DecodeActionRecord(&block[i * kActionRecordSize]);
    }
    taken += whole;
    if (whole < want) break;  // the data ends here
  }
  // Cuts off the slots that were never filled, including one a partial record may have been read
  // into.
  records.resize(taken);
  return content;
}
