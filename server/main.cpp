// cuebell: the broadcast server on the command line.
#include <glib-unix.h>
#include <glib.h>
#include <gst/gst.h>

#include <sys/stat.h>
#include <charconv>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "link/wire.h"
#include "platform/app/command_line.h"
#include "server/bell.h"
#include "server/protocol_log.h"
#include "server/protocol_server.h"
#include "server/server_limits.h"

namespace {

// stat follows symbolic links, so a link to a regular file counts; a folder, a device or a missing
// path does not.
bool IsFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Called from the main loop rather than in signal context, so quitting the loop here is allowed.
// main then leaves g_main_loop_run and the destructors run as usual.
gboolean OnSignal(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  std::string config, data, device, bind = "127.0.0.1";
  int port = kDefaultPort;
  using Line = ProgramCommandLine;
  // Each value is taken where it stands; an empty one is missing.
  auto text = [](std::string& into, std::string_view name) {
    // `into` refers to one of main's own strings, not to the helper's parameter, so the handler
    // stays valid when Parse calls it later.
    return [&into, name](const std::string& value, Line& line) {
      if (value.empty()) return line.NeedsValue(name);
      into = value;
      return Line::kGoOn;
    };
  };
  const ProgramOption kOptions[] = {
      {"--config", "FILE",
       "settings (Remote.ini's form: 常用曲目=, 列表曲目= one sound file a\n"
       "line; 输出设备=, 音乐文件夹=); default ~/.config/cuebell/cuebell.ini\n"
       "($XDG_CONFIG_HOME), else /etc/cuebell/cuebell.ini",
       "a value", text(config, "--config")},
      {"--bind", "ADDR", "numeric address to listen on (default 127.0.0.1; 0.0.0.0 for all)",
       "a value", text(bind, "--bind")},
      {"--port", "N", "port (default 1580; 0: any free port)", "a value",
       [&port](const std::string& value, Line& line) {
         if (value.empty()) return line.NeedsValue("--port");
         int n = -1;
         auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
         // The whole value has to be a number in range: "80x" stops before its end, "99999999999"
         // overflows int and sets ec, and "70000" is above 65535. All three are refused, while 0
         // passes.
         if (ec != std::errc() || end != value.data() + value.size() || n < 0 || n > 65535)
           return line.Wrong("bad port: " + value);
         port = n;
         return Line::kGoOn;
       }},
      {"--data", "DIR",
       "data folder: 晴天.zxb 雨天.zxb 临时.zxb, music/ (the song list),\n"
       "uploads/ (default ~/.local/share/cuebell, $XDG_DATA_HOME)",
       "a value", text(data, "--data")},
      {"--device", "NAME",
       "sound output: auto (default), pulse:SINK, null (none), or an\n"
       "ALSA device such as hw:1,0 or alsa:default",
       "a value", text(device, "--device")},
  };
  ProgramCommandLine commandLine(
      "cuebell", CUE_VERSION,
      "The broadcast server: plays the bells, the day's timetable, music, uploads and\n"
      "announcements for the remotes (deskcue, handcue, cuectl, cueweb). Logs one line\n"
      "per message and per played item to stderr.",
      kOptions);
  commandLine.SetSynopsis("[--config FILE] [--bind ADDR] [--port N] [--data DIR] [--device NAME]");
  commandLine.SetHelpColumn(18);
  commandLine.IgnoreValueOfHelpAndVersion();
  // Any result but kGoOn becomes the exit status, before settings are read or a folder or device
  // is touched.
  if (const int status = commandLine.Parse(argc, argv); status != Line::kGoOn) return status;

  cuebell::BellOptions options;
  options.dataFolder = data.empty() ? std::string(g_get_user_data_dir()) + "/cuebell" : data;
  if (config.empty()) {
    // The user's file wins over the system's, and the two are not merged. Finding neither is no
    // error and leaves the settings at their defaults, whereas a file named with --config must
    // exist.
    for (const std::string& candidate :
         {std::string(g_get_user_config_dir()) + "/cuebell/cuebell.ini",
          std::string("/etc/cuebell/cuebell.ini")}) {
      if (IsFile(candidate)) {
        config = candidate;
        break;
      }
    }
  } else if (!IsFile(config)) {
    std::cerr << "cuebell: no settings file " << config << "\n";
    return 1;
  }
  if (!config.empty()) {
    cuebell::ReadServerSettings(config, options.settings);
    cuebell::LogLine("settings " + config);
  }
  // The command line goes before the settings file. When both are empty the empty name is passed
  // on as it is.
  options.device = device.empty() ? options.settings.device : device;
  options.musicFolder = options.settings.musicFolder;

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  int status = 0;
  {
    // The inner block makes bell and server end before the loop is released. The server, declared
    // later and built on bell, is destroyed first, so it never outlives the service it calls.
    cuebell::CBell bell(options);
    std::string error;
    if (!bell.Start(error)) {
      std::cerr << "cuebell: " << error << "\n";
      status = 1;
    } else {
      cuebell::CProtocolServer::Options serverOptions;
      serverOptions.bindAddress = bind;
      serverOptions.port = port;
      serverOptions.maxClients = cuebell::kMaxClients;
      serverOptions.maxClientsPerAddress = cuebell::kMaxClientsPerAddress;
      serverOptions.firstByteMs = cuebell::kFirstByteTimeoutMs;
      serverOptions.stallMs = cuebell::kStallTimeoutMs;
      // Made only once the bell has started, so no remote's message can reach a player that is not
      // ready.
      cuebell::CProtocolServer server(bell, serverOptions);
      if (!server.Start(error)) {
        std::cerr << "cuebell: " << error << "\n";
        status = 1;
      } else {
        // Installed only after both have started; until then SIGINT and SIGTERM keep their default
        // action and end the process at once.
        g_unix_signal_add(SIGINT, OnSignal, loop);
        g_unix_signal_add(SIGTERM, OnSignal, loop);
        g_main_loop_run(loop);
        cuebell::LogLine("cuebell stopped");
      }
    }
  }
  g_main_loop_unref(loop);
  return status;
}
