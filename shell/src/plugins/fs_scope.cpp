// Matching requested paths against the run-time path scope. Matching itself is lexical, and done
// twice by the plugin: the path as the page wrote it against the patterns as granted, and the real
// path of what a call is about to act on against the patterns as resolved when granted.
#include "plugins/fs_scope.hpp"

#include "path_helpers.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pendra::shell {

namespace {

std::string working_folder() {
    std::string buffer(256, '\0');
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) {
            return "/";
        }
        buffer.resize(buffer.size() * 2);
    }
    buffer.resize(buffer.find('\0'));
    return buffer;
}

std::optional<PathScope::Pattern> parse_pattern(std::string_view text) {
    PathScope::Pattern pattern;
    if (text.ends_with("/**")) {
        pattern.reach = PathScope::Reach::Descendants;
        text.remove_suffix(3);
    } else if (text.ends_with("/*")) {
        pattern.reach = PathScope::Reach::Children;
        text.remove_suffix(2);
    }
    // "/*" and "/**" name the root's entries; their folder part is empty.
    if (text.empty() && pattern.reach != PathScope::Reach::Exact) {
        text = "/";
    }
    if (!text.starts_with('/')) {
        return std::nullopt;
    }
    pattern.folder = PathScope::normalize(text);
    if (pattern.folder.empty()) {
        return std::nullopt;
    }
    pattern.resolved = PathScope::resolve(pattern.folder);
    return pattern;
}

bool matches(std::string_view folder, PathScope::Reach reach, std::string_view path) {
    if (reach == PathScope::Reach::Exact) {
        return path == folder;
    }
    // The folder itself is not below itself; "/a/bc" is not below "/a/b".
    std::string_view prefix = folder;
    if (!prefix.ends_with('/')) {
        if (!path.starts_with(prefix) || path.size() <= prefix.size() ||
            path[prefix.size()] != '/') {
            return false;
        }
        path.remove_prefix(prefix.size() + 1);
    } else {
        if (!path.starts_with(prefix)) {
            return false;
        }
        path.remove_prefix(prefix.size());
    }
    if (path.empty()) {
        return false;
    }
    return reach == PathScope::Reach::Descendants || path.find('/') == std::string_view::npos;
}

// Whether `path` is permitted by the patterns' folders as selected by `folder_of`.
template <typename FolderOf>
bool permitted(const std::vector<PathScope::Pattern>& allowed,
               const std::vector<PathScope::Pattern>& forbidden, std::string_view path,
               FolderOf folder_of) {
    for (const auto& pattern : forbidden) {
        if (matches(folder_of(pattern), pattern.reach, path)) {
            return false;
        }
    }
    for (const auto& pattern : allowed) {
        if (matches(folder_of(pattern), pattern.reach, path)) {
            return true;
        }
    }
    return false;
}

void add_patterns(std::vector<PathScope::Pattern>& into, const std::vector<std::string>& patterns) {
    for (const auto& text : patterns) {
        if (auto pattern = parse_pattern(text)) {
            into.push_back(std::move(*pattern));
        }
    }
}

} // namespace

std::string PathScope::normalize(std::string_view path) {
    if (path.empty() || path.find('\0') != std::string_view::npos) {
        return {};
    }
    // ".." at the root stays at the root, as the kernel has it.
    if (path.starts_with('/')) {
        return path_text::normalize(path);
    }
    return path_text::normalize(working_folder() + "/" + std::string(path));
}

std::string PathScope::resolve(const std::string& normal) {
    // A part that is missing (the file of a save dialog, say, or a link that leads nowhere)
    // stays as written below the real path of the part that exists. Whatever is put there later
    // is judged by where it then leads, since the calls check the real path of what they open.
    std::string head = normal;
    std::string tail;
    for (;;) {
        const std::unique_ptr<char, decltype(&std::free)> real(::realpath(head.c_str(), nullptr),
                                                               &std::free);
        if (real) {
            std::string resolved = real.get();
            if (!tail.empty()) {
                resolved += resolved == "/" ? tail : "/" + tail;
            }
            return resolved;
        }
        const auto slash = head.rfind('/');
        if (slash == std::string::npos || head == "/") {
            return normal;
        }
        const std::string name = head.substr(slash + 1);
        tail = tail.empty() ? name : name + "/" + tail;
        head = slash == 0 ? "/" : head.substr(0, slash);
    }
}

void PathScope::allow(const std::vector<std::string>& patterns) {
    // Parsed before taking the lock, so the lock is held only for the appends.
    std::vector<Pattern> parsed;
    add_patterns(parsed, patterns);
    const std::lock_guard lock(m_mutex);
    m_allowed.insert(m_allowed.end(), parsed.begin(), parsed.end());
}

void PathScope::forbid(const std::vector<std::string>& patterns) {
    std::vector<Pattern> parsed;
    add_patterns(parsed, patterns);
    const std::lock_guard lock(m_mutex);
    m_forbidden.insert(m_forbidden.end(), parsed.begin(), parsed.end());
}

bool PathScope::permits(std::string_view path) const {
    const std::string normal = normalize(path);
    if (normal.empty()) {
        return false;
    }
    const std::lock_guard lock(m_mutex);
    return permitted(m_allowed, m_forbidden, normal,
                     [](const Pattern& pattern) -> std::string_view { return pattern.folder; });
}

bool PathScope::permits_resolved(std::string_view real_path) const {
    if (!real_path.starts_with('/') || real_path.find('\0') != std::string_view::npos) {
        return false;
    }
    const std::lock_guard lock(m_mutex);
    return permitted(m_allowed, m_forbidden, real_path,
                     [](const Pattern& pattern) -> std::string_view { return pattern.resolved; });
}

PathScope& fs_path_scope() {
    static PathScope scope;
    return scope;
}

} // namespace pendra::shell
