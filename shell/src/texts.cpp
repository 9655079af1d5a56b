// Formatters behind the shell's texts.
#include "texts.hpp"

#include "pendra/shell/invoke.hpp"

namespace pendra::shell::texts {

namespace {

// Names the kind of a JSON value and, for scalars, the value itself.
std::string describe(const nlohmann::json& value) {
    using Type = nlohmann::json::value_t;
    switch (value.type()) {
    case Type::null:
        return "null";
    case Type::boolean:
        return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Type::number_integer:
    case Type::number_unsigned:
        return "integer `" + value.dump() + "`";
    case Type::number_float:
        return "floating point `" + value.dump() + "`";
    case Type::string:
        // dump() gives the string as quoted, escaped JSON, which is why no backticks are added
        // here as they are for numbers.
        return "string " + value.dump();
    case Type::array:
        return "sequence";
    case Type::object:
        return "map";
    case Type::binary:
        return "byte array";
    case Type::discarded:
        // A discarded value falls through to the same "unit value" text that follows the switch.
        break;
    }
    return "unit value";
}

} // namespace

std::string wrong_type(const nlohmann::json& value, std::string_view expected,
                       std::string_view field) {
    std::string text = "invalid type: " + describe(value) + ", expected ";
    text.append(expected);
    // For example, wrong_type(42, a_string, "path") gives "invalid type: integer `42`, expected a
    // string at `path`". With an empty field, the " at" suffix is left off.
    if (!field.empty()) {
        text.append(" at `");
        text.append(field);
        text.append("`");
    }
    return text;
}

std::string quoted(std::string_view text) {
    // The copy is made because json_text takes a std::string rather than a view.
    return json_text(std::string(text));
}

} // namespace pendra::shell::texts
