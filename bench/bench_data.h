// The files the benchmarks work on: made by the save generator in a folder
// of the run's own, kept for the run and removed at its end.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "savegen/savegen.h"

namespace qvn::bench {

constexpr int64_t kMiB = int64_t{1} << 20;

// Makes the folder (and its parents); temporary installations go there too.
bool set_data_folder(const std::string& path);
const std::string& data_folder();
// Removes the folder with everything in it.
void remove_data_folder();

// The path of `name` in the data folder; the file is written from `make()`
// the first time it is asked for, and again if it was removed to make room.
std::string data_file(const std::string& name, const std::function<savegen::Bytes()>& make);

// The generated saves, by kind and size.
std::string typical_save_file(int64_t size);  // 40 characters with custom names, text filler
std::string record_flood_file(int64_t size);
std::string c_flood_file(int64_t size);
std::string anchor_flood_file(int64_t size);
std::string character_then_record_flood_file(int64_t size);
std::string bare_anchor_flood_file(int64_t size);
std::string near_miss_flood_file(savegen::NearMiss which, int broken, int64_t size);
std::string spaced_probe_flood_file(int64_t size);
std::string anchor_probe_flood_file(int64_t size, bool waiting);
std::string records_then_anchor_file(int64_t size);
std::string anchors_without_records_file(int64_t size);

int64_t file_size(const std::string& path);

// Reads the whole file into the page cache, so a measurement starts warm.
bool warm_file(const std::string& path);

// Flushes the file and drops it, and only it, from the page cache
// (posix_fadvise DONTNEED). False when it cannot, or when more than a
// twentieth of its pages stay cached (as mincore tells).
bool evict_file(const std::string& path);

}  // namespace qvn::bench
