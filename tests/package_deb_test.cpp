// The Debian package of this build: CPack makes it, dpkg installs it into
// a scratch root (a folder with a dpkg database of its own), its man page
// reads with `man -l`, and the qvn_edit it installed runs on the demo
// installation in a pseudo-terminal and ends cleanly.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/pty_terminal.h"
#include "support/temp_install.h"

namespace qvn::test {
namespace {

// Runs a shell command; its status, with standard output and error in *output.
int run(const std::string& command, std::string* output) {
    output->clear();
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return -1;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output->append(buffer, n);
    return pclose(pipe);
}

std::string shell_quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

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

TEST(DebianPackage, InstallsIntoAScratchRootWithItsManPageAndRunsTheDemo) {
    TempFolder scratch;
    std::string packages = scratch.file("packages");
    std::string output;
    ASSERT_EQ(run("cd " + shell_quoted(QVN_BUILD_DIR) + " && cpack -G DEB -B " + shell_quoted(packages), &output), 0) << output;
    std::vector<std::string> debs = files_ending(packages, ".deb");
    ASSERT_EQ(debs.size(), 1u) << output;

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
    ASSERT_EQ(run(dpkg + "-i " + shell_quoted(debs[0]), &output), 0) << output;
    ASSERT_EQ(run(dpkg + "-s qvn-edit", &output), 0) << output;
    EXPECT_NE(output.find("Status: install ok installed"), std::string::npos) << output;
    EXPECT_NE(output.find("Version: 1."), std::string::npos) << output;
    ASSERT_EQ(run(dpkg + "-L qvn-edit", &output), 0) << output;
    EXPECT_NE(output.find("/usr/bin/qvn_edit\n"), std::string::npos) << output;
    EXPECT_NE(output.find("/usr/share/man/man1/qvn_edit.1"), std::string::npos) << output;
    std::string program = root + "/usr/bin/qvn_edit";
    ASSERT_TRUE(executable(program));

    ASSERT_EQ(run("MANPAGER=cat MANWIDTH=80 man -l " + shell_quoted(root + "/usr/share/man/man1/qvn_edit.1"), &output), 0)
        << output;
    for (const char* text : {"qvn_edit - full-screen editor for Qorvane saved games", "CONFIGURATION", "qvn_edit.cfg",
                             "KEYS", "Escape", "FILES", "EXIT STATUS", "TERMINALS"}) {
        EXPECT_NE(output.find(text), std::string::npos) << text << " not in:\n" << output;
    }

    std::string demo = scratch.file("demo");
    ASSERT_EQ(run(shell_quoted(std::string(QVN_SOURCE_DIR) + "/tools/make_demo.sh") + " " + shell_quoted(QVN_SAVEGEN_BINARY) + " " +
                      shell_quoted(demo),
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
    EXPECT_EQ(entries, (std::vector<std::string>{"big squad.sav", "Campaign - Day 12.sav", "quicksave.sav",
                                                 "slot1.sav", "tiny.sav"}))
        << term.dump();
    term.tap(Key::Escape);
    EXPECT_EQ(term.wait_exit(), 0);
    EXPECT_TRUE(term.left_clean());
    int x = 0;
    int y = 0;
    EXPECT_TRUE(term.find_text("Thanks for using my Qorvane Saved Game Editor", x, y)) << term.dump();
}

}  // namespace
}  // namespace qvn::test
