// What this build installs and packs, beside the .deb: the tarball's files,
// `cmake --install` (make install's own command) into a staged DESTDIR and
// `make uninstall` after it, and the version of CMakeLists.txt reaching the
// man page, the program and the Debian changelog at configure time.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/common/temp_install.h"
#include "support/posix/shell_run.h"

namespace qvn::test {
namespace {

// Runs the packaging and install commands of the build tree through the shell and compares what
// they leave on disk, or print, with exact expectations. Each test works in its own scratch
// folder: the tarball is packed there, the install is staged there, and a copy of the sources is
// configured there. The install test depends on its order: the staged install writes a manifest
// into the shared build folder, its text is read, the earlier manifest is put back, and the
// uninstall then works from a copy of that text. The version tests go no further than configuring,
// so they look at generated files and at the configure output.
const std::string kBuild = QVN_BUILD_DIR;
const std::string kSource = QVN_SOURCE_DIR;
// Drops what an outer make hands down in the environment, so that when the tests are themselves
// run from make, the make started here does not take over its flags or its level.
const std::string kNoMake = "env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL ";

bool ends_with(const std::string& s, const std::string& suffix) {
    // The size test comes first because the subtraction is unsigned and would wrap for a string
    // shorter than the suffix.
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison in the caller.
std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The regular files below `folder`, relative to it, sorted.
std::vector<std::string> files_below(const std::string& folder) {
    std::string output;
    EXPECT_EQ(run_shell("cd " + shell_quoted(folder) + " && find . -type f | sort", &output), 0) << output;
    return lines_of(output);
}

bool is_folder(const std::string& path) {
    struct stat s {};
    return stat(path.c_str(), &s) == 0 && S_ISDIR(s.st_mode);
}

// The tarball as make package packs it (cmake/tarball.cmake), at a time
// given in SOURCE_DATE_EPOCH: 2023-11-14 22:13:20 UTC.
TEST(PackageFilesTarballTest, HoldsTheProgramTheManPageTheReadmeTheLicenceAndTheChangelog) {
    TempFolder scratch;
    std::string output;
    scratch.make_folders("p");
    ASSERT_EQ(run_shell("SOURCE_DATE_EPOCH=1700000000 cmake -DQVN_BUILD=" + shell_quoted(kBuild) + " -DQVN_PACKAGES=" +
                            shell_quoted(scratch.file("p")) + " -P " + shell_quoted(kSource + "/cmake/tarball.cmake"),
                        &output),
              0)
        << output;
    ASSERT_EQ(run_shell("tar tzf " + shell_quoted(scratch.file("p")) + "/*.tar.gz", &output), 0) << output;
    std::vector<std::string> entries = lines_of(output);
    const std::string top = "qvn_edit-" QVN_PROJECT_VERSION "-Linux-";
    for (const std::string& e : entries) EXPECT_EQ(e.rfind(top, 0), 0u) << e;
    std::vector<std::string> once = entries;
    std::sort(once.begin(), once.end());
    once.erase(std::unique(once.begin(), once.end()), once.end());
    EXPECT_EQ(once.size(), entries.size()) << "an entry is listed twice:\n" << output;
    EXPECT_EQ(files_below(scratch.file("p")).size(), 1u) << "the staging was left behind";

    // Every entry: owner and group root, no write but the owner's, the given time.
    ASSERT_EQ(run_shell("TZ=UTC0 tar --numeric-owner -tvzf " + shell_quoted(scratch.file("p")) + "/*.tar.gz", &output),
              0)
        << output;
    for (const std::string& line : lines_of(output)) {
        std::istringstream fields(line);
        std::string mode, owner, size, day, time;
        fields >> mode >> owner >> size >> day >> time;
        EXPECT_EQ(owner, "0/0") << line;
        EXPECT_TRUE(mode.size() == 10 && mode[5] == '-' && mode[8] == '-') << line;
        EXPECT_EQ(day + " " + time, "2023-11-14 22:13") << line;
    }
    for (const char* file : {"/bin/qvn_edit", "/share/man/man1/qvn_edit.1.gz", "/share/doc/qvn_edit/README.md",
                             "/share/doc/qvn_edit/LICENSE", "/share/doc/qvn_edit/CHANGELOG.md"}) {
        EXPECT_EQ(
            std::count_if(entries.begin(), entries.end(), [&](const std::string& e) { return ends_with(e, file); }), 1)
            << file << " not in:\n"
            << output;
    }
    EXPECT_EQ(output.find("qvn-edit/copyright"), std::string::npos) << "the Debian files are for the .deb only";
}

// A file that a real `make install` of this build left (its manifest, the
// list of the folders it made), put back after the test's own install has
// written its own.
class KeptFile {
public:
    explicit KeptFile(const std::string& name) : path_(kBuild + "/" + name), had_(std::ifstream(path_).good()) {
        if (had_) bytes_ = file_text(path_);
    }
    ~KeptFile() {
        if (had_) {
            std::ofstream(path_, std::ios::binary | std::ios::trunc) << bytes_;
        } else {
            std::remove(path_.c_str());
        }
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    bool had_;
    std::string bytes_;
};

// Installed twice over a stage that holds files and folders of others
// (usr/share/man among them, empty), then uninstalled: every file it put
// goes, and every folder it made (usr/share/man/man1 and
// usr/share/doc/qvn_edit), the second install notwithstanding; the others'
// stay, the empty one too.
TEST(PackageFilesInstallTest, InstallStripsAndUninstallRemovesEveryFileItPut) {
    TempFolder scratch;
    std::string stage = scratch.file("stage");
    scratch.write("stage/usr/bin/other-program", "not ours\n");
    scratch.write("stage/usr/share/doc/other/README", "not ours\n");
    scratch.make_folders("stage/usr/share/man");
    std::string output;
    std::string manifest;
    std::string folders;
    {
        KeptFile keptManifest("install_manifest.txt");
        KeptFile keptFolders("install_folders.txt");
        for (int install = 0; install < 2; ++install) {
            ASSERT_EQ(run_shell("DESTDIR=" + shell_quoted(stage) + " cmake --install " + shell_quoted(kBuild) +
                                    " --prefix /usr",
                                &output),
                      0)
                << output;
        }
        manifest = file_text(keptManifest.path());
        folders = file_text(keptFolders.path());
    }
    std::vector<std::string> installed = files_below(stage);
    EXPECT_EQ(installed,
              (std::vector<std::string>{"./usr/bin/other-program", "./usr/bin/qvn_edit", "./usr/share/doc/other/README",
                                        "./usr/share/doc/qvn_edit/CHANGELOG.md", "./usr/share/doc/qvn_edit/LICENSE",
                                        "./usr/share/doc/qvn_edit/README.md", "./usr/share/man/man1/qvn_edit.1.gz"}));
    ASSERT_EQ(run_shell("file -b " + shell_quoted(stage + "/usr/bin/qvn_edit"), &output), 0) << output;
    EXPECT_NE(output.find(", stripped"), std::string::npos) << output;
    EXPECT_EQ(lines_of(manifest).size(), 5u) << manifest;

    EXPECT_EQ(folders, "/usr/share/man/man1\n/usr/share/doc/qvn_edit\n");
    scratch.write("build/install_manifest.txt", manifest);
    scratch.write("build/install_folders.txt", folders);
    ASSERT_EQ(run_shell(kNoMake + "make -s -C " + shell_quoted(kSource) + " uninstall DESTDIR=" + shell_quoted(stage) +
                            " BUILD=" + shell_quoted(scratch.file("build")),
                        &output),
              0)
        << output;
    EXPECT_EQ(files_below(stage), (std::vector<std::string>{"./usr/bin/other-program", "./usr/share/doc/other/README"}))
        << output;
    EXPECT_FALSE(is_folder(stage + "/usr/share/doc/qvn_edit")) << output;
    EXPECT_FALSE(is_folder(stage + "/usr/share/man/man1")) << output;
    for (const char* kept : {"/usr/bin", "/usr/share/doc", "/usr/share/man"}) {
        EXPECT_TRUE(is_folder(stage + kept)) << kept << ", a folder that is not ours, was removed";
    }

    // Once more, and without any install: nothing removed, said so.
    EXPECT_EQ(run_shell(kNoMake + "make -s -C " + shell_quoted(kSource) + " uninstall DESTDIR=" + shell_quoted(stage) +
                            " BUILD=" + shell_quoted(scratch.file("build")),
                        &output),
              0)
        << output;
    EXPECT_NE(output.find("0 files removed"), std::string::npos) << output;
    EXPECT_NE(run_shell(kNoMake + "make -s -C " + shell_quoted(kSource) +
                            " uninstall BUILD=" + shell_quoted(scratch.file("none")),
                        &output),
              0);
    EXPECT_NE(output.find("Nothing to uninstall"), std::string::npos) << output;
}

// A copy of the sources whose CMakeLists.txt says `version`, with a
// changelog section for it when `dated` is not empty; the status and output
// of configuring it.
int configure_copy(const TempFolder& scratch, const std::string& version, const std::string& dated,
                   std::string* output) {
    std::string copy = scratch.file("src");
    // The steps are joined by &&, so the first that fails gives the status. The version goes into
    // the sed replacement as it is and must hold no slash, ampersand or quote.
    std::string command = "mkdir -p " + shell_quoted(copy) + " && cd " + shell_quoted(kSource) +
                          " && cp -r CMakeLists.txt cmake doc src tools LICENSE README.md CHANGELOG.md " +
                          shell_quoted(copy) + " && cd " + shell_quoted(copy) +
                          " && sed -i 's/^project(qvn_edit VERSION [^ )]*/project(qvn_edit VERSION " + version +
                          "/' CMakeLists.txt";
    if (!dated.empty()) {
        // The range 0,/^## / ends at the first heading, and the empty pattern reuses that
        // expression, so one heading changes. The replacement ends in "## " to give the old
        // heading its start back: "## 1.0" becomes "## 9.8.7 (2031-02-03)", the bullet, then "##
        // 1.0" again.
        command += " && sed -i '0,/^## /s//## " + version + " (" + dated +
                   ")\\n\\n- A changed version.\\n\\n## /' CHANGELOG.md";
    }
    // The tests folder is not among what was copied, so the configure has to leave the tests out.
    command += " && cmake -S . -B build -DQVN_TESTS=OFF";
    return run_shell(command, output);
}

TEST(PackageFilesVersionTest, ChangedInCMakeListsItChangesTheManPageTheProgramAndTheDebianChangelog) {
    TempFolder scratch;
    std::string output;
    ASSERT_EQ(configure_copy(scratch, "9.8.7", "2031-02-03", &output), 0) << output;
    std::string generated = scratch.file("src/build/generated");
    std::string manPage = file_text(generated + "/qvn_edit.1");
    EXPECT_EQ(manPage.rfind(".TH QVN_EDIT 1 \"2031-02-03\" \"qvn_edit 9.8.7\" \"User Commands\"\n", 0), 0u)
        << manPage.substr(0, 200);
    EXPECT_NE(file_text(generated + "/qvn_version.h").find("\"9.8.7\""), std::string::npos);
    std::string changelog = file_text(generated + "/debian/changelog");
    EXPECT_EQ(changelog.rfind("qvn-edit (9.8.7) unstable; urgency=medium\n\n  * A changed version.\n\n -- ", 0), 0u)
        << changelog;
    EXPECT_NE(changelog.find(">  Mon, 03 Feb 2031 00:00:00 +0000\n"), std::string::npos) << changelog;
    EXPECT_NE(changelog.find("qvn-edit (" QVN_PROJECT_VERSION ") unstable"), std::string::npos)
        << "the earlier versions are kept:\n"
        << changelog;
}

TEST(PackageFilesVersionTest, WithoutASectionInTheChangelogTheConfigureStops) {
    TempFolder scratch;
    std::string output;
    EXPECT_NE(configure_copy(scratch, "9.8.7", "", &output), 0) << output;
    // CMake wraps its message where the path makes it long: read as words.
    std::string words;
    for (char c : output) {
        bool blank = c == ' ' || c == '\n';
        if (!blank) {
            words.push_back(c);
        } else if (!words.empty() && words.back() != ' ') {
            words.push_back(' ');
        }
    }
    EXPECT_NE(words.find("has no section `## 9.8.7"), std::string::npos) << output;
}

}  // namespace
}  // namespace qvn::test
