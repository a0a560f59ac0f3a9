// The program's entry: start-up in its order, then the main loop.
#pragma once

namespace qvn {

[[noreturn]] void run_editor();

}  // namespace qvn
