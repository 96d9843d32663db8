// cuectl against the stand-in server, end to end, for every command.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/codepage/codepage.h"
#include "sim/bell_server.h"
#include "tools/cuectl.h"

using bellsim::CBellServer;
using bellsim::MessageKind;

namespace {

struct Result {
  int code;
  std::string out, err;
};

// Gives each test a fresh server and runs cuectl inside the test process through RunCuectl. The
// server's counters keep growing across the runs of one test, so checks compare them with a value
// taken beforehand.
class CuectlE2E : public testing::Test {
 protected:
  void SetUp() override { Start({}); }

  // Replaces a running server, destroying the old one first. The caller's port is overridden with
  // 0, and the port in use is read back through Port().
  void Start(bellsim::Options options) {
    server_.reset();
    options.port = 0;
    server_ = std::make_unique<CBellServer>(std::move(options));
    std::string error;
    ASSERT_TRUE(server_->Start(&error)) << error;
  }

  // Runs cuectl against the server with the settings file `ini_`.
  Result Run(std::vector<std::string> args) {
    // The shared options go in front of the command words. Since --port is among them, a test of
    // the port setting has to call RunCuectl itself.
    std::vector<std::string> all = {"--ini",     ini_, "--port", std::to_string(server_->Port()),
                                    "--timeout", "2"};
    all.insert(all.end(), args.begin(), args.end());
    std::ostringstream out, err;
    int code = RunCuectl(all, out, err);
    // cuectl has left ("QQQ") when it returns, unless the link broke.
    return {code, out.str(), err.str()};
  }

  // The commands the server received from the last client, without greeting and leave.
  std::vector<bellsim::Message> Commands() {
    std::vector<bellsim::Message> result;
    for (auto& m : server_->Messages()) {
      if (m.kind != MessageKind::Greeting && m.kind != MessageKind::Leave) result.push_back(m);
    }
    return result;
  }

  void WriteIni(const std::string& utf8) {
    // The file is written in the code page, not in UTF-8, and in binary mode so the bytes stay as
    // converted. The text must be convertible, because the result is dereferenced unchecked.
    std::ofstream(ini_, std::ios::binary | std::ios::trunc) << *codepage::Utf8ToAnsi(utf8);
  }

  std::unique_ptr<CBellServer> server_;
  // No test here writes this file, so runs go without settings until a test points ini_ elsewhere.
  std::string ini_ = testing::TempDir() + "cuectl_e2e no such file.ini";
};

// Expected first on the output of a run that connects; its absence in an expected text shows that
// the run failed earlier.
const std::string kConnected = "远程连接成功!\n";

}  // namespace

TEST_F(CuectlE2E, CommandsWithoutReply) {
  ini_ = testing::TempDir() + "cuectl_e2e_tracks.ini";
  // Tracks are numbered from 0 within their own key, so 下课铃 and 眼保健操, each second under its key,
  // are both sent as 1. A number is sent as given: 7 passes although only two common tracks exist.
  WriteIni("常用曲目=上课铃\n常用曲目=下课铃\n列表曲目=广播操\n列表曲目=眼保健操\n");
  // Each row holds the arguments, the code and argument bytes the server should receive, and the
  // line printed after the connect line. For play that line is empty.
  struct Case {
    std::vector<std::string> args;
    uint8_t code, arg;
    std::string line;
  } cases[] = {
      {{"common", "下课铃"}, 2, 1, "常用曲目播放命令已发送!\n"},
      {{"common", "7"}, 2, 7, "常用曲目播放命令已发送!\n"},
      {{"list", "眼保健操"}, 3, 1, "列表曲目播放命令已发送!\n"},
      {{"play-pause"}, 4, 1, "播放/暂停命令已发送!\n"},
      {{"previous"}, 4, 2, "前一曲命令已发送!\n"},
      {{"next"}, 4, 3, "后一曲命令已发送!\n"},
      {{"stop"}, 4, 4, "停止播放命令已发送!\n"},
      {{"volume-up"}, 4, 5, "增加音量命令已发送!\n"},
      {{"volume-down"}, 4, 6, "减小音量命令已发送!\n"},
      {{"mute"}, 4, 7, "静音命令已发送!\n"},
      {{"max-volume"}, 4, 8, "最大音量命令已发送!\n"},
      {{"play", "2"}, 5, 2, ""},
  };
  for (const auto& c : cases) {
    uint64_t before = server_->GetRecord().messageTotal;
    Result r = Run(c.args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, kConnected + c.line);
    // cuectl can return before the server has read everything, so wait for this run's three
    // messages before looking at them.
    ASSERT_TRUE(server_->WaitForMessages(before + 3));  // greeting, command, leave
    auto messages = server_->Messages();
    // Leave is the last message, which puts the command second from the end.
    const auto& m = messages[messages.size() - 2];
    EXPECT_EQ(m.kind, MessageKind::Command) << testing::PrintToString(c.args);
    EXPECT_EQ(m.code, c.code);
    EXPECT_EQ(m.arg, c.arg);
    EXPECT_EQ(messages.back().kind, MessageKind::Leave);
  }
}

TEST_F(CuectlE2E, SwitchRepliesAndExitStatus) {
  bellsim::Script script;
  // The replies pair with the rows sunny, rainy and temporary; stop and start are expected to
  // succeed with no reply scripted for them.
  script.switchReplies = {"OK", "E1", "E2"};
  server_->SetScript(script);
  struct Case {
    const char* schedule;
    int code;
    std::string out;
  } cases[] = {
      {"sunny", 0, kConnected + "作息表切换成功[晴天]!\n"},
      {"rainy", 1, kConnected + "作息表切换失败(为空)!\n"},
      {"temporary", 1, kConnected + "作息表切换失败!\n"},
      {"stop", 0, kConnected + "停止作息表的播放!\n"},
      {"start", 0, kConnected + "开始作息表的播放!\n"},
  };
  for (const auto& c : cases) {
    Result r = Run({"switch", c.schedule});
    EXPECT_EQ(r.code, c.code) << c.schedule;
    EXPECT_EQ(r.out, c.out);
  }
  // A reply that is none of the known ones gives exit status 1 and a message on the error stream,
  // with nothing after the connect line on the output.
  script.switchReplies = {"XY", "OK", "OK"};
  server_->SetScript(script);
  Result other = Run({"switch", "0"});
  EXPECT_EQ(other.code, 1);
  EXPECT_EQ(other.out, kConnected);
  EXPECT_NE(other.err.find("unknown reply"), std::string::npos);
}

TEST_F(CuectlE2E, StatusPrintsTheListOrTheReadyItem) {
  ASSERT_TRUE(server_->SetSongs({"国歌", "广播体操", "眼保健操"}));
  ASSERT_TRUE(server_->SetCurrent(1));
  Result list = Run({"status"});
  EXPECT_EQ(list.code, 0);
  // Only the current entry, index 1, carries the star; the others have a space there, so the
  // columns stay aligned.
  EXPECT_EQ(list.out, kConnected + " 0\t国歌\n*1\t广播体操\n 2\t眼保健操\n");

  // With current at -1 the ready item is printed instead of the list, although the songs are still
  // set.
  ASSERT_TRUE(server_->SetCurrent(-1));
  ASSERT_TRUE(server_->SetReadyText("下课铃"));
  EXPECT_EQ(Run({"status"}).out, kConnected + "ready\t下课铃\n");
  ASSERT_TRUE(server_->SetReadyText(""));
  // An empty ready text still prints the label and the tab.
  EXPECT_EQ(Run({"status"}).out, kConnected + "ready\t\n");
  auto queries = Commands();
  ASSERT_FALSE(queries.empty());
  EXPECT_EQ(queries.back().kind, MessageKind::StatusQuery);
  EXPECT_EQ(queries.back().count, 0);
}

TEST_F(CuectlE2E, SayConvertsToCodePage936) {
  Result r = Run({"say", "同学们好{时间}"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, kConnected);
  // The text gets no reply, so cuectl's return does not prove that the server has recorded it yet.
  ASSERT_TRUE(server_->WaitFor([](const bellsim::Record& rec) { return !rec.texts.empty(); }));
  EXPECT_EQ(server_->Texts().back(), "同学们好{时间}");
  EXPECT_EQ(Commands().back().bytes, *codepage::Utf8ToAnsi("同学们好{时间}"));

  // Refused before connecting: nothing reaches the server.
  uint64_t connections = server_->GetRecord().connections;
  EXPECT_EQ(Run({"say", "🔔"}).code, 2);
  EXPECT_EQ(Run({"say", ""}).code, 2);
  // With its NUL the text takes 65536 bytes, one more than the message's 16-bit length can hold.
  // This run alone connects, hence the single extra connection below.
  EXPECT_EQ(Run({"say", std::string(65535, 'a')}).code, 1);  // connects, then the link refuses it
  EXPECT_EQ(server_->GetRecord().connections, connections + 1);
}

TEST_F(CuectlE2E, UploadStoresTheFileUnderItsName) {
  std::string dir = testing::TempDir() + "cuectl_e2e_upload";
  std::filesystem::create_directories(dir);
  std::string path = dir + "/录音.mp3";
  std::string content(2500, '\0');
  // Multiplying by 7 runs through all 256 byte values before repeating, so NULs and line ends are
  // in the content and a text-mode or NUL-terminated copy would show.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;

  Result r = Run({"upload", path});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, kConnected + "文件上传成功!\n");
  ASSERT_TRUE(server_->WaitFor([](const bellsim::Record& rec) { return !rec.uploads.empty(); }));
  auto upload = server_->Uploads().back();
  // Only the last part of the path is sent as the name, and it comes back as UTF-8.
  EXPECT_EQ(upload.storedName, "录音.mp3");
  EXPECT_EQ(upload.length, content.size());
  std::ifstream stored(upload.path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stored), {}), content);

  bellsim::Script script;
  script.uploadReply = 'E';
  server_->SetScript(script);
  Result refused = Run({"upload", path});
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.out, kConnected + "服务端文件创建失败,上传失败!\n");

  Result missing = Run({"upload", dir + "/none.mp3"});
  EXPECT_EQ(missing.code, 1);
  // No connect line here: the file is opened before cuectl connects.
  EXPECT_EQ(missing.out, "文件打开错误,上传失败!\n");
}

// Only a regular file is uploaded: anything else is refused before cuectl
// connects, and opening it does not wait (a FIFO without a writer).
TEST_F(CuectlE2E, UploadOfAnythingButARegularFileSendsNothing) {
  std::string dir = testing::TempDir() + "cuectl_e2e_special";
  // Clears what an interrupted run may have left, since mkfifo fails on an existing path.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir + "/folder.mp3");
  ASSERT_EQ(mkfifo((dir + "/pipe.mp3").c_str(), 0600), 0);
  // A plain open of the pipe would block, /dev/zero never ends, and /dev/null would pass for an
  // empty file.
  const std::string paths[] = {dir + "/pipe.mp3", "/dev/zero", dir + "/folder.mp3", "/dev/null"};
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    uint64_t connections = server_->GetRecord().connections;
    Result r = Run({"upload", path});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "文件打开错误,上传失败!\n");
    EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
    EXPECT_EQ(server_->GetRecord().connections, connections) << "nothing reaches the server";
  }
  EXPECT_TRUE(server_->Uploads().empty());
  std::filesystem::remove_all(dir);
}

TEST_F(CuectlE2E, ConnectionFailures) {
  bellsim::Script script;
  script.greetingReply = "NO";
  server_->SetScript(script);
  Result refused = Run({"next"});
  EXPECT_EQ(refused.code, 1);
  // A refused greeting leaves the output empty; the reason goes to the error stream only.
  EXPECT_EQ(refused.out, "");
  EXPECT_NE(refused.err.find("did not accept the greeting"), std::string::npos);

  // Resetting the script drops the "NO" reply, so that silence alone is tested.
  script = {};
  script.silent = true;
  server_->SetScript(script);
  Result silent = Run({"switch", "sunny"});  // the greeting goes unanswered too
  EXPECT_EQ(silent.code, 1);

  // The port is kept before the server goes, so the last attempt meets a port with no listener.
  // Run cannot be used for it, because it asks server_ for the port.
  int port = server_->Port();
  server_.reset();
  std::ostringstream out, err;
  EXPECT_EQ(RunCuectl({"--ini", ini_, "--port", std::to_string(port), "next"}, out, err), 1);
  EXPECT_EQ(out.str(), "远程连接失败!\n");
}

TEST_F(CuectlE2E, ServerDroppingMidExchangeIsReported) {
  bellsim::Script script;
  script.dropAfter = 2;  // the greeting is answered, the command is not
  server_->SetScript(script);
  Result r = Run({"switch", "rainy"});
  EXPECT_EQ(r.code, 1);
  // The lost link is reported on the output, after the connect line that was already printed.
  EXPECT_EQ(r.out, kConnected + "错误:服务端连接已断开!\n");
}

TEST_F(CuectlE2E, HostAndPortFromTheSettings) {
  ini_ = testing::TempDir() + "cuectl_e2e_address.ini";
  WriteIni("服务器地址=127.0.0.1\n端口=" + std::to_string(server_->Port()) + "\n");
  std::ostringstream out, err;
  // Called directly without --port, because Run would pass one and the setting would go untested.
  EXPECT_EQ(RunCuectl({"--ini", ini_, "mute"}, out, err), 0) << err.str();
  EXPECT_EQ(out.str(), kConnected + "静音命令已发送!\n");
}
