// The core's path helpers, on "/"-separated paths and purely as text: nothing here looks at the
// file system.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pendra::shell::path_text {

// Lexical normal form: repeated slashes and "." segments dropped, ".." folded into the segment
// before it (kept at the front of a relative path, dropped at the root), no trailing slash.
// An empty or fully folded relative path is ".".
std::string normalize(std::string_view path);
// The parts joined with "/" and normalised; empty parts are skipped, no parts give ".".
std::string join(const std::vector<std::string>& parts);
// The last segment, ignoring trailing slashes; `suffix` is removed from it when it ends with it
// and is not all of it.
std::string basename(std::string_view path, std::string_view suffix = {});
// Everything before the last segment: "/" for a top-level path, "." for a bare name.
std::string dirname(std::string_view path);
// The last segment's extension without its dot; empty for none (also for ".profile").
std::string extname(std::string_view path);
bool is_absolute(std::string_view path);

} // namespace pendra::shell::path_text
