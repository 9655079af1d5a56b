// Entry point of the Markdown renderer: parse the whole text, then write it as HTML.
#include "pendra/renderer/markdown.hpp"

#include "document.hpp"

namespace pendra::renderer {

void write_html(std::string_view markdown, const Options& options, std::string& out) {
    detail::HtmlOutput output(out);
    detail::Document document(markdown, options);
    document.parse();
    document.write_html(output);
}

char* write_html_block(std::string_view markdown, const Options& options, std::size_t* size) {
    detail::HtmlOutput output;
    {
        detail::Document document(markdown, options);
        document.parse();
        document.write_html(output);
    }
    *size = output.size();
    return output.release();
}

} // namespace pendra::renderer
