// Files of the program: CFile reads and writes one file through the system's file calls and raises
// CFileException, which names the file and the cause, when a call fails. A file opened with
// modeReplace is written whole to a temporary file beside it and put in its place by Close, so a
// failed write never leaves the old content half overwritten. Files this object creates are
// readable by their owner only. One thread at a time per object.
#pragma once
#include <cstdint>
#include <string>

#include "framework/exception.h"
#include "platform/types.h"

using ULONGLONG = std::uint64_t;
using LONGLONG = std::int64_t;

class CFileException : public CException {
 public:
  enum Cause {
    none,
    genericException,
    fileNotFound,
    badPath,
    tooManyOpenFiles,
    accessDenied,
    invalidFile,
    removeCurrentDir,
    directoryFull,
    badSeek,
    hardIO,
    sharingViolation,
    lockViolation,
    diskFull,
    endOfFile,
  };

  explicit CFileException(int cause = none, long osError = -1, std::string fileName = {})
      : m_cause(cause), m_lOsError(osError), m_strFileName(std::move(fileName)) {}

  std::string GetErrorMessage() const override;
  // The cause that a system error number (errno) stands for.
  static int OsErrorToException(long osError);

  int m_cause;
  long m_lOsError;  // errno, or -1
  std::string m_strFileName;
};

[[noreturn]] void AfxThrowFileException(int cause, long osError = -1, const std::string& fileName = {});

class CFile {
 public:
  enum OpenFlags : UINT {
    modeRead = 0x0000,
    modeWrite = 0x0001,
    modeReadWrite = 0x0002,
    shareExclusive = 0x0010,
    modeCreate = 0x1000,      // create a missing file; cut an existing one unless modeNoTruncate
    modeNoTruncate = 0x2000,
    typeBinary = 0x8000,
    // With modeCreate | modeWrite: the new content replaces the file only when Close succeeds. A
    // symbolic link is followed; the replaced file's permissions and, where allowed, owner are
    // kept. Where its folder takes no new file but the file itself may be written, the file is
    // written in place instead.
    modeReplace = 0x100000,
  };
  enum SeekPosition : UINT { begin = 0, current = 1, end = 2 };

  CFile() = default;
  // Uses an open descriptor; this object never closes it.
  explicit CFile(int fd) : fd_(fd) {}
  // An open file is closed and errors are ignored; an unfinished replacement is discarded.
  ~CFile();
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;

  // False when the file cannot be opened, with the reason in *error when given; raises nothing.
  BOOL Open(const std::string& path, UINT flags, CFileException* error = nullptr);
  // The operations below raise CFileException on failure, and on an object that is not open.
  ULONGLONG GetLength() const;
  ULONGLONG Seek(LONGLONG offset, UINT from);
  // Returns the number of bytes delivered: fewer than count only at the end of the file.
  UINT Read(void* buffer, UINT count);
  // Writes all of buffer.
  void Write(const void* buffer, UINT count);
  // Closes (and for modeReplace puts the new content in place); does nothing when not open.
  void Close();
  // Closes ignoring errors; a replacement is discarded and the old file kept.
  void Abort();

  bool IsOpen() const { return fd_ >= 0; }
  const std::string& GetFilePath() const { return path_; }

 private:
  [[noreturn]] void Fail(int osError) const;
  void Reset();

  int fd_ = -1;
  bool owned_ = false;
  bool changed_ = false;  // written or cut: Close flushes it
  std::string path_;    // as given to Open
  std::string target_;  // modeReplace: the file the new content replaces
  std::string temp_;    // modeReplace: where the new content is written until Close
};
