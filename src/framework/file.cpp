#include "framework/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "framework/format.h"

namespace {
// What a recording can hold (every key typed) is for its owner's eyes only.
constexpr mode_t kNewFileMode = 0600;

std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// The file a path names once its symbolic links are followed (it need not exist). errno on failure.
bool FollowLinks(const std::string& path, std::string* target) {
  std::string p = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (lstat(p.c_str(), &st) != 0) {
      if (errno != ENOENT) return false;
      *target = p;
      return true;
    }
    if (!S_ISLNK(st.st_mode)) {
      *target = p;
      return true;
    }
    char buf[PATH_MAX];
    const ssize_t n = readlink(p.c_str(), buf, sizeof buf - 1);
    if (n < 0) return false;
    std::string link(buf, static_cast<std::size_t>(n));
    p = link.front() == '/' ? link : FolderOf(p) + "/" + link;
  }
  errno = ELOOP;
  return false;
}

// Errors after which writing over the file in place is the way left, not a risk to its content.
bool FolderRefusesNewFile(int e) { return e == EACCES || e == EPERM || e == ENAMETOOLONG || e == EEXIST; }

int OpenFlagsFor(UINT flags) {
  int f = O_CLOEXEC;
  switch (flags & 3) {
    case CFile::modeWrite:
      f |= O_WRONLY;
      break;
    case CFile::modeReadWrite:
      f |= O_RDWR;
      break;
    default:
      // A fifo without a writer must not hang the window; reads from it end at once.
      f |= O_RDONLY | O_NONBLOCK;
      break;
  }
  if (flags & CFile::modeCreate) {
    f |= O_CREAT;
    if (!(flags & CFile::modeNoTruncate) && (flags & 3) != CFile::modeRead) f |= O_TRUNC;
  }
  return f;
}
}  // namespace

int CFileException::OsErrorToException(long osError) {
  switch (osError) {
    case ENOENT:
      return fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return badPath;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return accessDenied;
    case EMFILE:
    case ENFILE:
      return tooManyOpenFiles;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return diskFull;
    case EIO:
      return hardIO;
    case EBADF:
      return invalidFile;
    case ESPIPE:
    case EINVAL:
      return badSeek;
    case EBUSY:
      return sharingViolation;
    default:
      return genericException;
  }
}

std::string CFileException::GetErrorMessage() const {
  if (m_strFileName.empty() && (m_cause == badPath || m_cause == fileNotFound)) return "파일 이름이 비어 있습니다.";
  const char* file = m_strFileName.c_str();
  switch (m_cause) {
    case fileNotFound:
      return FormatString("파일을 찾을 수 없습니다: %s", file);
    case badPath:
      return FormatString("경로가 올바르지 않거나 폴더가 없습니다: %s", file);
    case tooManyOpenFiles:
      return FormatString("열린 파일이 너무 많아 파일을 열 수 없습니다: %s", file);
    case accessDenied:
      if (m_lOsError == EISDIR) return FormatString("파일이 아니라 폴더입니다: %s", file);
      if (m_lOsError == EROFS) return FormatString("읽기 전용 디스크라 파일을 쓸 수 없습니다: %s", file);
      return FormatString("파일에 접근할 권한이 없습니다 (읽기 전용이거나 권한 없음): %s", file);
    case invalidFile:
      return FormatString("파일이 열려 있지 않습니다: %s", file);
    case badSeek:
      return FormatString("파일 안의 위치를 옮길 수 없습니다: %s", file);
    case hardIO:
      return FormatString("파일을 읽거나 쓰는 중 입출력 오류가 났습니다: %s", file);
    case sharingViolation:
    case lockViolation:
      return FormatString("다른 프로그램이 사용 중인 파일입니다: %s", file);
    case diskFull:
      return FormatString("디스크 공간이 부족하여 파일을 쓸 수 없습니다: %s", file);
    case endOfFile:
      return FormatString("파일이 예상보다 일찍 끝났습니다: %s", file);
    default:
      if (m_lOsError > 0) return FormatString("파일을 다루는 중 오류가 났습니다 (오류 번호 %ld): %s", m_lOsError, file);
      return FormatString("파일을 다루는 중 오류가 났습니다: %s", file);
  }
}

void AfxThrowFileException(int cause, long osError, const std::string& fileName) {
  throw CFileException(cause, osError, fileName);
}

CFile::~CFile() { Abort(); }

void CFile::Fail(int osError) const {
  AfxThrowFileException(CFileException::OsErrorToException(osError), osError, path_);
}

void CFile::Reset() {
  fd_ = -1;
  owned_ = false;
  changed_ = false;
  target_.clear();
  temp_.clear();
}

BOOL CFile::Open(const std::string& path, UINT flags, CFileException* error) {
  Abort();
  path_ = path;
  auto failed = [&](int e) {
    if (error) *error = CFileException(CFileException::OsErrorToException(e), e, path);
    Reset();
    return FALSE;
  };
  if (path.empty()) {
    if (error) *error = CFileException(CFileException::badPath, ENOENT, path);
    return FALSE;
  }
  const bool replace = (flags & modeReplace) && (flags & modeCreate) && (flags & 3) != modeRead;
  if (replace) {
    std::string target;
    if (!FollowLinks(path, &target)) return failed(errno);
    struct stat st {};
    const bool exists = stat(target.c_str(), &st) == 0;
    if (exists && S_ISREG(st.st_mode)) {
      // A file the user may not write is refused, not replaced behind its back.
      if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return failed(errno);
      std::string temp = FolderOf(target) + "/." + NameOf(target) + ".XXXXXX";
      const int fd = mkostemp(temp.data(), O_CLOEXEC);
      if (fd >= 0) {
        // The new file takes the old one's owner (where allowed) and permissions.
        if (fchown(fd, st.st_uid, st.st_gid) != 0 && fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
          // Not allowed to give it away: it stays ours.
        }
        if (fchmod(fd, st.st_mode & 07777) != 0) {
          const int e = errno;
          close(fd);
          unlink(temp.c_str());
          return failed(e);
        }
        fd_ = fd;
        owned_ = true;
        target_ = target;
        temp_ = temp;
        return TRUE;
      }
      if (!FolderRefusesNewFile(errno)) return failed(errno);
      // The folder takes no new file: write over the old one in place.
    } else if (!exists) {
      std::string temp = FolderOf(target) + "/." + NameOf(target) + ".XXXXXX";
      const int fd = mkostemp(temp.data(), O_CLOEXEC);  // made readable by its owner only
      if (fd >= 0) {
        fd_ = fd;
        owned_ = true;
        target_ = target;
        temp_ = temp;
        return TRUE;
      }
      if (!FolderRefusesNewFile(errno) && errno != ENOENT) return failed(errno);
      // Creating the file itself then says why it cannot be made.
    }
    // Anything else (a device, a fifo) is written as it is.
  }
  const int openFlags = OpenFlagsFor(flags);
  const int fd = open(path.c_str(), openFlags, kNewFileMode);
  if (fd < 0) {
    int e = errno;
    return failed((e == ENOENT && (flags & modeCreate)) ? ENOTDIR : e);
  }
  fd_ = fd;
  owned_ = true;
  changed_ = (openFlags & O_TRUNC) != 0;
  return TRUE;
}

ULONGLONG CFile::GetLength() const {
  if (fd_ < 0) Fail(EBADF);
  struct stat st {};
  if (fstat(fd_, &st) != 0) Fail(errno);
  return S_ISREG(st.st_mode) ? static_cast<ULONGLONG>(st.st_size) : 0;
}

ULONGLONG CFile::Seek(LONGLONG offset, UINT from) {
  if (fd_ < 0) Fail(EBADF);
  const int whence = from == current ? SEEK_CUR : (from == end ? SEEK_END : SEEK_SET);
  const off_t at = lseek(fd_, static_cast<off_t>(offset), whence);
  if (at < 0) Fail(errno);
  return static_cast<ULONGLONG>(at);
}

UINT CFile::Read(void* buffer, UINT count) {
  if (fd_ < 0) Fail(EBADF);
  auto* p = static_cast<char*>(buffer);
  UINT done = 0;
  while (done < count) {
    const ssize_t n = read(fd_, p + done, count - done);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) break;  // a fifo with nothing in it
      Fail(errno);
    }
    done += static_cast<UINT>(n);
  }
  return done;
}

void CFile::Write(const void* buffer, UINT count) {
  if (fd_ < 0) Fail(EBADF);
  const auto* p = static_cast<const char*>(buffer);
  UINT done = 0;
  while (done < count) {
    const ssize_t n = write(fd_, p + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(errno);
    }
    if (n == 0) Fail(ENOSPC);
    changed_ = true;
    done += static_cast<UINT>(n);
  }
}

void CFile::Close() {
  if (fd_ < 0 || !owned_) {
    Reset();
    return;
  }
  const int fd = fd_;
  const bool changed = changed_;
  const std::string temp = temp_;
  const std::string target = target_;
  Reset();
  int e = 0;
  struct stat st {};
  // What was written is flushed to the disk before it counts as written (regular files; devices
  // need no flush). A file only read is not: squashfs, ISO 9660 and /proc refuse to flush at all.
  if ((changed || !temp.empty()) && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && fsync(fd) != 0) e = errno;
  if (close(fd) != 0 && e == 0) e = errno;
  if (e == 0 && !temp.empty() && rename(temp.c_str(), target.c_str()) != 0) e = errno;
  if (e != 0) {
    if (!temp.empty()) unlink(temp.c_str());
    Fail(e);
  }
  if (!temp.empty()) {
    // The new name is made durable too; a folder that cannot be flushed is no error of the file.
    const int dir = open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      (void)fsync(dir);
      close(dir);
    }
  }
}

void CFile::Abort() {
  if (fd_ >= 0 && owned_) {
    close(fd_);
    if (!temp_.empty()) unlink(temp_.c_str());
  }
  Reset();
}
