// Fuzzes what cueweb reads out of a request itself (form fields, cookies,
// numbers, UTF-8, upload names, Host headers) and its settings file and
// command line. The first byte picks the reader; the rest is its input.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cueweb/form.h"
#include "cueweb/upload_name.h"
#include "cueweb/web_settings.h"

namespace {

// Aborts instead of using assert, so the checks still hold in a build with NDEBUG.
void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 8) {
    case 0: {
      auto form = cueweb::ParseForm(input, 8);
      if (form) {
        Check(form->size() <= 8);
        for (const auto& [name, value] : *form) Check(!name.empty() && name.size() <= input.size());
      }
      break;
    }
    case 1: {
      auto value = cueweb::CookieValue(input, "cueweb_session");
      if (value) Check(value->size() <= input.size() && value->find(';') == std::string::npos);
      break;
    }
    case 2: {
      auto number = cueweb::ParseNumber(input, 0, 255);
      if (number) Check(*number >= 0 && *number <= 255);
      auto decoded = cueweb::PercentDecode(input, true);
      if (decoded) Check(decoded->size() <= input.size());
      break;
    }
    case 3: {
      // Clean UTF-8 holds no NUL, whatever else it holds.
      if (cueweb::IsCleanUtf8(input)) Check(input.find('\0') == std::string_view::npos);
      auto endpoint = cueweb::ParseEndpoint(input, 8580);
      if (endpoint)
        Check(endpoint->port >= 1 && endpoint->port <= 65535 && !endpoint->host.empty());
      break;
    }
    case 4: {
      static int fd = memfd_create("cueweb.ini", 0);
      static const std::string path = "/proc/self/fd/" + std::to_string(fd);
      if (ftruncate(fd, 0) != 0 ||
          pwrite(fd, input.data(), input.size(), 0) != static_cast<ssize_t>(input.size()))
        return 0;
      cueweb::Settings settings;
      Check(cueweb::ReadSettings(path, settings));
      Check(settings.listen.port >= 1 && settings.listen.port <= 65535);
      Check(settings.passwordHash.size() <= 499);
      Check(settings.uploadLimit >= (1u << 20) && settings.uploadLimit <= cueweb::kMaxUploadLimit);
      for (const std::string& name : settings.hostNames) Check(!name.empty());
      break;
    }
    case 5: {
      std::vector<std::string> args;
      size_t start = 0;
      while (start <= input.size() && args.size() < 16) {
        size_t end = input.find('\0', start);
        if (end == std::string_view::npos) end = input.size();
        args.emplace_back(input.substr(start, end - start));
        start = end + 1;
      }
      cueweb::CommandLine line;
      std::ostringstream out, err;
      const int status = cueweb::ParseCommandLine(args, line, out, err);
      if (status == ProgramCommandLine::kGoOn) {
        Check(out.str().empty() && err.str().empty());
        cueweb::Settings settings;
        std::string problem;
        if (!cueweb::ApplyCommandLine(line, settings, problem)) Check(!problem.empty());
      } else {
        Check(status == 0 ? !out.str().empty() : status == 2 && !err.str().empty());
      }
      break;
    }
    case 6: {
      // A name that passes is one a Windows PC stores as it is: no byte of
      // it a separator, a wildcard or a control character.
      cueweb::UploadName name = cueweb::CheckUploadName(input);
      Check(name.ansi.has_value() != (name.problem != nullptr));
      if (name.ansi) {
        Check(!name.ansi->empty() && name.ansi->size() <= cueweb::kMaxUploadNameBytes);
        for (char c : *name.ansi) {
          Check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
          Check(std::string_view("\\/:*?\"<>|").find(c) == std::string_view::npos);
        }
        Check(*name.ansi != "." && *name.ansi != "..");
      }
      break;
    }
    case 7: {
      // An accepted Host holds no blank, slash or control byte.
      if (cueweb::IsAcceptedHost(input, {"cue.school.lan"})) {
        for (char c : input) Check(static_cast<unsigned char>(c) > 0x20 && c != '/' && c != '@');
      }
      break;
    }
  }
  return 0;
}
