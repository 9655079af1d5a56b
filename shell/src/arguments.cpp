// The argument reader. Its refusals are worded in texts.hpp.
#include "pendra/shell/arguments.hpp"

#include "texts.hpp"

namespace pendra::shell {

bool ArgumentReader::has_bytes() const {
    return std::holds_alternative<BytesPayload>(m_invoke.payload);
}

// A bytes payload, or JSON that is not an object, reads as an empty object, so every member lookup
// finds nothing; the static gives a reference that outlives the call.
const ArgumentReader::Json& ArgumentReader::arguments() const {
    static const Json empty = Json::object();
    const auto* value = std::get_if<Json>(&m_invoke.payload);
    return value && value->is_object() ? *value : empty;
}

// A member present as JSON null is returned, not treated as absent; value_of is the variant that
// hides nulls.
const ArgumentReader::Json* ArgumentReader::member(std::string_view key) const {
    const Json& object = arguments();
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// For optional fields: a JSON null counts the same as a missing member.
const ArgumentReader::Json* ArgumentReader::value_of(const Json& object, std::string_view key) {
    const auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

// Checks run in order bytes payload, missing key, wrong type, so a bytes call is refused as such
// rather than as a missing key.
Result<const ArgumentReader::Json*> ArgumentReader::string_member(std::string_view key) const {
    if (has_bytes()) {
        return refuse(key, texts::bytes_payload_for(m_invoke.command, key));
    }
    const Json* value = member(key);
    if (!value) {
        return refuse(key, texts::missing_key(m_invoke.command, key));
    }
    if (!value->is_string()) {
        return refuse_type(key, *value, texts::a_string);
    }
    return value;
}

Result<std::string> ArgumentReader::string(std::string_view key) const {
    auto value = string_member(key);
    if (!value) {
        return fail(std::move(value).error());
    }
    return value.value()->get<std::string>();
}

// The string is moved out of the invoke's own payload, so a later read of the same key sees a
// moved-from string.
Result<std::string> ArgumentReader::take_string(Invoke& invoke, std::string_view key) {
    auto value = ArgumentReader(invoke).string_member(key);
    if (!value) {
        return fail(std::move(value).error());
    }
    // The member belongs to `invoke`, which the reader only looked at.
    return std::move(const_cast<Json*>(value.value())->get_ref<std::string&>());
}

// No bytes check here: a bytes payload reads as the empty object and is refused as a missing key.
// A float such as 3.0 is refused, since JSON floats are not integers; -1 is refused and 5
// accepted.
Result<std::uint64_t> ArgumentReader::unsigned_integer(std::string_view key) const {
    const Json* value = member(key);
    if (!value) {
        return refuse(key, texts::missing_key(m_invoke.command, key));
    }
    if (!is_non_negative(*value)) {
        return refuse(key, texts::expected_non_negative);
    }
    return value->get<std::uint64_t>();
}

// An absent or null field leaves `out` untouched; `key` names the argument in the refusal and
// `field` the member inside it.
Status<> ArgumentReader::optional_string(const Json& object, std::string_view key,
                                         std::string_view field,
                                         std::optional<std::string>& out) const {
    if (const Json* value = value_of(object, field)) {
        if (!value->is_string()) {
            return refuse_type(key, *value, texts::a_string, field);
        }
        out = value->get<std::string>();
    }
    return Ok{};
}

Status<> ArgumentReader::optional_bool(const Json& object, std::string_view key,
                                       std::string_view field, bool& out) const {
    if (const Json* value = value_of(object, field)) {
        if (!value->is_boolean()) {
            return refuse_type(key, *value, texts::a_boolean, field);
        }
        out = value->get<bool>();
    }
    return Ok{};
}

Failure<std::string> ArgumentReader::refuse(std::string_view key, std::string_view detail) const {
    return fail(texts::argument_error(m_invoke.command, key, detail));
}

Failure<std::string> ArgumentReader::refuse_type(std::string_view key, const Json& value,
                                                 std::string_view expected,
                                                 std::string_view field) const {
    // When the field is the argument itself its name is dropped, so the message does not name it
    // twice.
    return refuse(key,
                  texts::wrong_type(value, expected, field == key ? std::string_view() : field));
}

// Unsigned is tested first so that values above the int64 range are never read through
// get<std::int64_t>, where they would turn negative.
bool ArgumentReader::is_non_negative(const Json& value) {
    return value.is_number_unsigned() ||
           (value.is_number_integer() && value.get<std::int64_t>() >= 0);
}

} // namespace pendra::shell
