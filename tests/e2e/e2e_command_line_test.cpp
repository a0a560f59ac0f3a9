// The real editor's answers to --version and --help: printed on standard
// output with status 0 before any check of the terminal (standard input is
// /dev/null, TERM unset, no qvn_edit.cfg), and every other argument left
// alone, so the editor goes on to that check.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>

#include "support/common/temp_install.h"
#include "support/common/test_names.h"

namespace qvn::test {
namespace {

struct Ended {
    int status = -1;
    std::string output;
    std::string error;
};

// Runs the editor in an empty folder with `arguments` (shell words) and
// `redirect` for its standard output.
Ended run_editor(const std::string& arguments, const std::string& redirect = "> out.txt") {
    TempFolder folder;
    std::string command = "cd '" + folder.path() + "' && env -u TERM '" QVN_EDIT_BINARY "' " + arguments +
                          " < /dev/null " + redirect + " 2> err.txt";
    Ended run;
    int status = std::system(command.c_str());
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (folder.exists("out.txt")) run.output = folder.read("out.txt");
    run.error = folder.read("err.txt");
    return run;
}

size_t widest_line(const std::string& text) {
    std::istringstream lines(text);
    size_t widest = 0;
    for (std::string line; std::getline(lines, line);) widest = std::max(widest, line.size());
    return widest;
}

TEST(CommandLineTest, VersionPrintsTheProjectsVersion) {
    Ended run = run_editor("--version");
    EXPECT_EQ(run.status, 0) << run.error;
    EXPECT_EQ(run.output, "qvn_edit " QVN_PROJECT_VERSION "\n");
    EXPECT_EQ(run.error, "");
}

struct HelpCase {
    const char* arguments;
};

void PrintTo(const HelpCase& c, std::ostream* os) { *os << c.arguments; }

class CommandLineHelpTest : public ::testing::TestWithParam<HelpCase> {};

TEST_P(CommandLineHelpTest, PrintsAShortUsageWithinEightyColumns) {
    Ended run = run_editor(GetParam().arguments);
    EXPECT_EQ(run.status, 0) << run.error;
    EXPECT_EQ(run.error, "");
    for (const char* text : {"Usage: qvn_edit", "qvn_edit.cfg", "core\\user\\save\\", "Escape", "Right / Left",
                             "Exit status: 0", "man qvn_edit"}) {
        EXPECT_NE(run.output.find(text), std::string::npos) << text << " not in:\n" << run.output;
    }
    EXPECT_LE(widest_line(run.output), 80u) << run.output;
    EXPECT_LE(std::count(run.output.begin(), run.output.end(), '\n'), 30) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Asked, CommandLineHelpTest,
                         ::testing::Values(HelpCase{"--help"}, HelpCase{"-h"}, HelpCase{"some.sav --help"},
                                           HelpCase{"--help --version"}),
                         test::ParamName());

TEST(CommandLineTest, TheFirstRequestAnswers) {
    Ended run = run_editor("--version --help");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "qvn_edit " QVN_PROJECT_VERSION "\n");
}

// Anything else is ignored: the editor goes on and, without a terminal,
// says so on standard error.
class CommandLineIgnoredTest : public ::testing::TestWithParam<Named<const char*>> {};

TEST_P(CommandLineIgnoredTest, TheEditorGoesOnToItsTerminalCheck) {
    Ended run = run_editor(GetParam().value);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "");
    EXPECT_NE(run.error.find("needs a terminal"), std::string::npos) << run.error;
}

INSTANTIATE_TEST_SUITE_P(Arguments, CommandLineIgnoredTest,
                         ::testing::Values(Named<const char*>{"no_arguments", ""},
                                           Named<const char*>{"versions", "--versions"}, Named<const char*>{"v", "-v"},
                                           Named<const char*>{"HELP", "--HELP"},
                                           Named<const char*>{"help_with_one_dash", "-help"},
                                           Named<const char*>{"version_without_dashes", "version"},
                                           Named<const char*>{"version_quoted_with_a_space", "'--version '"}),
                         test::ParamName());

// An answer that cannot be written is not reported as done.
struct UnwritableCase {
    const char* redirect;
};

void PrintTo(const UnwritableCase& c, std::ostream* os) { *os << (c.redirect[1] == '&' ? "closed" : "dev_full"); }

class CommandLineUnwritableTest : public ::testing::TestWithParam<UnwritableCase> {};

TEST_P(CommandLineUnwritableTest, EndsWithStatusOneAndSaysSo) {
    for (const char* request : {"--version", "--help"}) {
        Ended run = run_editor(request, GetParam().redirect);
        EXPECT_EQ(run.status, 1) << request;
        EXPECT_NE(run.error.find("cannot write to standard output"), std::string::npos) << run.error;
    }
}

INSTANTIATE_TEST_SUITE_P(Outputs, CommandLineUnwritableTest,
                         ::testing::Values(UnwritableCase{"> /dev/full"}, UnwritableCase{">&-"}), test::ParamName());

}  // namespace
}  // namespace qvn::test
