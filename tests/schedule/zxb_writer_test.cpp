// The schedule writer: the bytes it writes, the texts it refuses, and a save
// that fails at any step, on a full disk or in a folder we may not write,
// leaving the old file whole.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

#include "platform/codepage/unicode.h"
#include "schedule/zxb.h"
#include "schedule/zxb_writer.h"
#include "tests/schedule/zxb_fixture.h"

using zxbtest::Bytes;
using zxbtest::TempDir;

namespace {

// A file that cannot be opened gives an empty string, so comparing the result with known contents
// also catches a file that has vanished.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Lists whatever lies in the folder, so a temporary file left behind by a save shows up next to
// the schedule. A folder that cannot be opened looks the same as an empty one.
std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* e = readdir(dir))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
    closedir(dir);
  }
  return names;
}

// Both forms of one item: the model's and the fixture writer's.
struct Both {
  ZxbItem model;
  zxbtest::Item file;
};

// title and titleUtf8 must spell the same text, as one goes to the model and the other to the
// expected bytes. The numbers are extreme or odd on purpose (INT32_MIN, INT32_MAX, 7, -3), so a
// writer that clamped or tidied a field would be noticed.
Both Make(int32_t start, const char16_t* title, const char* titleUtf8, int32_t extra) {
  Both b;
  b.model.startSeconds = b.file.startSeconds = start;
  b.model.title = title;
  b.file.title = titleUtf8;
  b.model.trackName = u"上课铃";
  b.file.trackName = "上课铃";
  b.model.fileName = u"D:\\铃声\\bell.mp3";
  b.file.fileName = "D:\\铃声\\bell.mp3";
  b.model.params = u"音量=80";
  b.file.params = "音量=80";
  b.model.extra1 = b.file.extra1 = extra;
  b.model.extra2 = b.file.extra2 = -extra;
  b.model.extra3 = b.file.extra3 = INT32_MIN;
  b.model.extra4 = b.file.extra4 = INT32_MAX;
  b.model.trackSource = b.file.trackSource = 7;
  b.model.playMode = b.file.playMode = -3;
  b.model.extendedRun = b.file.extendedRun = 2;
  b.model.useDefaultParams = b.file.useDefaultParams = 0;
  return b;
}

// A schedule whose Monday is out of time order, with two items at 08:30.
struct Sample {
  CZxb zxb;
  std::string bytes;  // what the file must hold
  // Builds the model in one order and the expected bytes in another. Monday goes in as 第一节, 早读, 同时
  // and is expected as 早读, 第一节, 同时; on day 6 the item at -5 comes before the one at 90000.
  Sample() {
    Both first = Make(8 * 3600 + 30 * 60, u"第一节", "第一节", 1);
    Both early = Make(8 * 3600, u"早读", "早读", 2);
    Both second = Make(8 * 3600 + 30 * 60, u"同时\t第二", "同时\t第二", 3);
    Both late = Make(25 * 3600, u"", "", 4);
    Both negative = Make(-5, u"€", "€", 5);
    // EXPECT and not ASSERT, because a constructor cannot hold the return that a failing ASSERT
    // makes.
    EXPECT_TRUE(SetZxbTitle(zxb, "晴天作息表"));
    zxb.days[1] = {first.model, early.model, second.model};
    zxb.days[6] = {late.model, negative.model};
    std::vector<zxbtest::Item> days[7];
    days[1] = {early.file, first.file, second.file};
    days[6] = {negative.file, late.file};
    bytes = Bytes::File("晴天作息表", days).str();
  }
};

// Gives all seven days perDay items, so the file's size grows with the argument: 100 makes 700
// items, 1000 makes 7000.
CZxb Big(int perDay) {
  CZxb zxb;
  SetZxbTitle(zxb, "大作息表");
  for (auto& day : zxb.days)
    for (int i = 0; i < perDay; ++i) {
      ZxbItem item;
      item.startSeconds = i;
      item.title = u"第" + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)) + u"节上课";
      day.push_back(item);
    }
  return zxb;
}

}  // namespace

TEST(ZxbWriter, WritesDaysInTimeOrderAndEveryFieldAsStored) {
  Sample sample;
  std::string bytes;
  ASSERT_TRUE(ZxbFileBytes(sample.zxb, bytes));
  EXPECT_EQ(bytes, sample.bytes);

  TempDir dir;
  std::string path = dir.path() + "/晴天.zxb";
  ASSERT_TRUE(SaveZxbFile(path, sample.zxb).Ok());
  EXPECT_EQ(ReadAll(path), sample.bytes);
  // Reads the file back with the program's own reader, so writer and reader are checked against
  // each other as well as against the fixture.
  CZxb back;
  ASSERT_TRUE(back.Load(codepage::Utf8ToUtf16(path)));
  EXPECT_STREQ(back.title, sample.zxb.title);
  ASSERT_EQ(back.days[1].size(), 3u);
  EXPECT_EQ(back.days[1][0].title, u"早读");
  EXPECT_EQ(back.days[1][1].title, u"第一节");  // equal times keep their order
  EXPECT_EQ(back.days[1][2].title, u"同时\t第二");
  EXPECT_TRUE(back.days[1][2] == sample.zxb.days[1][2]);
  // The two items of day 6 change places on writing: -5 s was second in the model and is first in
  // the file.
  EXPECT_TRUE(back.days[6][0] == sample.zxb.days[6][1]);
}

TEST(ZxbWriter, TitleKeepsTheBytesTheModelHolds) {
  CZxb zxb;
  const char raw[] = "\xB9\xFA\xFF\x81";  // 国, then bytes no code page decodes
  // Goes round SetZxbTitle, which takes text. sizeof counts the closing zero too, so 5 bytes are
  // copied.
  std::memcpy(zxb.title, raw, sizeof raw);
  std::string bytes;
  ASSERT_TRUE(ZxbFileBytes(zxb, bytes));
  // Skips the 4 bytes of the signature. What follows is the length 5 as a little-endian 32-bit
  // number and then the 4 title bytes with their closing zero, 9 bytes in all. The explicit count
  // keeps the zeros inside the literal.
  EXPECT_EQ(bytes.substr(4, 9), std::string("\x05\0\0\0\xB9\xFA\xFF\x81\0", 9));
}

TEST(ZxbWriter, RefusesTextsTheFileCannotCarryAndSaysWhere) {
  // The limit of 259 counts encoded bytes, not characters: 汉 takes two, so 129 of them and an "a"
  // make 259 and pass, while 130 make 260 and are refused.
  struct Case {
    std::u16string text;
    ZxbWriteProblem::Kind kind;
    char32_t character;
    size_t bytes;
    const char* said;
  } cases[] = {
      {std::u16string(259, u'a'), ZxbWriteProblem::None, 0, 0, ""},
      {std::u16string(129, u'汉') + u"a", ZxbWriteProblem::None, 0, 0, ""},
      {std::u16string(260, u'a'), ZxbWriteProblem::TooLong, 0, 260, "260 字节"},
      {std::u16string(130, u'汉'), ZxbWriteProblem::TooLong, 0, 260, "超过上限 259"},
      {u"铃声😀", ZxbWriteProblem::Unencodable, 0x1F600, 0, "U+1F600"},
      {u"한", ZxbWriteProblem::Unencodable, u'한', 0, "“한”（U+D55C）"},
      {std::u16string(u"a\0b", 3), ZxbWriteProblem::Unencodable, 0, 0, "U+0000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(codepage::Utf16ToUtf8(c.text));
    CZxb zxb;
    zxb.days[3].resize(3);
    zxb.days[3][0].startSeconds = 10;
    zxb.days[3][1].startSeconds = 5;  // written second, after the one at 5 s
    zxb.days[3][2].startSeconds = 1;
    // Put on the item that starts last. The starts 10, 5 and 1 are written as 1, 5, 10, so the
    // problem is reported at row 2, its place in the file, and not at 0, its place in the model.
    // The message counts from 1 and says 第3项.
    zxb.days[3][0].params = c.text;
    // Filled beforehand to show that a refusal empties the output.
    std::string bytes = "left over";
    ZxbWriteProblem problem;
    EXPECT_EQ(ZxbFileBytes(zxb, bytes, &problem), c.kind == ZxbWriteProblem::None);
    EXPECT_EQ(problem.kind, c.kind);
    if (c.kind == ZxbWriteProblem::None) continue;
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(problem.day, 3u);
    EXPECT_EQ(problem.row, 2u);
    EXPECT_EQ(problem.field, ZxbTextField::Params);
    EXPECT_EQ(problem.character, c.character);
    EXPECT_EQ(problem.bytes, c.bytes);
    TempDir dir;
    std::string path = dir.path() + "/a.zxb";
    ZxbSaveResult result = SaveZxbFile(path, zxb);
    EXPECT_FALSE(result.Ok());
    std::string said = DescribeZxbSave(result, path);
    EXPECT_NE(said.find("周三第3项的“参数”"), std::string::npos) << said;
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    // A refused text must leave neither a schedule nor a temporary file behind.
    EXPECT_TRUE(Names(dir.path()).empty());
  }
}

TEST(ZxbWriter, SetTitleRefusesWhatTheTitleCannotHold) {
  CZxb zxb;
  EXPECT_TRUE(SetZxbTitle(zxb, std::string(255, 'x')));
  EXPECT_EQ(std::strlen(zxb.title), 255u);
  // One bad title for each reason: a byte too long, a character that cannot be encoded, and a zero
  // inside the text. After a refusal the earlier title must still stand.
  for (std::string bad : {std::string(256, 'y'), std::string("晴天😀"), std::string("a\0b", 3)}) {
    EXPECT_FALSE(SetZxbTitle(zxb, bad));
    EXPECT_EQ(std::string(zxb.title), std::string(255, 'x'));
  }
}

// System calls that fail the n-th call with the errno its step would give.
namespace failing {

// Shared by all the calls below, so it counts calls of any kind in the order the save makes them.
int countdown = 0;
std::set<std::string> failed;

bool Due(const char* step) {
  // Zero is hit just once, at the n-th call; after that the count is negative and calls go through
  // again. So a save can still close and remove its temporary file after the failure.
  if (--countdown != 0) return false;
  failed.insert(step);
  return true;
}
int Open(const char* p, int f, mode_t m) {
  // The comma sets errno first and then returns -1, as the real call would.
  if (Due("open")) return errno = EACCES, -1;
  return ::open(p, f, m);
}
// A short write at most 1000 bytes long, so a save takes many.
ssize_t Write(int fd, const void* d, size_t n) {
  if (Due("write")) return errno = ENOSPC, -1;
  return ::write(fd, d, std::min<size_t>(n, 1000));
}
int Fsync(int fd) {
  if (Due("fsync")) return errno = EIO, -1;
  return ::fsync(fd);
}
int Fchmod(int fd, mode_t m) {
  if (Due("fchmod")) return errno = EPERM, -1;
  return ::fchmod(fd, m);
}
int Close(int fd) {
  // Closes for real before it reports a failure, or each failing round would leak a descriptor.
  int rc = ::close(fd);
  if (Due("close")) return errno = EIO, -1;  // the descriptor is gone all the same
  return rc;
}
int Rename(const char* a, const char* b) {
  if (Due("rename")) return errno = EXDEV, -1;
  return ::rename(a, b);
}
// Filled by position, so the order must match the members of FileCalls.
const atomic_file::FileCalls kCalls = {&Open, &Write, &Fsync, &Fchmod, &Close, &Rename};

}  // namespace failing

TEST(ZxbWriter, AFailureAtAnyStepLeavesTheOldFileWhole) {
  Sample sample;
  CZxb zxb = Big(100);
  std::string expected;
  ASSERT_TRUE(ZxbFileBytes(zxb, expected));
  // At most 1000 bytes go out per write, so more than 5000 bytes need at least six of them.
  ASSERT_GT(expected.size(), 5000u);

  TempDir dir;
  const std::string path = dir.path() + "/晴天.zxb";
  const std::string old = dir.Write("晴天.zxb", sample.bytes);
  // An unusual mode, so that the check at the end can tell a kept mode from a default one.
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);

  failing::failed.clear();
  int step = 1;
  // Fails the first call, then the second, and so on, until a save makes fewer calls than step and
  // succeeds. The old file must be intact after each failed round, since the next one starts from
  // it.
  for (;; ++step) {
    failing::countdown = step;
    ZxbSaveResult result = SaveZxbFile(path, zxb, failing::kCalls);
    if (result.Ok()) break;
    SCOPED_TRACE("failing call " + std::to_string(step));
    ASSERT_NE(result.file.error, 0);
    EXPECT_EQ(ReadAll(path), sample.bytes);
    EXPECT_EQ(Names(dir.path()), std::set<std::string>{"晴天.zxb"});
    std::string said = DescribeZxbSave(result, path);
    EXPECT_NE(said.find("原文件没有改动"), std::string::npos) << said;
    if (result.file.error == ENOSPC) {
      EXPECT_NE(said.find("磁盘空间不足"), std::string::npos);
    }
    // Stops the loop if the save never succeeds.
    ASSERT_LT(step, 100);
  }
  // Proves that each kind of call had its turn. A save that ignored an early failure would end the
  // loop too soon and miss the later kinds here.
  EXPECT_EQ(failing::failed,
            (std::set<std::string>{"open", "fchmod", "write", "fsync", "close", "rename"}));
  EXPECT_GT(step, 8);  // several short writes
  EXPECT_EQ(ReadAll(path), expected);
  EXPECT_EQ(Names(dir.path()), std::set<std::string>{"晴天.zxb"});
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds.
  EXPECT_EQ(st.st_mode & 07777, 0640u);  // the old file's permissions stay
}

TEST(ZxbWriter, ASymbolicLinkStaysALinkToTheNewContents) {
  Sample sample;
  TempDir dir;
  std::string target = dir.Write("real.zxb", "old");
  std::string link = dir.path() + "/link.zxb";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ASSERT_TRUE(SaveZxbFile(link, sample.zxb).Ok());
  struct stat st {};
  // lstat looks at the link itself. A save that renamed its new file onto the link's path would
  // have replaced the link with a regular file and left the target old.
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadAll(target), sample.bytes);
}

// A real full disk: a small tmpfs (mounting needs root; skipped otherwise).
TEST(ZxbWriter, AFullDiskLeavesTheOldFileWhole) {
  TempDir dir;
  const std::string mnt = dir.path() + "/disk";
  ASSERT_EQ(mkdir(mnt.c_str(), 0755), 0);
  if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
  // Declared after dir and therefore destroyed before it, so the disk is unmounted before the
  // temporary folder is cleaned up, also when an ASSERT leaves the test early.
  struct Unmount {
    std::string at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{mnt};

  Sample sample;
  const std::string path = mnt + "/晴天.zxb";
  { std::ofstream(path, std::ios::binary) << sample.bytes; }
  CZxb big = Big(1000);  // some 200 KB
  ZxbSaveResult result = SaveZxbFile(path, big);
  ASSERT_FALSE(result.Ok());
  EXPECT_EQ(result.file.error, ENOSPC);
  EXPECT_EQ(ReadAll(path), sample.bytes);
  EXPECT_EQ(Names(mnt), std::set<std::string>{"晴天.zxb"});
  std::string said = DescribeZxbSave(result, path);
  EXPECT_NE(said.find("磁盘空间不足"), std::string::npos) << said;
  EXPECT_NE(said.find("原文件没有改动"), std::string::npos) << said;
}

// A folder the user may not write. Root may write anywhere, so as root the
// save runs in a child that has become an ordinary user.
TEST(ZxbWriter, AReadOnlyFolderLeavesTheOldFileWhole) {
  Sample sample;
  TempDir dir;
  // Lets the other user enter the folder and read the file, but not create anything in it.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const std::string path = dir.Write("晴天.zxb", sample.bytes);
  CZxb big = Big(10);

  // Returns a bool instead of using EXPECT, because a failure recorded in the forked child would
  // not reach the parent.
  auto attempt = [&] {
    ZxbSaveResult result = SaveZxbFile(path, big);
    std::string said = DescribeZxbSave(result, path);
    return !result.Ok() && result.file.error == EACCES &&
           said.find("没有在“" + dir.path() + "”中写入文件的权限") != std::string::npos;
  };
  if (geteuid() == 0) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The group goes first: once the user id is given up, the process may no longer change its
      // group. Exit code 3 tells this failure from a wrong result of the save, which is 1.
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
      // _exit runs no destructors, so the child does not remove the folder that the parent still
      // checks.
      _exit(attempt() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  } else {
    ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
    // EXPECT and not ASSERT, so that the next line still gives the folder its write permission
    // back and it can be removed.
    EXPECT_TRUE(attempt());
    chmod(dir.path().c_str(), 0755);
  }
  EXPECT_EQ(ReadAll(path), sample.bytes);
  EXPECT_EQ(Names(dir.path()), std::set<std::string>{"晴天.zxb"});
}

// A read-only file system is called that, not a missing permission (a
// tmpfs mounted read-only; mounting needs root, skipped otherwise).
TEST(ZxbWriter, AReadOnlyFileSystemIsCalledThat) {
  TempDir dir;
  const std::string mnt = dir.path() + "/disk";
  ASSERT_EQ(mkdir(mnt.c_str(), 0755), 0);
  if (mount("tmpfs", mnt.c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  struct Unmount {
    std::string at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{mnt};
  const std::string path = mnt + "/晴天.zxb";
  ZxbSaveResult result = SaveZxbFile(path, Big(3));
  ASSERT_FALSE(result.Ok());
  // Must stay apart from the EACCES of the test above, as the two lead to different words.
  EXPECT_EQ(result.file.error, EROFS);
  const std::string said = DescribeZxbSave(result, path);
  EXPECT_NE(said.find("文件系统是只读的"), std::string::npos) << said;
  EXPECT_EQ(said.find("权限"), std::string::npos) << said;
}

// A timetable that would be larger than any program reads back is not
// written: every item at its longest texts, some 18 MB in all.
TEST(ZxbWriter, RefusesAFileLargerThanTheReadersTake) {
  CZxb zxb;
  ZxbItem item;
  item.title = item.trackName = item.fileName = item.params = std::u16string(259, u'a');
  // Four texts of 259 bytes make 1036 per item, so 17000 items hold 17,612,000 bytes of text
  // before lengths and numbers are added. The 14000 items kept further down hold 14,504,000, and
  // the limit lies between the two files.
  zxb.days[2].assign(17000, item);
  TempDir dir;
  const std::string path = dir.path() + "/huge.zxb";
  ZxbSaveResult result = SaveZxbFile(path, zxb);
  ASSERT_FALSE(result.Ok());
  EXPECT_EQ(result.problem.kind, ZxbWriteProblem::FileTooLarge);
  EXPECT_GT(result.problem.bytes, kMaxZxbFileBytes);
  const std::string said = DescribeZxbSave(result, path);
  EXPECT_NE(said.find(kZxbTooLargeWords), std::string::npos) << said;
  EXPECT_NE(said.find("文件没有改动"), std::string::npos) << said;
  EXPECT_TRUE(Names(dir.path()).empty());
  // Below the limit it is written.
  zxb.days[2].resize(14000);
  // Uses the same path again, so it also shows that the refusal left nothing in the way of a later
  // save.
  EXPECT_TRUE(SaveZxbFile(path, zxb).Ok());
}
