// Every text that the page commands show the user, and the fixed names they show it with. The
// commands build their replies only from here.
#pragma once

#include "pendra/shell/posix_file.hpp"

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace pendra::host::messages {

namespace detail {
inline std::string concat(std::initializer_list<std::string_view> parts) {
    std::string text;
    std::size_t size = 0;
    for (std::string_view part : parts) {
        size += part.size();
    }
    text.reserve(size);
    for (std::string_view part : parts) {
        text += part;
    }
    return text;
}
} // namespace detail

// The error text E of every failure message is the file layer's wording of the failure.
using shell::error_text;

// A path as it appears in the settings load failure: in double quotes, with quotes, backslashes,
// control characters, other unprintable or combining characters and stray bytes escaped.
std::string quoted_path(std::string_view path);

// The ensure-exists step. Every caller shares the folder message and passes its own prefix for
// a file that cannot be created.
inline constexpr std::string_view ensure_directory_failed = "! Failed to ensure directory exists: ";
inline constexpr std::string_view create_file_failed = "! Failed to create file: ";
inline constexpr std::string_view create_settings_file_failed =
    "! Failed to create settings file: ";
inline constexpr std::string_view create_session_file_failed = "! Failed to create session file: ";
inline constexpr std::string_view create_log_file_failed = "! Failed to create log file: ";

inline std::string with_error(std::string_view prefix, const shell::FileError& error) {
    return detail::concat({prefix, error_text(error)});
}

// save_file, open_file, open_folder.
inline std::string saved_contents(std::string_view path) {
    return detail::concat({": Saved contents to ", path});
}
inline std::string save_failed(std::string_view path, const shell::FileError& error) {
    return detail::concat({"! ", path, " failed to save: ", error_text(error)});
}
inline std::string opened_contents(std::string_view path) {
    return detail::concat({": Opened contents of ", path});
}
inline std::string load_failed(std::string_view path, const shell::FileError& error) {
    return detail::concat({"! ", path, " failed to load: ", error_text(error)});
}
inline std::string not_a_directory(std::string_view path) {
    return detail::concat({"! ", path, " is not a directory"});
}
inline std::string read_directory_failed(const shell::FileError& error) {
    return with_error("! Failed to read directory: ", error);
}
inline std::string opened_folder(std::string_view path) {
    return detail::concat({": Opened all files in ", path});
}

// settings, and the preferences window that its "open" builds.
inline constexpr std::string_view settings_window_label = "settings-window";
inline constexpr std::string_view settings_window_page = "settings.htm";
inline constexpr std::string_view settings_window_title = "Pendra -- Settings";
inline constexpr double settings_window_width = 800;
inline constexpr double settings_window_height = 480;

inline constexpr std::string_view opened_settings_window = ": Opened Settings window";
inline std::string open_settings_window_failed(std::string_view description) {
    return detail::concat({"! Failed to open Settings window: ", description});
}
inline constexpr std::string_view found_settings_file = ": Found settings file";
inline std::string load_settings_failed(std::string_view path, const shell::FileError& error) {
    return detail::concat(
        {"! Failed to load settings file (at ", quoted_path(path), "): ", error_text(error)});
}
inline constexpr std::string_view saved_settings_file = ": Saved settings file";
inline std::string save_settings_failed(const shell::FileError& error) {
    return with_error("! Failed to save settings file: ", error);
}
inline constexpr std::string_view unknown_settings_operation = "! Unknown settings operation";

// cache.
inline constexpr std::string_view found_session_file = ": Found session file";
inline constexpr std::string_view no_session_file = "# No session file found";
inline constexpr std::string_view saved_session = ": Saved session";
inline constexpr std::string_view session_save_failed = "! Session failed to save";
inline std::string invalid_kind(std::string_view kind) {
    return detail::concat({"! Invalid kind requested: ", kind});
}

// stat, and the form of one debug log entry.
inline constexpr std::string_view logged_successfully = ": Logged successfully";
inline std::string log_failed(const shell::FileError& error) {
    return with_error("! Failed to log to debug file: ", error);
}
inline constexpr const char* log_time_format = "%d-%m-%Y %H:%M:%S";
inline std::string log_entry(std::string_view time_stamp, std::string_view message) {
    return detail::concat({"[", time_stamp, "] ", message, "\n"});
}

} // namespace pendra::host::messages
