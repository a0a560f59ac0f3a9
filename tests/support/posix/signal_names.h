// Signals as test parameters: each case named by its signal ("SIGTERM").
#pragma once

#include <signal.h>
#include <string.h>

#include <string>

#include "support/common/test_names.h"

namespace qvn::test {

inline std::string signal_name(int signal) {
    if (signal == SIGRTMIN) return "SIGRTMIN";
    if (signal == SIGRTMAX) return "SIGRTMAX";
    const char* abbreviation = sigabbrev_np(signal);
    return abbreviation != nullptr ? std::string("SIG") + abbreviation : std::to_string(signal);
}

inline Named<int> signal_param(int signal) { return {signal_name(signal), signal}; }

}  // namespace qvn::test
