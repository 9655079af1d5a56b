// Other Markdown renderers, for the benchmarks and the differential fuzz target: each call
// renders one text to a new HTML string. Each is compiled in only where its library was found.
#pragma once

#ifdef PENDRA_HAVE_CMARK_GFM
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>
#endif
#ifdef PENDRA_HAVE_MD4C
#include <md4c-html.h>
#endif

#include <cstdlib>
#include <string>
#include <string_view>

namespace pendra::reference {

#ifdef PENDRA_HAVE_CMARK_GFM
// With `extensions`: tables, strikethrough, task lists, footnotes and smart punctuation, the
// closest to the preview's set; without: CommonMark alone. Raw HTML is passed through.
inline std::string render_cmark(std::string_view text, bool extensions) {
    cmark_gfm_core_extensions_ensure_registered();
    const int options = CMARK_OPT_UNSAFE | (extensions ? CMARK_OPT_SMART | CMARK_OPT_FOOTNOTES : 0);
    cmark_parser* parser = cmark_parser_new(options);
    if (extensions) {
        for (const char* name : {"table", "strikethrough", "tasklist"}) {
            cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension(name));
        }
    }
    cmark_parser_feed(parser, text.data(), text.size());
    cmark_node* document = cmark_parser_finish(parser);
    char* html = cmark_render_html(document, options, cmark_parser_get_syntax_extensions(parser));
    std::string out(html);
    std::free(html);
    cmark_node_free(document);
    cmark_parser_free(parser);
    return out;
}
#endif

#ifdef PENDRA_HAVE_MD4C
inline void append_output_cb(const MD_CHAR* text, MD_SIZE size, void* data) {
    static_cast<std::string*>(data)->append(text, size);
}

// With `extensions`: tables, strikethrough and task lists (it has neither footnotes nor smart
// punctuation); without: CommonMark alone.
inline std::string render_md4c(std::string_view text, bool extensions) {
    std::string html;
    unsigned flags = extensions ? MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_TASKLISTS : 0;
    // md4c 0.4.8 may read a few bytes past the end of its input: give it a copy with room
    // behind it, so that the fuzz target's address checks do not trip over that.
    std::string copy;
    copy.reserve(text.size() + 16);
    copy.append(text);
    md_html(copy.data(), static_cast<MD_SIZE>(copy.size()), append_output_cb, &html, flags, 0);
    return html;
}
#endif

} // namespace pendra::reference
