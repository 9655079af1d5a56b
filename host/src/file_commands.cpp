// save_file, open_file and open_folder: the user's own files, read and written whole.
#include "commands.hpp"
#include "file_io.hpp"
#include "folders.hpp"
#include "messages.hpp"
#include "pendra/shell/utf8.hpp"

#include <dirent.h>

#include <cerrno>
#include <memory>

namespace pendra::host {

namespace {

// How many listing entries open_folder looks at, files or not.
constexpr int folder_entry_budget = 20;

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

} // namespace

std::string save_file(const std::string& filepath, const std::string& content) {
    // Before the existence test: the folders above the part before the NUL must not be made.
    if (auto usable = shell::check_path(filepath); !usable) {
        return messages::save_failed(filepath, usable.error());
    }
    if (!path_exists(filepath)) {
        if (auto ensured = ensure_exists(filepath, messages::create_file_failed); !ensured) {
            return std::move(ensured).error();
        }
    }
    if (auto written = replace_contents(filepath, content); !written) {
        return messages::save_failed(filepath, written.error());
    }
    return messages::saved_contents(filepath);
}

CommandResult open_file(const std::string& filepath) {
    auto text = shell::read_text(filepath, shell::TextRule::Utf8, page_text_reads);
    if (!text) {
        return {messages::load_failed(filepath, text.error()), std::nullopt};
    }
    return {messages::opened_contents(filepath), std::move(text).value()};
}

FolderResult open_folder(const std::string& dir_path) {
    if (auto usable = shell::check_path(dir_path); !usable) {
        return {messages::read_directory_failed(usable.error()), std::nullopt};
    }
    if (!is_directory(dir_path)) {
        return {messages::not_a_directory(dir_path), std::nullopt};
    }
    DirPtr dir(opendir(dir_path.c_str()));
    if (!dir) {
        return {messages::read_directory_failed(shell::FileError::last_system()), std::nullopt};
    }
    FolderMap files;
    for (int budget = folder_entry_budget; budget > 0;) {
        errno = 0;
        const dirent* entry = readdir(dir.get());
        if (entry == nullptr) {
            break; // the end, or an error, which also ends the listing
        }
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") {
            continue;
        }
        --budget;
        const std::string path = join_path(dir_path, name);
        if (!is_regular_file(path) || !shell::is_valid_utf8(name)) {
            continue;
        }
        // A file that cannot be read, is not text or is too large is still listed, with no
        // text; so is one that has turned into a pipe or device since the test above.
        auto text = shell::read_text(path, shell::TextRule::Utf8WithoutNul, page_text_reads);
        files.insert_or_assign(std::string(name), text ? std::move(text).value() : std::string());
    }
    return {messages::opened_folder(dir_path), std::move(files)};
}

} // namespace pendra::host
