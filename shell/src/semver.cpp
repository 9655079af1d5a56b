// Semantic versions: parsing of the three-number core with its optional pre-release and build
// parts, and precedence order.
#include "pendra/shell/config.hpp"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <string_view>
#include <utility>

namespace pendra::shell {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Only ASCII letters, digits and '-' are allowed; a '+' or '_' inside an identifier makes the
// whole version fail to parse.
bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool is_numeric(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), is_digit);
}

// A decimal number without leading zeros that fits the 64-bit field.
std::optional<std::uint64_t> parse_number(std::string_view text) {
    // "0" is accepted and "01" is refused; an empty part fails is_numeric and is refused too.
    if (!is_numeric(text) || (text.size() > 1 && text.front() == '0')) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        auto digit = static_cast<std::uint64_t>(c - '0');
        // This is the overflow test value * 10 + digit > max rearranged so it cannot itself
        // overflow. "18446744073709551615" parses, while "18446744073709551616" is refused at its
        // last digit.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

// Calls `visit` with each dot-separated part; an empty text has one empty part.
template <typename Visit> bool each_part(std::string_view text, Visit visit) {
    // Empty parts are passed on rather than skipped: "1..2" visits "1", "" and "2", and a trailing
    // dot gives a final empty part, which every visitor here rejects.
    while (true) {
        auto dot = text.find('.');
        if (!visit(text.substr(0, dot))) {
            return false;
        }
        if (dot == std::string_view::npos) {
            return true;
        }
        text.remove_prefix(dot + 1);
    }
}

// Pre-release identifiers are non-empty, and numeric ones carry no leading zeros; build
// identifiers only need to be non-empty.
bool valid_identifiers(std::string_view text, bool numeric_without_leading_zero) {
    return each_part(text, [&](std::string_view part) {
        if (part.empty() || !std::all_of(part.begin(), part.end(), is_identifier_char)) {
            return false;
        }
        // A numeric identifier with a leading zero, such as "rc.01", is refused only when it is a
        // pre-release identifier; the same text is accepted as build metadata.
        return !numeric_without_leading_zero || !is_numeric(part) || part.size() == 1 ||
               part.front() != '0';
    });
}

int compare_numbers(std::string_view left, std::string_view right) {
    // Numeric identifiers may exceed any integer type, so compare them as digit strings.
    left.remove_prefix(std::min(left.find_first_not_of('0'), left.size()));
    // Leading zeros are stripped, so a string of zeros becomes empty and compares equal to
    // another. After that, the longer digit string is the larger number: "10" against "9" returns
    // 1 on length alone.
    right.remove_prefix(std::min(right.find_first_not_of('0'), right.size()));
    if (left.size() != right.size()) {
        return left.size() < right.size() ? -1 : 1;
    }
    int order = left.compare(right);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

int compare_identifier(std::string_view left, std::string_view right) {
    bool left_numeric = is_numeric(left);
    bool right_numeric = is_numeric(right);
    if (left_numeric && right_numeric) {
        return compare_numbers(left, right);
    }
    // Numeric identifiers rank below alphanumeric ones, so "1" < "alpha".
    if (left_numeric != right_numeric) {
        return left_numeric ? -1 : 1;
    }
    // This is plain byte order, so uppercase sorts before lowercase: "Beta" < "alpha".
    int order = left.compare(right);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

int compare_pre_release(std::string_view left, std::string_view right) {
    if (left.empty() || right.empty()) {
        // A version without a pre-release part ranks above any with one.
        return left.empty() == right.empty() ? 0 : (left.empty() ? 1 : -1);
    }
    while (true) {
        auto left_dot = left.find('.');
        auto right_dot = right.find('.');
        int order = compare_identifier(left.substr(0, left_dot), right.substr(0, right_dot));
        if (order != 0) {
            return order;
        }
        bool left_more = left_dot != std::string_view::npos;
        bool right_more = right_dot != std::string_view::npos;
        if (!left_more || !right_more) {
            // When every shared identifier is equal, the list with more fields ranks higher:
            // "alpha" < "alpha.1".
            return left_more == right_more ? 0 : (left_more ? 1 : -1);
        }
        left.remove_prefix(left_dot + 1);
        right.remove_prefix(right_dot + 1);
    }
}

} // namespace

std::optional<SemVer> SemVer::parse(std::string_view text) {
    SemVer version;
    // Build metadata is split off at the first '+' before looking for '-'. Because of this,
    // "1.0.0+build-5" does not produce a pre-release part. The pre-release part starts at the
    // first '-', so "1.0.0-rc-1" has the pre-release "rc-1". An empty part after either sign fails
    // validation.
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        version.build = text.substr(plus + 1);
        text = text.substr(0, plus);
        if (!valid_identifiers(version.build, false)) {
            return std::nullopt;
        }
    }
    if (auto minus = text.find('-'); minus != std::string_view::npos) {
        version.pre = text.substr(minus + 1);
        text = text.substr(0, minus);
        if (!valid_identifiers(version.pre, true)) {
            return std::nullopt;
        }
    }
    // The core fields are filled in order through these pointers. A fourth part is refused inside
    // the visitor, and fewer than three parts are refused by the index check below.
    std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
    std::size_t index = 0;
    bool ok = each_part(text, [&](std::string_view part) {
        if (index == std::size(fields)) {
            return false;
        }
        auto number = parse_number(part);
        if (!number) {
            return false;
        }
        *fields[index++] = *number;
        return true;
    });
    if (!ok || index != std::size(fields)) {
        return std::nullopt;
    }
    return version;
}

int SemVer::compare(const SemVer& other) const {
    for (auto [left, right] : {std::pair{major, other.major}, std::pair{minor, other.minor},
                               std::pair{patch, other.patch}}) {
        if (left != right) {
            return left < right ? -1 : 1;
        }
    }
    // Build metadata is never compared, so "1.0.0+a" and "1.0.0+b" rank equal.
    return compare_pre_release(pre, other.pre);
}

} // namespace pendra::shell
