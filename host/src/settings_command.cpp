// settings: the preferences window, and the stored settings document.
#include "commands.hpp"
#include "file_io.hpp"
#include "folders.hpp"
#include "messages.hpp"
#include "pendra/shell/app.hpp"

namespace pendra::host {

namespace {

// The window that the "open" operation creates. Every field comes from the messages header, so the
// label, page, title and size are changed there.
shell::WindowConfig settings_window() {
    shell::WindowConfig window;
    window.label = messages::settings_window_label;
    window.url = messages::settings_window_page;
    window.title = messages::settings_window_title;
    window.width = messages::settings_window_width;
    window.height = messages::settings_window_height;
    return window;
}

// Wraps a status message in a result that carries no document. Every reply in this file has this
// shape except a successful load.
CommandResult reply(std::string_view message) {
    return {std::string(message), std::nullopt};
}

// A creation failure becomes a message built from the shell's error instead of being propagated,
// so the caller always gets a result.
CommandResult open_settings_window(shell::AppHandle& app) {
    if (auto created = app.create_window(settings_window()); !created) {
        return reply(messages::open_settings_window_failed(created.error()));
    }
    return reply(messages::opened_settings_window);
}

// The file is created first when it is missing, so a first load reads the new file instead of
// failing because it is absent. Only a read error then yields a failure message, and that message
// names the path.
CommandResult load_settings() {
    const std::string path = settings_file_path();
    if (auto ensured = ensure_exists(path, messages::create_settings_file_failed); !ensured) {
        return reply(ensured.error());
    }
    auto text = shell::read_text(path, shell::TextRule::Utf8, own_file_reads);
    if (!text) {
        return reply(messages::load_settings_failed(path, text.error()));
    }
    return {std::string(messages::found_settings_file), std::move(text).value()};
}

// ensure_exists also runs before the write, so replace_contents always targets a file that exists.
CommandResult save_settings(const std::string& data) {
    const std::string path = settings_file_path();
    if (auto ensured = ensure_exists(path, messages::create_settings_file_failed); !ensured) {
        return reply(ensured.error());
    }
    if (auto written = replace_contents(path, data); !written) {
        return reply(messages::save_settings_failed(written.error()));
    }
    return reply(messages::saved_settings_file);
}

} // namespace

// Dispatches on the exact operation text. "open" ignores data, "load" ignores data and app, and
// any other text, including an empty one, gets the unknown-operation reply.
CommandResult manage_settings(const std::string& kind, const std::string& data,
                              shell::AppHandle& app) {
    if (kind == "open") {
        return open_settings_window(app);
    }
    if (kind == "load") {
        return load_settings();
    }
    if (kind == "save") {
        return save_settings(data);
    }
    return reply(messages::unknown_settings_operation);
}

} // namespace pendra::host
