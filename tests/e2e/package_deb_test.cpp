// The Debian package of this build: CPack makes it, dpkg installs it into
// a scratch root (a folder with a dpkg database of its own), its man page
// reads with `man -l`, and the qvn_edit it installed runs on the demo
// installation in a pseudo-terminal and ends cleanly. lintian, Debian's
// package checker, finds neither an error nor a warning in it.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/common/temp_install.h"
#include "support/posix/pty_terminal.h"
#include "support/posix/shell_run.h"

namespace qvn::test {
namespace {

std::vector<std::string> files_ending(const std::string& folder, const std::string& suffix) {
    std::vector<std::string> found;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return found;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            found.push_back(folder + "/" + name);
        }
    }
    closedir(dir);
    return found;
}

bool executable(const std::string& path) {
    struct stat s {};
    return stat(path.c_str(), &s) == 0 && S_ISREG(s.st_mode) && (s.st_mode & S_IXUSR) != 0;
}

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Makes this build's .deb in `folder`, as `make package` does; its path.
std::string make_deb(const std::string& folder) {
    std::string output;
    EXPECT_EQ(run_shell("cd " + shell_quoted(QVN_BUILD_DIR) + " && cpack -G DEB -B " + shell_quoted(folder), &output),
              0)
        << output;
    std::vector<std::string> debs = files_ending(folder, ".deb");
    EXPECT_EQ(debs.size(), 1u) << output;
    return debs.empty() ? std::string() : debs[0];
}

TEST(PackageDebTest, InstallsIntoAScratchRootWithItsManPageAndRunsTheDemo) {
    TempFolder scratch;
    std::string output;
    std::string deb = make_deb(scratch.file("packages"));
    ASSERT_FALSE(deb.empty());

    std::string root = scratch.file("root");
    scratch.make_folders("root/var/lib/dpkg/info");
    scratch.make_folders("root/var/lib/dpkg/updates");
    scratch.write("root/var/lib/dpkg/status", "");
    // The scratch root has no libc of its own to satisfy the dependencies:
    // they are the host's, which the program then runs with.
    // dpkg wants ldconfig and start-stop-daemon on the PATH, which a user's
    // PATH leaves out.
    std::string dpkg = "PATH=\"$PATH:/usr/local/sbin:/usr/sbin:/sbin\" dpkg --root=" + shell_quoted(root) +
                       " --force-not-root --force-depends --log=/dev/null ";
    ASSERT_EQ(run_shell(dpkg + "-i " + shell_quoted(deb), &output), 0) << output;
    ASSERT_EQ(run_shell(dpkg + "-s qvn-edit", &output), 0) << output;
    EXPECT_NE(output.find("Status: install ok installed"), std::string::npos) << output;
    EXPECT_NE(output.find("Version: " QVN_PROJECT_VERSION "\n"), std::string::npos) << output;
    EXPECT_NE(output.find("Section: utils\n"), std::string::npos) << output;
    ASSERT_EQ(run_shell(dpkg + "-L qvn-edit", &output), 0) << output;
    for (const char* path :
         {"/usr/bin/qvn_edit\n", "/usr/share/man/man1/qvn_edit.1.gz\n", "/usr/share/doc/qvn-edit/copyright\n",
          "/usr/share/doc/qvn-edit/changelog.gz\n", "/usr/share/doc/qvn-edit/README.md\n"}) {
        EXPECT_NE(output.find(path), std::string::npos) << path << " not in:\n" << output;
    }
    std::string program = root + "/usr/bin/qvn_edit";
    ASSERT_TRUE(executable(program));
    EXPECT_EQ(file_text(root + "/usr/share/doc/qvn-edit/README.md"),
              file_text(std::string(QVN_SOURCE_DIR) + "/README.md"));

    // The copyright file carries the licence's text, line for line.
    std::string copyright = file_text(root + "/usr/share/doc/qvn-edit/copyright");
    EXPECT_NE(copyright.find("License: Expat\n"), std::string::npos) << copyright;
    for (const std::string& line : lines_of(file_text(std::string(QVN_SOURCE_DIR) + "/LICENSE"))) {
        if (line.empty() || line.rfind("Copyright", 0) == 0 || line == "MIT License") continue;
        EXPECT_NE(copyright.find(" " + line + "\n"), std::string::npos) << line;
    }
    ASSERT_EQ(run_shell("zcat " + shell_quoted(root + "/usr/share/doc/qvn-edit/changelog.gz"), &output), 0) << output;
    EXPECT_EQ(output.rfind("qvn-edit (" QVN_PROJECT_VERSION ") ", 0), 0u) << output;

    ASSERT_EQ(run_shell("MANPAGER=cat MANWIDTH=80 man -l " + shell_quoted(root + "/usr/share/man/man1/qvn_edit.1.gz"),
                        &output),
              0)
        << output;
    for (const char* text :
         {"qvn_edit - full-screen editor for Qorvane saved games", "CONFIGURATION", "qvn_edit.cfg", "OPTIONS",
          "--version", "KEYS", "Escape", "FILES", "EXIT STATUS", "TERMINALS", "qvn_edit " QVN_PROJECT_VERSION}) {
        EXPECT_NE(output.find(text), std::string::npos) << text << " not in:\n" << output;
    }

    std::string demo = scratch.file("demo");
    ASSERT_EQ(run_shell(shell_quoted(std::string(QVN_SOURCE_DIR) + "/tools/make_demo.sh") + " " +
                            shell_quoted(QVN_SAVEGEN_BINARY) + " " + shell_quoted(demo),
                        &output),
              0)
        << output;
    TerminalOptions options;
    options.program = program;
    PtyTerminal term(options);
    ASSERT_TRUE(term.start(demo));
    ASSERT_TRUE(term.wait_for_text(4, 1, "Qorvane Saved Game Editor")) << term.dump();
    ASSERT_TRUE(term.wait_idle());
    std::vector<std::string> entries;
    for (int y = 2; y <= 6; ++y) {
        std::string entry = term.text(2, y, 30);
        while (!entry.empty() && entry.back() == ' ') entry.pop_back();
        entries.push_back(entry);
    }
    EXPECT_EQ(entries, (std::vector<std::string>{"big squad.sav", "Campaign - Day 12.sav", "quicksave.sav", "slot1.sav",
                                                 "tiny.sav"}))
        << term.dump();
    term.tap(Key::Escape);
    EXPECT_EQ(term.wait_exit(), 0);
    EXPECT_TRUE(term.left_clean());
    int x = 0;
    int y = 0;
    EXPECT_TRUE(term.find_text("Thanks for using my Qorvane Saved Game Editor", x, y)) << term.dump();
}

TEST(PackageDebTest, LintianFindsNoErrorOrWarning) {
    TempFolder scratch;
    std::string deb = make_deb(scratch.file("packages"));
    ASSERT_FALSE(deb.empty());
    std::string output;
    ASSERT_EQ(run_shell("command -v lintian", &output), 0) << "lintian is not installed (make check installs it)";
    // lintian leaves files of its own in its temporary folder: the scratch one.
    scratch.make_folders("tmp");
    int status = run_shell(
        "TMPDIR=" + shell_quoted(scratch.file("tmp")) + " lintian --fail-on error,warning " + shell_quoted(deb),
        &output);
    EXPECT_EQ(status, 0) << output;
    for (const std::string& line : lines_of(output)) {
        EXPECT_FALSE(line.rfind("E: ", 0) == 0 || line.rfind("W: ", 0) == 0) << line;
    }
}

}  // namespace
}  // namespace qvn::test
