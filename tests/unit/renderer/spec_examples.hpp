// Reads the numbered examples of a Markdown specification text: each is a block fenced by a
// line of 32 backticks plus " example", with the input and the expected HTML split by a line
// holding a single full stop. Tabs are written as U+2192 there and are turned back into tabs.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pendra::renderer::testing {

struct SpecExample {
    int number = 0;
    std::string section;
    std::string markdown;
    std::string html;
};

// Empty when the file cannot be read.
std::optional<std::vector<SpecExample>> read_spec_examples(const std::string& path);

} // namespace pendra::renderer::testing
