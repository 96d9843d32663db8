// CRemoteCommands, the command handlers both main dialogs share, on a small
// dialog of its own against the answering peer: the status lines, the link's
// state and the bytes on the wire of connecting, the schedule switch, the
// tracks, the player controls, the text to be spoken and a lost connection.
// The programs' own tests keep what differs: which button runs which
// command, and what a program does around them.
#include <QTest>

#include "commands/status_lines.h"
#include "link/control_link.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/dialog.h"
#include "platform/ui/dialog_template.h"
#include "remote/remote_commands.h"
#include "tests/support/dialog_fixture.h"

using namespace status_lines;

namespace {

constexpr int kTemplate = 9301;
// One id ties a control's template entry, its line in DoDataExchange and the tests' access to it,
// so the values must stay distinct.
enum : int {
  kServerCombo = 1000,
  kConnectButton = 1001,
  kScheduleCombo = 1002,
  kCommonTrackCombo = 1003,
  kListTrackCombo = 1004,
  kSpeechText = 1005,
  kStatusList = 1006,
};

// Every CommandsDlg constructor calls this, and each data row opens a dialog of its own; the flag
// lets only the first call in the process register anything.
void RegisterTemplate() {
  static bool done = false;
  if (done) return;
  done = true;
  DialogSpec layout;
  layout.caption = "命令";
  layout.cx = 240;
  layout.cy = 160;
  layout.style = ws::DsModalFrame | ws::Caption | ws::SysMenu;
  layout.items = {
      {kServerCombo, ControlClass::ComboBox, "", 10, 10, 100, 60,
       ws::CbsDropDown | ws::VScroll | ws::TabStop},
      {kConnectButton, ControlClass::Button, "连接", 120, 10, 50, 14,
       ws::BsPushButton | ws::TabStop},
      {kScheduleCombo, ControlClass::ComboBox, "", 10, 28, 100, 80,
       ws::CbsDropDownList | ws::VScroll | ws::TabStop},
      {kCommonTrackCombo, ControlClass::ComboBox, "", 10, 46, 100, 80,
       ws::CbsDropDownList | ws::VScroll | ws::TabStop},
      {kListTrackCombo, ControlClass::ComboBox, "", 120, 46, 100, 80,
       ws::CbsDropDownList | ws::VScroll | ws::TabStop},
      {kSpeechText, ControlClass::Edit, "", 10, 64, 210, 24,
       ws::EsMultiline | ws::EsAutoVScroll | ws::Border | ws::TabStop},
      {kStatusList, ControlClass::ListBox, "", 10, 94, 210, 56,
       ws::LbsNotify | ws::VScroll | ws::Border | ws::TabStop},
  };
  RegisterDialogTemplate(kTemplate, BuildDialogTemplate(layout));
  std::vector<DialogInitEntry> init;
  // The order of the names is the index the tests select and the byte that is sent: 晴天 is 0, 雨天 1,
  // 临时 2, 停止 3 and 开始 4. Reordering them breaks the rows of scheduleSwitch_data.
  for (const char* schedule : {"晴天", "雨天", "临时", "停止", "开始"})
    init.push_back({kScheduleCombo, schedule});
  for (const char* track : {"一", "二", "三"}) init.push_back({kCommonTrackCombo, track});
  for (const char* track : {"甲", "乙"}) init.push_back({kListTrackCombo, track});
  RegisterDialogInit(kTemplate, init);
}

// A dialog that holds the commands the way both main dialogs do.
class CommandsDlg : public CDialog {
 public:
  CommandsDlg()
      : CDialog(kTemplate),
        m_remote(*this, m_link, m_statusList,
                 {m_serverAddress, m_scheduleIndex, m_commonTrackIndex, m_listTrackIndex,
                  m_speechText}) {
    // The base class has been given no more than the template's number so far. The template has to
    // be registered before Create(), which Open() calls once the constructor is done.
    RegisterTemplate();
  }

  CControlLink m_link;
  CListBox m_statusList;
  CString m_serverAddress;
  int m_scheduleIndex = 0;
  int m_commonTrackIndex = 0;
  int m_listTrackIndex = 0;
  CString m_speechText;
  // Declared last on purpose of order: members are constructed in the order of declaration and
  // destroyed in reverse, so the link, the list and the values exist before this object and
  // outlive it.
  CRemoteCommands m_remote;

 protected:
  // The tests change controls, not the members, and the values get to the commands through this
  // exchange. Index 2 chosen in kScheduleCombo, for example, ends up on the wire as the last byte
  // of S\x01\x02.
  void DoDataExchange(CDataExchange* pDX) override {
    CDialog::DoDataExchange(pDX);
    DDX_CBString(pDX, kServerCombo, m_serverAddress);
    DDX_CBIndex(pDX, kScheduleCombo, m_scheduleIndex);
    DDX_CBIndex(pDX, kCommonTrackCombo, m_commonTrackIndex);
    DDX_CBIndex(pDX, kListTrackCombo, m_listTrackIndex);
    DDX_Text(pDX, kSpeechText, m_speechText);
    DDX_Control(pDX, kStatusList, m_statusList);
  }
  // Only connecting goes through a button here. The other commands have no control to click, so
  // the tests call them on remote() directly.
  std::vector<MessageMapEntry> GetMessageMap() override {
    return {ON_BN_CLICKED(kConnectButton, OnConnect)};
  }
  BOOL OnInitDialog() override {
    // The base call comes first: as in MFC, it runs the first data exchange, which binds
    // m_statusList and the other controls before the commands are asked to show anything.
    CDialog::OnInitDialog();
    m_remote.ShowLinkState();
    return TRUE;
  }

 private:
  void OnConnect() { m_remote.Connect(); }
};

class CommandsFixture : public DialogFixture {
 public:
  // The dialog is destroyed while the DialogFixture part, which got a plain pointer to it through
  // Attach, is still whole.
  ~CommandsFixture() override { m_dlg.reset(); }
  CommandsDlg& Open() {
    m_dlg = std::make_unique<CommandsDlg>();
    m_dlg->Create();
    // The fixture gets the dialog without owning it, together with the ids of the controls it
    // reads and clicks. The port function looks up m_dlg each time it runs, so it needs the dialog
    // to be still there.
    Attach({m_dlg.get(), [this](int port) { m_dlg->m_link.SetPort(port); }, kStatusList,
            kServerCombo, kConnectButton, 1});
    m_dlg->dialog()->show();
    return *m_dlg;
  }
  // This and remote() dereference the pointer that Open() fills, so Open() has to come first in
  // each test.
  CommandsDlg& dlg() { return *m_dlg; }
  CRemoteCommands& remote() { return m_dlg->m_remote; }

 private:
  std::unique_ptr<CommandsDlg> m_dlg;
};

// The greeting as the peer's log shows it. It is the first message of every connection, so each
// expected log of a connected test begins with it.
const char* const kGreet = "TOLQ";

}  // namespace

// Qt Test runs each private slot as a test and pairs it with the slot of the same name ending in
// _data, whose rows it runs one by one. Peer and dialog are locals of the test functions, so no
// row sees what another left behind.
class RemoteCommandsTest : public QObject {
  Q_OBJECT

 private slots:
  void commandWhileNotConnectedShowsLineAndSendsNothing_data();
  void commandWhileNotConnectedShowsLineAndSendsNothing();
  void connectOutcomes_data();
  void connectOutcomes();
  void connectFailures_data();
  void connectFailures();
  void connectWhileConnectedLeavesFirst();
  void scheduleSwitch_data();
  void scheduleSwitch();
  void tracks_data();
  void tracks();
  void playerControls_data();
  void playerControls();
  void readText_data();
  void readText();
  void lostConnectionIsReported();
  void silentServerIsReportedAsNoAnswer();
  void leaveSendsQuitOnce();
  void statusListKeepsTheNewestLines();
};

void RemoteCommandsTest::commandWhileNotConnectedShowsLineAndSendsNothing_data() {
  QTest::addColumn<QString>("command");
  // The row's name is also its data. The test compares it with four of the words and takes
  // anything else as "read", so a new word needs a branch of its own.
  for (const char* command : {"switch", "common", "list", "player", "read"})
    QTest::newRow(command) << command;
}

void RemoteCommandsTest::commandWhileNotConnectedShowsLineAndSendsNothing() {
  QFETCH(QString, command);
  AnsweringPeer peer;
  CommandsFixture f;
  f.Open();
  // The port leads to a live peer, so a command that connected on its own account would show up in
  // Connections() below instead of failing unnoticed.
  f.dlg().m_link.SetPort(peer.port());
  if (command == "switch")
    f.remote().SwitchSchedule();
  else if (command == "common")
    f.remote().PlayCommonTrack();
  else if (command == "list")
    f.remote().PlayListTrack();
  else if (command == "player")
    f.remote().PlayerButton(PlayPause);
  else
    f.remote().ReadText();
  QCOMPARE(f.StatusLines(), QStringList{L(kNotConnected)});
  QCOMPARE(peer.Connections(), 0);
  // With no link open there is nothing to leave, and Leave() says so by returning false.
  QVERIFY(!f.remote().Leave());
}

void RemoteCommandsTest::connectOutcomes_data() {
  QTest::addColumn<QString>("greetingReply");
  QTest::addColumn<QString>("line");
  QTest::addColumn<bool>("connected");
  QTest::newRow("OK") << "OK" << L(kConnected) << true;
  // A refused or unanswered greeting says so like a port nobody listens on.
  QTest::newRow("other reply") << "NO" << L(kConnectFailed) << false;
  QTest::newRow("closed at once") << "" << L(kConnectFailed) << false;
  // One byte of a two-byte reply arrives and the connection stays open, so only the time limit can
  // end this attempt.
  QTest::newRow("half, then silence") << "O" << L(kConnectFailed) << false;
}

void RemoteCommandsTest::connectOutcomes() {
  QFETCH(QString, greetingReply);
  QFETCH(QString, line);
  QFETCH(bool, connected);
  AnsweringPeer peer;
  AnsweringPeer::Script script;
  script.greetingReply = greetingReply.toStdString();
  peer.SetScript(script);
  CommandsFixture f;
  f.Open();
  // The limits are read, changed in one field and written back, which leaves the other limits as
  // they were. This must happen before ConnectTo, because the greeting already runs under them.
  LinkLimits limits = f.dlg().m_link.Limits();
  limits.replyMs = 300;  // the half greeting waits this long for its second byte
  f.dlg().m_link.SetLimits(limits);
  // ConnectTo rather than ConnectedTo, whose result the other tests verify: three of the four rows
  // are meant to end without a link.
  f.ConnectTo(peer);
  QCOMPARE(f.dlg().m_link.IsConnected(), connected);
  QCOMPARE(f.StatusLines(), QStringList{line});
  QCOMPARE(f.Caption(),
           connected ? QStringLiteral("命令 - 已连接 127.0.0.1") : QStringLiteral("命令 - 未连接"));
  // The greeting alone: what follows a connect is the dialog's own.
  QVERIFY(peer.WaitForMessages(1));
  // A message too many would arrive late, and the log compared at once would miss it. The pause
  // gives it time to show.
  QTest::qWait(50);
  QCOMPARE(peer.Log(), LogOf({kGreet}));
  if (!connected) QVERIFY(peer.WaitForClosed(1));
}

void RemoteCommandsTest::connectFailures_data() {
  QTest::addColumn<QString>("address");
  QTest::addColumn<bool>("portClosed");
  QTest::addColumn<QString>("line");
  QTest::newRow("nobody listens") << "127.0.0.1" << true << L(kConnectFailed);
  QTest::newRow("empty address") << "" << false << L(kConnectFailed);
  QTest::newRow("outside code page 936")
      << "127.0.0.1\U0001F514" << false << L(kAddressNotEncodable);
}

void RemoteCommandsTest::connectFailures() {
  QFETCH(QString, address);
  QFETCH(bool, portClosed);
  QFETCH(QString, line);
  int port;
  {
    AnsweringPeer gone;  // a port nobody listens on any more
    port = gone.port();
  }
  AnsweringPeer peer;
  CommandsFixture f;
  f.Open();
  // Two of the three rows point at the live peer. For them, zero connections at the end proves
  // that the address was turned down before anything was opened.
  f.dlg().m_link.SetPort(portClosed ? port : peer.port());
  f.SetEditText(kServerCombo, address);
  f.Click(kConnectButton);
  QCOMPARE(f.StatusLines(), QStringList{line});
  QVERIFY(!f.dlg().m_link.IsConnected());
  QCOMPARE(peer.Connections(), 0);
}

void RemoteCommandsTest::connectWhileConnectedLeavesFirst() {
  AnsweringPeer peer;
  CommandsFixture f;
  f.Open();
  QVERIFY(f.ConnectedTo(peer));
  f.Click(kConnectButton);
  // Messages are counted over all connections: greeting, leave and second greeting make 3. The
  // failing attempt further down adds another leave and greeting, hence the 5 there.
  QVERIFY(peer.WaitForMessages(3));
  // The leave goes out on the first connection before the second is made;
  // the peer may still read them in either order.
  QVERIFY(peer.WaitForClosed(1));
  QCOMPARE(SortedLog(peer.Log()), SortedLog(LogOf({kGreet, kLeave, kGreet})));
  // Newest line first, and the leave in between adds none. The extra parentheses are needed
  // because the preprocessor would otherwise split the macro's argument at the comma inside the
  // braces.
  QCOMPARE(f.StatusLines(), (QStringList{L(kConnected), L(kConnected)}));

  // A new attempt that fails still leaves the open link first; the dialog
  // ends up not connected, the failure on top.
  AnsweringPeer::Script silent;
  silent.greetingReply = "";
  peer.SetScript(silent);
  f.Click(kConnectButton);
  QVERIFY(peer.WaitForMessages(5));
  QVERIFY(peer.WaitForClosed(2));
  QCOMPARE(SortedLog(peer.Log()), SortedLog(LogOf({kGreet, kLeave, kGreet, kLeave, kGreet})));
  QVERIFY(!f.dlg().m_link.IsConnected());
  QCOMPARE(f.StatusLines(), (QStringList{L(kConnectFailed), L(kConnected), L(kConnected)}));
}

void RemoteCommandsTest::scheduleSwitch_data() {
  QTest::addColumn<int>("index");
  QTest::addColumn<QString>("reply");
  QTest::addColumn<QString>("bytes");
  QTest::addColumn<QString>("line");
  // The doubled backslashes make this text, in the form the peer's log uses for unprintable bytes:
  // the nine characters S\x01\x00 stand for the three bytes S, 1 and 0.
  QTest::newRow("sunny OK") << 0 << "OK"
                            << "S\\x01\\x00" << L("作息表切换成功[晴天]!");
  QTest::newRow("rainy OK") << 1 << "OK"
                            << "S\\x01\\x01" << L("作息表切换成功[雨天]!");
  QTest::newRow("temporary OK") << 2 << "OK"
                                << "S\\x01\\x02" << L("作息表切换成功[临时]!");
  QTest::newRow("E1") << 0 << "E1"
                      << "S\\x01\\x00" << L(kScheduleEmpty);
  QTest::newRow("E2") << 1 << "E2"
                      << "S\\x01\\x01" << L(kScheduleFailed);
  QTest::newRow("temporary E2") << 2 << "E2"
                                << "S\\x01\\x02" << L(kScheduleFailed);
  // A reply that is none of OK, E1 and E2 adds no line at all; the test still expects the link to
  // be open afterwards.
  QTest::newRow("other reply") << 2 << "XY"
                               << "S\\x01\\x02" << QString();
  QTest::newRow("rainy other reply") << 1 << "XY"
                                     << "S\\x01\\x01" << QString();
  // Indexes 3 and 4 read no reply.
  QTest::newRow("stop") << 3 << "E2"
                        << "S\\x01\\x03" << L("停止作息表的播放!");
  // Had the reply been read, E1 would have put kScheduleEmpty on top, as it does for index 0. The
  // start line shows that it was left alone.
  QTest::newRow("start") << 4 << "E1"
                         << "S\\x01\\x04" << L("开始作息表的播放!");
  QTest::newRow("start, E2 unread") << 4 << "E2"
                                    << "S\\x01\\x04" << L("开始作息表的播放!");
  // No selection goes out as 0xFF; its reply is read, "OK" shows no line.
  QTest::newRow("none selected") << -1 << "OK"
                                 << "S\\x01\\xFF" << QString();
  // The error reply is reported without regard to the selection: E1 gives the same line here as it
  // does for index 0.
  QTest::newRow("none selected E1") << -1 << "E1"
                                    << "S\\x01\\xFF" << L(kScheduleEmpty);
}

void RemoteCommandsTest::scheduleSwitch() {
  QFETCH(int, index);
  QFETCH(QString, reply);
  QFETCH(QString, bytes);
  QFETCH(QString, line);
  AnsweringPeer peer;
  AnsweringPeer::Script script;
  script.switchReply = reply.toStdString();
  peer.SetScript(script);
  CommandsFixture f;
  f.Open();
  QVERIFY(f.ConnectedTo(peer));
  // Chosen in the control only; the command itself has to fetch the index from the dialog before
  // it sends.
  f.SelectCombo(kScheduleCombo, index);
  f.remote().SwitchSchedule();
  QVERIFY(peer.WaitForMessages(2));
  // The row's bytes are in the log's escaped form already, so they are joined to the greeting with
  // the log's own separator.
  QCOMPARE(peer.Log(), QStringList({kGreet, bytes}).join(" | "));
  QStringList lines{L(kConnected)};
  if (!line.isEmpty()) lines.prepend(line);
  QCOMPARE(f.StatusLines(), lines);
  QVERIFY(f.dlg().m_link.IsConnected());
}

void RemoteCommandsTest::tracks_data() {
  QTest::addColumn<bool>("common");
  QTest::addColumn<int>("index");      // -1: nothing selected
  QTest::addColumn<QString>("bytes");  // empty: nothing sent
  QTest::addColumn<QString>("line");
  // The second byte tells the lists apart, 2 for the common tracks and 3 for the listed ones; the
  // third is the index.
  QTest::newRow("common 2") << true << 2 << "S\\x02\\x02" << L(kCommonTrackSent);
  QTest::newRow("list 1") << false << 1 << "S\\x03\\x01" << L(kListTrackSent);
  // An empty list (nothing selected) sends 0xFF.
  QTest::newRow("common none") << true << -1 << "S\\x02\\xFF" << L(kCommonTrackSent);
  QTest::newRow("list none") << false << -1 << "S\\x03\\xFF" << L(kListTrackSent);
  // One byte carries the index: past 255 nothing goes out.
  QTest::newRow("common 255") << true << 255 << "S\\x02\\xFF" << L(kCommonTrackSent);
  // Cut down to one byte, 256 would become 0 and 299 would become 43, and the server would play a
  // wrong track. Both are refused instead, and the link stays open.
  QTest::newRow("common 256") << true << 256 << QString() << L(kIndexTooLarge);
  QTest::newRow("list 299") << false << 299 << QString() << L(kIndexTooLarge);
}

void RemoteCommandsTest::tracks() {
  QFETCH(bool, common);
  QFETCH(int, index);
  QFETCH(QString, bytes);
  QFETCH(QString, line);
  AnsweringPeer peer;
  CommandsFixture f;
  f.Open();
  QVERIFY(f.ConnectedTo(peer));
  // A list may hold more entries than the template's (Remote.ini fills them).
  auto* combo = f.ControlAs<QComboBox>(common ? kCommonTrackCombo : kListTrackCombo);
  while (combo->count() <= index) combo->addItem(QString::number(combo->count()));
  // QComboBox selects nothing when the index is past its end, so the loop first adds entries until
  // it exists: 300 of them for index 299. For -1 the loop does not run and the selection is
  // cleared.
  combo->setCurrentIndex(index);
  if (common)
    f.remote().PlayCommonTrack();
  else
    f.remote().PlayListTrack();
  QCOMPARE(f.StatusLines(), (QStringList{line, L(kConnected)}));
  // Rows with no bytes have no second message to wait for; for them the pause below is what would
  // let a wrongly sent one arrive.
  if (!bytes.isEmpty()) QVERIFY(peer.WaitForMessages(2));
  QTest::qWait(50);
  QCOMPARE(peer.Log(),
           bytes.isEmpty() ? LogOf({kGreet}) : QStringList({kGreet, bytes}).join(" | "));
  QVERIFY(f.dlg().m_link.IsConnected());
}

void RemoteCommandsTest::playerControls_data() {
  QTest::addColumn<int>("argument");
  QTest::addColumn<QString>("bytes");
  QTest::addColumn<QString>("line");
  // The casts are needed because the column holds int and Qt Test checks each value's type against
  // its column. The row name is only a label and may differ in wording from the status line, as
  // 上一曲 and 前一曲 do.
  QTest::newRow("播放/暂停") << int(PlayPause) << "S\\x04\\x01" << L("播放/暂停命令已发送!");
  QTest::newRow("上一曲") << int(PreviousTrack) << "S\\x04\\x02" << L("前一曲命令已发送!");
  QTest::newRow("下一曲") << int(NextTrack) << "S\\x04\\x03" << L("后一曲命令已发送!");
  QTest::newRow("停止") << int(StopPlayback) << "S\\x04\\x04" << L("停止播放命令已发送!");
  QTest::newRow("音量+") << int(VolumeUp) << "S\\x04\\x05" << L("增加音量命令已发送!");
  QTest::newRow("音量－") << int(VolumeDown) << "S\\x04\\x06" << L("减小音量命令已发送!");
  QTest::newRow("静音") << int(Mute) << "S\\x04\\x07" << L("静音命令已发送!");
  QTest::newRow("最大音量") << int(MaxVolume) << "S\\x04\\x08" << L("最大音量命令已发送!");
}

void RemoteCommandsTest::playerControls() {
  QFETCH(int, argument);
  QFETCH(QString, bytes);
  QFETCH(QString, line);
  AnsweringPeer peer;
  CommandsFixture f;
  f.Open();
  QVERIFY(f.ConnectedTo(peer));
  f.remote().PlayerButton(argument);
  QVERIFY(peer.WaitForMessages(2));
  QCOMPARE(peer.Log(), QStringList({kGreet, bytes}).join(" | "));
  QCOMPARE(f.StatusLines(), (QStringList{line, L(kConnected)}));
  // Sent without a line of its own: the caller adds what it wants.
  QVERIFY(f.remote().SendPlayerControl(argument));
  QVERIFY(peer.WaitForMessages(3));
  QCOMPARE(f.StatusLines(), (QStringList{line, L(kConnected)}));
}

void RemoteCommandsTest::readText_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("bytes");  // empty: nothing sent
  QTest::addColumn<QString>("line");
  // After the Y comes the length in two bytes, low byte first, with the closing NUL counted: "a"
  // gives 1 + 1 = 2. The next row's two characters take two bytes each, so 4 + 1 = 5.
  QTest::newRow("one letter") << "a"
                              << "Y\\x02\\x00a\\x00" << QString();
  QTest::newRow("code page 936") << "上课"
                                 << "Y\\x05\\x00\\xC9\\xCF\\xBF\\xCE\\x00" << QString();
  QTest::newRow("empty") << "" << QString() << QString();
  // One character that cannot be encoded stops the whole text. 铃 alone would have gone out, but
  // nothing is sent and the line says why.
  QTest::newRow("outside code page 936") << "铃\U0001F514" << QString() << L(kTextNotEncodable);
}

void RemoteCommandsTest::readText() {
  QFETCH(QString, text);
  QFETCH(QString, bytes);
  QFETCH(QString, line);
  AnsweringPeer peer;
  CommandsFixture f;
  f.Open();
  QVERIFY(f.ConnectedTo(peer));
  f.SetEditText(kSpeechText, text);
  f.remote().ReadText();
  // A text that was sent adds no line, so only the connect line is expected unless the row names
  // an error.
  QStringList lines{L(kConnected)};
  if (!line.isEmpty()) lines.prepend(line);
  QCOMPARE(f.StatusLines(), lines);
  if (!bytes.isEmpty()) QVERIFY(peer.WaitForMessages(2));
  QTest::qWait(50);
  QCOMPARE(peer.Log(),
           bytes.isEmpty() ? LogOf({kGreet}) : QStringList({kGreet, bytes}).join(" | "));
}

// A server still connected that stops answering gets a line of its own,
// not the lost-connection one; the link is closed all the same.
void RemoteCommandsTest::silentServerIsReportedAsNoAnswer() {
  AnsweringPeer peer;
  CommandsFixture f;
  f.Open();
  QVERIFY(f.ConnectedTo(peer));
  // The peer falls silent only now, since connecting needs its answer to the greeting.
  AnsweringPeer::Script silent;
  silent.silent = true;
  peer.SetScript(silent);
  f.dlg().m_link.SetLimits({.connectMs = 300, .replyMs = 300, .exchangeMs = 600});
  // The selection is still index 0, one of those whose reply is read. Indexes 3 and 4 read none
  // and would not notice the silence.
  f.remote().SwitchSchedule();
  QCOMPARE(f.TopLine(), L(kNoAnswer));
  QVERIFY(!f.dlg().m_link.IsConnected());
  QCOMPARE(f.Caption(), QStringLiteral("命令 - 未连接"));
}

void RemoteCommandsTest::lostConnectionIsReported() {
  AnsweringPeer peer;
  CommandsFixture f;
  f.Open();
  QVERIFY(f.ConnectedTo(peer));
  peer.CloseAll();
  // Without this wait the command could be sent before the peer's end is closed and might still
  // succeed.
  QVERIFY(peer.WaitForClosed(1));
  f.remote().PlayerButton(Mute);
  QCOMPARE(f.TopLine(), L(kConnectionLost));
  QVERIFY(!f.dlg().m_link.IsConnected());
  QCOMPARE(f.Caption(), QStringLiteral("命令 - 未连接"));
  QVERIFY(!f.remote().IsReconnecting());  // not unless the settings ask for it
  // The first command found the connection gone and closed the link, so the second one meets the
  // ordinary not-connected case and gets that line.
  f.remote().PlayerButton(Mute);
  QCOMPARE(f.TopLine(), L(kNotConnected));
}

void RemoteCommandsTest::leaveSendsQuitOnce() {
  AnsweringPeer peer;
  CommandsFixture f;
  f.Open();
  QVERIFY(f.ConnectedTo(peer));
  QVERIFY(f.remote().Leave());
  QVERIFY(!f.remote().Leave());  // closed already: nothing more goes out
  QVERIFY(peer.WaitForClosed(1));
  // Gives a second quit time to arrive, so that the log compared next would show it.
  QTest::qWait(50);
  QCOMPARE(peer.Log(), LogOf({kGreet, kLeave}));
  QCOMPARE(f.StatusLines(), QStringList{L(kConnected)});  // a leave adds no line
  QCOMPARE(f.Caption(), QStringLiteral("命令 - 未连接"));
}

void RemoteCommandsTest::statusListKeepsTheNewestLines() {
  CommandsFixture f;
  f.Open();
  // Numbers 0 to kMaxStatusLines + 4 are added, five more than fit. The oldest five, 0 to 4, must
  // drop out, which leaves "5" at the bottom and kMaxStatusLines + 4 on top.
  for (int i = 0; i < kMaxStatusLines + 5; ++i) f.remote().AddStatusLine(std::to_string(i).c_str());
  f.remote().AddStatusLine(nullptr);  // adds nothing
  QCOMPARE(f.dlg().m_statusList.GetCount(), kMaxStatusLines);
  QCOMPARE(f.TopLine(), QString::number(kMaxStatusLines + 4));
  QCOMPARE(f.StatusLines().last(), QStringLiteral("5"));
}

// Supplies main() with the application object that widgets need. The class with Q_OBJECT is
// defined in this .cpp, so moc's output has to be included after it.
QTEST_MAIN(RemoteCommandsTest)
#include "remote_commands_test.moc"
