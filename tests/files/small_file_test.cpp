// A small file read whole: what each kind of path gives, and the bound
// both ways.
#include "platform/files/small_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

class SmallFileTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/small_file_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
  }
  void TearDown() override { std::system(("rm -rf " + m_dir).c_str()); }
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = m_dir + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string m_dir;
};

TEST_F(SmallFileTest, EachKindOfPathGivesItsProblem) {
  using Problem = SmallFile::Problem;
  const std::string fifo = m_dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string path;
    Problem problem;
    int error;
  } cases[] = {
      {Write("a.txt", "abc"), Problem::None, 0},
      {Write("empty.txt", ""), Problem::None, 0},
      {m_dir + "/missing", Problem::CannotOpen, ENOENT},
      {fifo, Problem::NotRegularFile, 0},  // refused at once, no writer waited for
      {m_dir, Problem::NotRegularFile, 0},
      {"/dev/zero", Problem::NotRegularFile, 0},
      // A regular file whose read fails: the process's own memory at 0.
      {"/proc/self/mem", Problem::CannotRead, EIO},
  };
  for (const auto& c : cases) {
    const SmallFile file = ReadSmallFile(c.path, 16);
    EXPECT_EQ(file.problem, c.problem) << c.path;
    EXPECT_EQ(file.error, c.error) << c.path;
    EXPECT_EQ(bool(file), c.problem == Problem::None) << c.path;
  }
  EXPECT_EQ(ReadSmallFile(m_dir + "/a.txt", 16).bytes, "abc");
}

TEST_F(SmallFileTest, TheBoundRefusesOrKeepsTheStart) {
  const std::string exact = Write("exact", std::string(16, 'x'));
  const std::string over = Write("over", std::string(16, 'x') + "y");
  EXPECT_EQ(ReadSmallFile(exact, 16).bytes, std::string(16, 'x'));
  const SmallFile refused = ReadSmallFile(over, 16);
  EXPECT_EQ(refused.problem, SmallFile::Problem::TooLarge);
  EXPECT_EQ(refused.bytes, "");
  const SmallFile kept = ReadSmallFile(over, 16, OverBound::KeepStart);
  EXPECT_TRUE(kept);
  EXPECT_EQ(kept.bytes, std::string(16, 'x'));
  // A file whose size says nothing (as many under /proc) is read as it
  // comes, to its end or the bound.
  const SmallFile status = ReadSmallFile("/proc/self/status", 1 << 20);
  EXPECT_TRUE(status);
  EXPECT_EQ(status.bytes.rfind("Name:", 0), 0u);
  EXPECT_EQ(ReadSmallFile("/proc/self/status", 8).problem, SmallFile::Problem::TooLarge);
  EXPECT_EQ(ReadSmallFile("/proc/self/status", 5, OverBound::KeepStart).bytes, "Name:");
}

}  // namespace
