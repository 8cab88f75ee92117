// Table cases of value-parameterised tests go by their own names: the name
// of each test, and what the test listing and CTest show as its parameter
// (gtest would show the case's bytes). A test file takes both into the
// namespace of its cases with `using test::PrintTo;` and `using test::caseName;`.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

namespace kestravo::test {

// A case names itself by its first member: `name`, `what` or `file`.
template <class Case>
concept NamedCase = requires(const Case& c) { std::string_view(c.name); } ||
                    requires(const Case& c) { std::string_view(c.what); } ||
                    requires(const Case& c) { std::string_view(c.file); };

template <NamedCase Case>
std::string_view nameOf(const Case& c) {
    if constexpr (requires { std::string_view(c.name); })
        return c.name;
    else if constexpr (requires { std::string_view(c.what); })
        return c.what;
    else
        return c.file;
}

template <NamedCase Case>
void PrintTo(const Case& c, std::ostream* os) {
    *os << nameOf(c);
}

template <NamedCase Case>
std::string caseName(const testing::TestParamInfo<Case>& info) {
    return std::string(nameOf(info.param));
}

}  // namespace kestravo::test
