// Temporary folders and game installations for tests. See temp_install.h.
#include "support/temp_install.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace qvn::test {

namespace fs = std::filesystem;

// Builds throwaway folders on disk and, in one of them, a game installation that the editor can
// run in. TempInstall lays out the save folder and the configuration, then writes saves through
// TempFolder, whose paths are all relative to its root. The free functions prepare the records and
// specifications that add_save turns into bytes, and value_at reads numbers back out of such
// bytes. A folder or file that cannot be made ends the test program instead of letting a test go
// on without it.
TempFolder::TempFolder() {
    std::string base = fs::temp_directory_path().string() + "/qvn-test-XXXXXX";
    std::vector<char> name(base.begin(), base.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    path_ = name.data();
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // Folders a test made unreadable or read-only must still go.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    // Each entry gets its permissions before the iterator advances, because advancing is what
    // opens a sub-folder; a locked one would otherwise end the walk and keep its contents.
    for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored)) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(path_, ignored);
}

void TempFolder::write(const std::string& relative, const std::string& bytes) const {
    fs::path target = file(relative);
    fs::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", target.c_str());
        std::abort();
    }
}

// A file that cannot be opened reads as an empty string, so use exists() to tell it from an empty
// one.
std::string TempFolder::read(const std::string& relative) const {
    std::ifstream in(file(relative), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool TempFolder::exists(const std::string& relative) const { return fs::exists(file(relative)); }

TempInstall::TempInstall() {
    fs::create_directories(save_folder());
    write_config(game());
}

void TempInstall::write_config(const std::string& bytes) const { folder_.write("qvn_edit.cfg", bytes); }

savegen::Generated TempInstall::add_save(const std::string& name, const savegen::SaveSpec& spec) const {
    savegen::Generated generated = savegen::generate(spec);
    // Built from the iterator range, so zero bytes inside the save are kept.
    add_save_bytes(name, std::string(generated.bytes.begin(), generated.bytes.end()));
    return generated;
}

void TempInstall::add_save_bytes(const std::string& name, const std::string& bytes) const {
    folder_.write("game/core/user/save/" + name, bytes);
}

std::string TempInstall::save_bytes(const std::string& name) const {
    return folder_.read("game/core/user/save/" + name);
}

savegen::RecordSpec recruit(const std::string& kind, const std::string& number,
                            std::vector<savegen::FieldValue> values) {
    savegen::RecordSpec r;
    r.kind = kind;
    r.number = number;
    r.values = std::move(values);
    return r;
}

savegen::RecordSpec named(const std::string& customName, std::vector<savegen::FieldValue> values) {
    // Kind and number are fixed here, so records made this way differ only in custom name and
    // values.
    savegen::RecordSpec r = recruit("hm", "01", std::move(values));
    r.hasCustomName = true;
    r.customName = customName;
    return r;
}

savegen::SaveSpec squad(std::vector<savegen::RecordSpec> records) {
    savegen::SaveSpec spec;
    spec.records = std::move(records);
    spec.filler = savegen::Filler::Text;
    spec.leadingFiller = 300;
    spec.fillerBetween = 200;
    return spec;
}

uint32_t value_at(const std::string& bytes, int64_t position) {
    // A position whose four bytes do not all lie inside gives 0xFFFFFFFF; with 10 bytes, 6 is the
    // last valid position.
    if (position < 0 || position + 4 > static_cast<int64_t>(bytes.size())) return 0xFFFFFFFFu;
    uint32_t v = 0;
    // Goes from the highest byte down: 78 56 34 12 gives 0x12345678.
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[static_cast<size_t>(position + i)]);
    return v;
}

}  // namespace qvn::test
