#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "framework/Streams.h"
#include "tests/support/file_faults.h"
#include "tests/support/printsys_fixture.h"

using namespace framework;

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class FileFaults : public testing::Test {
 protected:
  testsupport::FaultyFiles disk;
};

}  // namespace

// A memory stream reads what was written, and ReadBuffer refuses to read past the end.
TEST(MemoryStream, ReadsBackAndStopsAtTheEnd) {
  TMemoryStream m;
  m.WriteBuffer("abcdef", 6);
  EXPECT_EQ(m.Size(), 6);
  m.Position(2);
  char buf[4] = {};
  m.ReadBuffer(buf, 3);
  EXPECT_EQ(std::string(buf, 3), "cde");
  EXPECT_EQ(m.Remaining(), 1);
  EXPECT_THROW(m.ReadBuffer(buf, 2), EReadError);
  m.Seek(-1, TSeekOrigin::soEnd);
  EXPECT_EQ(m.Read(buf, 4), 1);
}

// Creating a file where no folder exists raises the file-creation error; opening a missing file the
// open error.
TEST(FileStream, CreateAndOpenFailuresRaise) {
  std::string dir = testsupport::TempDir();
  EXPECT_THROW(TFileStream(FromUtf8(dir + "/no/such/x.dat"), fmCreate), EFCreateError);
  EXPECT_THROW(TFileStream(FromUtf8(dir + "/missing.dat"), fmOpenRead | fmShareDenyNone),
               EFOpenError);
}

// A file opened for reading can still be written by others, and the reader sees the size on disk.
TEST(FileStream, OpenForReadingSharesTheFile) {
  std::string path = testsupport::TempDir() + "/shared.dat";
  {
    TFileStream w(FromUtf8(path), fmCreate);
    w.WriteBuffer("1234", 4);
  }
  TFileStream r(FromUtf8(path), fmOpenRead | fmShareDenyNone);
  {
    TFileStream other(FromUtf8(path), fmOpenReadWrite | fmShareDenyNone);
    other.Seek(0, TSeekOrigin::soEnd);
    other.WriteBuffer("56", 2);
  }
  EXPECT_EQ(r.Size(), 6);
  char buf[6];
  r.ReadBuffer(buf, 6);
  EXPECT_EQ(std::string(buf, 6), "123456");
  EXPECT_THROW(r.WriteBuffer("x", 1), EWriteError);
}

// A replacing stream renames its new file over the old one only on Commit, keeping the old file's
// permissions.
TEST_F(FileFaults, ReplacingStreamCommitsOrLeavesTheOldFile) {
  std::string dir = testsupport::TempDir();
  std::string path = dir + "/settings.dat";
  std::ofstream(path) << "old";
  ::chmod(path.c_str(), 0640);
  {
    TReplacingFileStream f(FromUtf8(path));
    f.WriteBuffer("new but abandoned", 17);
  }
  EXPECT_EQ(slurp(path), "old");
  {
    TReplacingFileStream f(FromUtf8(path));
    f.WriteBuffer("new", 3);
    disk.FailReplace(true);
    EXPECT_THROW(f.Commit(), EWriteError);
  }
  EXPECT_EQ(slurp(path), "old");
  disk.Clear();
  {
    TReplacingFileStream f(FromUtf8(path));
    disk.FailWritesAfter(2);
    EXPECT_THROW(f.WriteBuffer("new", 3), EWriteError);
  }
  EXPECT_EQ(slurp(path), "old");
  disk.Clear();
  {
    TReplacingFileStream f(FromUtf8(path));
    f.WriteBuffer("new", 3);
    f.Commit();
  }
  EXPECT_EQ(slurp(path), "new");
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // Only the settings file is left in the folder: no abandoned new files.
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir)) entries += e.is_regular_file();
  EXPECT_EQ(entries, 1);
}

// Replacing through a link rewrites the file it points at and keeps the link.
TEST(ReplacingFileStream, ReplacesThroughALink) {
  std::string dir = testsupport::TempDir();
  std::ofstream(dir + "/real.dat") << "old";
  std::filesystem::create_symlink(dir + "/real.dat", dir + "/link.dat");
  {
    TReplacingFileStream f(FromUtf8(dir + "/link.dat"));
    f.WriteBuffer("new", 3);
    f.Commit();
  }
  EXPECT_TRUE(std::filesystem::is_symlink(dir + "/link.dat"));
  EXPECT_EQ(slurp(dir + "/real.dat"), "new");
}

// A replacing stream that cannot create its new file raises the file-creation error.
TEST(ReplacingFileStream, CreateFailureRaises) {
  std::string dir = testsupport::TempDir();
  EXPECT_THROW(TReplacingFileStream(FromUtf8(dir + "/missing/x.dat")), EFCreateError);
  EXPECT_THROW(TReplacingFileStream(FromUtf8(dir)), EFCreateError);
}

// A file one may not write is not replaced behind its back, even where one
// may write the folder: creating its replacement raises. Root may write any
// file, so as root an ordinary user (a child process) tries it.
TEST(ReplacingFileStream, ReadOnlyFileIsNotReplaced) {
  const std::string dir = testsupport::TempDir(), path = dir + "/locked.dat";
  std::ofstream(path) << "old";
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
  auto refused = [&] {
    try {
      TReplacingFileStream replacement(FromUtf8(path));
    } catch (const EFCreateError&) {
      return true;
    }
    return false;
  };
  if (::geteuid() != 0) {
    EXPECT_TRUE(refused());
  } else {
    for (std::filesystem::path p = std::filesystem::path(dir).parent_path();
         p != "/tmp" && p.has_relative_path(); p = p.parent_path())
      ::chmod(p.c_str(), 0755);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(2);
      _exit(refused() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the file was replaced; 2: could not become nobody";
  }
  EXPECT_EQ(slurp(path), "old");
}
