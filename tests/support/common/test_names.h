// Readable names for parameterised test cases. Every case is named by what
// its parameter prints (the PrintTo beside its type), kept to the letters,
// digits and underscores a test name may hold, so that ctest and gtest list
// each case by the same name, and a failure shows the parameter by it too.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace qvn::test {

// `printed` with each run of other characters made one '_', none at either
// end; when nothing is left (a lone "="), each byte's value in hexadecimal
// ("x3D"); "none" for an empty parameter.
inline std::string test_name_of(const std::string& printed) {
    std::string name;
    for (char c : printed) {
        bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (word) {
            name += c;
        } else if (!name.empty() && name.back() != '_') {
            name += '_';
        }
    }
    while (!name.empty() && name.back() == '_') name.pop_back();
    if (!name.empty()) return name;
    static const char kHex[] = "0123456789ABCDEF";
    for (char c : printed) {
        auto b = static_cast<unsigned char>(c);
        name += name.empty() ? "x" : "_x";
        name += kHex[b >> 4];
        name += kHex[b & 15];
    }
    return name.empty() ? "none" : name;
}

// `bytes` readable in a name: printable ASCII as it is, ESC as "ESC", any
// other byte as its value in hexadecimal ("x82"), each set apart by spaces.
inline std::string readable_bytes(const std::string& bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F) {
            text += c;
        } else if (b == 0x1B) {
            text += " ESC ";
        } else {
            text += " x";
            text += kHex[b >> 4];
            text += kHex[b & 15];
            text += ' ';
        }
    }
    return text;
}

// A parameter of a plain type (a signal's number, a flag) with the name it
// is printed by; it stands for its value wherever the value is used.
template <class Value>
struct Named {
    std::string name;
    Value value;
    operator Value() const { return value; }
};

template <class Value>
void PrintTo(const Named<Value>& named, std::ostream* os) {
    *os << named.name;
}

// The name generator of every INSTANTIATE_TEST_SUITE_P.
struct ParamName {
    template <class Param>
    std::string operator()(const ::testing::TestParamInfo<Param>& info) const {
        return test_name_of(::testing::PrintToString(info.param));
    }
};

}  // namespace qvn::test
