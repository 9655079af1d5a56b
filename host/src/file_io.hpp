// The host's own file steps on top of the shared file layer: metadata tests, the limits of its
// reads, and the replacement of a file's content that loses no text on a crash or a full disk.
#pragma once

#include "pendra/shell/posix_file.hpp"
#include "pendra/shell/result.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace pendra::host {

// The largest file that open_file and open_folder hand the page: 512 MiB. The page takes a text
// as one script string of at most 2^31 - 1 UTF-16 units. This size leaves room for the escapes
// of the reply that carries it, and keeps the page's copy, two bytes a unit once the text holds
// a character beyond Latin-1, at 1 GiB.
inline constexpr std::uint64_t max_page_text_size = std::uint64_t{512} << 20;

// Reads of the host's own files: regular files only, so that no pipe or device blocks the
// thread that serves the pages.
inline constexpr shell::ReadLimits own_file_reads{.regular_file_only = true};
// Reads of the user's files for the page: as above, and no larger than the page can take.
inline constexpr shell::ReadLimits page_text_reads{.regular_file_only = true,
                                                   .max_size = max_page_text_size};

// Metadata tests, following symbolic links; any failure counts as "no".
bool path_exists(const std::string& path);
bool is_directory(const std::string& path);
bool is_regular_file(const std::string& path);

// Makes the file at `path` hold exactly `bytes`. The file that the path resolves to (through any
// symbolic links) is replaced by a new file written beside it, flushed and renamed over it, with
// the old file's mode and owner. Where a replacement could not keep those (several hard links,
// an owner this process cannot give, a folder it cannot add to), the file is written in place
// once its space is reserved, with a copy of the old text beside it while the folder takes one.
// A missing file is created (0666, umask); a pipe, socket or device is refused unopened.
// On failure the error is that of the step that failed, and the old text is kept: in the file,
// or, after a failed write in place, in the copy beside it, which the next save removes.
Status<shell::FileError> replace_contents(const std::string& path, std::string_view bytes);

} // namespace pendra::host
