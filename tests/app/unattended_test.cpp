// The unattended run's outputs and its command line, as both programs share
// them: what reaches the screen, the error stream and the log, and the runs
// refused before they do anything.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/console_command.h"
#include "app/console_exit.h"
#include "app/run_output.h"
#include "platform/file_system.h"
#include "platform/single_instance.h"
#include "platform/text_encoding.h"
#include "shell/startup.h"
#include "shell/version.h"
#include "support/temp_dir.h"

namespace norra::app {
namespace {

// The three outputs of a run, kept so that a test can read them while the
// run owns them.
struct Outputs {
  explicit Outputs(bool console) {
    auto screen = std::make_unique<TextOutput>(console);
    auto errors = std::make_unique<TextOutput>(console);
    auto log = std::make_unique<TextOutput>();
    this->screen = screen.get();
    this->errors = errors.get();
    this->log = log.get();
    run = std::make_unique<RunOutput>(std::move(screen), std::move(errors), std::move(log));
  }
  TextOutput* screen;
  TextOutput* errors;
  TextOutput* log;
  std::unique_ptr<RunOutput> run;
};

TEST(RunOutput, QuietKeepsLinesFromTheScreenButNotFromTheLogAndKeepsProblems) {
  Outputs outputs(false);
  outputs.run->lines() << "page 0\n";
  outputs.run->setQuiet(true);
  outputs.run->lines() << "page 1\n";
  outputs.run->problems() << "refused\n";
  EXPECT_EQ(outputs.screen->text(), "page 0\n");
  EXPECT_EQ(outputs.errors->text(), "refused\n");
  EXPECT_EQ(outputs.log->text(), "page 0\npage 1\nrefused\n");
}

TEST(RunOutput, RedrawsProgressOnlyOnAConsoleAndNeverIntoTheLog) {
  struct Case {
    bool console;
    bool quiet;
    bool redraws;
  };
  for (const Case& c : {Case{true, false, true}, Case{true, true, false}, Case{false, false, false},
                        Case{false, true, false}}) {
    SCOPED_TRACE(::testing::Message() << "console " << c.console << ", quiet " << c.quiet);
    Outputs outputs(c.console);
    outputs.run->setQuiet(c.quiet);
    EXPECT_EQ(outputs.run->redrawsProgress(), c.redraws);
    outputs.run->lines() << "== start\n";
    outputs.run->redraw("50%");
    outputs.run->redraw("100%");
    outputs.run->endRedraw();
    outputs.run->lines() << "done\n";
    EXPECT_EQ(outputs.log->text(), "== start\ndone\n");
    std::string expected = c.quiet ? "" : "== start\n";
    if (c.redraws) expected += "\r\x1b[K50%\r\x1b[K100%\r\x1b[K";
    if (!c.quiet) expected += "done\n";
    EXPECT_EQ(outputs.screen->text(), expected);
  }
}

// A console takes text as characters: a UTF-8 character written in two
// pieces must reach it in one.
TEST(RunOutput, HandsOnWholeLinesSoNoCharacterIsSplit) {
  // Records each piece handed on into a list that outlives the run's output.
  struct Pieces final : platform::ProgramOutput {
    explicit Pieces(std::vector<std::string>& pieces) : pieces(pieces) {}
    void write(std::string_view text) override { pieces.emplace_back(text); }
    bool isConsole() const override { return false; }
    std::vector<std::string>& pieces;
  };
  std::vector<std::string> pieces;
  std::string character = "\xE4\xB8\xAD";  // 中 in UTF-8
  {
    RunOutput output(std::make_unique<Pieces>(pieces), nullptr);
    output.lines() << character.substr(0, 2);
    EXPECT_TRUE(pieces.empty());
    output.lines() << character.substr(2) << "\nlast";
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0], character + "\n");
  }
  // The unfinished last line is handed on when the run's output ends.
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[1], "last");
}

FrontEnd windowsProgram(const testing::TempDir& folder) {
  return FrontEnd{platform::gbkToUtf8(shell::kRequiredExeName),
                  folder.local(shell::kRequiredExeName), "http://127.0.0.1:9", false};
}

TEST(CommandLine, RefusesWhatIsWrongBeforeDoingAnything) {
  testing::TempDir folder;
  FrontEnd console{"norra-updater", "", "", true};
  FrontEnd program = windowsProgram(folder);
  struct Case {
    const FrontEnd* frontEnd;
    std::vector<std::string> arguments;
    std::string problem;
  };
  const Case cases[] = {
      // The console names no server of its own.
      {&console, {"--check"}, "--server ROOT is needed"},
      // The check has no walk; its options would be ignored silently.
      {&program, {"--check", "--update", "latest"}, "--check takes no --walk"},
      {&program, {"--check", "--select", "exe"}, "--check takes no --walk"},
      // The Windows program's folder is where it lies.
      {&program, {"--run-dir", folder.local(), "--check"}, "--run-dir: the program folder"},
      {&program, {"--update", "sideways"}, "--update takes latest or custom"},
      {&program, {"--check", "--start"}, "not several"},
      {&program, {"--quite"}, "unknown option or missing value: --quite"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0] + " ... " + c.problem);
    Outputs outputs(false);
    EXPECT_EQ(runCommandLine(c.arguments, *c.frontEnd, *outputs.run), kExitUsage);
    EXPECT_NE(outputs.errors->text().find(c.problem), std::string::npos) << outputs.errors->text();
    EXPECT_NE(outputs.errors->text().find("usage: " + c.frontEnd->programName), std::string::npos);
    EXPECT_EQ(outputs.screen->text(), "");
  }
  // Nothing was written in the program folder.
  EXPECT_TRUE(std::filesystem::is_empty(folder.native()));
}

// Another run holds the program folder: the second ends at once with its own
// code, says so even when quiet, and asks no server (the default one here
// listens nowhere, which would end the run with another code).
TEST(CommandLine, ASecondRunOnTheSameFolderEndsAtOnceWithItsOwnCode) {
  testing::TempDir folder;
  platform::InstanceClaim first = platform::claimLockFile(folder.local(shell::kRunLockName));
  ASSERT_EQ(first.result, platform::InstanceClaimResult::kClaimed);
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--check", "--quiet"},
        std::vector<std::string>{"--update", "latest", "--yes"},
        std::vector<std::string>{"--start"}}) {
    SCOPED_TRACE(arguments[0]);
    Outputs outputs(false);
    EXPECT_EQ(runCommandLine(arguments, windowsProgram(folder), *outputs.run), kExitLocked);
    EXPECT_NE(outputs.errors->text().find(platform::gbkToUtf8("程序已运行")), std::string::npos)
        << outputs.errors->text();
    EXPECT_EQ(outputs.screen->text(), "");
  }
}

// The Windows program's log names each run's arguments; VOV.ini keeps the
// proxy password scrambled, and the log must not show it plainly either.
TEST(CommandLine, TheLogShowsTheArgumentsButNotTheProxyPassword) {
  struct Case {
    std::vector<std::string> arguments;
    std::string shown;
  };
  const Case cases[] = {
      {{"--check", "--quiet"}, "--check --quiet"},
      {{"--set-proxy", "proxy", "3128", "user", "secret", "--use-proxy"},
       "--set-proxy proxy 3128 user *** --use-proxy"},
      // Cut short, it has no password to hide.
      {{"--set-proxy", "proxy", "3128"}, "--set-proxy proxy 3128"},
      // Given twice, both are hidden.
      {{"--set-proxy", "a", "1", "u", "p1", "--set-proxy", "b", "2", "v", "p2"},
       "--set-proxy a 1 u *** --set-proxy b 2 v ***"},
  };
  for (const Case& c : cases) EXPECT_EQ(argumentsForLog(c.arguments), c.shown);
}

}  // namespace
}  // namespace norra::app
