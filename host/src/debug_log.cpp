// stat: one time-stamped entry at the end of the debug log.
#include "commands.hpp"
#include "file_io.hpp"
#include "folders.hpp"
#include "messages.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

namespace pendra::host {

namespace {

std::string local_time_stamp() {
    // The zone is read again on every call, so that a change of TZ or of the system's zone
    // file shows in the next entry; localtime_r alone would keep the first zone it saw.
    tzset();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) {
        gmtime_r(&now, &local);
    }
    char stamp[64];
    const std::size_t length =
        std::strftime(stamp, sizeof stamp, messages::log_time_format, &local);
    return std::string(stamp, length);
}

// Appends in one write where the system takes it whole. A write cut short by a failure is taken
// back, so that a failed call leaves no partial entry.
Status<shell::FileError> append_entry(const std::string& path, std::string_view entry) {
    // O_NONBLOCK: a pipe in the log's place that nobody reads must not stop the program.
    shell::UniqueFd fd(open(
        path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666));
    if (!fd) {
        return fail(shell::FileError::last_system());
    }
    struct stat before {};
    const bool size_known = fstat(fd.get(), &before) == 0 && S_ISREG(before.st_mode);
    if (auto written = shell::write_all(fd.get(), entry); !written) {
        if (size_known) {
            (void)ftruncate(fd.get(), before.st_size);
        }
        return written;
    }
    return fd.close();
}

} // namespace

CommandResult log_status(const std::string& data) {
    // The moment of the call, before any file is touched.
    const std::string entry = messages::log_entry(local_time_stamp(), data);
    const std::string path = debug_log_path();
    if (auto ensured = ensure_exists(path, messages::create_log_file_failed); !ensured) {
        return {std::move(ensured).error(), std::nullopt};
    }
    if (auto appended = append_entry(path, entry); !appended) {
        return {messages::log_failed(appended.error()), std::nullopt};
    }
    return {std::string(messages::logged_successfully), std::nullopt};
}

} // namespace pendra::host
