// Entry point of the Markdown renderer: parse the whole text, then write it as HTML.
#include "pendra/renderer/markdown.hpp"

#include "document.hpp"

namespace pendra::renderer {

void write_html(std::string_view markdown, const Options& options, std::string& out) {
    detail::Document document(markdown, options);
    document.parse();
    document.write_html(out);
}

} // namespace pendra::renderer
