// Start-up: placeholder until the editor is built; ends at once.
#include "editor/startup.h"

#include <cstdlib>

namespace qvn {

void run_editor() { std::exit(0); }

}  // namespace qvn
