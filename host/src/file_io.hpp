// The host's own file steps on top of the shared file layer: metadata tests, and the replacement
// of a file's content that never leaves a half-written file behind.
#pragma once

#include "pendra/shell/posix_file.hpp"
#include "pendra/shell/result.hpp"

#include <string>
#include <string_view>

namespace pendra::host {

// Metadata tests, following symbolic links; any failure counts as "no".
bool path_exists(const std::string& path);
bool is_directory(const std::string& path);
bool is_regular_file(const std::string& path);

// Makes the file at `path` hold exactly `bytes`. The file that the path resolves to (through any
// symbolic links) is replaced by a new file written beside it, flushed and renamed over it, with
// the old file's mode and owner. Where a replacement could not keep those (several hard links,
// an owner this process cannot give, a folder it cannot add to) or the path names no regular
// file, the file is truncated and written in place. A missing file is created (0666, umask).
// On failure the error is that of the step that failed, and a replaced file is left as it was.
Status<shell::FileError> replace_contents(const std::string& path, std::string_view bytes);

} // namespace pendra::host
