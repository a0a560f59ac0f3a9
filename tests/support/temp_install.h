// Temporary folders for tests, and a game installation in one for tests
// that run the editor: the folder it runs in, with its "qvn_edit.cfg"
// naming the game's folder, and the save folder below it
// ("game/core/user/save"). Removed, with everything in it, when the object
// goes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "savegen/savegen.h"
#include "support/savedata_files.h"

namespace qvn::test {

// A temporary folder that also writes and reads the files below it.
class TempFolder : public qvn::testing::TempFolder {
public:
    // Writes a file below the folder, making its parent folders.
    void write(const std::string& relative, const std::string& bytes) const;
    std::string read(const std::string& relative) const;
    bool exists(const std::string& relative) const;
};

class TempInstall {
public:
    // The configuration names `<root>/game` (without a trailing separator,
    // as the game's installation folder is written).
    TempInstall();

    const std::string& root() const { return folder_.path(); }
    const TempFolder& folder() const { return folder_; }
    // The configured installation folder, and the save folder below it.
    std::string game() const { return folder_.file("game"); }
    std::string save_folder() const { return game() + "/core/user/save"; }
    // The configuration file's bytes, as they should stand.
    void write_config(const std::string& bytes) const;

    // Writes a save into the save folder; returns what the generator made.
    savegen::Generated add_save(const std::string& name, const savegen::SaveLayout& layout) const;
    void add_save_bytes(const std::string& name, const std::string& bytes) const;
    std::string save_path(const std::string& name) const { return save_folder() + "/" + name; }
    std::string save_bytes(const std::string& name) const;

private:
    TempFolder folder_;
};

// Records for squads of characters: a recruit by kind and number, or one
// with a custom name; each with its own anchor and the values given.
savegen::RecordLayout recruit(const std::string& kind, const std::string& number,
                            std::vector<savegen::FieldValue> values = {});
savegen::RecordLayout named(const std::string& customName, std::vector<savegen::FieldValue> values = {});
// A save of these records with text filler between them.
savegen::SaveLayout squad(std::vector<savegen::RecordLayout> records);

// The 32-bit little-endian value at `position` of `bytes`.
uint32_t value_at(const std::string& bytes, int64_t position);

}  // namespace qvn::test
