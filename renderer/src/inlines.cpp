// The inline phase: turns one leaf block's content into inline nodes. A single left-to-right
// scan resolves code spans, autolinks, raw HTML, character references and escapes on the spot,
// pushes runs of emphasis characters and link brackets on stacks, resolves links when a `]`
// arrives and emphasis last. Every search that can fail remembers how far it got, so that
// unmatched openers never make the scan quadratic.
#include "document.hpp"
#include "scanners.hpp"
#include "text.hpp"

#include <array>
#include <cstring>

namespace pendra::renderer::detail {

namespace {

using text::is_space_or_tab;

// Literals for smart punctuation, placed at the start of the derived-text buffer.
constexpr std::uint32_t left_double = 0;
constexpr std::uint32_t right_double = 3;
constexpr std::uint32_t left_single = 6;
constexpr std::uint32_t right_single = 9;
constexpr std::uint32_t en_dash = 12;
constexpr std::uint32_t em_dash = 15;
constexpr std::uint32_t ellipsis = 18;

struct SpecialTable {
    bool special[256] = {};
    constexpr SpecialTable(bool strikethrough, bool smart) {
        for (const char* c = "\n\\`*_[]!<&"; *c != 0; ++c) {
            special[static_cast<unsigned char>(*c)] = true;
        }
        if (strikethrough) {
            special[static_cast<unsigned char>('~')] = true;
        }
        if (smart) {
            for (const char* c = "\"'.-"; *c != 0; ++c) {
                special[static_cast<unsigned char>(*c)] = true;
            }
        }
    }
};

constexpr SpecialTable special_tables[4] = {SpecialTable(false, false), SpecialTable(true, false),
                                            SpecialTable(false, true), SpecialTable(true, true)};

// A run of emphasis characters or a single quote that may open or close, as the scan found it.
// It has no node: its characters stay in the text around it, and only those that end up as
// tags are cut out of that text once the leaf's emphasis is known. Emphasis uses a run's
// characters from its inner ends, so `position` and `length` always describe what is still
// unused. (Double quotes need no record: whether one opens or closes decides its character,
// and pairing them changes nothing.)
struct DelimiterRun {
    std::uint32_t position; // in the leaf's content; for a quote, its index in m_quote_positions
    std::uint32_t length;   // for an open quote, while emphasis is resolved: see quote_openers
};

// What else the rules ask of a run, in a byte of its own beside it: the character, whether it
// can open and close, and its length as written, modulo 3.
enum DelimiterFlag : std::uint8_t {
    run_character = 7, // 0 to 4: `*`, `_`, `~`, `"`, `'`
    run_can_open = 8,
    run_can_close = 16,
    run_original_shift = 5, // two bits
};
constexpr std::uint8_t first_quote = 3;

// A `[` or `![` that may still begin a link. It has no node: its characters stay in the text
// run, and only a link cuts them out of the text node that holds them.
struct Bracket {
    std::uint32_t position;        // in the leaf's content
    std::uint32_t delimiter_below; // how many delimiter runs there were when it was pushed
    std::uint32_t anchor;          // the leaf's last node then, or no_node
    bool image;
    std::uint32_t after() const { return position + (image ? 2 : 1); }
};

struct BacktickRun {
    std::uint32_t start;
    std::uint32_t length;
    std::uint32_t next_same_length; // the next run of the same length, or no_node
};

// The stacks and tables of one leaf, kept from leaf to leaf so that a document with many
// paragraphs allocates them once.
struct Scratch {
    ChunkedArray<DelimiterRun, 12> delimiters;
    ChunkedArray<std::uint8_t, 14> delimiter_flags;
    ChunkedArray<Bracket, 12> brackets;
    ChunkedArray<BacktickRun, 12> runs;
    std::vector<std::uint32_t> cursor_by_length;
};

Scratch& kept_scratch() {
#if defined(__wasm__)
    static Scratch shared; // the module runs on one thread
#else
    static thread_local Scratch shared;
#endif
    return shared;
}

Scratch& scratch() {
    Scratch& s = kept_scratch();
    s.delimiters.clear();
    s.delimiter_flags.clear();
    s.brackets.clear();
    s.runs.clear();
    return s;
}

class InlineParser {
public:
    InlineParser(Document& document, std::uint32_t block, std::string_view content,
                 std::uint32_t base)
        : m_document(document), m_nodes(document.m_nodes), m_block(block), m_s(content),
          m_base(base), m_special(special_tables[(document.options().strikethrough ? 1 : 0) +
                                                 (document.options().smart_punctuation ? 2 : 0)]
                                      .special) {}

    void run();

private:
    std::uint32_t new_node(NodeType type);
    std::uint32_t add_child(NodeType type);
    std::uint32_t add_text(std::size_t from, std::size_t to);
    std::uint32_t add_extra_text(std::uint32_t offset, std::uint32_t length);
    void flush(std::size_t to);

    void handle_newline();
    void handle_backslash();
    void handle_backticks();
    void handle_delimiters(char c);
    void handle_open_bracket(bool image);
    void handle_close_bracket();
    void insert_after(std::uint32_t sibling, std::uint32_t child);
    void handle_angle();
    void handle_entity();
    void handle_dashes();

    bool try_footnote_reference();
    bool try_autolink();
    void add_autolink(std::size_t start, std::size_t end, bool address);
    std::size_t scan_raw_html(std::size_t pos);
    std::size_t find_cached(std::size_t from, int which, std::string_view needle);

    // Resolves the emphasis of the delimiter runs from `bottom` on, which lie in the text after
    // `anchor` (no_node: all of the leaf's), and drops the runs.
    void process_emphasis(std::size_t bottom, std::uint32_t anchor);
    void place_emphasis(std::uint32_t anchor, std::uint32_t first_wrapper);
    bool lookup_reference(std::string_view label, LinkData* link);

    Document& m_document;
    NodeArena& m_nodes;
    std::uint32_t m_block;
    std::string_view m_s;
    std::uint32_t m_base;
    const bool* m_special;
    std::size_t m_pos = 0;
    std::size_t m_text_start = 0;

    Scratch& m_scratch = scratch();
    ChunkedArray<DelimiterRun, 12>& m_delimiters = m_scratch.delimiters;
    ChunkedArray<std::uint8_t, 14>& m_delimiter_flags = m_scratch.delimiter_flags;
    ChunkedArray<Bracket, 12>& m_brackets = m_scratch.brackets;
    std::size_t m_bracket_floor = 0; // '[' brackets below this index may not form links

    bool m_backticks_scanned = false;
    ChunkedArray<BacktickRun, 12>& m_runs = m_scratch.runs;
    std::vector<std::uint32_t>& m_cursor_by_length = m_scratch.cursor_by_length;

    // Last result of each cached search: where it started and what it found.
    std::array<std::size_t, 5> m_search_from{};
    std::array<std::size_t, 5> m_search_found{};
    std::array<bool, 5> m_searched{};
};

// ===== Nodes =====

std::uint32_t InlineParser::new_node(NodeType type) {
    auto index = static_cast<std::uint32_t>(m_nodes.size());
    m_nodes.emplace_back().type = type;
    return index;
}

std::uint32_t InlineParser::add_child(NodeType type) {
    std::uint32_t index = new_node(type);
    append_child(m_nodes, m_block, index);
    return index;
}

std::uint32_t InlineParser::add_text(std::size_t from, std::size_t to) {
    std::uint32_t index = add_child(NodeType::Text);
    Node& node = m_nodes[index];
    node.offset = m_base + static_cast<std::uint32_t>(from);
    node.length = static_cast<std::uint32_t>(to - from);
    return index;
}

std::uint32_t InlineParser::add_extra_text(std::uint32_t offset, std::uint32_t length) {
    std::uint32_t index = add_child(NodeType::Text);
    Node& node = m_nodes[index];
    node.flags |= flag_extra;
    node.offset = offset;
    node.length = length;
    return index;
}

void InlineParser::flush(std::size_t to) {
    if (to > m_text_start) {
        add_text(m_text_start, to);
    }
    m_text_start = to;
}

// ===== Scan =====

void InlineParser::run() {
    const Node& block = m_nodes[m_block];
    if (block.type == NodeType::Paragraph && (block.marker == 'o' || block.marker == 'x')) {
        std::uint32_t box = add_child(NodeType::TaskCheckbox);
        if (block.marker == 'x') {
            m_nodes[box].flags |= flag_checked;
        }
    }
    const std::size_t size = m_s.size();
    while (true) {
        while (m_pos < size && !m_special[static_cast<unsigned char>(m_s[m_pos])]) {
            ++m_pos;
        }
        if (m_pos >= size) {
            break;
        }
        char c = m_s[m_pos];
        switch (c) {
        case '\n':
            handle_newline();
            break;
        case '\\':
            handle_backslash();
            break;
        case '`':
            handle_backticks();
            break;
        case '*':
        case '_':
        case '~':
        case '"':
        case '\'':
            handle_delimiters(c);
            break;
        case '[':
            if (!try_footnote_reference()) {
                handle_open_bracket(false);
            }
            break;
        case '!':
            if (m_pos + 1 < size && m_s[m_pos + 1] == '[') {
                handle_open_bracket(true);
            } else {
                ++m_pos;
            }
            break;
        case ']':
            handle_close_bracket();
            break;
        case '<':
            handle_angle();
            break;
        case '&':
            handle_entity();
            break;
        case '.':
            if (m_s.substr(m_pos, 3) == "...") {
                flush(m_pos);
                add_extra_text(ellipsis, 3);
                m_pos += 3;
                m_text_start = m_pos;
            } else {
                ++m_pos;
            }
            break;
        case '-':
            handle_dashes();
            break;
        default:
            ++m_pos;
            break;
        }
    }
    flush(size);
    process_emphasis(0, no_node);
}

void InlineParser::handle_newline() {
    // A hard break needs two spaces right before the line ending; a tab there makes it soft.
    std::size_t end = m_pos;
    while (end > m_text_start && m_s[end - 1] == ' ') {
        --end;
    }
    std::size_t spaces = m_pos - end;
    while (end > m_text_start && is_space_or_tab(m_s[end - 1])) {
        --end;
    }
    if (end == m_pos && (m_pos + 1 == m_s.size() || !is_space_or_tab(m_s[m_pos + 1]))) {
        // A soft break with no spaces around it writes the line feed as it stands: the text
        // run goes on across it, without nodes of its own.
        ++m_pos;
        return;
    }
    flush(end);
    if (spaces >= 2) {
        add_child(NodeType::LineBreak);
        m_document.m_output_growth += 5; // "<br />"
    } else {
        add_child(NodeType::SoftBreak);
    }
    ++m_pos;
    while (m_pos < m_s.size() && is_space_or_tab(m_s[m_pos])) {
        ++m_pos;
    }
    m_text_start = m_pos;
}

void InlineParser::handle_backslash() {
    if (m_pos + 1 < m_s.size()) {
        char next = m_s[m_pos + 1];
        if (next == '\n') {
            flush(m_pos);
            add_child(NodeType::LineBreak);
            m_document.m_output_growth += 5; // "<br />"
            m_pos += 2;
            while (m_pos < m_s.size() && is_space_or_tab(m_s[m_pos])) {
                ++m_pos;
            }
            m_text_start = m_pos;
            return;
        }
        if (text::is_ascii_punctuation(next)) {
            // The escaped character starts the next text run and is never looked at again.
            flush(m_pos);
            m_text_start = m_pos + 1;
            m_pos += 2;
            return;
        }
    }
    ++m_pos;
}

void InlineParser::handle_backticks() {
    std::size_t start = m_pos;
    std::size_t length = 0;
    while (m_pos < m_s.size() && m_s[m_pos] == '`') {
        ++m_pos;
        ++length;
    }
    if (!m_backticks_scanned) {
        // Every maximal run once, linked by length, so that finding a closer of a given length
        // only ever moves forward.
        m_backticks_scanned = true;
        std::size_t max_length = 0;
        for (std::size_t i = start; i < m_s.size();) {
            const void* found = std::memchr(m_s.data() + i, '`', m_s.size() - i);
            if (found == nullptr) {
                break;
            }
            std::size_t run_start = static_cast<const char*>(found) - m_s.data();
            std::size_t run_end = run_start;
            while (run_end < m_s.size() && m_s[run_end] == '`') {
                ++run_end;
            }
            m_runs.push_back({static_cast<std::uint32_t>(run_start),
                              static_cast<std::uint32_t>(run_end - run_start), no_node});
            max_length = std::max(max_length, run_end - run_start);
            i = run_end;
        }
        m_cursor_by_length.assign(max_length + 1, no_node);
        for (std::size_t r = m_runs.size(); r-- > 0;) {
            BacktickRun& run = m_runs[r];
            run.next_same_length = m_cursor_by_length[run.length];
            m_cursor_by_length[run.length] = static_cast<std::uint32_t>(r);
        }
    }
    std::uint32_t closer = no_node;
    if (length < m_cursor_by_length.size()) {
        std::uint32_t& cursor = m_cursor_by_length[length];
        while (cursor != no_node && m_runs[cursor].start < m_pos) {
            cursor = m_runs[cursor].next_same_length;
        }
        closer = cursor;
    }
    if (closer == no_node) {
        return; // the backticks are literal text
    }
    std::size_t content_start = m_pos;
    std::size_t content_end = m_runs[closer].start;
    flush(start);
    std::string_view content = m_s.substr(content_start, content_end - content_start);
    std::uint32_t code = add_child(NodeType::Code);
    // "<code></code>" in place of the backticks.
    m_document.m_output_growth += 2 * length < 13 ? 13 - 2 * length : 0;
    bool has_newline = content.find('\n') != std::string_view::npos;
    std::uint32_t offset;
    std::uint32_t code_length;
    if (has_newline) {
        std::string& extra = m_document.m_extra;
        offset = static_cast<std::uint32_t>(extra.size());
        for (char ch : content) {
            extra += ch == '\n' ? ' ' : ch;
        }
        code_length = static_cast<std::uint32_t>(content.size());
        m_nodes[code].flags |= flag_extra;
    } else {
        offset = m_base + static_cast<std::uint32_t>(content_start);
        code_length = static_cast<std::uint32_t>(content.size());
    }
    // One space is stripped from each side when both have one and the span is not all spaces.
    if (content.size() >= 2 && (content.front() == ' ' || content.front() == '\n') &&
        (content.back() == ' ' || content.back() == '\n') &&
        content.find_first_not_of(" \n") != std::string_view::npos) {
        ++offset;
        code_length -= 2;
    }
    m_nodes[code].offset = offset;
    m_nodes[code].length = code_length;
    m_pos = content_end + length;
    m_text_start = m_pos;
}

void InlineParser::handle_delimiters(char c) {
    std::size_t start = m_pos;
    std::size_t count = 1;
    if (c != '"' && c != '\'') {
        while (start + count < m_s.size() && m_s[start + count] == c) {
            ++count;
        }
    }
    m_pos = start + count;
    std::uint32_t before = text::code_point_before(m_s, start);
    std::size_t unused = 0;
    std::uint32_t after = text::code_point_at(m_s, start + count, &unused);
    bool before_space = text::is_unicode_whitespace(before);
    bool after_space = text::is_unicode_whitespace(after);
    bool before_punct = text::is_unicode_punctuation(before);
    bool after_punct = text::is_unicode_punctuation(after);
    bool left = !after_space && (!after_punct || before_space || before_punct);
    bool right = !before_space && (!before_punct || after_space || after_punct);
    bool can_open;
    bool can_close;
    if (c == '*' || c == '~') {
        can_open = left;
        can_close = right;
    } else if (c == '_') {
        can_open = left && (!right || before_punct);
        can_close = right && (!left || after_punct);
    } else {
        // A quote that could close closes: between letters it is an apostrophe, between
        // punctuation a closing quote.
        can_open = left && !right;
        can_close = right;
    }
    if (c == '~' && count > 2) {
        return; // three or more tildes are text
    }
    std::uint32_t position = static_cast<std::uint32_t>(start);
    if (c == '"' || c == '\'') {
        // The quote stays in the text run; the writer puts its typographic character in its
        // place. A double quote's is settled here; a single one is an apostrophe unless a later
        // quote closes it, which the emphasis pass finds through its record.
        position = static_cast<std::uint32_t>(m_document.m_quote_positions.size());
        m_document.m_quote_positions.push_back(m_base + static_cast<std::uint32_t>(start));
        m_document.m_quote_literals.push_back(static_cast<std::uint8_t>(c == '\''   ? right_single
                                                                        : can_close ? right_double
                                                                                    : left_double));
        m_document.m_output_growth += 2; // it takes three bytes
        if (c == '"') {
            return;
        }
    }
    if (!can_open && !can_close) {
        return;
    }
    std::uint8_t character = c == '*' ? 0 : c == '_' ? 1 : c == '~' ? 2 : c == '"' ? 3 : 4;
    m_delimiters.push_back({position, static_cast<std::uint32_t>(count)});
    m_delimiter_flags.push_back(static_cast<std::uint8_t>(
        character | (can_open ? run_can_open : 0) | (can_close ? run_can_close : 0) |
        (count % 3) << run_original_shift));
}

void InlineParser::handle_dashes() {
    std::size_t start = m_pos;
    while (m_pos < m_s.size() && m_s[m_pos] == '-') {
        ++m_pos;
    }
    std::size_t count = m_pos - start;
    if (count < 2) {
        return;
    }
    flush(start);
    // Runs split evenly: all em dashes when divisible by three, else all en dashes when even,
    // else em dashes first with one or two en dashes at the end.
    std::size_t em = 0;
    std::size_t en = 0;
    if (count % 3 == 0) {
        em = count / 3;
    } else if (count % 2 == 0) {
        en = count / 2;
    } else if (count % 3 == 2) {
        em = (count - 2) / 3;
        en = 1;
    } else {
        em = (count - 4) / 3;
        en = 2;
    }
    for (std::size_t i = 0; i < em; ++i) {
        add_extra_text(em_dash, 3);
    }
    for (std::size_t i = 0; i < en; ++i) {
        add_extra_text(en_dash, 3);
    }
    m_text_start = m_pos;
}

void InlineParser::handle_entity() {
    std::string& extra = m_document.m_extra;
    auto offset = static_cast<std::uint32_t>(extra.size());
    std::size_t used = text::parse_entity(m_s.substr(m_pos), extra);
    if (used == 0) {
        ++m_pos;
        return;
    }
    flush(m_pos);
    add_extra_text(offset, static_cast<std::uint32_t>(extra.size() - offset));
    m_pos += used;
    m_text_start = m_pos;
}

// ===== Links, autolinks and raw HTML =====

bool InlineParser::try_footnote_reference() {
    if (!m_document.options().footnotes || m_pos + 2 >= m_s.size() || m_s[m_pos + 1] != '^') {
        return false;
    }
    std::size_t end = m_pos + 2;
    while (end < m_s.size() && m_s[end] != ']' && m_s[end] != '[' &&
           !text::is_ascii_whitespace(m_s[end]) && end - m_pos < 1000) {
        ++end;
    }
    if (end == m_pos + 2 || end >= m_s.size() || m_s[end] != ']') {
        return false;
    }
    text::normalize_label_into(m_document.m_label_scratch, m_s.substr(m_pos + 2, end - m_pos - 2));
    std::uint32_t found = m_document.m_footnote_labels.find(m_document.m_label_scratch);
    if (found == LabelIndex::none) {
        return false;
    }
    Footnote& footnote = m_document.m_footnotes[found];
    bool first = footnote.number == 0;
    if (first) {
        m_document.m_footnote_order.push_back(found);
        footnote.number = static_cast<std::uint32_t>(m_document.m_footnote_order.size());
    }
    // The element names the label once or twice and writes the number, in place of the text.
    std::size_t written = 54 + footnote.label.length + (first ? 12 + footnote.label.length : 0);
    for (std::uint32_t number = footnote.number; number != 0; number /= 10) {
        ++written;
    }
    std::size_t spanned = end + 1 - m_pos;
    m_document.m_output_growth += written > spanned ? written - spanned : 0;
    flush(m_pos);
    std::uint32_t node = add_child(NodeType::FootnoteReference);
    m_nodes[node].number = found;
    // Only the first reference carries the id that the back reference points to.
    m_nodes[node].level = first ? 1 : 0;
    m_pos = end + 1;
    m_text_start = m_pos;
    return true;
}

void InlineParser::handle_open_bracket(bool image) {
    const Node& block = m_nodes[m_block];
    std::uint32_t last = block.first_child == no_node ? no_node : m_nodes[block.first_child].prev;
    m_brackets.push_back({static_cast<std::uint32_t>(m_pos),
                          static_cast<std::uint32_t>(m_delimiters.size()), last, image});
    m_pos += image ? 2 : 1;
}

bool InlineParser::lookup_reference(std::string_view label, LinkData* link) {
    text::normalize_label_into(m_document.m_label_scratch, label);
    if (m_document.m_label_scratch.empty()) {
        return false;
    }
    std::uint32_t found = m_document.m_reference_labels.find(m_document.m_label_scratch);
    if (found == LabelIndex::none) {
        return false;
    }
    Reference& reference = m_document.m_references[found];
    if (reference.written == Reference::no_written) {
        // The budget counts what is written: escaping makes a title of quotes six times as long.
        std::string& scratch = m_document.m_label_scratch;
        scratch.clear();
        {
            HtmlOutput out(scratch);
            text::escape_href(out, m_document.span_text(reference.destination));
            text::escape_html(out, m_document.span_text(reference.title));
        }
        reference.written = static_cast<std::uint32_t>(scratch.size());
    }
    std::size_t cost = reference.written;
    if (cost > m_document.m_reference_budget) {
        return false;
    }
    m_document.m_reference_budget -= cost;
    // The tags and attribute names around the destination and the title.
    m_document.m_output_growth += cost + 30;
    link->destination = reference.destination;
    link->title = reference.title;
    link->has_title = reference.has_title;
    return true;
}

namespace {

std::size_t skip_link_whitespace(std::string_view s, std::size_t i) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n')) {
        ++i;
    }
    return i;
}

} // namespace

void InlineParser::insert_after(std::uint32_t sibling, std::uint32_t child) {
    Node& before = m_nodes[sibling];
    Node& node = m_nodes[child];
    node.prev = sibling;
    node.next = before.next;
    if (before.next != no_node) {
        m_nodes[before.next].prev = child;
    } else {
        m_nodes[m_nodes[m_block].first_child].prev = child; // the new last child
    }
    before.next = child;
}

void InlineParser::handle_close_bracket() {
    if (m_brackets.empty()) {
        ++m_pos;
        return;
    }
    Bracket bracket = m_brackets.back();
    std::size_t bracket_index = m_brackets.size() - 1;
    if (!bracket.image && bracket_index < m_bracket_floor) {
        m_brackets.pop_back();
        m_bracket_floor = m_brackets.size();
        ++m_pos;
        return;
    }
    std::size_t close = m_pos;
    std::size_t after = close + 1;
    LinkData link;
    bool found = false;
    std::size_t end = after;
    std::string& extra = m_document.m_extra;
    auto extra_size = extra.size();

    if (after < m_s.size() && m_s[after] == '(') {
        std::size_t i = skip_link_whitespace(m_s, after + 1);
        std::string_view destination;
        std::size_t after_destination = i;
        bool ok = true;
        if (i < m_s.size() && m_s[i] != ')') {
            after_destination = scan::link_destination(m_s, i, &destination);
            ok = after_destination != scan::npos;
        }
        if (ok) {
            std::size_t j = skip_link_whitespace(m_s, after_destination);
            std::string_view title;
            bool has_title = false;
            if (j > after_destination && j < m_s.size()) {
                std::size_t after_title = scan::link_title(m_s, j, &title);
                if (after_title != scan::npos) {
                    has_title = true;
                    j = skip_link_whitespace(m_s, after_title);
                }
            }
            if (j < m_s.size() && m_s[j] == ')') {
                found = true;
                end = j + 1;
                link.destination = m_document.unescaped_span(destination);
                if (has_title) {
                    link.has_title = true;
                    link.title = m_document.unescaped_span(title);
                }
                // The tags around the destination, the title and the content, beyond the
                // brackets and parentheses they replace.
                m_document.m_output_growth += (bracket.image ? 16 : 11) + (has_title ? 7 : 0);
            }
        }
    }
    if (!found) {
        std::string_view inner = m_s.substr(bracket.after(), close - bracket.after());
        std::size_t label_length = scan::link_label(m_s.substr(after));
        if (label_length > 0) {
            found = lookup_reference(m_s.substr(after + 1, label_length - 2), &link);
            end = after + label_length;
        } else {
            bool collapsed = m_s.substr(after, 2) == "[]";
            // The link text serves as the label, so it must be a valid one.
            std::string_view as_label =
                m_s.substr(bracket.after() - 1, close - bracket.after() + 2);
            if (scan::link_label(as_label) == as_label.size()) {
                found = lookup_reference(inner, &link);
                end = collapsed ? after + 2 : after;
            }
        }
    }
    if (!found) {
        extra.resize(extra_size);
        m_brackets.pop_back();
        m_bracket_floor = std::min(m_bracket_floor, m_brackets.size());
        ++m_pos;
        return;
    }

    flush(close);
    // The text node that holds the bracket is the first one after the anchor. Its part before
    // the bracket stays; a node from the bracket on becomes the link, and the rest of the part
    // begins the link's content.
    std::uint32_t holder =
        bracket.anchor == no_node ? m_nodes[m_block].first_child : m_nodes[bracket.anchor].next;
    Node& held = m_nodes[holder];
    const std::uint32_t from = held.offset - m_base;
    const std::uint32_t to = from + held.length;
    std::uint32_t link_node = holder;
    if (bracket.position > from) {
        held.length = bracket.position - from;
        link_node = new_node(NodeType::Text);
        insert_after(holder, link_node);
    }
    if (bracket.after() < to) {
        std::uint32_t rest = new_node(NodeType::Text);
        m_nodes[rest].offset = m_base + bracket.after();
        m_nodes[rest].length = to - bracket.after();
        insert_after(link_node, rest);
    }
    process_emphasis(bracket.delimiter_below, link_node);
    // What follows the link's node becomes its content.
    Node& node = m_nodes[link_node];
    node.type = bracket.image ? NodeType::Image : NodeType::Link;
    node.length = 0;
    node.number = static_cast<std::uint32_t>(m_document.m_links.size());
    m_document.m_links.push_back(link);
    std::uint32_t first = m_nodes[link_node].next;
    if (first != no_node) {
        Node& block = m_nodes[m_block];
        Node& block_first = m_nodes[block.first_child];
        std::uint32_t last = block_first.prev;
        m_nodes[link_node].first_child = first;
        m_nodes[link_node].next = no_node;
        block_first.prev = link_node; // now the block's last child
        m_nodes[first].prev = last;
    }
    m_brackets.pop_back();
    if (!bracket.image) {
        // Links may not contain other links: every earlier '[' is now inactive.
        m_bracket_floor = m_brackets.size();
    } else {
        m_bracket_floor = std::min(m_bracket_floor, m_brackets.size());
    }
    m_pos = end;
    m_text_start = m_pos;
}

bool InlineParser::try_autolink() {
    std::size_t start = m_pos + 1;
    std::size_t i = start;
    const std::string_view s = m_s;
    // A URI: a scheme of 2 to 32 characters, a colon, then no spaces, controls or brackets.
    if (i < s.size() && text::is_ascii_alpha(s[i])) {
        std::size_t scheme_end = i + 1;
        while (scheme_end < s.size() && scheme_end - i < 33 &&
               (text::is_ascii_alnum(s[scheme_end]) || s[scheme_end] == '+' ||
                s[scheme_end] == '.' || s[scheme_end] == '-')) {
            ++scheme_end;
        }
        std::size_t scheme_length = scheme_end - i;
        if (scheme_length >= 2 && scheme_length <= 32 && scheme_end < s.size() &&
            s[scheme_end] == ':') {
            std::size_t j = scheme_end + 1;
            while (j < s.size()) {
                auto c = static_cast<unsigned char>(s[j]);
                if (c == '>' || c == '<' || c <= 0x20 || c == 0x7F) {
                    break;
                }
                ++j;
            }
            if (j < s.size() && s[j] == '>') {
                add_autolink(start, j, false);
                return true;
            }
        }
    }
    // An e-mail address.
    std::size_t j = start;
    auto local_char = [](char c) {
        return text::is_ascii_alnum(c) || (c != 0 && std::strchr(".!#$%&'*+/=?^_`{|}~-", c));
    };
    while (j < s.size() && local_char(s[j])) {
        ++j;
    }
    if (j == start || j >= s.size() || s[j] != '@') {
        return false;
    }
    ++j;
    while (true) {
        std::size_t label_start = j;
        while (j < s.size() && (text::is_ascii_alnum(s[j]) || s[j] == '-') &&
               j - label_start < 63) {
            ++j;
        }
        if (j == label_start || s[label_start] == '-' || s[j - 1] == '-') {
            return false;
        }
        if (j < s.size() && s[j] == '.') {
            ++j;
            continue;
        }
        break;
    }
    if (j >= s.size() || s[j] != '>') {
        return false;
    }
    add_autolink(start, j, true);
    return true;
}

// The link of an autolink whose text runs from `start` to `end` (the closing '>'). That text is
// both its destination (after "mailto:" for an address) and its content, so the link node has
// no child: marker 'u' or 'm' tells the writer to write it.
void InlineParser::add_autolink(std::size_t start, std::size_t end, bool address) {
    flush(m_pos);
    std::uint32_t link_node = add_child(NodeType::Link);
    LinkData link;
    link.destination = {m_base + static_cast<std::uint32_t>(start),
                        static_cast<std::uint32_t>(end - start), true};
    Node& node = m_nodes[link_node];
    node.marker = address ? 'm' : 'u';
    node.number = static_cast<std::uint32_t>(m_document.m_links.size());
    m_document.m_links.push_back(link);
    // `<a href="` and `">`, "mailto:", the text once more and `</a>`, in place of `<` and `>`.
    m_document.m_output_growth += 13 + (address ? 7 : 0) + (end - start);
    m_pos = end + 1;
    m_text_start = m_pos;
}

std::size_t InlineParser::find_cached(std::size_t from, int which, std::string_view needle) {
    // Searches for the same terminator start later and later; a cached result stays valid
    // while it lies at or after the new start.
    if (m_searched[which] && m_search_from[which] <= from &&
        (m_search_found[which] == scan::npos || m_search_found[which] >= from)) {
        return m_search_found[which];
    }
    std::size_t found = m_s.find(needle, from);
    m_searched[which] = true;
    m_search_from[which] = from;
    m_search_found[which] = found == std::string_view::npos ? scan::npos : found;
    return m_search_found[which];
}

std::size_t InlineParser::scan_raw_html(std::size_t pos) {
    std::string_view rest = m_s.substr(pos);
    if (rest.size() < 2) {
        return 0;
    }
    if (rest.substr(0, 4) == "<!--") {
        if (rest.substr(4, 1) == ">") {
            return 5;
        }
        if (rest.substr(4, 2) == "->") {
            return 6;
        }
        std::size_t end = find_cached(pos + 4, 0, "-->");
        return end == scan::npos ? 0 : end + 3 - pos;
    }
    if (rest[1] == '?') {
        std::size_t end = find_cached(pos + 2, 1, "?>");
        return end == scan::npos ? 0 : end + 2 - pos;
    }
    if (rest.substr(0, 9) == "<![CDATA[") {
        std::size_t end = find_cached(pos + 9, 2, "]]>");
        return end == scan::npos ? 0 : end + 3 - pos;
    }
    if (rest[1] == '!') {
        if (rest.size() < 3 || !text::is_ascii_alpha(rest[2])) {
            return 0;
        }
        std::size_t end = find_cached(pos + 2, 3, ">");
        return end == scan::npos ? 0 : end + 1 - pos;
    }
    if (rest[1] == '/') {
        return scan::closing_tag(rest);
    }
    return scan::open_tag(rest);
}

void InlineParser::handle_angle() {
    if (try_autolink()) {
        return;
    }
    std::size_t length = scan_raw_html(m_pos);
    if (length == 0) {
        ++m_pos;
        return;
    }
    flush(m_pos);
    std::uint32_t node = add_child(NodeType::HtmlInline);
    m_nodes[node].offset = m_base + static_cast<std::uint32_t>(m_pos);
    m_nodes[node].length = static_cast<std::uint32_t>(length);
    m_pos += length;
    m_text_start = m_pos;
}

// ===== Emphasis =====

// The delimiter runs are matched first, on their records alone. Those that are still open form a
// stack, kept in place below the runs not yet looked at: a closer only ever pairs with an open run
// below it, and everything between the two is closed for good. Each pair makes its wrapper node
// at once, holding where its opening and its closing characters lie. Then place_emphasis cuts
// those characters out of the text nodes and moves what lies between them into the wrappers.
void InlineParser::process_emphasis(std::size_t bottom, std::uint32_t anchor) {
    const std::size_t end = m_delimiters.size();
    if (end == bottom) {
        return;
    }
    const auto first_wrapper = static_cast<std::uint32_t>(m_nodes.size());
    // How far down the search for an opener is still worth making, per closer kind: character,
    // whether the closer can also open, and its length as written modulo 3. Whether an open run
    // matches a closer of a kind never changes while the run stays open, so a search that failed
    // leaves the runs below it out of every later one of its kind, until the stack shrinks below.
    std::uint32_t openers_bottom[3][2][3];
    for (auto& by_character : openers_bottom) {
        for (auto& by_open : by_character) {
            for (std::uint32_t& value : by_open) {
                value = static_cast<std::uint32_t>(bottom);
            }
        }
    }
    auto shrink_stack = [&](std::size_t size) {
        for (auto& by_character : openers_bottom) {
            for (auto& by_open : by_character) {
                for (std::uint32_t& value : by_open) {
                    value = std::min(value, static_cast<std::uint32_t>(size));
                }
            }
        }
    };
    // The nearest open single quote on the stack: a quote closer pairs with it, and it stays, as
    // do the runs between them, so quotes never keep emphasis from pairing across them. Each
    // open quote's length field links to the one below it.
    std::uint32_t quote_opener = no_node;
    std::size_t top = bottom; // the open runs are those from bottom to top
    auto push = [&](DelimiterRun run, std::uint8_t flags) {
        m_delimiters[top] = run;
        m_delimiter_flags[top] = flags;
        ++top;
    };
    for (std::size_t next = bottom; next < end; ++next) {
        DelimiterRun closer = m_delimiters[next];
        const std::uint8_t flags = m_delimiter_flags[next];
        const std::uint8_t character = flags & run_character;
        if (character >= first_quote) {
            std::uint32_t& nearest = quote_opener;
            if (!(flags & run_can_close)) {
                closer.length = nearest;
                nearest = static_cast<std::uint32_t>(top);
                push(closer, flags);
            } else if (nearest != no_node) {
                m_document.m_quote_literals[m_delimiters[nearest].position] = left_single;
                push(closer, flags);
            }
            // A quote closer without an opener cannot open either: it is done.
            continue;
        }
        if (!(flags & run_can_close)) {
            push(closer, flags);
            continue;
        }
        const bool closer_can_open = (flags & run_can_open) != 0;
        const unsigned closer_original = flags >> run_original_shift;
        std::uint32_t& stop = openers_bottom[character][closer_can_open ? 1 : 0][closer_original];
        while (true) {
            std::size_t opener = top;
            bool found = false;
            while (opener > stop) {
                --opener;
                const std::uint8_t o = m_delimiter_flags[opener];
                if ((o & run_character) != character || !(o & run_can_open)) {
                    continue;
                }
                if (character == 2) {
                    found = m_delimiters[opener].length == closer.length;
                } else {
                    unsigned opener_original = o >> run_original_shift;
                    bool odd = ((o & run_can_close) || closer_can_open) &&
                               (opener_original + closer_original) % 3 == 0 &&
                               !(opener_original == 0 && closer_original == 0);
                    found = !odd;
                }
                if (found) {
                    break;
                }
            }
            if (!found) {
                stop = static_cast<std::uint32_t>(top);
                if (closer_can_open) {
                    push(closer, flags);
                }
                break;
            }
            // The runs between the pair can no longer match anything.
            top = opener + 1;
            shrink_stack(top);
            while (quote_opener != no_node && quote_opener > opener) {
                quote_opener = m_delimiters[quote_opener].length;
            }
            DelimiterRun& open = m_delimiters[opener];
            std::uint32_t use;
            NodeType type;
            // The tags replace the characters they use: "<del></del>", "<strong></strong>" or
            // "<em></em>".
            if (character == 2) {
                use = closer.length;
                type = NodeType::Strikethrough;
                m_document.m_output_growth += 11 - 2 * use;
            } else {
                use = closer.length >= 2 && open.length >= 2 ? 2 : 1;
                type = use == 2 ? NodeType::Strong : NodeType::Emph;
                m_document.m_output_growth += use == 2 ? 17 - 4 : 9 - 2;
            }
            open.length -= use;
            std::uint32_t wrapper = new_node(type);
            Node& node = m_nodes[wrapper];
            node.offset = open.position + open.length; // where its opening characters lie
            node.number = closer.position;             // and its closing ones
            node.level = static_cast<std::uint8_t>(use);
            closer.position += use;
            closer.length -= use;
            if (open.length == 0) {
                top = opener;
                shrink_stack(top);
            }
            if (closer.length == 0) {
                break;
            }
        }
    }
    // Whatever is left is plain text, where it lies already.
    m_delimiters.truncate(bottom);
    m_delimiter_flags.truncate(bottom);
    if (m_nodes.size() > first_wrapper) {
        place_emphasis(anchor, first_wrapper);
    }
}

// The wrappers from first_wrapper on were made in the order of their closing characters, which
// is the order in which a walk of their nesting leaves them; from that and their opening
// positions a stack finds how they nest. Then the leaf's nodes after the anchor are put back in
// order, each text node cut where a wrapper opens or closes. Text between a wrapper's tags that
// is all it holds stays in the wrapper itself, so that a run of short emphasis costs one node
// each.
void InlineParser::place_emphasis(std::uint32_t anchor, std::uint32_t first_wrapper) {
    // Nesting: first_child and next link each wrapper to the wrappers directly inside it; prev
    // links the outermost ones found so far, as a stack.
    const auto end = static_cast<std::uint32_t>(m_nodes.size());
    std::uint32_t outermost = no_node;
    for (std::uint32_t wrapper = first_wrapper; wrapper < end; ++wrapper) {
        Node& node = m_nodes[wrapper];
        std::uint32_t inner = no_node;
        while (outermost != no_node && m_nodes[outermost].offset > node.offset) {
            std::uint32_t child = outermost;
            outermost = m_nodes[child].prev;
            m_nodes[child].next = inner;
            inner = child;
        }
        node.first_child = inner;
        node.prev = outermost;
        outermost = wrapper;
    }
    std::uint32_t following = no_node;
    while (outermost != no_node) {
        std::uint32_t below = m_nodes[outermost].prev;
        m_nodes[outermost].next = following;
        following = outermost;
        outermost = below;
    }

    // Detach the nodes after the anchor; they are appended again one by one.
    Node& block = m_nodes[m_block];
    std::uint32_t node_index;
    if (anchor == no_node) {
        node_index = block.first_child;
        block.first_child = no_node;
    } else {
        node_index = m_nodes[anchor].next;
        m_nodes[anchor].next = no_node;
        m_nodes[block.first_child].prev = anchor;
    }

    std::uint32_t container = m_block;
    std::uint32_t next_wrapper = following; // the next wrapper to open inside the container
    // A piece of text that may become the container's own, while it is all the container holds.
    bool held = false;
    std::uint32_t held_from = 0;
    std::uint32_t held_to = 0;
    std::uint32_t held_node = no_node;
    auto add_piece = [&](std::uint32_t from, std::uint32_t to, std::uint32_t reuse) {
        std::uint32_t piece = reuse != no_node ? reuse : new_node(NodeType::Text);
        Node& text = m_nodes[piece];
        text.offset = m_base + from;
        text.length = to - from;
        text.first_child = no_node;
        append_child(m_nodes, container, piece);
    };
    auto release_held = [&] {
        if (held) {
            held = false;
            add_piece(held_from, held_to, held_node);
        }
    };
    while (node_index != no_node) {
        Node& node = m_nodes[node_index];
        std::uint32_t after = node.next;
        // Where the next tag lies: the next wrapper's opening, else the container's closing.
        std::uint32_t event = no_node;
        if (next_wrapper != no_node) {
            event = m_nodes[next_wrapper].offset;
        } else if (container != m_block) {
            event = m_nodes[container].number;
        }
        const bool source_text = node.type == NodeType::Text && !(node.flags & flag_extra);
        const std::uint32_t from = node.offset - m_base;
        const std::uint32_t to = from + node.length;
        if (!source_text || event == no_node || event >= to) {
            release_held();
            append_child(m_nodes, container, node_index);
            node_index = after;
            continue;
        }
        // A text node with tags inside: its pieces between them, the first in the node itself.
        std::uint32_t cursor = from;
        std::uint32_t reuse = node_index;
        auto piece = [&](std::uint32_t piece_to) {
            if (piece_to == cursor) {
                return;
            }
            if (container != m_block && !held && m_nodes[container].first_child == no_node) {
                held = true;
                held_from = cursor;
                held_to = piece_to;
                held_node = reuse;
            } else {
                release_held();
                add_piece(cursor, piece_to, reuse);
            }
            reuse = no_node;
        };
        while (true) {
            bool opening = next_wrapper != no_node;
            std::uint32_t wrapper = opening ? next_wrapper : container;
            if (!opening && container == m_block) {
                break;
            }
            Node& w = m_nodes[wrapper];
            std::uint32_t at = opening ? w.offset : w.number;
            if (at >= to) {
                break;
            }
            piece(at);
            cursor = at + w.level;
            if (opening) {
                release_held();
                std::uint32_t inner = w.first_child;
                std::uint32_t sibling = w.next;
                append_child(m_nodes, container, wrapper);
                w.first_child = no_node;
                w.offset = sibling; // its next wrapper outside, until it closes
                // Nothing follows the wrapper among its siblings while it is open: its next link
                // holds the container to go back to.
                w.next = container;
                container = wrapper;
                next_wrapper = inner;
            } else {
                next_wrapper = w.offset;
                if (held) {
                    held = false;
                    w.offset = m_base + held_from;
                    w.length = held_to - held_from;
                } else {
                    w.offset = 0;
                    w.length = 0;
                }
                w.level = 0;
                container = w.next;
                w.next = no_node;
            }
        }
        piece(to);
        node_index = after;
    }
}

} // namespace

void forget_inline_scratch() {
    new (&kept_scratch()) Scratch();
}

void parse_inlines(Document& document, std::uint32_t block, std::string_view content,
                   std::uint32_t content_offset) {
    document.m_quote_positions.clear();
    document.m_quote_literals.clear();
    InlineParser parser(document, block, content, content_offset);
    parser.run();
}

} // namespace pendra::renderer::detail
