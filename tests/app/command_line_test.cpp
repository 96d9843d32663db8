// A dialog program's command line: its options, --help, --version, and the
// usage on stderr with status 2 for anything else.
#include "platform/app/command_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {
const ProgramOption kOptions[] = {
    {"--screenshot", "FILE", "save a picture"},
    {"--quit-when-shown", "", "end when shown"},
};

struct Parsed {
  int status;
  std::string out, err;
  ProgramCommandLine line{"demo", "1.2.3", "A demo.", kOptions};
};

Parsed Parse(std::vector<const char*> args) {
  args.insert(args.begin(), "demo");
  Parsed r{};
  std::ostringstream out, err;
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

  r = Parse({"--screenshot=b.png"});
  EXPECT_EQ(r.status, -1);
  EXPECT_EQ(r.line.Value("--screenshot"), "b.png");
  EXPECT_FALSE(r.line.Has("--quit-when-shown"));
}

TEST(CommandLine, HelpAndVersionEndWithZero) {
  for (const char* help : {"--help", "-h"}) {
    const Parsed r = Parse({"--quit-when-shown", help});
    EXPECT_EQ(r.status, 0);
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
    const Parsed r = Parse(c.args);
    EXPECT_EQ(r.status, 2) << c.problem;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(c.problem, 0), 0u) << r.err;
    EXPECT_NE(r.err.find("usage: demo [options]"), std::string::npos);
  }
}
TEST(CommandLine, OneOperandWhenAccepted) {
  ProgramCommandLine line{"plan", "1.0", "An editor.", kOptions};
  line.AcceptOperand("FILE.zxb");
  const char* one[] = {"plan", "--screenshot", "a.png", "week.zxb"};
  std::ostringstream out, err;
  EXPECT_EQ(line.Parse(4, one, out, err), -1);
  EXPECT_EQ(line.Operand(), "week.zxb");
  EXPECT_EQ(line.Value("--screenshot"), "a.png");
  EXPECT_EQ(line.Usage().rfind("usage: plan [options] [FILE.zxb]\n", 0), 0u);

  ProgramCommandLine two{"plan", "1.0", "An editor.", kOptions};
  two.AcceptOperand("FILE.zxb");
  const char* args[] = {"plan", "a.zxb", "b.zxb"};
  EXPECT_EQ(two.Parse(3, args, out, err), 2);
  EXPECT_NE(err.str().find("plan: unexpected argument b.zxb"), std::string::npos);
}
}  // namespace
