// Command results of the host as one comparable text each.
#pragma once

#include "commands.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace pendra::test {

// A command result as one comparable text.
inline std::string describe(const host::CommandResult& result) {
    return result.message + " | " + (result.content ? "\"" + *result.content + "\"" : "null");
}

inline std::string describe(const host::FolderResult& result) {
    std::string text = result.message + " | ";
    if (!result.files) {
        return text + "null";
    }
    std::vector<std::pair<std::string, std::string>> members(result.files->begin(),
                                                             result.files->end());
    std::sort(members.begin(), members.end());
    text += "{";
    for (const auto& [name, value] : members) {
        text += name + "=\"" + value + "\";";
    }
    return text + "}";
}

} // namespace pendra::test
