// Which addresses the shell plugin hands to the desktop's default program.
#pragma once

#include "pendra/shell/result.hpp"

#include <string_view>

namespace pendra::shell {

// Ok for a well-formed http:, https:, mailto: or tel: address; otherwise the refusal text that
// names the address. Paths, commands, other schemes and addresses with control characters or
// spaces are refused, so that nothing but a link can start a program.
Status<> check_openable(std::string_view address);

} // namespace pendra::shell
