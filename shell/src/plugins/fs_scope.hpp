// The file-system plugin's run-time path scope: the paths a page may use through the plugin,
// granted one by one as the user confirms choices in the dialogs. Starts empty with the process
// and only grows. Finding where a path really leads is fs_files.cpp's part.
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
    // not absolute can never match and are dropped. Each pattern's folder is also resolved now,
    // links and all, to the place it names at the time of the grant (see permits_resolved).
    void allow(const std::vector<std::string>& patterns);
    void forbid(const std::vector<std::string>& patterns);

    // True when no forbidden pattern and at least one allowed pattern matches the path, after
    // the path has been made absolute and normalised lexically ("." and ".." segments,
    // repeated slashes), so that ".." cannot climb out of a granted folder.
    bool permits(std::string_view path) const;

    // The same test of a path free of links (the real path of what a call is about to act on)
    // against the patterns as resolved when they were granted. A grant is of what the user
    // picked: a folder that is later swapped for a link to another place grants nothing there.
    bool permits_resolved(std::string_view real_path) const;

    // A path made absolute against the working folder and normalised lexically; empty when the
    // path is empty or holds a NUL byte, which no file can be named.
    static std::string normalize(std::string_view path);

    // A normalised absolute path with its links resolved as far as it exists: the real path of
    // its longest existing leading part, followed by the rest as written.
    static std::string resolve(const std::string& normal);

    enum class Reach { Exact, Children, Descendants };
    struct Pattern {
        std::string folder;   // normalised, "/" for the root
        std::string resolved; // the folder's real path when the pattern was granted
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
