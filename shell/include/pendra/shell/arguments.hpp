// The one reader of a page call's arguments, for the plugins and the host alike. Every refusal it
// makes is an argument error that names the command and the key being read, worded once.
#pragma once

#include "pendra/shell/invoke.hpp"
#include "pendra/shell/result.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pendra::shell {

class ArgumentReader {
public:
    using Json = nlohmann::json;

    // Reads `invoke`, which must outlive the reader.
    explicit ArgumentReader(const Invoke& invoke) : m_invoke(invoke) {}

    // Whether the page passed raw bytes instead of an argument object.
    bool has_bytes() const;
    // The argument object; an empty one when the payload is bytes or not an object.
    const Json& arguments() const;

    // The member `key` of the arguments, null when there is none; a null value counts as given.
    const Json* member(std::string_view key) const;
    // The member `key` of `object` when it is there and not null.
    static const Json* value_of(const Json& object, std::string_view key);

    // A required string: a bytes payload, a missing key and a value of another type refuse.
    Result<std::string> string(std::string_view key) const;
    // The same, moving the text out of `invoke`'s arguments instead of copying it, for a caller
    // that reads each key once: a page call's texts can be whole files.
    static Result<std::string> take_string(Invoke& invoke, std::string_view key);
    // A required whole number that is not negative.
    Result<std::uint64_t> unsigned_integer(std::string_view key) const;

    // The optional string or flag `field` of `object`, read into `out`: absent or null leaves
    // `out` as it is, another type refuses the call for `key`.
    Status<> optional_string(const Json& object, std::string_view key, std::string_view field,
                             std::optional<std::string>& out) const;
    Status<> optional_bool(const Json& object, std::string_view key, std::string_view field,
                           bool& out) const;

    // The refusal of the call for `key`: "invalid args `K` for command `C`: " + detail.
    Failure<std::string> refuse(std::string_view key, std::string_view detail) const;
    // The refusal of a value of the wrong type, found as `field` inside the value of `key` when
    // `field` names something else than `key`.
    Failure<std::string> refuse_type(std::string_view key, const Json& value,
                                     std::string_view expected, std::string_view field = {}) const;

    // Numbers parsed from the page's JSON are unsigned when positive; built in code they may be
    // signed.
    static bool is_non_negative(const Json& value);

private:
    Result<const Json*> string_member(std::string_view key) const;

    const Invoke& m_invoke;
};

} // namespace pendra::shell
