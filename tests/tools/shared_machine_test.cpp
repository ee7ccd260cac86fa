// The tool on a machine it shares with other users and programs: saves to
// devices, pipes and standard output; files planted where the print system
// writes; private spool and state folders; jobs and settings changed by many
// processes at once; jobs that fail or die half-way.
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/tools/tool_machine.h"

namespace {

namespace fs = std::filesystem;
using tooltest::Machine;
using tooltest::Result;

constexpr uid_t kOther = 65534;  // a user other than this process's

std::string printers(const std::string& Extra = "") {
  return testsupport::Description(
      "Office",
      {testsupport::PrinterJson(
          "Office", R"("fields": ["DM_ORIENTATION", "DM_PAPERSIZE", "DM_COPIES", "DM_DUPLEX",
                                  "DM_COLLATE"], "maxCopies": 9, "customSizes": true)" +
                        Extra)});
}

mode_t kindOf(const std::string& Path) {
  struct stat st {};
  return ::lstat(Path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

mode_t modeOf(const std::string& Path) {
  struct stat st {};
  return ::lstat(Path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

std::vector<std::string> filesIn(const std::string& Dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(Dir, ec)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Starts every command at once, then gives each one's exit status.
std::vector<int> runAtOnce(const std::vector<std::string>& Commands) {
  std::vector<FILE*> running;
  for (const std::string& c : Commands)
    running.push_back(popen(("{ " + c + " ; } >/dev/null 2>&1").c_str(), "r"));
  std::vector<int> statuses;
  for (FILE* p : running) {
    const int s = p ? pclose(p) : -1;
    statuses.push_back(s >= 0 && WIFEXITED(s) ? WEXITSTATUS(s) : -1);
  }
  return statuses;
}

// Lets another user read the test's folders (root's test folders are 0700).
void openToOthers(const std::string& Dir) {
  for (fs::path p = Dir; p != fs::path("/tmp") && p.has_relative_path(); p = p.parent_path())
    ::chmod(p.c_str(), 0755);
}

struct StreamCase {
  const char* name;
  const char* setup;     // shell commands run in the machine's folder first
  const char* target;    // the file named to the command
  const char* redirect;  // the command's standard output
  bool needsRoot;        // mknod
  bool reader;           // the test reads the named pipe "fifo" meanwhile
  int status;
  const char* said;     // on stderr, when refused
  const char* checked;  // what must be of kind `kind` afterwards
  mode_t kind;
};
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class SaveTargets : public testing::TestWithParam<StreamCase> {};

}  // namespace

// save and convert replace only a regular file or a new name: a device node
// or a pipe is written as it is, standard output (an appending one too)
// gets the bytes on the descriptor, a pipe nobody reads and a folder, block
// device or socket are refused with a message and left as they were.
TEST_P(SaveTargets, OnlyRegularFilesAreReplaced) {
  const StreamCase& c = GetParam();
  if (c.needsRoot && ::geteuid() != 0) GTEST_SKIP() << "mknod needs root";
  struct Command {
    const char* args;  // before the target
    const char* head;  // how what it writes starts
  };
  for (const Command& cmd :
       {Command{"convert --to text s.zps", "object TzmSetPrinter"}, Command{"save", "TPF0"}}) {
    SCOPED_TRACE(cmd.args);
    Machine m(printers());
    ASSERT_EQ(m.tool("save s.zps").status, 0);
    ASSERT_EQ(m.shell(std::string("cd '") + m.dir + "' && " + c.setup).status, 0);
    if (std::string(c.name) == "Socket") {
      const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un a{};
      a.sun_family = AF_UNIX;
      std::strncpy(a.sun_path, m.path("sock").c_str(), sizeof a.sun_path - 1);
      ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
      ::close(s);
    }
    int reader = -1;
    if (c.reader) reader = ::open(m.path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
    struct stat before {};
    ::lstat(m.path(c.checked).c_str(), &before);
    // timeout's own status 124 would mean the command waited on a pipe.
    Result r = m.shell(m.env() + "timeout 20 " + ZM_TOOL + " " + cmd.args + " " + c.target + " " +
                       c.redirect);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.said[0]) EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(kindOf(m.path(c.checked)), c.kind);
    struct stat after {};
    ::lstat(m.path(c.checked).c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino) << c.checked << " was replaced";
    std::string written;
    if (reader >= 0) {
      char buf[65536];
      const ssize_t n = ::read(reader, buf, sizeof buf);
      if (n > 0) written.assign(buf, static_cast<std::size_t>(n));
      ::close(reader);
    } else if (std::string(c.target) == "-") {
      written = r.out;
    } else if (std::string(c.checked) == "app.log") {
      written = tooltest::slurp(m.path("app.log"));
      EXPECT_EQ(written.substr(0, 6), "first\n") << "the log was not appended to";
      written.erase(0, 6);
    }
    if (c.reader || std::string(c.target) == "-" || std::string(c.checked) == "app.log")
      EXPECT_EQ(written.substr(0, std::strlen(cmd.head)), cmd.head);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SaveTargets,
    testing::Values(
        StreamCase{"CharacterDevice", "mknod node c 1 3", "node", "", true, false, 0, "", "node",
                   S_IFCHR},
        StreamCase{"PipeWithAReader", "mkfifo fifo", "fifo", "", false, true, 0, "", "fifo",
                   S_IFIFO},
        StreamCase{"PipeNobodyReads", "mkfifo fifo", "fifo", "", false, false, 1,
                   "a named pipe that no program reads", "fifo", S_IFIFO},
        StreamCase{"AppendedStandardOutput", "printf 'first\\n' > app.log", "/dev/stdout",
                   ">> app.log", false, false, 0, "", "app.log", S_IFREG},
        StreamCase{"Dash", "true", "-", "", false, false, 0, "", "s.zps", S_IFREG},
        StreamCase{"Folder", "mkdir folder", "folder", "", false, false, 1, "It is a folder",
                   "folder", S_IFDIR},
        StreamCase{"BlockDevice", "mknod blk b 7 0", "blk", "", true, false, 1, "block device",
                   "blk", S_IFBLK},
        StreamCase{"Socket", "true", "sock", "", false, false, 1, "socket", "sock", S_IFSOCK}),
    [](const auto& info) { return std::string(info.param.name); });

// A lock file the print system or set would write, planted as a link to a
// victim, a second name of the victim, a pipe or another user's file, is
// refused: the command exits 1 naming it, never waits, and the victim is
// intact.
TEST(PlantedFiles, LockFilesAreNeverWrittenThrough) {
  struct Target {
    const char* lock;  // relative to the machine's folder
    const char* args;
  };
  for (const Target& t : {Target{"state/forms.json.lock", "form add Card 910 550"},
                          Target{"my.zps.lock", "set --settings my.zps copies=2"}}) {
    for (const char* plant : {"link", "hard link", "pipe", "another user's file"}) {
      SCOPED_TRACE(std::string(t.args) + ": " + plant);
      if (std::string(plant) == "another user's file" && ::geteuid() != 0) continue;
      Machine m(printers());
      ASSERT_EQ(m.tool("save my.zps").status, 0);
      fs::create_directories(m.path("state"));
      std::ofstream(m.path("victim")) << "precious\n";
      const std::string lock = m.path(t.lock);
      const std::string p = plant;
      if (p == "link") {
        ASSERT_EQ(::symlink(m.path("victim").c_str(), lock.c_str()), 0);
      } else if (p == "hard link") {
        ASSERT_EQ(::link(m.path("victim").c_str(), lock.c_str()), 0);
      } else if (p == "pipe") {
        ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
      } else {
        std::ofstream(lock) << "precious\n";
        ASSERT_EQ(::chown(lock.c_str(), kOther, kOther), 0);
      }
      Result r = m.shell(m.env() + "timeout 20 " + ZM_TOOL + " " + t.args);
      EXPECT_EQ(r.status, 1) << r.out << r.err;
      EXPECT_NE((r.out + r.err).find(t.lock), std::string::npos) << r.out << r.err;
      EXPECT_EQ(tooltest::slurp(m.path("victim")), "precious\n");
      if (p == "another user's file") EXPECT_EQ(tooltest::slurp(lock), "precious\n");
    }
  }
}

// Links planted under the names of the next job's files are never written
// through: the job takes a number of its own and the victim is intact.
TEST(PlantedFiles, SpoolFilesAreNeverWrittenThrough) {
  Machine m(printers());
  std::ofstream(m.path("memo.txt")) << "memo\n";
  std::ofstream(m.path("victim")) << "precious\n";
  ASSERT_EQ(::mkdir(m.path("spool").c_str(), 0700), 0);
  for (const char* suffix : {".pdf", ".pdf.part", ".pdf.json", ".pdf.json.part"})
    ASSERT_EQ(
        ::symlink(m.path("victim").c_str(), m.path(std::string("spool/000001-T") + suffix).c_str()),
        0);
  Result r = m.tool("print memo.txt --title T");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("000001"), std::string::npos) << r.out;
  EXPECT_EQ(tooltest::slurp(m.path("victim")), "precious\n");
  for (const char* suffix : {".pdf", ".pdf.part", ".pdf.json", ".pdf.json.part"})
    EXPECT_EQ(kindOf(m.path(std::string("spool/000001-T") + suffix)), S_IFLNK) << suffix;
}

// With HOME unset and no folders given, the tool runs: the spool, state and
// settings folders it makes are 0700 and the PDF, ticket and settings files
// 0600, whatever the umask lets through.
TEST(PrivateFiles, MadePrivateWithHomeUnset) {
  Machine m(printers());
  std::ofstream(m.path("memo.txt")) << "secret\n";
  const std::string env = "cd '" + m.dir +
                          "' && umask 022 && env -u HOME PRINTSYS_BACKEND=virtual" +
                          " PRINTSYS_PRINTERS='" + m.path("printers.json") +
                          "' PRINTSYS_SPOOL_DIR='" + m.dir + "/a/b/spool' PRINTSYS_STATE_DIR='" +
                          m.dir + "/c/state' XDG_CONFIG_HOME='" + m.dir + "/cfg' " + ZM_TOOL + " ";
  Result printed = m.shell(env + "print memo.txt --title Secret");
  ASSERT_EQ(printed.status, 0) << printed.err;
  const std::string pdf = printed.out.substr(0, printed.out.find('\n'));
  for (const char* folder : {"a", "a/b", "a/b/spool"})
    EXPECT_EQ(modeOf(m.path(folder)), 0700u) << folder;
  EXPECT_EQ(modeOf(pdf), 0600u) << pdf;
  EXPECT_EQ(modeOf(pdf + ".json"), 0600u);
  ASSERT_EQ(m.shell(env + "form add Card 910 550").status, 0);
  EXPECT_EQ(modeOf(m.path("c/state")), 0700u);
  ASSERT_EQ(m.shell(env + "set --save-default copies=2").status, 0);
  EXPECT_EQ(modeOf(m.path("cfg")), 0700u);
  EXPECT_EQ(modeOf(m.path("cfg/zmsetprinter")), 0700u);
  EXPECT_EQ(modeOf(m.path("cfg/zmsetprinter/settings")), 0600u);
  ASSERT_EQ(m.shell(env + "save new.zps").status, 0);
  EXPECT_EQ(modeOf(m.path("new.zps")), 0600u);
}

// With HOME unset the home folder is the password database's, never a shared
// folder: a user whose home does not exist gets an error naming it.
TEST(PrivateFiles, HomeUnsetTakesThePasswordDatabasesHome) {
  if (::geteuid() != 0) GTEST_SKIP() << "running as a user with no home folder needs root";
  const passwd* pw = ::getpwuid(kOther);
  if (!pw || fs::exists(pw->pw_dir)) GTEST_SKIP() << "uid 65534 has a home folder here";
  const std::string home = pw->pw_dir;
  Machine m(printers());
  std::ofstream(m.path("memo.txt")) << "secret\n";
  openToOthers(m.dir);
  Result r =
      m.shell("cd '" + m.dir +
              "' && env -u HOME -u XDG_DATA_HOME -u XDG_STATE_HOME -u PRINTSYS_SPOOL_DIR "
              "-u PRINTSYS_STATE_DIR PRINTSYS_BACKEND=virtual PRINTSYS_PRINTERS='" +
              m.path("printers.json") + "' setpriv --reuid=65534 --regid=65534 --clear-groups " +
              ZM_TOOL + " print memo.txt");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.err.find("'" + home + "/.local/share/zmsetprinter/spool'"), std::string::npos)
      << r.err;
}

// A spool or state folder another user owns or may write is refused with a
// message saying so, and nothing is written into it.
TEST(PrivateFiles, OthersFoldersAreRefused) {
  struct Case {
    const char* folder;  // spool or state
    const char* args;
    mode_t mode;
    bool theirs;  // owned by another user (needs root)
    const char* said;
  };
  for (const Case& c :
       {Case{"spool", "print memo.txt", 0700, true, "belongs to another user"},
        Case{"spool", "print memo.txt", 0777, false, "may be written by other users"},
        Case{"spool", "print memo.txt", 01777, false, "may be written by other users"},
        Case{"state", "form add Card 910 550", 0770, false, "may be written by other users"},
        Case{"state", "form add Card 910 550", 0700, true, "belongs to another user"}}) {
    SCOPED_TRACE(std::string(c.folder) + " " + std::to_string(c.mode) +
                 (c.theirs ? " theirs" : ""));
    if (c.theirs && ::geteuid() != 0) continue;
    Machine m(printers());
    std::ofstream(m.path("memo.txt")) << "secret\n";
    const std::string folder = m.path(c.folder);
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
    if (c.theirs) ASSERT_EQ(::chown(folder.c_str(), kOther, kOther), 0);
    Result r = m.tool(c.args);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE((r.out + r.err).find(c.said), std::string::npos) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find(folder), std::string::npos) << r.out << r.err;
    EXPECT_EQ(filesIn(folder), std::vector<std::string>{});
  }
}

// Fifty prints at once, each with a title of its own, all succeed with fifty
// different job numbers.
TEST(Concurrency, FiftyPrintsGetFiftyNumbers) {
  Machine m(printers());
  std::ofstream(m.path("memo.txt")) << "memo\n";
  std::vector<std::string> commands;
  for (int i = 1; i <= 50; ++i)
    commands.push_back(m.env() + ZM_TOOL + " print memo.txt --title title" + std::to_string(i));
  const std::vector<int> statuses = runAtOnce(commands);
  EXPECT_EQ(statuses, std::vector<int>(50, 0));
  std::set<std::string> numbers;
  int pdfs = 0;
  for (const std::string& name : filesIn(m.path("spool"))) {
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".pdf") != 0) continue;
    ++pdfs;
    numbers.insert(name.substr(0, name.find('-')));
  }
  EXPECT_EQ(pdfs, 50);
  EXPECT_EQ(numbers.size(), 50u);
}

// Three set --save-default at once, twenty times over: every writer succeeds
// and every change lands.
TEST(Concurrency, ConcurrentSaveDefaultLosesNothing) {
  Machine m(printers());
  const std::string settings = m.path("home/.config/zmsetprinter/settings");
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE(run);
    fs::remove(settings);
    const std::vector<int> statuses =
        runAtOnce({m.env() + ZM_TOOL + " set --save-default copies=7",
                   m.env() + ZM_TOOL + " set --save-default orientation=landscape",
                   m.env() + ZM_TOOL + " set --save-default duplex=2"});
    EXPECT_EQ(statuses, std::vector<int>(3, 0));
    Result shown = m.tool("show --json");
    ASSERT_EQ(shown.status, 0) << shown.err;
    const nlohmann::json j = nlohmann::json::parse(shown.out);
    EXPECT_EQ(j["Copies"], 7);
    EXPECT_EQ(j["Orientation"], "poLandscape");
    EXPECT_EQ(j["Duplex"], 2);
  }
}

// A job that fails after it started (a 1 dpi printer, whose font has no
// height) says it was not printed and leaves neither PDF nor ticket.
TEST(FailedJobs, LeaveNothingBehind) {
  Machine m(printers(R"(, "resolution": [1, 1])"));
  std::ofstream(m.path("memo.txt")) << "memo\n";
  Result r = m.tool("print memo.txt");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.err.find("was not printed"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("no height"), std::string::npos) << r.err;
  EXPECT_EQ(filesIn(m.path("spool")), std::vector<std::string>{});
}

// The next print removes the tickets of jobs that are over and left no PDF
// (with the part of a job that was killed); a finished job's ticket, a live
// job's, another user's and a file that is no ticket stay.
TEST(FailedJobs, OrphanTicketsAreRemoved) {
  Machine m(printers());
  std::ofstream(m.path("memo.txt")) << "memo\n";
  const std::string spool = m.path("spool");
  ASSERT_EQ(::mkdir(spool.c_str(), 0700), 0);
  auto put = [&](const std::string& Name, const std::string& Text) {
    std::ofstream(spool + "/" + Name) << Text;
  };
  const std::string ticket = "{\"printer\": \"Office\"}\n";
  put("000001-Dead.pdf.json", ticket);
  put("000002-Done.pdf", "%PDF-1.5\n");
  put("000002-Done.pdf.json", ticket);
  put("000003-Live.pdf.part", "");
  put("000003-Live.pdf.json", ticket);
  put("000004-Killed.pdf.part", "");
  put("000004-Killed.pdf.json", ticket);
  put("000005-Odd.pdf.json", "not a ticket\n");
  put("000006-Half.pdf.json.part", "");
  if (::geteuid() == 0) {
    put("000007-Theirs.pdf.json", ticket);
    ASSERT_EQ(::chown((spool + "/000007-Theirs.pdf.json").c_str(), kOther, kOther), 0);
  }
  // A live job holds its part's lock.
  const int live = ::open((spool + "/000003-Live.pdf.part").c_str(), O_RDWR);
  ASSERT_GE(live, 0);
  ASSERT_EQ(::flock(live, LOCK_EX), 0);
  Result r = m.tool("print memo.txt --title New");
  ::close(live);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> want = {"000002-Done.pdf", "000002-Done.pdf.json",
                                   "000003-Live.pdf.json", "000003-Live.pdf.part",
                                   "000005-Odd.pdf.json"};
  // The new job's number is one past the highest left.
  const std::string next = ::geteuid() == 0 ? "000008" : "000006";
  if (::geteuid() == 0) want.push_back("000007-Theirs.pdf.json");
  want.push_back(next + "-New.pdf");
  want.push_back(next + "-New.pdf.json");
  EXPECT_EQ(filesIn(spool), want);
}
