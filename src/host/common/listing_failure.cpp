#include "host/common/listing_failure.h"

#include <cstdio>

#include "host/files.h"

namespace qvn {

namespace {

struct ListingFailure {
    int error = 0;
    char path[4096] = {};  // a path longer than this is shown cut
};
ListingFailure listingFailure;

}  // namespace

bool listing_failed(int error, const char* path) {
    listingFailure.error = error;
    std::snprintf(listingFailure.path, sizeof listingFailure.path, "%s", path);
    return false;
}

int host_listing_error() { return listingFailure.error; }

const char* host_listing_path() { return listingFailure.path; }

}  // namespace qvn
