// A large file written sparse (see sparse_file.h).
#include "support/posix/sparse_file.h"

#include <fcntl.h>
#include <unistd.h>

namespace qvn::test {

bool write_sparse_file(const std::string& path, int64_t size, const std::vector<PlacedText>& texts) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // O_TRUNC has emptied the file, so growing it here makes holes throughout; a text ending
    // beyond `size` would lengthen it further.
    bool written = ::ftruncate(fd, size) == 0;
    for (const PlacedText& t : texts) {
        written =
            written && ::pwrite(fd, t.second.data(), t.second.size(), t.first) == static_cast<ssize_t>(t.second.size());
    }
    // The close comes before `written` in the test, so the descriptor is released even after a
    // failed or short write.
    return ::close(fd) == 0 && written;
}

}  // namespace qvn::test
