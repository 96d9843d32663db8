/*
 * Checks which file wins when Remote.ini or a timetable could be taken from several folders, using
 * a private tree in which candidates are created one at a time. The lookup is called again after a
 * new file or a changed XDG variable, and the answer must move to the place that now ranks first.
 * Files made earlier stay on disk, so the order of the steps within a test matters. The fixture
 * changes the environment and the current folder, which belong to the whole process, so its tests
 * cannot share a process with threads that rely on either.
 */
#include "settings/file_locations.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// A private tree with its own HOME and XDG folders, and the current folder
// inside it; everything is put back at the end.
class FileLocationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/file_locations_XXXXXX";
    root_ = mkdtemp(pattern);
    previousFolder_ = fs::current_path();
    for (const char* name : kVariables) {
      // The value is copied into saved_ before unsetenv, which may invalidate the pointer from
      // getenv. nullopt keeps "not set" apart from "set but empty", so TearDown can restore
      // either.
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(name);
    }
    setenv("HOME", (root_ / "home").c_str(), 1);
    // The relative entry in the middle must not stop the search: etc2 after it still has to be
    // found.
    setenv("XDG_CONFIG_DIRS",
           (root_ / "etc1").string().append(":relative:").append((root_ / "etc2").string()).c_str(),
           1);
    setenv("XDG_DATA_DIRS",
           (root_ / "share1").string().append(":").append((root_ / "share2").string()).c_str(), 1);
    fs::create_directories(root_ / "cwd");
    fs::current_path(root_ / "cwd");
  }
  void TearDown() override {
    // Leaves the tree before it is deleted; otherwise the process would stay in a folder that no
    // longer exists.
    fs::current_path(previousFolder_);
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    fs::remove_all(root_);
  }
  std::string Make(const fs::path& relative) {
    const fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // a lookup runs.
    std::ofstream(path) << "x";
    return path.string();
  }
  std::string At(const fs::path& relative) const { return (root_ / relative).string(); }

  // A variable that a test sets must be listed here, or its value leaks into later tests.
  static constexpr const char* kVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS",
                                               "XDG_DATA_HOME", "XDG_DATA_DIRS"};
  fs::path root_;
  fs::path previousFolder_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(FileLocationsTest, RemoteIniIsTakenFromTheFirstPlaceThatHoldsOne) {
  const file_locations::RemoteIniSearch fromProgram{"", At("prog"), true};
  EXPECT_EQ(file_locations::FindRemoteIni(fromProgram), std::nullopt);

  // Each place added in turn, from the last to the first: each newer one wins.
  const std::string system2 = Make("etc2/deskcue/Remote.ini");
  EXPECT_EQ(file_locations::FindRemoteIni(fromProgram), system2);
  const std::string system1 = Make("etc1/deskcue/Remote.ini");
  EXPECT_EQ(file_locations::FindRemoteIni(fromProgram), system1);
  const std::string user = Make("home/.config/deskcue/Remote.ini");
  EXPECT_EQ(file_locations::FindRemoteIni(fromProgram), user);
  setenv("XDG_CONFIG_HOME", At("xdgconfig").c_str(), 1);
  // The file under home/.config still exists but is out of the search, so the answer falls back to
  // etc1.
  EXPECT_EQ(file_locations::FindRemoteIni(fromProgram), system1)
      << "the set variable replaces ~/.config";
  const std::string xdgUser = Make("xdgconfig/deskcue/Remote.ini");
  EXPECT_EQ(file_locations::FindRemoteIni(fromProgram), xdgUser);
  Make("cwd/Remote.ini");
  // A hit in the current folder comes back as the bare relative name, not as a full path.
  EXPECT_EQ(file_locations::FindRemoteIni(fromProgram), "Remote.ini");
  EXPECT_EQ(file_locations::FindRemoteIni({"", At("prog"), false}), xdgUser)
      << "the current folder only when asked";
  file_locations::RemoteIniSearch handheld{"", At("prog"), false};
  handheld.owner = "handcue";
  EXPECT_EQ(file_locations::FindRemoteIni(handheld), std::nullopt) << "another program's folders";
  const std::string handheldSystem = Make("etc2/handcue/Remote.ini");
  EXPECT_EQ(file_locations::FindRemoteIni(handheld), handheldSystem);
  const std::string own = Make("prog/Remote.ini");
  // The copy in cwd is still there and asked for, so this shows the program's folder ranking above
  // it.
  EXPECT_EQ(file_locations::FindRemoteIni(fromProgram), own);
  EXPECT_EQ(file_locations::FindRemoteIni({"/nowhere/given.ini", At("prog"), true}),
            "/nowhere/given.ini")
      << "an explicit file is the caller's to report, found or not";
}

TEST_F(FileLocationsTest, OnlyRegularFilesCount) {
  fs::create_directories(root_ / "prog/Remote.ini");  // a folder of that name
  fs::create_directories(root_ / "home/.config/deskcue");
  // A FIFO without a writer blocks whoever opens it for reading, so it has to be ruled out by its
  // type.
  ASSERT_EQ(mkfifo(At("home/.config/deskcue/Remote.ini").c_str(), 0600), 0);
  const std::string system = Make("etc1/deskcue/Remote.ini");
  EXPECT_EQ(file_locations::FindRemoteIni({"", At("prog"), false}), system);
}

TEST_F(FileLocationsTest, TimetablesBesideTheProgramThenTheUsersThenTheSystemsThenThePackages) {
  const std::string name = "晴天.zxb";
  EXPECT_EQ(file_locations::FindTimetable(name, At("prog"), At("pkg")), std::nullopt);
  const std::string packaged = Make("pkg/晴天.zxb");
  EXPECT_EQ(file_locations::FindTimetable(name, At("prog"), At("pkg")), packaged);
  const std::string system = Make("share2/handcue/晴天.zxb");
  EXPECT_EQ(file_locations::FindTimetable(name, At("prog"), At("pkg")), system);
  const std::string user = Make("home/.local/share/handcue/晴天.zxb");
  EXPECT_EQ(file_locations::UserTimetableFolder(), At("home/.local/share/handcue"));
  EXPECT_EQ(file_locations::FindTimetable(name, At("prog"), At("pkg")), user);
  setenv("XDG_DATA_HOME", At("data").c_str(), 1);
  EXPECT_EQ(file_locations::UserTimetableFolder(), At("data/handcue"));
  // data/handcue holds no file, and the copy under home no longer counts, so share2 answers.
  EXPECT_EQ(file_locations::FindTimetable(name, At("prog"), At("pkg")), system);
  const std::string beside = Make("prog/晴天.zxb");
  EXPECT_EQ(file_locations::FindTimetable(name, At("prog"), At("pkg")), beside);
  EXPECT_EQ(file_locations::FindTimetable(name, "", ""), system) << "unknown folders are skipped";
  // From prog, the fourth name leads to the file just made there, so it is turned down for its
  // form and not because nothing exists.
  for (const char* bad : {"", ".", "..", "../prog/晴天.zxb", "/etc/passwd"})
    EXPECT_EQ(file_locations::FindTimetable(bad, At("prog"), At("pkg")), std::nullopt) << bad;
}

TEST(ProgramFolder, IsTheFolderOfTheRunningTest) {
  const std::string folder = file_locations::ProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_TRUE(fs::exists(fs::path(folder) / "settings_test"));
}

}  // namespace
