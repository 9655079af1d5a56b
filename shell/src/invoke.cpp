// Reading string arguments out of a page call.
#include "pendra/shell/invoke.hpp"

#include <string>
#include <string_view>

namespace pendra::shell {

namespace {

// What the JSON reader says about a value that is not the string it expected. The wording names
// the kind of value found and, for scalars, the value itself.
std::string wrong_type_detail(const nlohmann::json& value) {
    using Type = nlohmann::json::value_t;
    std::string found;
    switch (value.type()) {
    case Type::null:
        found = "null";
        break;
    case Type::boolean:
        found = value.get<bool>() ? "boolean `true`" : "boolean `false`";
        break;
    case Type::number_integer:
    case Type::number_unsigned:
        found = "integer `" + value.dump() + "`";
        break;
    case Type::number_float:
        found = "floating point `" + value.dump() + "`";
        break;
    case Type::array:
        found = "sequence";
        break;
    case Type::object:
        found = "map";
        break;
    case Type::binary:
        found = "byte array";
        break;
    case Type::string: // not reached: only other kinds come here
        found = "string";
        break;
    case Type::discarded:
        found = "unit value";
        break;
    }
    return "invalid type: " + found + ", expected a string";
}

} // namespace

std::string argument_error(std::string_view command, std::string_view key,
                           std::string_view detail) {
    std::string text = "invalid args `";
    text.append(key);
    text.append("` for command `");
    text.append(command);
    text.append("`: ");
    text.append(detail);
    return text;
}

void Responder::resolve_bytes(std::vector<std::uint8_t> bytes) {
    if (!m_send) {
        return;
    }
    if (m_send_bytes) {
        auto send = std::move(m_send_bytes);
        m_send = nullptr;
        m_send_bytes = nullptr;
        send(std::move(bytes));
        return;
    }
    answer(true, nlohmann::json(bytes).dump());
}

Result<std::string> string_arg(const Invoke& invoke, std::string_view key) {
    if (std::holds_alternative<BytesPayload>(invoke.payload)) {
        std::string detail = "command " + invoke.command + " expected a value for key ";
        detail.append(key);
        detail.append(" but the IPC call used a bytes payload");
        return fail(argument_error(invoke.command, key, detail));
    }

    const auto& arguments = std::get<nlohmann::json>(invoke.payload);
    if (arguments.is_object()) {
        const auto member = arguments.find(key);
        if (member != arguments.end()) {
            if (member->is_string()) {
                return member->get<std::string>();
            }
            return fail(argument_error(invoke.command, key, wrong_type_detail(*member)));
        }
    }

    std::string detail = "command " + invoke.command + " missing required key ";
    detail.append(key);
    return fail(argument_error(invoke.command, key, detail));
}

} // namespace pendra::shell
