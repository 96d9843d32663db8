// A program's command line: its options, --help, --version, and the
// usage on stderr with status 2 for anything else.
#include "platform/app/command_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {
// An empty second field marks an option that takes no value; a filled one names the value in the
// usage and in the complaint when it is missing, as in "--screenshot needs FILE".
const ProgramOption kOptions[] = {
    {"--screenshot", "FILE", "save a picture"},
    {"--quit-when-shown", "", "end when shown"},
};

struct Parsed {
  // -1 means the program should go on, 0 that help or version was printed, and 2 that the command
  // line was wrong.
  int status;
  std::string out, err;
  ProgramCommandLine line{"demo", "1.2.3", "A demo.", kOptions};
};

Parsed Parse(std::vector<const char*> args) {
  // Callers list only the arguments, so the program name goes in front as argv[0]. The vector is
  // taken by value, which leaves the caller's list as it was.
  args.insert(args.begin(), "demo");
  Parsed r{};
  std::ostringstream out, err;
  // The count includes the program name, so {"--version"} is passed as 2. No null pointer follows
  // the last argument, so the count alone marks the end.
  r.status = r.line.Parse(int(args.size()), args.data(), out, err);
  r.out = out.str();
  r.err = err.str();
  return r;
}

TEST(CommandLine, OptionsAreTaken) {
  Parsed r = Parse({"--screenshot", "a.png", "--quit-when-shown"});
  EXPECT_EQ(r.status, -1);
  EXPECT_EQ(r.line.Value("--screenshot"), "a.png");
  EXPECT_TRUE(r.line.Has("--quit-when-shown"));
  EXPECT_EQ(r.out + r.err, "");

  // The whole result is replaced, parser included, so the flag from the first reading must be gone
  // again below.
  r = Parse({"--screenshot=b.png"});
  EXPECT_EQ(r.status, -1);
  EXPECT_EQ(r.line.Value("--screenshot"), "b.png");
  EXPECT_FALSE(r.line.Has("--quit-when-shown"));
}

TEST(CommandLine, HelpAndVersionEndWithZero) {
  for (const char* help : {"--help", "-h"}) {
    // A valid option stands before the help option to show that help still ends the reading with 0
    // from a later place.
    const Parsed r = Parse({"--quit-when-shown", help});
    EXPECT_EQ(r.status, 0);
    // Searching backwards from position 0 can only match at the very start, so comparing the
    // result with 0 tests for a prefix.
    EXPECT_EQ(r.out.rfind("usage: demo [options]\nA demo.\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("  --screenshot FILE"), std::string::npos);
    EXPECT_NE(r.out.find("  --version"), std::string::npos);
    EXPECT_EQ(r.err, "");
  }
  const Parsed r = Parse({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "demo 1.2.3\n");
}

TEST(CommandLine, WrongUseGivesTheUsageOnStderr) {
  const struct {
    std::vector<const char*> args;
    const char* problem;
  } cases[] = {
      {{"--bogus"}, "demo: unknown option --bogus\n"},
      {{"-platform", "xcb"}, "demo: unknown option -platform\n"},
      {{"extra"}, "demo: unexpected argument extra\n"},
      {{"--screenshot"}, "demo: --screenshot needs FILE\n"},
      {{"--quit-when-shown=yes"}, "demo: --quit-when-shown takes no value\n"},
  };
  for (const auto& c : cases) {
    // Reading ends at the first problem: for {"-platform", "xcb"} the message names -platform and
    // xcb is not reported ahead of it.
    const Parsed r = Parse(c.args);
    EXPECT_EQ(r.status, 2) << c.problem;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(c.problem, 0), 0u) << r.err;
    EXPECT_NE(r.err.find("usage: demo [options]"), std::string::npos);
  }
}
TEST(CommandLine, OneOperandWhenAccepted) {
  ProgramCommandLine line{"plan", "1.0", "An editor.", kOptions};
  // Without this call a plain word is refused as an unexpected argument, so it has to come before
  // Parse.
  line.AcceptOperand("FILE.zxb");
  const char* one[] = {"plan", "--screenshot", "a.png", "week.zxb"};
  std::ostringstream out, err;
  EXPECT_EQ(line.Parse(4, one, out, err), -1);
  EXPECT_EQ(line.Operand(), "week.zxb");
  EXPECT_EQ(line.Value("--screenshot"), "a.png");
  EXPECT_EQ(line.Usage().rfind("usage: plan [options] [FILE.zxb]\n", 0), 0u);

  // A fresh parser for the refusal: a.zxb takes the single operand place, and b.zxb is then the
  // one named in the message.
  ProgramCommandLine two{"plan", "1.0", "An editor.", kOptions};
  two.AcceptOperand("FILE.zxb");
  const char* args[] = {"plan", "a.zxb", "b.zxb"};
  EXPECT_EQ(two.Parse(3, args, out, err), 2);
  EXPECT_NE(err.str().find("plan: unexpected argument b.zxb"), std::string::npos);
}

// Handlers see each value where it stands: a wrong one ends the reading
// before a later --help, a failure says its one line with status 1.
TEST(CommandLine, HandlersReadValuesInOrder) {
  // The handler below captures this list by reference, so it is declared outside the loop and
  // emptied for each case.
  std::vector<std::string> seen;
  // The second text names the value in the usage, while the fourth is what the message says is
  // needed: "--n needs a number" rather than "--n needs N".
  const ProgramOption options[] = {
      {"--n", "N", "a number", "a number",
       [&](const std::string& v, ProgramCommandLine& line) {
         if (v.empty()) return line.NeedsValue("--n");
         if (v == "x") return line.Wrong("bad number: " + v);
         if (v == "gone") return line.Fail("cannot read " + v);
         // Reached only by a value that passed every check, so 1, x, --help leaves just "1" in the
         // list and the wrong x still gives status 2.
         seen.push_back(v);
         return ProgramCommandLine::kGoOn;
       }},
  };
  const struct {
    std::vector<const char*> args;
    int status;
    std::vector<std::string> seen;
    const char* err;  // its start
  } cases[] = {
      {{"--n", "1", "--n=2"}, -1, {"1", "2"}, ""},
      {{"--n", "1", "--n", "x", "--help"}, 2, {"1"}, "demo: bad number: x\nusage: demo"},
      {{"--n="}, 2, {}, "demo: --n needs a number\nusage: demo"},
      {{"--n"}, 2, {}, "demo: --n needs a number\nusage: demo"},
      {{"--n", "gone", "--bogus"}, 1, {}, "demo: cannot read gone\n"},
  };
  for (const auto& c : cases) {
    seen.clear();
    ProgramCommandLine line{"demo", "1.2.3", "A demo.", options};
    std::vector<const char*> args = c.args;
    args.insert(args.begin(), "demo");
    std::ostringstream out, err;
    EXPECT_EQ(line.Parse(int(args.size()), args.data(), out, err), c.status) << c.err;
    EXPECT_EQ(seen, c.seen) << c.err;
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str().rfind(c.err, 0), 0u) << err.str();
    // A failure prints its message alone. The prefix check above would also pass with a usage
    // after it, so the whole text is compared here.
    if (c.status == 1) {
      EXPECT_EQ(err.str(), c.err);
    }
  }
}

// A program without operands may name a stray word in its own words, and
// read --help=... as --help; by default --help=... is an unknown option.
TEST(CommandLine, OwnWordsForStrayArgumentsAndHelpWithAValue) {
  const char* stray[] = {"demo", "extra"};
  const char* help[] = {"demo", "--help=x"};
  std::ostringstream out, err;
  ProgramCommandLine plain{"demo", "1.2.3", "A demo.", kOptions};
  EXPECT_EQ(plain.Parse(2, help, out, err), 2);
  EXPECT_EQ(err.str().rfind("demo: unknown option --help\n", 0), 0u) << err.str();

  ProgramCommandLine own{"demo", "1.2.3", "A demo.", kOptions};
  // The handler's return value decides how Parse goes on; the result of Wrong makes it end with 2
  // and print these words instead of "unexpected argument".
  own.OnOperand([](const std::string& word, ProgramCommandLine& line) {
    return line.Wrong("unknown option " + word);
  });
  own.IgnoreValueOfHelpAndVersion();
  // The stream collects the output of successive readings, so it is emptied to let the prefix
  // check see only the next message.
  err.str("");
  EXPECT_EQ(own.Parse(2, stray, out, err), 2);
  EXPECT_EQ(err.str().rfind("demo: unknown option extra\n", 0), 0u) << err.str();
  err.str("");
  EXPECT_EQ(own.Parse(2, help, out, err), 0);
  // The same output stream served the two refused readings before, so equality also shows that
  // they wrote nothing to it.
  EXPECT_EQ(out.str(), own.Usage());
  EXPECT_EQ(err.str(), "");
}

// The usage: help from the help column on, its further lines there too, an
// option too long for the column with its help on the next line.
TEST(CommandLine, UsageLaysOutLongOptionsAndHelpLines) {
  const ProgramOption options[] = {
      {"--port", "N", "port"},
      {"--first-byte-timeout", "SEC", "close a connection\nthat sends nothing"},
  };
  ProgramCommandLine line{"demo", "1.2.3", "A demo\nin two lines.", options};
  // Help text starts after 25 characters. "  --port N" is 10 wide and gets 15 spaces; "
  // --first-byte-timeout SEC" is 26 wide, so its help moves to the next line.
  line.SetHelpColumn(25);
  EXPECT_EQ(line.Usage(),
            "usage: demo [options]\n"
            "A demo\n"
            "in two lines.\n"
            "\n"
            "  --port N               port\n"
            "  --first-byte-timeout SEC\n"
            "                         close a connection\n"
            "                         that sends nothing\n"
            "  --help                 this text\n"
            "  --version              the program's name and version\n");
}

// A program with a command word (as cuectl): options before and after it,
// a short name, "--" ending the options, a word starting with '-' that is
// no option's name left to the program, and a command whose own arguments
// follow unread.
TEST(CommandLine, ACommandWordWithItsArgument) {
  struct Seen {
    std::vector<std::string> words;
    bool quiet = false;
    std::vector<std::string> rest;
  };
  const struct {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> words;
    bool quiet;
    std::vector<std::string> rest;
    const char* err;  // its start
  } cases[] = {
      {{"-q", "say", "hi"}, -1, {"say", "hi"}, true, {}, ""},
      {{"say", "-5", "--quiet"}, -1, {"say", "-5"}, true, {}, ""},
      {{"say", "--", "-q"}, -1, {"say", "-q"}, false, {}, ""},
      {{"--", "--help"}, -1, {"--help"}, false, {}, ""},
      {{"say", "-"}, -1, {"say", "-"}, false, {}, ""},
      {{"zxb", "--all", "-q", "f"}, -1, {"zxb"}, false, {"--all", "-q", "f"}, ""},
      {{"-x", "say"}, 2, {}, false, {}, "demo: unknown option -x\nusage: demo COMMAND [ARG]\n"},
      {{"say", "a", "-x"}, 2, {"say", "a"}, false, {}, "demo: unknown option -x\n"},
      {{"--quiet=1"}, 2, {}, false, {}, "demo: --quiet takes no value\n"},
  };
  // The last field is the short name. With an empty handler the parser just records the option,
  // and -q is found under its long name by Has("--quiet").
  const ProgramOption options[] = {
      {"--quiet", "", "print nothing", "", {}, "-q"},
  };
  for (const auto& c : cases) {
    // Declared before the parser because both handlers keep a reference to it, and made anew so
    // that no words carry over between cases.
    Seen seen;
    ProgramCommandLine line{"demo", "1.2.3", "A demo.", options};
    line.SetSynopsis("COMMAND [ARG]");
    line.OnOperand([&](const std::string& word, ProgramCommandLine&) {
      seen.words.push_back(word);
      // Stopping at zxb leaves the remaining arguments for Rest() unread, which is why the -q
      // after it does not set --quiet.
      return word == "zxb" ? ProgramCommandLine::kStop : ProgramCommandLine::kGoOn;
    });
    line.OnUnknownOption([&](const std::string& word, ProgramCommandLine& l) {
      // An unknown option counts as the command's argument only when exactly one word came before.
      // "say -5" is taken, whereas "-x say" has no word yet and "say a -x" already has two.
      if (seen.words.size() == 1) {
        seen.words.push_back(word);
        return ProgramCommandLine::kGoOn;
      }
      return l.Wrong("unknown option " + word);
    });
    std::ostringstream out, err;
    // This form of Parse takes the arguments without the program name, so nothing is put in front
    // of them.
    EXPECT_EQ(line.Parse(c.args, out, err), c.status) << testing::PrintToString(c.args);
    EXPECT_EQ(seen.words, c.words) << testing::PrintToString(c.args);
    EXPECT_EQ(line.Has("--quiet"), c.quiet) << testing::PrintToString(c.args);
    EXPECT_EQ(line.Rest(), c.rest) << testing::PrintToString(c.args);
    EXPECT_EQ(err.str().rfind(c.err, 0), 0u) << err.str();
    EXPECT_EQ(out.str(), "");
  }
}

// A synopsis of its own, a short name beside its option and a text after
// the options.
TEST(CommandLine, UsageWithSynopsisShortNamesAndEpilogue) {
  const ProgramOption options[] = {
      {"--quiet", "", "print nothing", "", {}, "-q"},
  };
  ProgramCommandLine line{"demo", "1.2.3", "A demo.", options};
  // The text follows "usage: demo " as it stands, so a second line brings its own program name and
  // the seven spaces that match the width of "usage: ".
  line.SetSynopsis("[-q] COMMAND\n       demo --help");
  line.SetEpilogue("Commands:\n  go   goes\n");
  // "  -q, --quiet" is 13 wide, so three spaces bring its help to column 16.
  line.SetHelpColumn(16);
  EXPECT_EQ(line.Usage(),
            "usage: demo [-q] COMMAND\n"
            "       demo --help\n"
            "A demo.\n"
            "\n"
            "  -q, --quiet   print nothing\n"
            "  --help        this text\n"
            "  --version     the program's name and version\n"
            "\n"
            "Commands:\n"
            "  go   goes\n");
}
}  // namespace
