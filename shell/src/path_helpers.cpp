// Text operations behind the core's path commands.
#include "path_helpers.hpp"

namespace pendra::shell::path_text {

namespace {

std::string_view without_trailing_slashes(std::string_view path) {
    // Stops at one character, so "/" and "///" both end as "/", while "a//" becomes "a".
    while (path.size() > 1 && path.ends_with('/')) {
        path.remove_suffix(1);
    }
    return path;
}

} // namespace

std::string normalize(std::string_view path) {
    const bool absolute = path.starts_with('/');
    std::vector<std::string_view> segments;
    std::size_t start = 0;
    // Running up to and including size() visits the empty segment after a trailing slash and stops
    // with start at size()+1. Empty segments from repeated or trailing slashes are skipped below.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        const std::string_view segment = path.substr(start, end - start);
        if (segment == "..") {
            // A ".." pops only a real name. At the front of a relative path it stays, so
            // "../a/../.." gives "../..". On an absolute path it is dropped, so "/../x" gives
            // "/x".
            if (!segments.empty() && segments.back() != "..") {
                segments.pop_back();
            } else if (!absolute) {
                segments.push_back(segment);
            }
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        start = end + 1;
    }
    std::string result = absolute ? "/" : "";
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) {
            result += '/';
        }
        result += segments[i];
    }
    // An absolute path that folds away keeps "/", while "a/.." leaves nothing and gives ".".
    return result.empty() ? "." : result;
}

std::string join(const std::vector<std::string>& parts) {
    std::string joined;
    for (const auto& part : parts) {
        if (part.empty()) {
            continue;
        }
        if (!joined.empty()) {
            joined += '/';
        }
        joined += part;
    }
    // Only the first kept part decides whether the result is absolute: {"a", "/b"} gives "a/b".
    return normalize(joined);
}

std::string basename(std::string_view path, std::string_view suffix) {
    path = without_trailing_slashes(path);
    if (path == "/") {
        return "";
    }
    const auto slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // The name must be strictly longer than the suffix, so basename(".txt", ".txt") stays ".txt",
    // while basename("x.txt", ".txt") gives "x".
    if (!suffix.empty() && name.size() > suffix.size() && name.ends_with(suffix)) {
        name.remove_suffix(suffix.size());
    }
    return std::string(name);
}

std::string dirname(std::string_view path) {
    path = without_trailing_slashes(path);
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) {
        return ".";
    }
    // Example: "/a" leaves an empty parent and gives "/", and "a//b" trims "a/" to "a".
    std::string_view parent = without_trailing_slashes(path.substr(0, slash));
    if (parent.empty() || parent == "/") {
        return "/";
    }
    return std::string(parent);
}

std::string extname(std::string_view path) {
    const std::string name = basename(path);
    const auto dot = name.rfind('.');
    // A leading dot is not an extension; "a.tar.gz" gives "gz".
    if (dot == std::string::npos || dot == 0) {
        return "";
    }
    return name.substr(dot + 1);
}

bool is_absolute(std::string_view path) {
    return path.starts_with('/');
}

} // namespace pendra::shell::path_text
