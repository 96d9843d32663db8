// The command line of a dialog program: its own few options, --help and
// --version, read before the window system is touched (so both work without
// a display).
//
//   static const ProgramOption kOptions[] = {
//       {"--screenshot", "FILE", "saves a picture of the main dialog as PNG and ends"}};
//   ProgramCommandLine line{"deskcue", CUE_VERSION, "the desktop remote", kOptions};
//   if (const int status = line.Parse(argc, argv); status >= 0) return status;
//   if (line.Has("--screenshot")) path = line.Value("--screenshot");
//
// --help prints the usage on stdout, --version "deskcue 1.0.0"; both end the
// program with status 0. An unknown option, a missing value or an argument
// that is no option prints what is wrong and the usage on stderr: status 2.
// "--name=value" and "--name value" are the same. A program that takes one
// operand (a file to open) says so with AcceptOperand; a second one is wrong.
#pragma once

#include <iosfwd>
#include <map>
#include <span>
#include <string>
#include <string_view>

struct ProgramOption {
  std::string_view name;       // "--screenshot"
  std::string_view valueName;  // "FILE"; empty: the option takes no value
  std::string_view help;
};

class ProgramCommandLine {
 public:
  ProgramCommandLine(std::string_view program, std::string_view version, std::string_view summary,
                     std::span<const ProgramOption> options)
      : m_program(program), m_version(version), m_summary(summary), m_options(options) {}

  // -1: go on and run; otherwise the status to end the program with, after
  // the text for it went to `out` or `err`.
  int Parse(int argc, const char* const* argv, std::ostream& out, std::ostream& err);
  int Parse(int argc, const char* const* argv);  // on stdout and stderr

  // Takes one optional operand, named `name` in the usage ("FILE.zxb").
  void AcceptOperand(std::string_view name) { m_operandName = name; }
  const std::string& Operand() const { return m_operand; }

  bool Has(std::string_view name) const { return m_given.count(std::string(name)) != 0; }
  std::string Value(std::string_view name) const;
  std::string Usage() const;

 private:
  std::string_view m_program, m_version, m_summary;
  std::span<const ProgramOption> m_options;
  std::map<std::string, std::string> m_given;
  std::string_view m_operandName;
  std::string m_operand;
};

// False, after telling the user on stderr what is missing and how to get it,
// when no window system can be reached (no display and no platform chosen):
// Qt would otherwise abort with a long plug-in message.
bool DisplayAvailable(const char* program);
