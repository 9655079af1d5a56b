// The file-system plugin's run-time path scope: the paths a page may use through the plugin,
// granted one by one as the user confirms choices in the dialogs. Starts empty with the process
// and only grows.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace pendra::shell {

class PathScope {
public:
    // Patterns are absolute paths, taken literally, optionally ending in "/*" (the folder's
    // direct entries) or "/**" (everything below the folder). All patterns of one call become
    // visible together: a concurrent check sees either all of them or none.
    void allow(const std::vector<std::string>& patterns);
    void forbid(const std::vector<std::string>& patterns);

    // True when no forbidden pattern and at least one allowed pattern matches the path, after
    // the path has been made absolute and normalised lexically ("." and ".." segments,
    // repeated slashes), so that ".." cannot climb out of a granted folder.
    bool permits(std::string_view path) const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_allowed;
    std::vector<std::string> m_forbidden;
};

// The process's scope, shared by the file-system and dialog plugins.
PathScope& fs_path_scope();

} // namespace pendra::shell
