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
  auto wrong = [&](const std::string& problem) {
    err << m_program << ": " << problem << "\n" << Usage();
    return 2;
  };
  for (int i = 1; i < argc; ++i) {
    std::string name = argv[i];
    if (name == "--help" || name == "-h") {
      out << Usage();
      return 0;
    }
    if (name == "--version") {
      out << m_program << ' ' << m_version << "\n";
      return 0;
    }
    if (!name.starts_with("-")) {
      if (m_operandName.empty() || !m_operand.empty()) return wrong("unexpected argument " + name);
      m_operand = name;
      continue;
    }
    std::string value;
    bool inlineValue = false;
    if (const size_t eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      inlineValue = true;
    }
    const auto option = std::find_if(m_options.begin(), m_options.end(),
                                     [&](const ProgramOption& o) { return o.name == name; });
    if (option == m_options.end()) return wrong("unknown option " + name);
    if (option->valueName.empty()) {
      if (inlineValue) return wrong(name + " takes no value");
    } else if (!inlineValue) {
      if (i + 1 >= argc) return wrong(name + " needs " + std::string(option->valueName));
      value = argv[++i];
    }
    m_given[name] = value;
  }
  return -1;
}

std::string ProgramCommandLine::Value(std::string_view name) const {
  const auto it = m_given.find(std::string(name));
  return it == m_given.end() ? std::string() : it->second;
}

std::string ProgramCommandLine::Usage() const {
  std::ostringstream text;
  text << "usage: " << m_program << " [options]";
  if (!m_operandName.empty()) text << " [" << m_operandName << "]";
  text << "\n" << m_summary << "\n\n";
  auto line = [&](std::string head, std::string_view help) {
    head = "  " + head;
    if (head.size() < 26) head.resize(26, ' ');
    else head += "  ";
    text << head << help << "\n";
  };
  for (const ProgramOption& o : m_options)
    line(std::string(o.name) + (o.valueName.empty() ? "" : " " + std::string(o.valueName)), o.help);
  line("--help", "this text");
  line("--version", "the program's name and version");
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
