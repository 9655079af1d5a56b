// Placeholder bodies until the file, settings, session and log commands are built.
#include "commands.hpp"

namespace pendra::host {

namespace {
// pending("stat") gives "! stat is not available yet", with no content.
CommandResult pending(const char* name) {
    return {std::string("! ") + name + " is not available yet", std::nullopt};
}
} // namespace

// Only the message, since this command's result is a plain string.
std::string save_file(const std::string&, const std::string&) {
    return pending("save_file").message;
}
CommandResult open_file(const std::string&) {
    return pending("open_file");
}
FolderResult open_folder(const std::string&) {
    // The braces leave the files empty, so the reply carries null for them.
    return {pending("open_folder").message, {}};
}
CommandResult manage_settings(const std::string&, const std::string&, shell::AppHandle&) {
    return pending("settings");
}
CommandResult cache_session(const std::string&, const std::string&) {
    return pending("cache");
}
CommandResult log_status(const std::string&) {
    return pending("stat");
}

} // namespace pendra::host
