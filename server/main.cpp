// cuebell: the broadcast server on the command line.
#include <glib-unix.h>
#include <glib.h>
#include <gst/gst.h>

#include <sys/stat.h>
#include <charconv>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "link/wire.h"
#include "server/bell.h"
#include "server/protocol_log.h"
#include "server/protocol_server.h"
#include "server/server_limits.h"

namespace {

constexpr const char* kUsage =
    "usage: cuebell [--config FILE] [--bind ADDR] [--port N] [--data DIR] [--device NAME]\n"
    "The broadcast server: plays the bells, the day's timetable, music, uploads and\n"
    "announcements for the remotes (deskcue, handcue, cuectl, cueweb). Logs one line\n"
    "per message and per played item to stderr.\n"
    "\n"
    "  --config FILE   settings (Remote.ini's form: 常用曲目=, 列表曲目= one sound file a\n"
    "                  line; 输出设备=, 音乐文件夹=); default ~/.config/cuebell/cuebell.ini\n"
    "                  ($XDG_CONFIG_HOME), else /etc/cuebell/cuebell.ini\n"
    "  --bind ADDR     numeric address to listen on (default 127.0.0.1; 0.0.0.0 for all)\n"
    "  --port N        port (default 1580; 0: any free port)\n"
    "  --data DIR      data folder: 晴天.zxb 雨天.zxb 临时.zxb, music/ (the song list),\n"
    "                  uploads/ (default ~/.local/share/cuebell, $XDG_DATA_HOME)\n"
    "  --device NAME   sound output: auto (default), pulse:SINK, null (none), or an\n"
    "                  ALSA device such as hw:1,0 or alsa:default\n"
    "  --help          this text\n"
    "  --version       the program's name and version\n";

int Usage(const std::string& problem) {
  std::cerr << "cuebell: " << problem << "\n" << kUsage;
  return 2;
}

bool IsFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

gboolean OnSignal(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  std::string config, data, device, bind = "127.0.0.1";
  int port = kDefaultPort;
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    std::optional<std::string> value;
    if (size_t eq = flag.find('='); flag.starts_with("--") && eq != std::string::npos) {
      value = flag.substr(eq + 1);
      flag.resize(eq);
    }
    if (flag == "--help" || flag == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (flag == "--version") {
      std::cout << "cuebell " CUE_VERSION "\n";
      return 0;
    }
    if (flag != "--config" && flag != "--bind" && flag != "--port" && flag != "--data" &&
        flag != "--device")
      return Usage("unknown option " + flag);
    if (!value) {
      if (i + 1 >= argc) return Usage(flag + " needs a value");
      value = argv[++i];
    }
    if (value->empty()) return Usage(flag + " needs a value");
    if (flag == "--config") {
      config = *value;
    } else if (flag == "--bind") {
      bind = *value;
    } else if (flag == "--data") {
      data = *value;
    } else if (flag == "--device") {
      device = *value;
    } else {
      int n = -1;
      auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), n);
      if (ec != std::errc() || end != value->data() + value->size() || n < 0 || n > 65535)
        return Usage("bad port: " + *value);
      port = n;
    }
  }

  cuebell::BellOptions options;
  options.dataFolder = data.empty() ? std::string(g_get_user_data_dir()) + "/cuebell" : data;
  if (config.empty()) {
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
  options.device = device.empty() ? options.settings.device : device;
  options.musicFolder = options.settings.musicFolder;

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  int status = 0;
  {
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
      cuebell::CProtocolServer server(bell, serverOptions);
      if (!server.Start(error)) {
        std::cerr << "cuebell: " << error << "\n";
        status = 1;
      } else {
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
