// The three message screens that end the run, and shutdown.
#pragma once

namespace qvn {

[[noreturn]] void directory_error_exit();
[[noreturn]] void no_characters_exit();
[[noreturn]] void farewell_exit();
[[noreturn]] void shutdown();

}  // namespace qvn
