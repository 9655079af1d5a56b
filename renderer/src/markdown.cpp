// Placeholder until the engine lands: every text becomes one escaped paragraph.
#include "pendra/renderer/markdown.hpp"

namespace pendra::renderer {

void write_html(std::string_view markdown, const Options&, std::string& out) {
    if (markdown.empty()) {
        return;
    }
    out += "<p>";
    for (char c : markdown) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    out += "</p>\n";
}

} // namespace pendra::renderer
