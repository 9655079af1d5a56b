// Formatters behind the plugins' texts.
#include "plugin_texts.hpp"

#include <nlohmann/json.hpp>

#include <cstring>

namespace pendra::shell::texts {

namespace {

// strerror_r comes in two flavours, the GNU one returning the text and the POSIX one filling the
// buffer; these overloads accept whichever the C library declares.
[[maybe_unused]] const char* strerror_result(const char* text, const char*) {
    return text;
}
[[maybe_unused]] const char* strerror_result(int status, const char* buffer) {
    return status == 0 ? buffer : "Unknown error";
}

} // namespace

std::string os_error(int code) {
    char buffer[256] = {};
    const char* description = strerror_result(strerror_r(code, buffer, sizeof buffer), buffer);
    return std::string(description) + " (os error " + std::to_string(code) + ")";
}

std::string quoted(std::string_view text) {
    return nlohmann::json(std::string(text))
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace pendra::shell::texts
