// Small scanners for constructs that both phases recognise: HTML tags, link labels, link
// destinations and link titles. Each takes the text from the construct's first character and
// returns how much it spans, or 0 when the text does not start with the construct.
#pragma once

#include <cstddef>
#include <string_view>

namespace pendra::renderer::scan {

// An open tag (`<name attr="v" ...>` or `.../>`); `name_length` receives the tag name's length.
std::size_t open_tag(std::string_view s, std::size_t* name_length = nullptr);
// A closing tag (`</name >`).
std::size_t closing_tag(std::string_view s);

// A link label `[...]`: at most 999 characters inside, no unescaped brackets, not blank.
std::size_t link_label(std::string_view s);

// A link destination at `pos` (either `<...>` or a run without spaces and with balanced
// parentheses). On success sets `raw` to the destination without its angle brackets and
// returns the position after it; returns npos on failure. An empty raw destination is only
// allowed in angle brackets.
constexpr std::size_t npos = static_cast<std::size_t>(-1);
std::size_t link_destination(std::string_view s, std::size_t pos, std::string_view* raw);

// A link title at `pos` in "...", '...' or (...). Sets `raw` to the title without its
// delimiters and returns the position after it, or npos.
std::size_t link_title(std::string_view s, std::size_t pos, std::string_view* raw);

} // namespace pendra::renderer::scan
