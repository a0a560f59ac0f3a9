// Why the last listing could not open its folder, and the folder as the
// host tried it: what host_listing_error and host_listing_path give. Every
// host keeps it the same way, so it is kept here once.
#pragma once

namespace qvn {

// Records the failure (an errno value, the path tried, "" where it could
// not be formed) and returns false, for host_list_folder to return.
bool listing_failed(int error, const char* path);

}  // namespace qvn
