#include "tests/handcue/hand_fixture.h"

#include <QApplication>
#include <QFile>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "platform/codepage/codepage.h"

std::string Cp936(const QString& text) {
  const std::optional<std::string> bytes = codepage::Utf8ToAnsi(text.toStdString());
  if (!bytes) qFatal("test text not in code page 936");
  return *bytes;
}

QString L(const char* utf8) { return QString::fromUtf8(utf8); }

HandFixture::HandFixture() {
  SetMessageBoxHook([this](const MessageBoxCall& call) {
    m_boxes.push_back(call);
    return IDOK;
  });
}

HandFixture::~HandFixture() {
  m_dlg.reset();
  SetMessageBoxHook(nullptr);
}

void HandFixture::WriteIni(const QString& utf8Text) { WriteIniBytes(Cp936(utf8Text)); }

void HandFixture::WriteIniBytes(const std::string& bytes) {
  QFile file(folder() + "/Remote.ini");
  if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write Remote.ini");
  file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

TestRemoteDlg& HandFixture::Open() {
  m_dlg = std::make_unique<TestRemoteDlg>();
  auto manager = std::make_unique<FakeConnectionManager>();
  m_connectionManager = manager.get();
  m_dlg->m_connectionManager = std::move(manager);
  m_dlg->SetProgramFolder(folder());
  m_dlg->Create();
  m_dlg->dialog()->show();
  QCoreApplication::processEvents();
  return *m_dlg;
}

QWidget* HandFixture::Control(int id) const {
  QWidget* w = m_dlg->dialog()->findChild<QWidget*>(QStringLiteral("ctl%1").arg(id));
  if (!w) qWarning("no control %d", id);
  return w;
}

void HandFixture::Click(int id) {
  QWidget* w = Control(id);
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
}

void HandFixture::SelectCombo(int id, int index) {
  ControlAs<QComboBox>(id)->setCurrentIndex(index);
}

void HandFixture::SetEditText(int id, const QString& text) {
  QWidget* w = Control(id);
  if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
    plain->clear();
  } else if (auto* combo = qobject_cast<QComboBox*>(w); combo && combo->lineEdit()) {
    combo->lineEdit()->clear();
    w = combo->lineEdit();
  }
  w->setFocus();
  // The way an input method commits text.
  QInputMethodEvent commit;
  commit.setCommitString(text);
  QApplication::sendEvent(w, &commit);
}

QStringList HandFixture::StatusLines() const {
  QStringList lines;
  for (int i = 0; i < m_dlg->m_statusList.GetCount(); ++i) lines << m_dlg->m_statusList.GetText(i);
  return lines;
}

QStringList HandFixture::ComboEntries(int id) const {
  QStringList entries;
  auto* combo = ControlAs<QComboBox>(id);
  for (int i = 0; combo && i < combo->count(); ++i) entries << combo->itemText(i);
  return entries;
}

QString HandFixture::ComboText(int id) const { return ControlAs<QComboBox>(id)->currentText(); }

void HandFixture::ConnectTo(const AnsweringPeer& peer) {
  m_dlg->m_link.SetPort(peer.port());
  SetEditText(1001, QStringLiteral("127.0.0.1"));
  Click(1000);
}
