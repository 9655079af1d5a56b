// The Markdown renderer: CommonMark with a chosen set of extensions, written as HTML. Depends on
// the C++ standard library only, so that the same sources also build into the preview's module.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pendra::renderer {

struct Options {
    bool tables = false;
    bool footnotes = false;
    bool strikethrough = false;
    bool task_lists = false;
    bool smart_punctuation = false;
    bool heading_attributes = false;
    bool alerts = false;

    // The set the preview always renders with.
    static constexpr Options preview() { return {true, true, true, true, true, true, true}; }
};

// Appends the HTML of `markdown` (UTF-8; invalid sequences become U+FFFD) to `out`. The output
// is always valid UTF-8 and depends on nothing but the arguments. Time and output size are
// linear in the input's size, and no input can exhaust the stack.
void write_html(std::string_view markdown, const Options& options, std::string& out);

// Renders as write_html does into a new block from std::malloc, exactly as long as the output,
// and sets `size` to that length. The caller frees the block with std::free; an empty output
// gives null. Writing into the block itself spares a copy of the whole output.
char* write_html_block(std::string_view markdown, const Options& options, std::size_t* size);

inline std::string to_html(std::string_view markdown, const Options& options) {
    std::string out;
    write_html(markdown, options, out);
    return out;
}

} // namespace pendra::renderer
