// Formatters behind the plugins' texts.
#include "plugin_texts.hpp"

#include <nlohmann/json.hpp>

namespace pendra::shell::texts {

std::string quoted(std::string_view text) {
    return nlohmann::json(std::string(text))
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace pendra::shell::texts
