// File permissions only mean something to a user without root's rights: run as nobody when
// started as root.
#include <gtest/gtest.h>
#include <grp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (geteuid() == 0) {
    const gid_t nogroup = 65534;
    const uid_t nobody = 65534;
    if (setgroups(0, nullptr) != 0 || setresgid(nogroup, nogroup, nogroup) != 0 ||
        setresuid(nobody, nobody, nobody) != 0) {
      std::perror("dropping root for the file tests");
      return 1;
    }
    setenv("TMPDIR", "/tmp", 1);  // a folder of root's would take no files from nobody
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
