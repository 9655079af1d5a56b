// Matching requested paths against the run-time path scope. Matching is purely lexical: the
// scope holds what the user picked, and a path is compared by its normalised spelling, never by
// what the file system resolves it to at the time of the check.
#include "plugins/fs_scope.hpp"

#include "path_helpers.hpp"

#include <unistd.h>

#include <cerrno>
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
    return pattern;
}

bool matches(const PathScope::Pattern& pattern, std::string_view path) {
    if (pattern.reach == PathScope::Reach::Exact) {
        return path == pattern.folder;
    }
    // The folder itself is not below itself; "/a/bc" is not below "/a/b".
    std::string_view prefix = pattern.folder;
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
    return pattern.reach == PathScope::Reach::Descendants ||
           path.find('/') == std::string_view::npos;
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
    for (const auto& pattern : m_forbidden) {
        if (matches(pattern, normal)) {
            return false;
        }
    }
    for (const auto& pattern : m_allowed) {
        if (matches(pattern, normal)) {
            return true;
        }
    }
    return false;
}

PathScope& fs_path_scope() {
    static PathScope scope;
    return scope;
}

} // namespace pendra::shell
