// A program's command line: its own options, --help and --version, read
// before anything else is touched (so both work without a display or a
// network). No Qt.
//
//   static const ProgramOption kOptions[] = {
//       {"--screenshot", "FILE", "saves a picture of the main dialog as PNG and ends"}};
//   ProgramCommandLine line{"deskcue", CUE_VERSION, "the desktop remote", kOptions};
//   if (const int status = line.Parse(argc, argv); status >= 0) return status;
//   if (line.Has("--screenshot")) path = line.Value("--screenshot");
//
// --help (or -h) prints the usage on stdout, --version "deskcue 1.0.0";
// both end the program with status 0 when they are reached. An unknown
// option, a missing value or an argument that is no option prints what is
// wrong and the usage on stderr: status 2. "--name=value" and "--name
// value" are the same. A program that takes one operand (a file to open)
// says so with AcceptOperand; a second one is wrong. After "--" every word
// is an operand, and "-" alone is one too (it often stands for stdin).
//
// An option may have a handler, called when the option is read, in the
// order given, so a value is checked where it stands: a wrong one ends the
// reading before any later --help. The handler returns kGoOn, or the status
// to end the program with after it said why (Wrong: the usage, status 2;
// Fail: one line, status 1).
//
// The usage lists the options in the table's order, each with its help
// from the help column on; a help text's further lines ('\n') start at the
// column too, and an option too long for the column has its help on the
// next line.
#pragma once

#include <functional>
#include <iosfwd>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class ProgramCommandLine;

// Reads an option's value ("" for an option without one); returns
// ProgramCommandLine::kGoOn or the status to end the program with.
using OptionHandler = std::function<int(const std::string& value, ProgramCommandLine& line)>;

struct ProgramOption {
  std::string_view name;       // "--screenshot"
  std::string_view valueName;  // "FILE"; empty: the option takes no value
  std::string_view help;
  // What "--screenshot needs ..." says is missing when the value is; empty:
  // the value's name.
  std::string_view needs = {};
  OptionHandler handler = {};
  // A short name read as the same option ("-q"); listed before the name.
  std::string_view shortName = {};
};

class ProgramCommandLine {
 public:
  static constexpr int kGoOn = -1;
  // From an operand handler: the reading ends at this word, which is taken,
  // and Parse returns kGoOn; Rest() holds the words after it, unread (a
  // command word whose own arguments follow).
  static constexpr int kStop = -2;

  ProgramCommandLine(std::string_view program, std::string_view version, std::string_view summary,
                     std::span<const ProgramOption> options)
      : m_program(program), m_version(version), m_summary(summary), m_options(options) {}

  // kGoOn: go on and run; otherwise the status to end the program with,
  // after the text for it went to `out` or `err`.
  int Parse(int argc, const char* const* argv, std::ostream& out, std::ostream& err);
  int Parse(int argc, const char* const* argv);  // on stdout and stderr
  // The same for arguments without the program's name.
  int Parse(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

  // Takes one optional operand, named `name` in the usage ("FILE.zxb").
  void AcceptOperand(std::string_view name) { m_operandName = name; }
  // Every argument that is no option goes to `handler` instead (the word,
  // as given); a program without operands can say in its own words what
  // such a word is.
  void OnOperand(OptionHandler handler) { m_onOperand = std::move(handler); }
  // A word that starts with '-' and names no option goes to `handler` (the
  // word as given) instead of being refused as an unknown option; the
  // program decides, e.g. a command's argument that starts with '-'.
  void OnUnknownOption(OptionHandler handler) { m_onUnknown = std::move(handler); }
  // What follows the program's name in the usage's first line, instead of
  // "[options]" (and the operand); further lines ('\n') as they stand.
  void SetSynopsis(std::string_view synopsis) { m_synopsis = synopsis; }
  // A text the usage ends with, after the options (commands, notes).
  void SetEpilogue(std::string_view epilogue) { m_epilogue = epilogue; }
  // The column the options' help starts at in the usage (26 unless set).
  void SetHelpColumn(size_t column) { m_helpColumn = column; }
  // "--help=..." and "--version=..." are read as --help and --version, not
  // as unknown options.
  void IgnoreValueOfHelpAndVersion() { m_helpTakesValue = true; }

  const std::string& Operand() const { return m_operand; }
  const std::vector<std::string>& Rest() const { return m_rest; }
  bool Has(std::string_view name) const { return m_given.count(std::string(name)) != 0; }
  std::string Value(std::string_view name) const;
  std::string Usage() const;

  // For handlers, while Parse runs. Wrong: "<program>: <problem>" and the
  // usage on the error stream, returns 2. NeedsValue: Wrong with what the
  // option `name` needs. Fail: "<program>: <problem>" alone, returns 1.
  int Wrong(const std::string& problem);
  int NeedsValue(std::string_view name);
  int Fail(const std::string& problem);

 private:
  const ProgramOption* Find(std::string_view name) const;

  std::string_view m_program, m_version, m_summary;
  std::span<const ProgramOption> m_options;
  std::map<std::string, std::string> m_given;
  std::string_view m_operandName;
  std::string m_operand;
  std::vector<std::string> m_rest;
  OptionHandler m_onOperand;
  OptionHandler m_onUnknown;
  std::string_view m_synopsis;
  std::string_view m_epilogue;
  size_t m_helpColumn = 26;
  bool m_helpTakesValue = false;
  std::ostream* m_err = nullptr;
};

// False, after telling the user on stderr what is missing and how to get it,
// when no window system can be reached (no display and no platform chosen):
// Qt would otherwise abort with a long plug-in message.
bool DisplayAvailable(const char* program);
