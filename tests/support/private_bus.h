// A private D-Bus bus for tests: a dbus-daemon of the test's own, listening
// in a folder of its own, which a test can pause (SIGSTOP) to play a bus
// that accepts a connection and then answers nothing.
#pragma once

#include <signal.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

class PrivateBus {
 public:
  PrivateBus() = default;
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  // False when there is no dbus-daemon to run, or it did not come up.
  bool Start() {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty() || !m_dir.isValid()) return false;
    const QString config = m_dir.path() + "/bus.conf";
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(QStringLiteral(
                   "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                   "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                   "<policy context=\"default\"><allow send_destination=\"*\"/><allow "
                   "receive_sender=\"*\"/>"
                   "<allow own=\"*\"/></policy></busconfig>\n")
                   .arg(m_dir.path())
                   .toUtf8());
    file.close();
    m_daemon.start(daemon, {"--config-file=" + config, "--print-address", "--nofork"});
    if (!m_daemon.waitForStarted(5000)) return false;
    QElapsedTimer timer;
    timer.start();
    while (!m_daemon.canReadLine() && timer.elapsed() < 5000) m_daemon.waitForReadyRead(100);
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    return !m_address.isEmpty();
  }
  ~PrivateBus() {
    if (m_daemon.state() != QProcess::NotRunning) {
      Resume();
      m_daemon.kill();
      m_daemon.waitForFinished(5000);
    }
  }
  QString address() const { return m_address; }

  // Stops the daemon (it keeps its socket: connections are accepted by the
  // system and then wait), and lets it go on.
  void Pause() { Signal(SIGSTOP); }
  void Resume() { Signal(SIGCONT); }

 private:
  void Signal(int signal) {
    if (m_daemon.processId() > 0) ::kill(static_cast<pid_t>(m_daemon.processId()), signal);
  }
  QTemporaryDir m_dir;
  QProcess m_daemon;
  QString m_address;
};
