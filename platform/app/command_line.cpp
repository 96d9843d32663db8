#include "platform/app/command_line.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>

int ProgramCommandLine::Parse(int argc, const char* const* argv) {
  return Parse(argc, argv, std::cout, std::cerr);
}

int ProgramCommandLine::Parse(int argc, const char* const* argv, std::ostream& out,
                              std::ostream& err) {
  return Parse(std::vector<std::string>(argv + std::min(argc, 1), argv + argc), out, err);
}

int ProgramCommandLine::Parse(const std::vector<std::string>& args, std::ostream& out,
                              std::ostream& err) {
  m_err = &err;
  m_rest.clear();
  // --help and --version end the reading where they stand.
  auto helpOrVersion = [&](const std::string& name) {
    if (name == "--help" || name == "-h") {
      out << Usage();
      return 0;
    }
    if (name == "--version") {
      out << m_program << ' ' << m_version << "\n";
      return 0;
    }
    return kGoOn;
  };
  bool optionsEnd = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (!optionsEnd && word == "--") {
      optionsEnd = true;
      continue;
    }
    if (optionsEnd || word == "-" || !word.starts_with("-")) {
      if (m_onOperand) {
        const int status = m_onOperand(word, *this);
        if (status == kStop) {
          m_rest.assign(args.begin() + static_cast<long>(i) + 1, args.end());
          return kGoOn;
        }
        if (status != kGoOn) return status;
        continue;
      }
      if (m_operandName.empty() || !m_operand.empty()) return Wrong("unexpected argument " + word);
      m_operand = word;
      continue;
    }
    if (!m_helpTakesValue)
      if (const int status = helpOrVersion(word); status != kGoOn) return status;
    std::string name = word;
    std::string value;
    bool inlineValue = false;
    if (const size_t eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      inlineValue = true;
    }
    if (m_helpTakesValue)
      if (const int status = helpOrVersion(name); status != kGoOn) return status;
    const ProgramOption* option = Find(name);
    if (!option) {
      if (!m_onUnknown) return Wrong("unknown option " + name);
      if (const int status = m_onUnknown(word, *this); status != kGoOn) return status;
      continue;
    }
    name = option->name;
    if (option->valueName.empty()) {
      if (inlineValue) return Wrong(name + " takes no value");
    } else if (!inlineValue) {
      if (i + 1 >= args.size()) return NeedsValue(name);
      value = args[++i];
    }
    m_given[name] = value;
    if (option->handler)
      if (const int status = option->handler(value, *this); status != kGoOn) return status;
  }
  return kGoOn;
}

const ProgramOption* ProgramCommandLine::Find(std::string_view name) const {
  const auto option = std::find_if(m_options.begin(), m_options.end(), [&](const ProgramOption& o) {
    return o.name == name || (!o.shortName.empty() && o.shortName == name);
  });
  return option == m_options.end() ? nullptr : &*option;
}

int ProgramCommandLine::Wrong(const std::string& problem) {
  *m_err << m_program << ": " << problem << "\n" << Usage();
  return 2;
}

int ProgramCommandLine::NeedsValue(std::string_view name) {
  const ProgramOption* option = Find(name);
  const std::string_view needs = !option                 ? std::string_view("a value")
                                 : option->needs.empty() ? option->valueName
                                                         : option->needs;
  return Wrong(std::string(name) + " needs " + std::string(needs));
}

int ProgramCommandLine::Fail(const std::string& problem) {
  *m_err << m_program << ": " << problem << "\n";
  return 1;
}

std::string ProgramCommandLine::Value(std::string_view name) const {
  const auto it = m_given.find(std::string(name));
  return it == m_given.end() ? std::string() : it->second;
}

std::string ProgramCommandLine::Usage() const {
  std::ostringstream text;
  text << "usage: " << m_program << ' ';
  if (!m_synopsis.empty()) {
    text << m_synopsis;
  } else {
    text << "[options]";
    if (!m_operandName.empty()) text << " [" << m_operandName << "]";
  }
  text << "\n" << m_summary << "\n\n";
  const std::string indent(m_helpColumn, ' ');
  auto line = [&](std::string head, std::string_view help) {
    head = "  " + head;
    // At least two spaces between an option and its help, else the help
    // starts on the next line.
    if (head.size() + 2 <= m_helpColumn)
      head.resize(m_helpColumn, ' ');
    else
      head += "\n" + indent;
    text << head;
    for (size_t start = 0;;) {
      const size_t end = help.find('\n', start);
      text << help.substr(start, end - start) << "\n";
      if (end == std::string_view::npos) break;
      text << indent;
      start = end + 1;
    }
  };
  for (const ProgramOption& o : m_options) {
    std::string head = o.shortName.empty() ? std::string() : std::string(o.shortName) + ", ";
    head += o.name;
    if (!o.valueName.empty()) head += " " + std::string(o.valueName);
    line(head, o.help);
  }
  line("--help", "this text");
  line("--version", "the program's name and version");
  if (!m_epilogue.empty()) text << "\n" << m_epilogue;
  return text.str();
}

bool DisplayAvailable(const char* program) {
  auto empty = [](const char* name) {
    const char* v = std::getenv(name);
    return !v || !*v;
  };
  if (!empty("QT_QPA_PLATFORM") || !empty("DISPLAY") || !empty("WAYLAND_DISPLAY")) return true;
  std::fprintf(stderr,
               "%s: no display to show its window on (DISPLAY is not set).\n"
               "Start it from a desktop session, or under a virtual display: xvfb-run -a %s\n",
               program, program);
  return false;
}
