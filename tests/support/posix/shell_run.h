// Shell commands for the tests of the build's own products (packages,
// install rules): run one and collect what it printed.
#pragma once

#include <string>
#include <vector>

namespace qvn::test {

// Runs `command` with sh; its exit status (-1 when it did not exit), with
// standard output and error together in *output.
int run_shell(const std::string& command, std::string* output);

// `s` as one shell word.
std::string shell_quoted(const std::string& s);

// The lines of `text`, without their line breaks.
std::vector<std::string> lines_of(const std::string& text);

}  // namespace qvn::test
