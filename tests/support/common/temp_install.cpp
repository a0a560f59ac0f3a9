// A game installation in a temporary folder. See temp_install.h.
#include "support/common/temp_install.h"

#include <cstdio>
#include <cstdlib>

#include "savegen/little_endian.h"

namespace qvn::test {

namespace {

const char kSaveFolder[] = "game/core/user/save";

}  // namespace

TempInstall::TempInstall() {
    // Made up front, so that an installation without any save still has its save folder.
    folder_.make_folders(kSaveFolder);
    write_config(game());
}

void TempInstall::write_config(const std::string& bytes) const { folder_.write("qvn_edit.cfg", bytes); }

// Hands back what was generated as well as writing it, so a test can check the file against the
// very bytes it started from.
savegen::Generated TempInstall::add_save(const std::string& name, const savegen::SaveLayout& layout) const {
    savegen::Generated generated = savegen::generate(layout);
    add_save_bytes(name, text_of(generated.bytes));
    return generated;
}

void TempInstall::add_save_bytes(const std::string& name, const std::string& bytes) const {
    folder_.write(std::string(kSaveFolder) + "/" + name, bytes);
}

std::string TempInstall::save_bytes(const std::string& name) const {
    return folder_.read(std::string(kSaveFolder) + "/" + name);
}

savegen::RecordLayout recruit(const std::string& kind, const std::string& number,
                              std::vector<savegen::FieldValue> values) {
    savegen::RecordLayout r;
    r.kind = kind;
    r.number = number;
    r.values = std::move(values);
    return r;
}

// The kind and number only make the record complete; by the reference scan's rules the custom name
// replaces the name they give.
savegen::RecordLayout named(const std::string& customName, std::vector<savegen::FieldValue> values) {
    savegen::RecordLayout r = recruit("hm", "01", std::move(values));
    r.hasCustomName = true;
    r.customName = customName;
    return r;
}

// The filler settings are fixed, so two squads differ only in their records.
savegen::SaveLayout squad(std::vector<savegen::RecordLayout> records) {
    savegen::SaveLayout layout;
    layout.records = std::move(records);
    layout.filler = savegen::Filler::Text;
    layout.leadingFiller = 300;
    layout.fillerBetween = 200;
    return layout;
}

std::string save_of(const std::string& characterName, uint32_t strength) {
    // The value goes 1669 bytes before the character's anchor, where field_list_save.h places
    // "ST": with an anchor at 5000 it is at 3331.
    return text_of(savegen::generate(squad({named(characterName, {{-1669, strength}})})).bytes);
}

std::string text_of(const savegen::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

uint32_t value_at(const std::string& bytes, int64_t position) {
    // All four bytes must lie inside: in 10 bytes the last valid position is 6. Anything else
    // gives 0xFFFFFFFF, which a stored value of that size would give too, so a test should not use
    // it as its expected value.
    if (position < 0 || position + 4 > static_cast<int64_t>(bytes.size())) return 0xFFFFFFFFu;
    return load_le32(&bytes[static_cast<size_t>(position)]);
}

}  // namespace qvn::test
