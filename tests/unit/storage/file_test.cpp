// CFile: safe replacement on save, read-only loading, and the reasons it reports.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <csignal>

#include "framework/file.h"
#include "storage/file_fixture.h"

namespace {

// Opens path for a save and writes bytes; the exception of a failure is rethrown.
void Save(const std::string& path, const std::string& bytes) {
  // Open reports failure through its result and error, while Write and Close have to throw for
  // CauseOfSave to see theirs. When Write throws, Close is skipped and only the destructor of file
  // still runs.
  CFile file;
  CFileException error;
  if (!file.Open(path, CFile::modeCreate | CFile::modeWrite | CFile::modeReplace, &error)) throw error;
  file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
  file.Close();
}

// Turns the outcome of a save into a cause that can be compared, and checks on the way that the
// exception names the path the caller gave, not that of a temporary file.
int CauseOfSave(const std::string& path, const std::string& bytes) {
  try {
    Save(path, bytes);
  } catch (const CFileException& e) {
    EXPECT_EQ(e.m_strFileName, path);
    EXPECT_NE(e.GetErrorMessage().find(path), std::string::npos) << e.GetErrorMessage();
    return e.m_cause;
  }
  return CFileException::none;
}

TEST(FileTest, ASaveReplacesTheWholeFileAndLeavesNoTemporaryFile) {
  TempFolder dir;
  // The old content is longer than the new, so an overwrite without truncation would leave a tail
  // of x's.
  WriteBytes(dir / "a.tpr", std::string(100, 'x'));
  Save(dir / "a.tpr", "new");
  EXPECT_EQ(ReadBytes(dir / "a.tpr"), "new");
  EXPECT_EQ(dir.Entries(), 1u);
}

TEST(FileTest, ANewFileIsReadableByItsOwnerOnlyAndAnOldOneKeepsItsPermissions) {
  TempFolder dir;
  Save(dir / "new.tpr", "n");
  EXPECT_EQ(ModeOf(dir / "new.tpr"), 0600u);
  WriteBytes(dir / "shared.tpr", "old");
  // Set by chmod because the umask does not apply to it. 0664 differs from the 0600 of a new file,
  // so a replacement that kept its own mode would show.
  chmod((dir / "shared.tpr").c_str(), 0664);
  Save(dir / "shared.tpr", "n");
  EXPECT_EQ(ModeOf(dir / "shared.tpr"), 0664u);
}

TEST(FileTest, ASymbolicLinkIsFollowedAndStaysALink) {
  TempFolder dir;
  std::filesystem::create_directory(dir / "real");
  WriteBytes(dir / "real/target.tpr", "old");
  // The target is relative to the link's folder, not to the working directory, so a save has to
  // resolve it from there.
  std::filesystem::create_symlink("real/target.tpr", dir / "link.tpr");
  Save(dir / "link.tpr", "new");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.tpr"));
  EXPECT_EQ(ReadBytes(dir / "real/target.tpr"), "new");
  // A link to a file not made yet makes that file.
  std::filesystem::create_symlink("real/later.tpr", dir / "dangling.tpr");
  Save(dir / "dangling.tpr", "made");
  EXPECT_EQ(ReadBytes(dir / "real/later.tpr"), "made");
}

TEST(FileTest, AWriteThatFailsHalfWayKeepsTheOldContent) {
  TempFolder dir;
  const std::string old(4096, 'o');
  WriteBytes(dir / "a.tpr", old);
  // A file size limit stands in for a full disk: writes beyond it fail.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  // Only the soft limit is lowered, so the process may raise it again without privileges.
  small.rlim_cur = 1000;
  // With SIGXFSZ ignored, a write past 1000 bytes fails with EFBIG instead of ending the process.
  setrlimit(RLIMIT_FSIZE, &small);
  const int cause = CauseOfSave(dir / "a.tpr", std::string(5000, 'n'));
  // The limit covers the whole process, so it is lifted before any check can write output.
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_EQ(cause, CFileException::diskFull);
  EXPECT_EQ(ReadBytes(dir / "a.tpr"), old);
  EXPECT_EQ(dir.Entries(), 1u) << "the temporary file is removed";
}

TEST(FileTest, AReadOnlyFileIsRefusedForSavingButLoads) {
  TempFolder dir;
  WriteBytes(dir / "ro.tpr", "keep");
  chmod((dir / "ro.tpr").c_str(), 0444);
  // Renaming over a file needs write permission on the folder only, which this test has. The
  // refusal must therefore come from looking at the file's own mode.
  EXPECT_EQ(CauseOfSave(dir / "ro.tpr", "new"), CFileException::accessDenied);
  EXPECT_EQ(ReadBytes(dir / "ro.tpr"), "keep");
  EXPECT_EQ(ModeOf(dir / "ro.tpr"), 0444u);

  CFile file;
  ASSERT_TRUE(file.Open(dir / "ro.tpr", CFile::modeCreate | CFile::modeNoTruncate | CFile::modeRead));
  char buf[8] = {};
  EXPECT_EQ(file.Read(buf, sizeof buf), 4u);
  file.Close();
}

// squashfs, ISO 9660 and /proc cannot flush a file: one only read there still closes cleanly.
TEST(FileTest, AFileOnAFileSystemThatCannotFlushLoads) {
  const std::string path = "/proc/version";
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const int flushed = fsync(fd);
  // Taken before close, which may change errno.
  const int error = errno;
  close(fd);
  // Without these two checks the test could pass on a file that flushes normally and prove
  // nothing.
  ASSERT_EQ(flushed, -1);
  ASSERT_EQ(error, EINVAL);

  CFile file;
  ASSERT_TRUE(file.Open(path, CFile::modeCreate | CFile::modeNoTruncate | CFile::modeRead));
  char buf[8] = {};
  EXPECT_EQ(file.Read(buf, sizeof buf), sizeof buf);
  EXPECT_NO_THROW(file.Close());
  EXPECT_FALSE(file.IsOpen());
}

TEST(FileTest, AFolderThatTakesNoNewFileStillLetsAWritableFileBeWrittenInPlace) {
  TempFolder dir;
  std::filesystem::create_directory(dir / "locked");
  WriteBytes(dir / "locked/a.tpr", "old");
  // Mode 0555 still lets names be looked up, but no entry can be added, so a temporary file beside
  // a.tpr is impossible.
  chmod((dir / "locked").c_str(), 0555);
  Save(dir / "locked/a.tpr", "new");
  EXPECT_EQ(ReadBytes(dir / "locked/a.tpr"), "new");
  // A new file cannot be made there at all.
  EXPECT_EQ(CauseOfSave(dir / "locked/b.tpr", "x"), CFileException::accessDenied);
  // TempFolder gives rights back to the outer folder only. Left at 0555, this one would keep a.tpr
  // from being deleted.
  chmod((dir / "locked").c_str(), 0755);
}

TEST(FileTest, FilesThatCannotBeOpenedSayWhy) {
  TempFolder dir;
  std::filesystem::create_directory(dir / "folder.tpr");
  const struct {
    std::string path;
    UINT flags;
    int cause;
  } cases[] = {
      {dir / "missing/a.tpr", CFile::modeCreate | CFile::modeNoTruncate | CFile::modeRead, CFileException::badPath},
      {dir / "missing/a.tpr", CFile::modeCreate | CFile::modeWrite | CFile::modeReplace, CFileException::badPath},
      {dir / "folder.tpr", CFile::modeCreate | CFile::modeWrite | CFile::modeReplace, CFileException::accessDenied},
      {"", CFile::modeCreate | CFile::modeRead, CFileException::badPath},
  };
  for (const auto& c : cases) {
    CFile file;
    CFileException error;
    EXPECT_FALSE(file.Open(c.path, c.flags, &error)) << c.path;
    EXPECT_EQ(error.m_cause, c.cause) << c.path;
    EXPECT_FALSE(file.IsOpen());
    // An object that did not open raises on use.
    EXPECT_THROW(file.GetLength(), CFileException);
  }
  // Only folder.tpr is left, so no failed open made a file.
  EXPECT_EQ(dir.Entries(), 1u);
}

TEST(FileTest, ALoadCreatesAMissingFileEmpty) {
  TempFolder dir;
  CFile file;
  ASSERT_TRUE(file.Open(dir / "new.tpr", CFile::modeCreate | CFile::modeNoTruncate | CFile::modeRead));
  EXPECT_EQ(file.GetLength(), 0u);
  file.Close();
  EXPECT_EQ(ReadBytes(dir / "new.tpr"), "");
  // ReadBytes also returns an empty string for a missing file, so it is the mode that shows the
  // file was made.
  EXPECT_EQ(ModeOf(dir / "new.tpr"), 0600u);
}

}  // namespace
