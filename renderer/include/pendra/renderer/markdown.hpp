// The Markdown renderer: CommonMark with a chosen set of extensions, written as HTML. Depends on
// the C++ standard library only, so that the same sources also build into the preview's module.
#pragma once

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

inline std::string to_html(std::string_view markdown, const Options& options) {
    std::string out;
    write_html(markdown, options, out);
    return out;
}

} // namespace pendra::renderer
