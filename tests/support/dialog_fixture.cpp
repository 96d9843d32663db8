#include "tests/support/dialog_fixture.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDialog>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolTip>

#include "commands/status_lines.h"
#include "platform/codepage/codepage.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"

// Text that can't be converted ends the test program through qFatal, so a caller doesn't go on
// with damaged bytes.
std::string Cp936(const QString& text) {
  const std::optional<std::string> bytes = codepage::Utf8ToAnsi(text.toStdString());
  if (!bytes) qFatal("test text not in code page 936");
  return *bytes;
}

QString L(const char* utf8) { return QString::fromUtf8(utf8); }

// Sends the help event straight to the widget, so no hover delay is involved. The point is in the
// widget's own coordinates; the result is empty when no tip shows.
QString TipAt(QWidget* target, const QPoint& at) {
  QToolTip::hideText();
  QHelpEvent event(QEvent::ToolTip, at, target->mapToGlobal(at));
  QApplication::sendEvent(target, &event);
  return QToolTip::isVisible() ? QToolTip::text() : QString();
}

// A combo box is read by the text of the first label related to it, other widgets by their own
// accessible name. Trailing colons, ASCII or full-width, are dropped, so "Port:" gives "Port".
QString ReadName(QWidget* w) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
  if (!iface) return {};
  const auto labels = iface->relations(QAccessible::Label);
  QString name;
  if (qobject_cast<QComboBox*>(w))
    name = labels.isEmpty() ? QString() : labels.first().first->text(QAccessible::Name);
  else
    name = iface->text(QAccessible::Name);
  while (name.endsWith(u':') || name.endsWith(u'：')) name.chop(1);
  return name;
}

// The hook keeps the pointer, so the vector must outlive this object. Each call is stored and
// answered with IDOK.
MessageBoxCapture::MessageBoxCapture(std::vector<MessageBoxCall>* boxes) {
  SetMessageBoxHook([boxes](const MessageBoxCall& call) {
    boxes->push_back(call);
    return IDOK;
  });
}

MessageBoxCapture::~MessageBoxCapture() { SetMessageBoxHook(nullptr); }

void DialogFixture::WriteIni(const QString& utf8Text) { WriteIniBytes(Cp936(utf8Text)); }

// Opening for writing alone truncates the file, so nothing of an earlier ini remains.
void DialogFixture::WriteIniBytes(const std::string& bytes) {
  QFile file(folder() + "Remote.ini");
  if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write Remote.ini");
  file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

QWidget* DialogFixture::Control(int id) const {
  QWidget* w = m_parts.dialog->dialog()->findChild<QWidget*>(QStringLiteral("ctl%1").arg(id));
  if (!w) qWarning("no control %d", id);
  return w;
}

void DialogFixture::Click(int id) {
  QWidget* w = Control(id);
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
}

// Selects as code does: Qt emits currentIndexChanged if the index differs, but not activated,
// which is kept for the user's own choice.
void DialogFixture::SelectCombo(int id, int index) {
  ControlAs<QComboBox>(id)->setCurrentIndex(index);
}

// Clears first because Type inserts at the cursor. For an editable combo box both steps go to its
// inner line edit.
void DialogFixture::SetEditText(int id, const QString& text) {
  QWidget* w = Control(id);
  if (auto* line = qobject_cast<QLineEdit*>(w)) {
    line->clear();
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
    plain->clear();
  } else if (auto* rich = qobject_cast<QTextEdit*>(w)) {
    rich->clear();
  } else if (auto* combo = qobject_cast<QComboBox*>(w); combo && combo->lineEdit()) {
    combo->lineEdit()->clear();
    w = combo->lineEdit();
  }
  Type(w, text);
}

void DialogFixture::Type(int id, const QString& text) {
  QWidget* w = Control(id);
  if (auto* combo = qobject_cast<QComboBox*>(w); combo && combo->lineEdit()) w = combo->lineEdit();
  Type(w, text);
}

// Printable ASCII goes as key clicks and everything else as input method commits, as from an IME.
// Pending ASCII is flushed before each commit to keep the order: "ab中文c" becomes the keys ab, the
// commit 中文 and the key c.
void DialogFixture::Type(QWidget* w, const QString& text) {
  w->setFocus();
  QString ascii;
  auto flushAscii = [&] {
    if (!ascii.isEmpty()) QTest::keyClicks(w, ascii);
    ascii.clear();
  };
  for (int i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c.unicode() >= 0x20 && c.unicode() < 0x7F) {
      ascii += c;
      continue;
    }
    flushAscii();
    QString run;
    while (i < text.size() && !(text[i].unicode() >= 0x20 && text[i].unicode() < 0x7F))
      run += text[i++];
    // The inner loop stopped on the first character after the run; stepping back lets the outer
    // ++i land on it instead of skipping it.
    --i;
    QInputMethodEvent commit;
    commit.setCommitString(run);
    QApplication::sendEvent(w, &commit);
  }
  flushAscii();
}

QStringList DialogFixture::ComboEntries(int id) const {
  QStringList entries;
  auto* combo = ControlAs<QComboBox>(id);
  for (int i = 0; combo && i < combo->count(); ++i) entries << combo->itemText(i);
  return entries;
}

QString DialogFixture::ComboText(int id) const { return ControlAs<QComboBox>(id)->currentText(); }

CListBox& DialogFixture::ListBox(int id) const {
  auto* list = dynamic_cast<CListBox*>(m_parts.dialog->GetDlgItem(id));
  if (!list) qFatal("no list box %d", id);
  return *list;
}

QStringList DialogFixture::StatusLines() const {
  QStringList lines;
  const CListBox& list = ListBox(m_parts.statusList);
  for (int i = 0; i < list.GetCount(); ++i) lines << list.GetText(i);
  return lines;
}

QString DialogFixture::TopLine() const {
  const CListBox& list = ListBox(m_parts.statusList);
  return list.GetCount() > 0 ? list.GetText(0) : QString();
}

void DialogFixture::ConnectTo(const AnsweringPeer& peer) {
  m_parts.setPort(peer.port());
  SetEditText(m_parts.serverControl, QStringLiteral("127.0.0.1"));
  Click(m_parts.connectButton);
}

DialogFixture::LinkCaptions DialogFixture::CaptionsAfter(const QString& base) {
  return {base + QStringLiteral(" - 未连接"), base + QStringLiteral(" - 已连接 127.0.0.1"),
          base + QStringLiteral(" - 连接中 127.0.0.1…")};
}

QString DialogFixture::Caption() const { return m_parts.dialog->GetWindowText(); }

bool DialogFixture::ShowsConnected() const {
  return Caption().contains(QStringLiteral(" - 已连接 "));
}

bool DialogFixture::ShowsWaitCursor() {
  const QCursor* cursor = QGuiApplication::overrideCursor();
  return cursor && cursor->shape() == Qt::WaitCursor;
}

// Gives false for a word it doesn't know. The checks sit in lambdas because QVERIFY and QCOMPARE
// return without a value; a failed one leaves just its lambda, and the function goes on.
bool DialogFixture::ChangeLink(const QString& how, AnsweringPeer& peer, int command) {
  if (how == "none") return true;
  if (how == "lost") {
    peer.CloseAll();
    // Waits until the peer has counted a closed connection, so that the command below meets a link
    // already cut.
    [&] { QVERIFY(peer.WaitForClosed(1)); }();
    Click(command);
    [&] { QCOMPARE(TopLine(), QString::fromUtf8(status_lines::kConnectionLost)); }();
    return true;
  }
  if (how == "refused" || how == "unanswered") {
    AnsweringPeer::Script script;
    // An empty greeting makes the peer record the greeting message and close without replying.
    script.greetingReply = how == "refused" ? "NO" : "";
    peer.SetScript(script);
    Click(m_parts.connectButton);
    return true;
  }
  return false;
}

void DialogFixture::CheckCaptionWhileConnecting(AnsweringPeer& peer, const LinkCaptions& captions) {
  AnsweringPeer::Script slow;
  slow.replyDelayMs = 600;
  peer.SetScript(slow);
  QString during;
  // Relies on ConnectTo handling events while it waits: the timer fires after 100 ms, well inside
  // the 600 ms the greeting's reply is held back. It writes to a local, so it must fire before
  // this function returns.
  QTimer::singleShot(100, [&] { during = Caption(); });
  ConnectTo(peer);
  QCOMPARE(during, captions.connecting);
  QCOMPARE(Caption(), captions.connected);
}

// Plain frames are skipped by exact class, since a cast to QFrame would also skip the text edits
// and list views derived from it. The count returned lets the caller see that controls were really
// checked.
int DialogFixture::CheckEveryControlNamed() {
  int named = 0;
  for (QWidget* w : m_parts.dialog->dialog()->findChildren<QWidget*>()) {
    if (!w->objectName().startsWith(QStringLiteral("ctl")) || qobject_cast<QLabel*>(w) ||
        qobject_cast<QGroupBox*>(w) || w->metaObject() == &QFrame::staticMetaObject)
      continue;
    [&] { QVERIFY2(!ReadName(w).isEmpty(), qPrintable(w->objectName())); }();
    ++named;
  }
  return named;
}

void DialogFixture::CheckNewStatusLineScrollsIntoView(
    int statusListId, int lines, const std::function<void(const char*)>& addLine) {
  for (int i = 0; i < lines; ++i) addLine("远程连接失败!");
  auto* list = ControlAs<QListView>(statusListId);
  list->doItemsLayout();
  list->scrollToBottom();  // the user reads the oldest lines
  QVERIFY(list->verticalScrollBar()->value() > 0);
  addLine("远程连接成功!");
  QCOMPARE(list->verticalScrollBar()->value(), 0);
  QCOMPARE(ListBox(m_parts.statusList).GetTopIndex(), 0);
  QCOMPARE(TopLine(), QStringLiteral("远程连接成功!"));
}

// The wait counts all messages in the peer's log, so earlier ones must be cleared for it to mean
// this connection.
bool DialogFixture::ConnectedTo(const AnsweringPeer& peer) {
  ConnectTo(peer);
  return peer.WaitForMessages(m_parts.connectMessages);
}
