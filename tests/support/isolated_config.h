// Points the user's and the system's configuration and data folders at a
// folder that does not exist while a dialog test runs, so a Remote.ini or a
// timetable of the machine (~/.config/deskcue, /etc/xdg/handcue,
// ~/.local/share/handcue, /usr/share/handcue) never stands in for a missing
// one.
#pragma once

#include <QByteArray>
#include <QtGlobal>

class IsolatedConfig {
 public:
  explicit IsolatedConfig(const QString& emptyFolder) {
    for (int i = 0; i < kCount; ++i) {
      m_saved[i] = Saved(kNames[i]);
      qputenv(kNames[i], emptyFolder.toUtf8());
    }
  }
  ~IsolatedConfig() {
    for (int i = 0; i < kCount; ++i) Restore(kNames[i], m_saved[i]);
  }
  IsolatedConfig(const IsolatedConfig&) = delete;
  IsolatedConfig& operator=(const IsolatedConfig&) = delete;

 private:
  static constexpr int kCount = 4;
  static constexpr const char* kNames[kCount] = {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS",
                                                 "XDG_DATA_HOME", "XDG_DATA_DIRS"};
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
  Value m_saved[kCount];
};
