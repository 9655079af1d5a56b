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
    // visible together: a concurrent check sees either all of them or none. Patterns that are
    // not absolute can never match and are dropped.
    void allow(const std::vector<std::string>& patterns);
    void forbid(const std::vector<std::string>& patterns);

    // True when no forbidden pattern and at least one allowed pattern matches the path, after
    // the path has been made absolute and normalised lexically ("." and ".." segments,
    // repeated slashes), so that ".." cannot climb out of a granted folder.
    bool permits(std::string_view path) const;

    // A path made absolute against the working folder and normalised lexically; empty when the
    // path is empty or holds a NUL byte, which no file can be named.
    static std::string normalize(std::string_view path);

    enum class Reach { Exact, Children, Descendants };
    struct Pattern {
        std::string folder; // normalised, "/" for the root
        Reach reach = Reach::Exact;
    };

private:
    mutable std::mutex m_mutex;
    std::vector<Pattern> m_allowed;
    std::vector<Pattern> m_forbidden;
};

// The process's scope, shared by the file-system and dialog plugins.
PathScope& fs_path_scope();

} // namespace pendra::shell
