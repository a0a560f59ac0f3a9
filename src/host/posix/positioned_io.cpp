// The positioned reads and writes of the file host: pread and pwrite.
#include "host/posix/positioned_io.h"

#include <unistd.h>

namespace qvn {

PositionedIo positionedIo{::pread, ::pwrite};

}  // namespace qvn
