// Canonical HTML for comparisons: see html_normalizer.hpp.
#include "renderer/html_normalizer.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

namespace pendra::renderer::testing {

namespace {

// The names are compared as parse_tag lowers them, by a linear search. Whitespace next to any of
// these tags is trimmed in normalize_html; "sup" is included, so spaces around footnote references
// are trimmed too.
bool is_block_tag(std::string_view name) {
    static constexpr std::string_view names[] = {
        "article",  "header", "aside",    "hgroup",   "blockquote", "hr",         "iframe",
        "body",     "li",     "map",      "button",   "object",     "canvas",     "ol",
        "caption",  "output", "col",      "p",        "colgroup",   "pre",        "dd",
        "progress", "div",    "section",  "dl",       "table",      "td",         "dt",
        "tbody",    "embed",  "textarea", "fieldset", "tfoot",      "figcaption", "th",
        "figure",   "thead",  "footer",   "tr",       "form",       "ul",         "h1",
        "h2",       "h3",     "h4",       "h5",       "h6",         "video",      "script",
        "style",    "html",   "head",     "title",    "meta",       "link",       "input",
        "sup"};
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

struct Token {
    bool is_tag = false;
    bool closing = false;
    std::string name; // tags only
    std::string text; // canonical tag text, or raw text
};

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// Parses the tag at `pos` (which holds '<'); returns false if it is not a well-formed tag.
bool parse_tag(std::string_view html, std::size_t& pos, Token& token) {
    std::size_t i = pos + 1;
    if (html.substr(pos, 4) == "<!--") {
        std::size_t end = html.find("-->", pos + 4);
        if (end == std::string_view::npos) {
            return false;
        }
        token.is_tag = true;
        token.text = std::string(html.substr(pos, end + 3 - pos));
        pos = end + 3;
        return true;
    }
    // A declaration or processing instruction ("<!..." or "<?...") is kept verbatim up to its
    // first '>' and gets no name, so it never counts as a block tag.
    if (i < html.size() && (html[i] == '!' || html[i] == '?')) {
        std::size_t end = html.find('>', i);
        if (end == std::string_view::npos) {
            return false;
        }
        token.is_tag = true;
        token.text = std::string(html.substr(pos, end + 1 - pos));
        pos = end + 1;
        return true;
    }
    if (i < html.size() && html[i] == '/') {
        token.closing = true;
        ++i;
    }
    std::size_t name_start = i;
    // A tag name is letters, digits and hyphens. A '<' followed by anything else, such as "< a" or
    // "<3", is not a tag and stays in the text.
    while (i < html.size() &&
           (std::isalnum(static_cast<unsigned char>(html[i])) || html[i] == '-')) {
        ++i;
    }
    if (i == name_start) {
        return false;
    }
    token.name = lower(html.substr(name_start, i - name_start));
    std::vector<std::pair<std::string, std::string>> attributes;
    while (true) {
        while (i < html.size() && is_space(html[i])) {
            ++i;
        }
        // Reaching the end inside a tag fails the whole parse, and the caller then keeps the '<'
        // as text.
        if (i >= html.size()) {
            return false;
        }
        if (html[i] == '>') {
            ++i;
            break;
        }
        // The self-closing slash is dropped, so <br /> and <br> give the same canonical text.
        if (html[i] == '/' && i + 1 < html.size() && html[i + 1] == '>') {
            i += 2;
            break;
        }
        std::size_t attribute_start = i;
        while (i < html.size() && !is_space(html[i]) && html[i] != '=' && html[i] != '>' &&
               html[i] != '/') {
            ++i;
        }
        if (i == attribute_start) {
            return false;
        }
        std::string attribute = lower(html.substr(attribute_start, i - attribute_start));
        std::string value;
        bool has_value = false;
        if (i < html.size() && html[i] == '=') {
            has_value = true;
            ++i;
            // A quoted value runs to the matching quote, an unquoted one to a space or '>'. Both
            // are rewritten in double quotes, so a='x' and a=x both become a="x". Values keep
            // their case; attribute names are lowered.
            if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
                char quote = html[i];
                std::size_t end = html.find(quote, i + 1);
                if (end == std::string_view::npos) {
                    return false;
                }
                value = std::string(html.substr(i + 1, end - i - 1));
                i = end + 1;
            } else {
                std::size_t value_start = i;
                while (i < html.size() && !is_space(html[i]) && html[i] != '>') {
                    ++i;
                }
                value = std::string(html.substr(value_start, i - value_start));
            }
        }
        attributes.emplace_back(attribute, has_value ? "=\"" + value + "\"" : "");
    }
    // Sorting the (name, text) pairs makes attribute order irrelevant: <a title="t" href="h"> and
    // <a href="h" title="t"> give the same text.
    std::sort(attributes.begin(), attributes.end());
    token.is_tag = true;
    token.text = token.closing ? "</" : "<";
    token.text += token.name;
    for (const auto& [name, value] : attributes) {
        token.text += ' ';
        token.text += name;
        token.text += value;
    }
    token.text += '>';
    // `pos` moves only on success; every failure path returns before this line.
    pos = i;
    return true;
}

} // namespace

std::string normalize_html(std::string_view html) {
    std::vector<Token> tokens;
    std::size_t pos = 0;
    std::string text;
    auto flush_text = [&] {
        if (!text.empty()) {
            Token token;
            token.text = std::move(text);
            tokens.push_back(std::move(token));
            text.clear();
        }
    };
    while (pos < html.size()) {
        if (html[pos] == '<') {
            Token token;
            // Parsing works on a copy, so after a failed parse `pos` still points at the '<',
            // which the fall-through adds to the text.
            std::size_t at = pos;
            if (parse_tag(html, at, token)) {
                flush_text();
                tokens.push_back(std::move(token));
                pos = at;
                continue;
            }
        }
        text += html[pos++];
    }
    flush_text();

    std::string out;
    int pre_depth = 0;
    for (std::size_t t = 0; t < tokens.size(); ++t) {
        const Token& token = tokens[t];
        if (token.is_tag) {
            if (token.name == "pre") {
                // The count of open <pre> tags decides whether text is kept byte for byte.
                pre_depth += token.closing ? -1 : 1;
            }
            out += token.text;
            continue;
        }
        if (pre_depth > 0) {
            out += token.text;
            continue;
        }
        std::string collapsed;
        // Each run of whitespace becomes one space, so "a \n\t b" becomes "a b".
        for (char c : token.text) {
            if (is_space(c)) {
                if (collapsed.empty() || collapsed.back() != ' ') {
                    collapsed += ' ';
                }
            } else {
                collapsed += c;
            }
        }
        // At the start or end of the document, or beside a block tag, one edge space is removed:
        // "<p> a </p>" gives "<p>a</p>". Next to an inline tag such as <em>, the space stays.
        bool block_before = t == 0 || (tokens[t - 1].is_tag && is_block_tag(tokens[t - 1].name));
        bool block_after =
            t + 1 == tokens.size() || (tokens[t + 1].is_tag && is_block_tag(tokens[t + 1].name));
        if (block_before && !collapsed.empty() && collapsed.front() == ' ') {
            collapsed.erase(0, 1);
        }
        if (block_after && !collapsed.empty() && collapsed.back() == ' ') {
            collapsed.pop_back();
        }
        out += collapsed;
    }
    return out;
}

} // namespace pendra::renderer::testing
