// The action file's format: "tpr", a kind byte, a 32-bit record count, then 24-byte records, all
// little-endian. Reading and writing go through an open CFile; any thread, one file at a time.
#pragma once
#include <vector>

#include "framework/file.h"
#include "storage/action_record.h"

constexpr char kActionFileRecording = 'r';
constexpr char kActionFileSequence = 's';
constexpr std::size_t kActionFileHeaderSize = 8;
constexpr std::size_t kActionRecordSize = 24;

struct ActionFileContent {
  // False (nothing to load): 4 bytes or fewer, ending inside the count, not "tpr", or a kind
  // byte other than 'r' and 's'.
  bool valid = false;
  char kind = 0;
  std::vector<ActionRecord> records;
};

// Writes the whole file: header and every record, exactly 8 + 24 * records.size() bytes.
void WriteActionFile(CFile& file, char kind, const std::vector<ActionRecord>& records);

// Reads from the start of the file. Takes the complete records that are there, up to the count in
// the header and never beyond the file's data; what the count promises beyond that is not there
// and is not waited for.
ActionFileContent ReadActionFile(CFile& file);

// One record's 24-byte image and back.
void EncodeActionRecord(const ActionRecord& record, unsigned char* out);
ActionRecord DecodeActionRecord(const unsigned char* in);
