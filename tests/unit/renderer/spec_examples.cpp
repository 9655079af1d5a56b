// Reads the examples of a specification text: see spec_examples.hpp.
#include "renderer/spec_examples.hpp"

#include <fstream>

namespace pendra::renderer::testing {

namespace {

// Every occurrence of the three bytes in `arrow` becomes one tab character, in both the Markdown
// and the HTML of an example.
std::string with_tabs(const std::string& text) {
    const std::string arrow = "\xE2\x86\x92";
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        if (text.compare(pos, arrow.size(), arrow) == 0) {
            out += '\t';
            pos += arrow.size();
        } else {
            out += text[pos++];
        }
    }
    return out;
}

} // namespace

// An example opens with a line of 32 backticks followed by " example". Its Markdown runs until a
// line holding only ".", and its HTML until a bare 32-backtick line. Examples are numbered from 1
// in file order. The result is nullopt only when the file cannot be opened; an unterminated last
// example is dropped.
std::optional<std::vector<SpecExample>> read_spec_examples(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    const std::string fence(32, '`');
    std::vector<SpecExample> examples;
    std::string line;
    std::string section;
    enum class State { Outside, Markdown, Html } state = State::Outside;
    SpecExample current;
    while (std::getline(file, line)) {
        // Removing a trailing CR lets files with CRLF line endings match the fence and "." lines
        // exactly.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        switch (state) {
        case State::Outside:
            if (line == fence + " example") {
                current = SpecExample{};
                current.number = static_cast<int>(examples.size()) + 1;
                current.section = section;
                state = State::Markdown;
            } else if (!line.empty() && line[0] == '#') {
                std::size_t start = line.find_first_not_of('#');
                // A line counts as a heading only when its hashes are followed by a space; "#x"
                // and a line of hashes alone leave the section unchanged.
                if (start != std::string::npos && line[start] == ' ') {
                    section = line.substr(start + 1);
                }
            }
            break;
        case State::Markdown:
            if (line == ".") {
                state = State::Html;
            } else {
                current.markdown += line + "\n";
            }
            break;
        case State::Html:
            if (line == fence) {
                // Tabs are restored only once the example is complete, after both parts have been
                // gathered.
                current.markdown = with_tabs(current.markdown);
                current.html = with_tabs(current.html);
                examples.push_back(current);
                state = State::Outside;
            } else {
                current.html += line + "\n";
            }
            break;
        }
    }
    return examples;
}

} // namespace pendra::renderer::testing
