// A JSON reader for the page channel's messages, which can carry whole files: it accepts and
// refuses the same texts as nlohmann::json::parse and builds the same value, but copies each
// run of a string that holds no escape in one piece instead of one character at a time. The one
// difference: an escaped surrogate without its partner is read as U+FFFD rather than refused.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace pendra::shell {

// The value of the JSON text `text` (surrounding white space allowed), or nothing when `text` is
// not one JSON text in UTF-8.
std::optional<nlohmann::json> read_json(std::string_view text);

} // namespace pendra::shell
