// 128 random bits as hex: the page object's token and the names of parked replies.
#pragma once

#include <string>

namespace pendra::shell {

std::string random_token();

} // namespace pendra::shell
