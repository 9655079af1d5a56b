// The single handler through which page calls reach the six commands: exact name lookup, string
// arguments read in a fixed order, and one encoded answer per call.
#include "commands.hpp"
#include "lib.hpp"
#include "pendra/shell/app.hpp"
#include "pendra/shell/arguments.hpp"
#include "pendra/shell/invoke.hpp"
#include "reply_encoder.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>

namespace pendra::host {

namespace {

// Rejection texts for what only goes wrong inside the process, never because of page input.
std::string internal_failure_text(std::string_view command, std::string_view reason) {
    std::string text = "command `";
    text.append(command);
    text.append("` failed: ");
    text.append(reason);
    return text;
}

constexpr std::string_view no_app_handle_reason = "no application handle";
constexpr std::string_view out_of_memory_reason = "out of memory";
constexpr std::string_view unknown_error_reason = "unknown error";

// The result's texts are moved into the reply: a reply can carry whole files.
void send_reply(shell::Responder& responder, CommandResult result) {
    responder.resolve(command_reply(result.message, std::move(result.content)));
}

void send_string_reply(shell::Responder& responder, std::string_view message) {
    responder.resolve(encode_string_reply(message));
}

void send_folder_reply(shell::Responder& responder, FolderResult result) {
    responder.resolve(folder_reply(result.message, std::move(result.files)));
}

// The arguments' texts, read in the order given, or nothing once the call has been rejected with
// the argument error of the first key that cannot be read; later keys are not looked at.
template <std::size_t N>
std::optional<std::array<std::string, N>>
read_arguments(shell::Invoke& invoke, const std::array<std::string_view, N>& keys) {
    std::array<std::string, N> values;
    for (std::size_t index = 0; index < N; ++index) {
        auto value = shell::ArgumentReader::take_string(invoke, keys[index]);
        if (!value) {
            invoke.responder.reject(std::move(value).error());
            return std::nullopt;
        }
        values[index] = std::move(value).value();
    }
    return values;
}

void run_save_file(shell::Invoke& invoke) {
    if (const auto args = read_arguments<2>(invoke, {"filepath", "content"})) {
        const auto& [filepath, content] = *args;
        send_string_reply(invoke.responder, save_file(filepath, content));
    }
}

void run_open_file(shell::Invoke& invoke) {
    if (const auto args = read_arguments<1>(invoke, {"filepath"})) {
        send_reply(invoke.responder, open_file((*args)[0]));
    }
}

void run_open_folder(shell::Invoke& invoke) {
    if (const auto args = read_arguments<1>(invoke, {"dirPath"})) {
        send_folder_reply(invoke.responder, open_folder((*args)[0]));
    }
}

void run_settings(shell::Invoke& invoke) {
    const auto args = read_arguments<2>(invoke, {"kind", "data"});
    if (!args) {
        return;
    }
    // The shell always supplies its handle; a call built by hand may not.
    if (invoke.app == nullptr) {
        invoke.responder.reject(internal_failure_text(invoke.command, no_app_handle_reason));
        return;
    }
    const auto& [kind, data] = *args;
    send_reply(invoke.responder, manage_settings(kind, data, *invoke.app));
}

void run_cache(shell::Invoke& invoke) {
    if (const auto args = read_arguments<2>(invoke, {"kind", "data"})) {
        const auto& [kind, data] = *args;
        send_reply(invoke.responder, cache_session(kind, data));
    }
}

void run_stat(shell::Invoke& invoke) {
    if (const auto args = read_arguments<1>(invoke, {"data"})) {
        send_reply(invoke.responder, log_status((*args)[0]));
    }
}

struct Command {
    std::string_view name;
    void (*run)(shell::Invoke&);
};

constexpr std::array<Command, 6> commands = {{
    {"save_file", run_save_file},
    {"open_file", run_open_file},
    {"open_folder", run_open_folder},
    {"settings", run_settings},
    {"cache", run_cache},
    {"stat", run_stat},
}};

// Building even the short text may fail when memory is gone; the call then stays unanswered,
// which is still better than an exception unwinding through the shell's C frames.
void reject_after_failure(shell::Invoke& invoke, std::string_view reason) noexcept {
    try {
        invoke.responder.reject(internal_failure_text(invoke.command, reason));
    } catch (...) {
    }
}

} // namespace

bool handle_command(shell::Invoke& invoke) {
    const auto command = std::find_if(commands.begin(), commands.end(), [&](const Command& entry) {
        return entry.name == invoke.command;
    });
    if (command == commands.end()) {
        return false;
    }
    try {
        command->run(invoke);
    } catch (const std::bad_alloc&) {
        reject_after_failure(invoke, out_of_memory_reason);
    } catch (const std::exception& error) {
        reject_after_failure(invoke, error.what());
    } catch (...) {
        reject_after_failure(invoke, unknown_error_reason);
    }
    return true;
}

} // namespace pendra::host
