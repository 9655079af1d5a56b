// Plugin-call access checks.
#include "access.hpp"

namespace pendra::shell {

// The text is walked once; on a mismatch after a "*", the star is made to absorb one more
// character and matching resumes just after it. Example: "a*c" against "abbc" matches "a", records
// the star at text offset 1, fails "c" against "b" twice, moving on each time, then matches "c" at
// offset 3. Empty text matches only a pattern made of stars, and an empty pattern matches only
// empty text.
bool glob_match(std::string_view pattern, std::string_view text) {
    // Iterative matcher with one backtrack point per "*", linear in practice and free of
    // recursion whose depth a pattern could choose.
    std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            // The star first matches nothing; `mark` is where its run begins and grows by one on
            // each retry.
            star = p++;
            mark = t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    // Stars left over once the text is used up match the empty rest.
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

namespace {

// Context first: a remote entry must glob-match the caller's address, and a local entry needs a
// page served by the shell's own scheme. Then any webview or window pattern must match its label,
// so an entry with neither list matches no caller.
bool entry_matches(const GrantEntry& entry, const CallOrigin& origin) {
    const bool context_matches =
        entry.context.remote ? glob_match(entry.context.url_pattern, origin.address) : origin.local;
    if (!context_matches) {
        return false;
    }
    for (const auto& pattern : entry.webviews) {
        if (glob_match(pattern, origin.webview_label)) {
            return true;
        }
    }
    for (const auto& pattern : entry.windows) {
        if (glob_match(pattern, origin.window_label)) {
            return true;
        }
    }
    return false;
}

} // namespace

std::optional<std::vector<GrantEntry>>
check_plugin_call(const Authority& authority, std::string_view command, const CallOrigin& origin) {
    const std::string key(command);
    // Denials are checked before grants, so a matching denied entry refuses the call even when
    // allowed entries also match.
    if (auto denied = authority.denied.find(key); denied != authority.denied.end()) {
        for (const auto& entry : denied->second) {
            if (entry_matches(entry, origin)) {
                return std::nullopt;
            }
        }
    }
    auto allowed = authority.allowed.find(key);
    if (allowed == authority.allowed.end()) {
        return std::nullopt;
    }
    // Every matching allowed entry is returned as a copy, not only the first.
    std::vector<GrantEntry> matching;
    for (const auto& entry : allowed->second) {
        if (entry_matches(entry, origin)) {
            matching.push_back(entry);
        }
    }
    if (matching.empty()) {
        return std::nullopt;
    }
    return matching;
}

} // namespace pendra::shell
