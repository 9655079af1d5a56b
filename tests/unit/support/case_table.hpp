// Tables of cases for TEST_P: every row carries a `name`, written as prose or in PascalCase, and
// reports under that name. A file brings the printer in with `using test::PrintTo;`, so that a
// failing row prints its name rather than its bytes.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <string_view>

namespace pendra::test {

// "a link to a file" -> "ALinkToAFile"; characters other than letters and digits separate words.
inline std::string case_name(std::string_view prose) {
    std::string name;
    bool word_start = true;
    for (const char c : prose) {
        const auto byte = static_cast<unsigned char>(c);
        if (!std::isalnum(byte) || byte >= 0x80) {
            word_start = true;
            continue;
        }
        name += word_start ? static_cast<char>(std::toupper(byte)) : c;
        word_start = false;
    }
    return name;
}

// The name generator of INSTANTIATE_TEST_SUITE_P for rows with a `name`.
struct CaseName {
    template <typename Row> std::string operator()(const testing::TestParamInfo<Row>& info) const {
        return case_name(info.param.name);
    }
};

template <typename Row>
requires requires(const Row& row) {
    std::string_view(row.name);
}
void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

} // namespace pendra::test
