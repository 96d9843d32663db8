// Where the programs find their files: the program folder first, then the
// user's and the system's configuration folders, the user's music folder and
// the package's own folders laid out as the install rules put them.
#include "platform/app/app_paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "tests/support/isolated_config.h"

namespace {
// An installed tree under a temporary root: the programs in usr/bin, the
// user's HOME and configuration, the system's configuration folder.
class AppPathsTest : public ::testing::Test {
 protected:
  AppPathsTest() : m_config(Path("xdg-user")) {
    qputenv("XDG_CONFIG_DIRS", Path("xdg-system").toUtf8());
    m_oldHome = qgetenv("HOME");
    qputenv("HOME", Path("home").toUtf8());
    QDir().mkpath(Bin());
  }
  ~AppPathsTest() override {
    qputenv("HOME", m_oldHome);
    // A read-only folder is made writable again so it can be removed.
    QFile(Bin()).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  QString Path(const QString& relative) const { return m_root.path() + '/' + relative; }
  QString Bin() const { return Path("usr/bin"); }
  void Make(const QString& relative) {
    QDir().mkpath(QFileInfo(Path(relative)).path());
    QFile file(Path(relative));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << relative.toStdString();
  }

  QTemporaryDir m_root;
  IsolatedConfig m_config;
  QByteArray m_oldHome;
};

TEST_F(AppPathsTest, ProgramFolderHasNoTrailingSlash) {
  EXPECT_EQ(CAppPaths().ProgramFolder(), QCoreApplication::applicationDirPath());
  EXPECT_EQ(CAppPaths({}, "/opt/cue/").ProgramFolder(), "/opt/cue");
  EXPECT_EQ(CAppPaths({}, "/opt/cue").InProgramFolder("Remote.ini"), "/opt/cue/Remote.ini");
  EXPECT_EQ(CAppPaths({}, "/").InProgramFolder("Remote.ini"), "/Remote.ini");
}

TEST_F(AppPathsTest, PackageFoldersAreWhereTheInstallRulesPutThem) {
  const CAppPaths paths(QStringLiteral("deskcue"), Bin());
  // The tree's prefix is usr.
  EXPECT_EQ(paths.PackageLibraryFolder(), Path(QStringLiteral("usr/" CUE_PKG_LIBDIR)));
  EXPECT_EQ(paths.PackageDataFolder(), Path(QStringLiteral("usr/" CUE_PKG_DATADIR)));
}

TEST_F(AppPathsTest, SettingsFile) {
  // Which copies exist, and which one is read.
  struct Case {
    const char* name;
    QStringList present;
    QString read;
  };
  const QString own = "usr/bin/Remote.ini", user = "xdg-user/deskcue/Remote.ini",
                system = "xdg-system/deskcue/Remote.ini", other = "xdg-user/handcue/Remote.ini";
  const Case cases[] = {
      {"program folder first", {own, user, system}, own},
      {"then the user's", {user, system}, user},
      {"then the system's", {system}, system},
      {"another program's is not ours", {other}, own},
      {"none: the program folder's, which does not open", {}, own},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(Path("xdg-user")).removeRecursively();
    QDir(Path("xdg-system")).removeRecursively();
    QFile::remove(Path(own));
    for (const QString& p : c.present) Make(p);
    EXPECT_EQ(CAppPaths(QStringLiteral("deskcue"), Bin()).SettingsFile(), Path(c.read));
  }
  // A folder named Remote.ini beside the program is the program's: it reads
  // like a missing file, never the user's copy instead.
  Make(user);
  ASSERT_TRUE(QDir().mkpath(Path(own)));
  EXPECT_EQ(CAppPaths(QStringLiteral("deskcue"), Bin()).SettingsFile(), Path(own));
}

TEST_F(AppPathsTest, LibraryFile) {
  const CAppPaths paths(QStringLiteral("deskcue"), Bin());
  const QString packagedLib = paths.PackageLibraryFolder() + "/lame_enc.so";
  // Nowhere: the library is wanted from the package. A copy in the current
  // directory is never taken.
  const QString oldCurrent = QDir::currentPath();
  Make("cwd/lame_enc.so");
  QDir::setCurrent(Path("cwd"));
  EXPECT_EQ(paths.LibraryFile("lame_enc.so"), packagedLib);
  QDir::setCurrent(oldCurrent);
  Make(QDir(m_root.path()).relativeFilePath(packagedLib));
  EXPECT_EQ(paths.LibraryFile("lame_enc.so"), packagedLib);
  // The program folder's copy comes first.
  Make("usr/bin/lame_enc.so");
  EXPECT_EQ(paths.LibraryFile("lame_enc.so"), Bin() + "/lame_enc.so");
}

// The handheld's timetables: beside the program (a build folder, a portable
// copy), then the user's data folder where the editor saves them, then the
// system's data folders, then the package's samples. Nowhere: the program
// folder's path, so a message names the place of the portable copy; a copy
// in the current directory is never taken.
TEST_F(AppPathsTest, TimetableFile) {
  qputenv("XDG_DATA_HOME", Path("data-user").toUtf8());
  qputenv("XDG_DATA_DIRS", (Path("data-a") + ':' + Path("data-b")).toUtf8());
  const CAppPaths paths(QStringLiteral("handcue"), Bin());
  const QString packaged =
      QDir(m_root.path()).relativeFilePath(paths.PackageDataFolder() + "/晴天.zxb");
  const QString own = "usr/bin/晴天.zxb", user = "data-user/handcue/晴天.zxb",
                systemA = "data-a/handcue/晴天.zxb", systemB = "data-b/handcue/晴天.zxb";
  struct Case {
    const char* name;
    QStringList present;
    QString read;
  };
  const Case cases[] = {
      {"program folder first", {own, user, systemA, packaged}, own},
      {"then the user's", {user, systemA, systemB, packaged}, user},
      {"then the system's, in order", {systemA, systemB, packaged}, systemA},
      {"the second system folder", {systemB, packaged}, systemB},
      {"then the package's", {packaged}, packaged},
      {"none: the program folder's", {"cwd/晴天.zxb"}, own},
  };
  const QString oldCurrent = QDir::currentPath();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* folder : {"usr", "data-user", "data-a", "data-b", "cwd"})
      QDir(Path(folder)).removeRecursively();
    QDir().mkpath(Bin());
    for (const QString& file : c.present) Make(file);
    QDir().mkpath(Path("cwd"));
    QDir::setCurrent(Path("cwd"));
    EXPECT_EQ(paths.TimetableFile("晴天.zxb"), Path(c.read));
    QDir::setCurrent(oldCurrent);
  }
  // A folder of the name is passed over; so is a name with a folder in it.
  for (const char* folder : {"usr", "data-user"}) QDir(Path(folder)).removeRecursively();
  QDir().mkpath(Path(own));
  Make(user);
  EXPECT_EQ(paths.TimetableFile("晴天.zxb"), Path(user));
  Make("data-user/handcue/x/晴天.zxb");
  EXPECT_EQ(paths.TimetableFile("x/晴天.zxb"), Bin() + "/x/晴天.zxb");
}

TEST_F(AppPathsTest, RecordingFolder) {
  const CAppPaths paths(QStringLiteral("deskcue"), Bin());
  // A folder the user may write: the recording goes next to the program.
  EXPECT_EQ(paths.RecordingFolder(), Bin());
  // The system's program folder never takes one, not even from root: the
  // user's music folder, made on the way.
  const CAppPaths installed(QStringLiteral("deskcue"), QStringLiteral(CUE_INSTALL_BINDIR));
  EXPECT_EQ(installed.RecordingFolder(), Path("home/Music"));
  EXPECT_TRUE(QFileInfo(Path("home/Music")).isDir());
  if (geteuid() == 0) GTEST_SKIP() << "root may write into any folder";
  // A read-only program folder: the user's music folder.
  ASSERT_TRUE(QFile(Bin()).setPermissions(QFile::ReadOwner | QFile::ExeOwner));
  EXPECT_EQ(paths.RecordingFolder(), Path("home/Music"));
  // No music folder can be made (HOME is a file): the program folder, where
  // the writer then says it cannot make the file.
  qputenv("HOME", Path("home/Music/not-a-folder").toUtf8());
  Make("home/Music/not-a-folder");
  EXPECT_EQ(paths.RecordingFolder(), Bin());
}
}  // namespace
