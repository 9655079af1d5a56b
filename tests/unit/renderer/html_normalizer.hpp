// Puts HTML into a canonical form before comparison, as the CommonMark test suite does:
// whitespace collapsed outside <pre> and dropped next to block-level tags, tag names in lower
// case, attributes sorted, self-closing slashes dropped.
#pragma once

#include <string>
#include <string_view>

namespace pendra::renderer::testing {

std::string normalize_html(std::string_view html);

} // namespace pendra::renderer::testing
