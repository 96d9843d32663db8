// Points the user's and the system's configuration folders at a folder that
// does not exist while a dialog test runs, so a Remote.ini of the machine
// (~/.config/deskcue, /etc/xdg/handcue) never stands in for a missing one.
#pragma once

#include <QByteArray>
#include <QtGlobal>

class IsolatedConfig {
 public:
  explicit IsolatedConfig(const QString& emptyFolder)
      : m_home(Saved("XDG_CONFIG_HOME")), m_dirs(Saved("XDG_CONFIG_DIRS")) {
    qputenv("XDG_CONFIG_HOME", emptyFolder.toUtf8());
    qputenv("XDG_CONFIG_DIRS", emptyFolder.toUtf8());
  }
  ~IsolatedConfig() {
    Restore("XDG_CONFIG_HOME", m_home);
    Restore("XDG_CONFIG_DIRS", m_dirs);
  }
  IsolatedConfig(const IsolatedConfig&) = delete;
  IsolatedConfig& operator=(const IsolatedConfig&) = delete;

 private:
  struct Value {
    bool set;
    QByteArray text;
  };
  static Value Saved(const char* name) { return {qEnvironmentVariableIsSet(name), qgetenv(name)}; }
  static void Restore(const char* name, const Value& v) {
    if (v.set)
      qputenv(name, v.text);
    else
      qunsetenv(name);
  }
  Value m_home, m_dirs;
};
