// The block phase: reads the text line by line, matches each line against the open container
// blocks, opens the blocks that start on it and adds the rest to the innermost leaf. Inline
// content is only collected here; inlines.cpp parses it once the whole structure is known.
#include "document.hpp"
#include "scanners.hpp"
#include "text.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

namespace pendra::renderer::detail {

using text::ascii_lower;
using text::is_ascii_digit;
using text::is_space_or_tab;

namespace {

constexpr std::size_t code_indent = 4;

bool is_container(NodeType type) {
    return type == NodeType::Document || type == NodeType::BlockQuote || type == NodeType::Item ||
           type == NodeType::FootnoteDefinition;
}

bool can_contain(NodeType parent, NodeType child) {
    if (parent == NodeType::List) {
        return child == NodeType::Item;
    }
    if (parent == NodeType::Table) {
        return child == NodeType::TableRow;
    }
    return is_container(parent) && child != NodeType::Item && child != NodeType::TableRow;
}

std::string_view trim_trailing(std::string_view s) {
    while (!s.empty() && text::is_ascii_whitespace(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space_or_tab(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && is_space_or_tab(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

bool starts_with_ignoring_case(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (ascii_lower(s[i]) != prefix[i]) {
            return false;
        }
    }
    return true;
}

bool contains_ignoring_case(std::string_view s, std::string_view needle) {
    if (s.size() < needle.size()) {
        return false;
    }
    for (std::size_t i = 0; i + needle.size() <= s.size(); ++i) {
        if (ascii_lower(s[i]) == needle[0] && starts_with_ignoring_case(s.substr(i), needle)) {
            return true;
        }
    }
    return false;
}

bool is_blank(std::string_view s) {
    for (char c : s) {
        if (!text::is_ascii_whitespace(c)) {
            return false;
        }
    }
    return true;
}

constexpr std::string_view block_tag_names[] = {
    "address",  "article",  "aside",    "base",       "basefont", "blockquote", "body",   "caption",
    "center",   "col",      "colgroup", "dd",         "details",  "dialog",     "dir",    "div",
    "dl",       "dt",       "fieldset", "figcaption", "figure",   "footer",     "form",   "frame",
    "frameset", "h1",       "h2",       "h3",         "h4",       "h5",         "h6",     "head",
    "header",   "hr",       "html",     "iframe",     "legend",   "li",         "link",   "main",
    "menu",     "menuitem", "nav",      "noframes",   "ol",       "optgroup",   "option", "p",
    "param",    "search",   "section",  "summary",    "table",    "tbody",      "td",     "tfoot",
    "th",       "thead",    "title",    "tr",         "track",    "ul",
};

bool is_block_tag_name(std::string_view name) {
    if (name.size() > 10) {
        return false;
    }
    char lower[10];
    for (std::size_t i = 0; i < name.size(); ++i) {
        lower[i] = ascii_lower(name[i]);
    }
    std::string_view folded(lower, name.size());
    for (std::string_view candidate : block_tag_names) {
        if (candidate == folded) {
            return true;
        }
    }
    return false;
}

// Splits a table row into cells at unescaped pipes; a leading and a trailing pipe are optional.
template <typename Callback> void split_row(std::string_view row, Callback&& callback) {
    row = trim(row);
    std::size_t pos = 0;
    if (!row.empty() && row[0] == '|') {
        pos = 1;
    }
    std::size_t cell_start = pos;
    bool last_was_pipe = false;
    while (pos < row.size()) {
        char c = row[pos];
        if (c == '\\' && pos + 1 < row.size()) {
            pos += 2;
            last_was_pipe = false;
            continue;
        }
        if (c == '|') {
            callback(trim(row.substr(cell_start, pos - cell_start)));
            cell_start = pos + 1;
            last_was_pipe = true;
        } else {
            last_was_pipe = false;
        }
        ++pos;
    }
    if (!last_was_pipe && cell_start < row.size()) {
        callback(trim(row.substr(cell_start)));
    }
}

// Reads a delimiter row into `alignments`; false if the line is not one.
bool parse_delimiter_row(std::string_view line, std::vector<char>& alignments) {
    if (line.find('|') == std::string_view::npos &&
        trim(line).find('-') == std::string_view::npos) {
        return false;
    }
    bool valid = true;
    split_row(line, [&](std::string_view cell) {
        if (!valid) {
            return;
        }
        if (cell.empty()) {
            valid = false;
            return;
        }
        bool left = cell.front() == ':';
        bool right = cell.size() > 1 && cell.back() == ':';
        std::size_t from = left ? 1 : 0;
        std::size_t to = cell.size() - (right ? 1 : 0);
        if (from >= to) {
            valid = false;
            return;
        }
        for (std::size_t i = from; i < to; ++i) {
            if (cell[i] != '-') {
                valid = false;
                return;
            }
        }
        alignments.push_back(left && right ? 'c' : left ? 'l' : right ? 'r' : 0);
    });
    return valid && !alignments.empty();
}

constexpr std::string_view alert_kinds[] = {"note", "tip", "important", "warning", "caution"};

} // namespace

// ===== Arena =====

namespace {

// The large buffers of the last document, kept for the next one: the preview renders the same
// text again every few seconds, and reusing warm memory saves most of the allocation and
// page-fault cost. Buffers that grew beyond the limit are released instead.
struct SpareBuffers {
    NodeArena nodes;
    std::string text;
    std::string extra;
    ChunkedArray<LinkData, 10> links;
};

// The module's memory never shrinks, so there keeping large buffers costs nothing that freeing
// them would give back.
#if defined(__wasm__)
constexpr std::size_t spare_limit = std::size_t(-1);
#else
constexpr std::size_t spare_limit = std::size_t(256) << 20;
#endif

SpareBuffers& spare_buffers() {
#if defined(__wasm__)
    static SpareBuffers spare; // the module runs on one thread
#else
    static thread_local SpareBuffers spare;
#endif
    return spare;
}

} // namespace

void forget_spare_buffers() {
    new (&spare_buffers()) SpareBuffers();
}

Document::Document(std::string_view input, const Options& options) : m_options(options) {
    SpareBuffers& spare = spare_buffers();
    m_nodes = std::move(spare.nodes);
    m_text = std::move(spare.text);
    m_extra = std::move(spare.extra);
    m_links = std::move(spare.links);
    m_nodes.truncate(0);
    m_text.clear();
    m_extra.clear();
    m_links.clear();
    m_input = text::repair_utf8(input, m_repaired) ? std::string_view(m_repaired) : input;
    m_nodes.reserve(m_input.size() / 12 + 16); // about one node per 15 bytes of prose
    m_text.reserve(m_input.size() + 16);
    // References may expand to a few times the text itself; beyond that a document is an
    // attack on the output size, and further references stay plain text.
    m_reference_budget = m_input.size() * 8 + (1u << 20);
    m_fill_budget = m_input.size() + 1024;
    // The typographic characters of smart punctuation, at the offsets the inline phase expects.
    m_extra.reserve(m_input.size() / 16 + 64);
    m_extra = "\u201C\u201D\u2018\u2019\u2013\u2014\u2026";
    std::uint32_t root = add_node(NodeType::Document, no_node);
    m_nodes[root].flags |= flag_open;
    m_tip = root;
    m_chain.push_back(root);
}

Document::~Document() {
    SpareBuffers& spare = spare_buffers();
    if (m_nodes.capacity_bytes() + m_text.capacity() + m_extra.capacity() <= spare_limit) {
        spare.nodes = std::move(m_nodes);
        spare.text = std::move(m_text);
        spare.extra = std::move(m_extra);
        spare.links = std::move(m_links);
    }
}

const LinkData& Document::fence_of(std::uint32_t code_block) const {
    // The open fence, on every line of its block, is the last one.
    auto found = m_fences.end() - 1;
    if (found->first != code_block) {
        found = std::lower_bound(
            m_fences.begin(), m_fences.end(), code_block,
            [](const auto& fence, std::uint32_t block) { return fence.first < block; });
    }
    return m_links[found->second];
}

const HeadingAttributes& Document::attributes_of(std::uint32_t heading) const {
    return *std::lower_bound(m_heading_attributes.begin(), m_heading_attributes.end(), heading,
                             [](const HeadingAttributes& attributes, std::uint32_t node) {
                                 return attributes.heading < node;
                             });
}

std::uint32_t Document::add_node(NodeType type, std::uint32_t parent) {
    auto index = static_cast<std::uint32_t>(m_nodes.size());
    Node& node = m_nodes.emplace_back();
    node.type = type;
    if (parent != no_node) {
        append_child(m_nodes, parent, index);
    }
    return index;
}

namespace {

void unlink(NodeArena& nodes, std::uint32_t parent, std::uint32_t index) {
    Node& node = nodes[index];
    Node& p = nodes[parent];
    if (p.first_child == index) {
        p.first_child = node.next;
        if (node.next != no_node) {
            nodes[node.next].prev = node.prev; // the last child
        }
    } else {
        nodes[node.prev].next = node.next;
        nodes[node.next != no_node ? node.next : p.first_child].prev = node.prev;
    }
    node.prev = node.next = no_node;
}

} // namespace

Span Document::unescaped_span(std::string_view raw) {
    const char* text_start = m_text.data();
    bool in_text =
        raw.data() >= text_start && raw.data() + raw.size() <= text_start + m_text.size();
    if (in_text && raw.find_first_of("\\&") == std::string_view::npos) {
        return Span{static_cast<std::uint32_t>(raw.data() - text_start),
                    static_cast<std::uint32_t>(raw.size()), true};
    }
    Span span;
    span.offset = static_cast<std::uint32_t>(m_extra.size());
    text::append_unescaped(m_extra, raw);
    span.length = static_cast<std::uint32_t>(m_extra.size() - span.offset);
    return span;
}

std::string_view Document::node_text(const Node& node) const {
    const std::string& buffer = (node.flags & flag_extra) ? m_extra : m_text;
    return std::string_view(buffer).substr(node.offset, node.length);
}

// ===== Lines =====

void Document::parse() {
    const char* data = m_input.data();
    std::size_t size = m_input.size();
    // A byte-order mark that an editor saved at the start is not part of the first line.
    std::size_t pos = m_input.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    // The next line feed and the next carriage return are each searched for only once the
    // scan has passed the last one found, so text that uses only one of them (old files end
    // their lines with a lone carriage return) never searches ahead to the far end again.
    auto find_from = [&](std::size_t from, char c) {
        const void* found = std::memchr(data + from, c, size - from);
        return found ? static_cast<std::size_t>(static_cast<const char*>(found) - data) : size;
    };
    std::size_t next_line_feed = find_from(pos, '\n');
    std::size_t next_carriage_return = find_from(pos, '\r');
    while (pos < size) {
        if (next_line_feed < pos) {
            next_line_feed = find_from(pos, '\n');
        }
        if (next_carriage_return < pos) {
            next_carriage_return = find_from(pos, '\r');
        }
        std::size_t line_end = std::min(next_line_feed, next_carriage_return);
        std::size_t next = line_end + 1;
        if (line_end == next_carriage_return && line_end + 1 < size && data[line_end + 1] == '\n') {
            next = line_end + 2;
        }
        process_line(std::string_view(data + pos, line_end - pos));
        pos = next;
    }
    while (m_chain.size() > 1) {
        close_tip();
    }
    close_block(0, no_node);
    m_chain.clear();
    m_tip = no_node;
    m_reference_labels.seal();
    // Of several definitions of one label, the first one wins.
    for (std::uint32_t dropped : m_footnote_labels.seal()) {
        m_nodes[m_footnotes[dropped].definition].number = no_node;
    }
}

void Document::parse_inlines_of(std::uint32_t block) {
    const Node& node = m_nodes[block];
    std::string_view content = std::string_view(m_text).substr(node.offset, node.length);
    parse_inlines(*this, block, content, node.offset);
}

void Document::advance_offset(std::size_t count, bool columns) {
    while (count > 0 && m_offset < m_line.size()) {
        if (m_line[m_offset] == '\t') {
            std::size_t to_tab_stop = 4 - (m_column % 4);
            if (columns) {
                m_partially_consumed_tab = to_tab_stop > count;
                std::size_t advance = to_tab_stop < count ? to_tab_stop : count;
                m_column += advance;
                m_offset += m_partially_consumed_tab ? 0 : 1;
                count -= advance;
            } else {
                m_partially_consumed_tab = false;
                m_column += to_tab_stop;
                m_offset += 1;
                count -= 1;
            }
        } else {
            m_partially_consumed_tab = false;
            m_offset += 1;
            m_column += 1;
            count -= 1;
        }
    }
}

void Document::find_first_nonspace() {
    // The first non-space character stays where it is while the offset only moves through the
    // spaces before it, as it does for every nested container's prefix; rescanning them each
    // time would make deeply indented lines quadratic.
    if (m_first_nonspace_valid && m_offset <= m_first_nonspace) {
        m_indent = m_first_nonspace_column - m_column;
        return;
    }
    std::size_t pos = m_offset;
    std::size_t column = m_column;
    while (pos < m_line.size()) {
        char c = m_line[pos];
        if (c == ' ') {
            ++pos;
            ++column;
        } else if (c == '\t') {
            ++pos;
            column += 4 - (column % 4);
        } else {
            break;
        }
    }
    m_first_nonspace = pos;
    m_first_nonspace_column = column;
    m_first_nonspace_valid = true;
    m_indent = column - m_column;
    m_blank = pos >= m_line.size();
}

void Document::process_line(std::string_view line) {
    m_split_quote = no_node;
    m_line = line;
    m_offset = 0;
    m_column = 0;
    m_partially_consumed_tab = false;
    m_first_nonspace_valid = false;
    m_rule_scan_end = 0;
    m_line_first_node = static_cast<std::uint32_t>(m_nodes.size());
    find_first_nonspace();

    // A second blank line changes nothing outside code and HTML: the first one has already
    // closed what a blank line closes. Skipping it keeps runs of blank lines after deeply
    // nested lists from walking the whole nesting again and again.
    NodeType tip_type = m_nodes[m_tip].type;
    if (m_blank && m_previous_line_blank && tip_type != NodeType::CodeBlock &&
        tip_type != NodeType::HtmlBlock) {
        return;
    }
    m_previous_line_blank = m_blank;

    // 1. Walk the open containers to find which still continue on this line.
    std::uint32_t container = 0;
    for (std::size_t depth = 1; depth < m_chain.size(); ++depth) {
        std::uint32_t last = m_chain[depth];
        find_first_nonspace();
        const Node& node = m_nodes[last];
        bool matched = false;
        bool matched_blank = false; // as a blank line, which moved the offset to the line's end
        switch (node.type) {
        case NodeType::BlockQuote: {
            // Each quote of a run takes a marker of its own.
            std::uint32_t levels = 0;
            while (levels <= node.number && !m_blank && m_indent <= 3 &&
                   m_line[m_first_nonspace] == '>') {
                advance_offset(m_first_nonspace + 1 - m_offset, false);
                if (m_offset < m_line.size() && is_space_or_tab(m_line[m_offset])) {
                    advance_offset(1, true);
                }
                ++levels;
                find_first_nonspace();
            }
            matched = levels == node.number + 1;
            if (!matched && levels > 0) {
                // The line continues only the outer quotes of the run: it is split if this
                // line changes what lies inside them.
                container = last;
                m_split_quote = last;
                m_split_levels = levels;
            }
            break;
        }
        case NodeType::Item:
        case NodeType::FootnoteDefinition: {
            std::size_t needed =
                node.type == NodeType::Item ? node.number + node.offset : code_indent;
            if (m_blank && node.first_child == no_node && node.type == NodeType::Item) {
                // An item can begin with at most one blank line, however far it is indented.
            } else if (m_indent >= needed) {
                advance_offset(needed, true);
                matched = true;
            } else if (m_blank && node.first_child != no_node) {
                advance_offset(m_first_nonspace - m_offset, false);
                matched = matched_blank = true;
            }
            break;
        }
        case NodeType::List:
            matched = true;
            break;
        case NodeType::CodeBlock:
            if (node.flags & flag_fenced) {
                if (m_indent <= 3 && !m_blank && m_line[m_first_nonspace] == node.marker) {
                    std::size_t end = m_first_nonspace;
                    while (end < m_line.size() && m_line[end] == node.marker) {
                        ++end;
                    }
                    if (end - m_first_nonspace >= fence_of(last).title.length &&
                        is_blank(m_line.substr(end))) {
                        // The closing fence ends the block and the line.
                        close_tip();
                        return;
                    }
                }
                std::size_t strip = node.level;
                while (strip > 0 && m_offset < m_line.size() && is_space_or_tab(m_line[m_offset])) {
                    advance_offset(1, true);
                    --strip;
                }
                matched = true;
            } else if (m_indent >= code_indent) {
                advance_offset(code_indent, true);
                matched = true;
            } else if (m_blank) {
                advance_offset(m_first_nonspace - m_offset, false);
                matched = true;
            }
            break;
        case NodeType::HtmlBlock:
            matched = !(m_blank && node.level >= 6);
            break;
        case NodeType::Paragraph:
        case NodeType::Table:
            matched = !m_blank;
            break;
        default:
            break;
        }
        if (!matched) {
            break;
        }
        container = last;
        if (matched_blank) {
            // Every deeper list, and every deeper item or footnote definition that has content,
            // takes the rest of a blank line as it is and leaves the position at its end: go
            // straight to the deepest of them, so that a run of blank lines under a deep nesting
            // does not visit the whole nesting again for each line.
            std::uint32_t opaque = m_opaque_depths.first_beyond(static_cast<std::uint32_t>(depth));
            depth = opaque == 0 ? m_chain.size() - 1 : opaque - 1;
            container = m_chain[depth];
        }
    }
    std::uint32_t last_matched = container;

    // 2. Open the blocks that start here.
    bool line_done = open_new_blocks(container);

    // 3. Add the rest of the line.
    find_first_nonspace();
    if (!line_done && m_tip != last_matched && container == last_matched && !m_blank &&
        m_nodes[m_tip].type == NodeType::Paragraph) {
        // A lazy continuation line of a paragraph that its containers did not claim.
        update_blank_marks(container, false);
        add_line_to(m_tip, m_first_nonspace);
        return;
    }
    if (container == m_split_quote) {
        container = split_quote();
    }
    close_unmatched(container);
    if (line_done) {
        // The line became a leaf of its own (a heading, a rule, a fence), which never ends
        // with a blank line; the blocks above it do not either.
        update_blank_marks(no_node, false);
        return;
    }

    // Looseness of lists needs to know which blocks ended with a blank line.
    const std::uint32_t current_index = container;
    Node& current = m_nodes[container];
    if (m_blank && current.first_child != no_node) {
        m_nodes[m_nodes[current.first_child].prev].flags |= flag_last_line_blank;
    }
    bool last_line_blank =
        m_blank && current.type != NodeType::BlockQuote && current.type != NodeType::Heading &&
        current.type != NodeType::ThematicBreak &&
        !(current.type == NodeType::CodeBlock && (current.flags & flag_fenced)) &&
        !(current.type == NodeType::Item && current.first_child == no_node &&
          current_index >= m_line_first_node);
    update_blank_marks(container, last_line_blank);

    switch (current.type) {
    case NodeType::CodeBlock:
        add_line_to(container, m_offset);
        break;
    case NodeType::HtmlBlock: {
        add_line_to(container, m_offset);
        static constexpr std::string_view ends[] = {"", "", "-->", "?>", ">", "]]>"};
        int kind = current.level;
        std::string_view rest = m_line.substr(m_offset);
        bool ended = false;
        if (kind == 1) {
            ended = contains_ignoring_case(rest, "</pre>") ||
                    contains_ignoring_case(rest, "</script>") ||
                    contains_ignoring_case(rest, "</style>") ||
                    contains_ignoring_case(rest, "</textarea>");
        } else if (kind >= 2 && kind <= 5) {
            ended = rest.find(ends[kind]) != std::string_view::npos;
        }
        if (ended) {
            close_tip();
        }
        break;
    }
    case NodeType::Paragraph:
        if (!m_blank) {
            add_line_to(container, m_first_nonspace);
        }
        break;
    case NodeType::Table:
        if (!m_blank) {
            add_table_row(container, m_line.substr(m_first_nonspace), false);
        }
        break;
    default:
        if (!m_blank) {
            std::uint32_t paragraph = add_block(NodeType::Paragraph, container);
            add_line_to(paragraph, m_first_nonspace);
        }
        break;
    }
}

void Document::close_unmatched(std::uint32_t last_matched) {
    while (m_tip != last_matched && m_chain.size() > 1) {
        close_tip();
    }
}

void Document::close_tip() {
    close_block(m_tip, m_chain[m_chain.size() - 2]);
    pop_tip();
}

std::uint32_t Document::split_quote() {
    // What lies inside the run ends on this line; so does the run's inner part, which keeps the
    // run's node and contents. A new node for the outer quotes takes its place.
    std::uint32_t run = m_split_quote;
    m_split_quote = no_node;
    close_unmatched(run);
    std::uint32_t parent = m_chain[m_chain.size() - 2];
    std::uint32_t outer = add_node(NodeType::BlockQuote, no_node);
    Node& o = m_nodes[outer];
    Node& inner = m_nodes[run];
    o.flags = flag_open;
    o.number = m_split_levels - 1;
    inner.number -= m_split_levels;
    // An open block is the last child of its parent.
    Node& p = m_nodes[parent];
    if (p.first_child == run) {
        p.first_child = outer;
        o.prev = outer;
    } else {
        o.prev = inner.prev;
        m_nodes[inner.prev].next = outer;
        m_nodes[p.first_child].prev = outer;
    }
    o.first_child = run;
    inner.prev = run;
    m_chain.back() = outer;
    m_tip = outer;
    close_block(run, outer);
    return outer;
}

void Document::push_tip(std::uint32_t block) {
    // An item or footnote definition takes blank lines once it has content.
    std::size_t parent_depth = m_chain.size() - 1;
    if (!m_opaque_depths.empty() && m_opaque_depths.deepest() == parent_depth) {
        NodeType parent_type = m_nodes[m_tip].type;
        if (parent_type == NodeType::Item || parent_type == NodeType::FootnoteDefinition) {
            m_opaque_depths.pop_deepest();
        }
    }
    m_chain.push_back(block);
    if (m_nodes[block].type != NodeType::List) {
        m_opaque_depths.push(static_cast<std::uint32_t>(m_chain.size() - 1));
    }
    m_tip = block;
}

void Document::pop_tip() {
    if (!m_opaque_depths.empty() && m_opaque_depths.deepest() == m_chain.size() - 1) {
        m_opaque_depths.pop_deepest();
    }
    m_chain.pop_back();
    m_tip = m_chain.back();
}

void Document::update_blank_marks(std::uint32_t container, bool blank) {
    // A line ends every open block above the one it lands in with a non-blank line. Only the
    // block that the previous line landed in can still carry the mark, so clearing that one is
    // enough, however deep the nesting; a block that has been closed since keeps its mark.
    if (m_blank_mark_open != no_node && m_blank_mark_open != container &&
        (m_nodes[m_blank_mark_open].flags & flag_open)) {
        m_nodes[m_blank_mark_open].flags &= static_cast<std::uint8_t>(~flag_last_line_blank);
    }
    m_blank_mark_open = no_node;
    if (container == no_node) {
        return;
    }
    if (blank) {
        m_nodes[container].flags |= flag_last_line_blank;
        m_blank_mark_open = container;
    } else {
        m_nodes[container].flags &= static_cast<std::uint8_t>(~flag_last_line_blank);
    }
}

std::uint32_t Document::add_block(NodeType type, std::uint32_t parent) {
    if (parent == m_split_quote) {
        parent = split_quote();
    }
    close_unmatched(parent);
    while (!can_contain(m_nodes[m_tip].type, type)) {
        close_tip();
    }
    std::uint32_t block = add_node(type, m_tip);
    Node& node = m_nodes[block];
    node.flags |= flag_open;
    node.offset = static_cast<std::uint32_t>(m_text.size());
    push_tip(block);
    return block;
}

void Document::add_line_to(std::uint32_t block, std::size_t from) {
    if (m_partially_consumed_tab && from == m_offset && m_offset < m_line.size()) {
        // The rest of a tab that a container prefix only partly used stands for spaces.
        m_text.append(4 - (m_column % 4), ' ');
        ++from;
    }
    if (from < m_line.size()) {
        m_text.append(m_line.data() + from, m_line.size() - from);
    }
    m_text += '\n';
    Node& node = m_nodes[block];
    node.length = static_cast<std::uint32_t>(m_text.size() - node.offset);
}

// ===== Block starts =====

bool Document::open_new_blocks(std::uint32_t& container) {
    // An indented line cannot start code where it may still continue a paragraph.
    bool maybe_lazy = m_nodes[m_tip].type == NodeType::Paragraph;
    while (true) {
        NodeType type = m_nodes[container].type;
        if (type == NodeType::CodeBlock || type == NodeType::HtmlBlock) {
            return false;
        }
        find_first_nonspace();
        if (m_blank) {
            return false;
        }
        bool indented = m_indent >= code_indent;
        char c = m_first_nonspace < m_line.size() ? m_line[m_first_nonspace] : '\0';
        std::string_view rest = m_line.substr(m_first_nonspace);
        bool in_paragraph = type == NodeType::Paragraph;

        if (!indented && c == '>') {
            advance_offset(m_first_nonspace + 1 - m_offset, false);
            if (m_offset < m_line.size() && is_space_or_tab(m_line[m_offset])) {
                advance_offset(1, true);
            }
            Node& current = m_nodes[container];
            if (type == NodeType::BlockQuote && container >= m_line_first_node &&
                current.first_child == no_node) {
                // A quote right inside one that this line opened joins its run.
                ++current.number;
            } else {
                container = add_block(NodeType::BlockQuote, container);
            }
            maybe_lazy = false;
            continue;
        }

        if (!indented && c == '#') {
            std::size_t level = 0;
            while (level < rest.size() && rest[level] == '#') {
                ++level;
            }
            if (level <= 6 && (level == rest.size() || is_space_or_tab(rest[level]))) {
                std::string_view content = trim(rest.substr(level));
                std::size_t hashes = content.size();
                while (hashes > 0 && content[hashes - 1] == '#') {
                    --hashes;
                }
                if (hashes == 0) {
                    content = {};
                } else if (hashes < content.size() && is_space_or_tab(content[hashes - 1])) {
                    content = trim(content.substr(0, hashes));
                }
                std::uint32_t heading = add_block(NodeType::Heading, container);
                m_text.append(content);
                Node& node = m_nodes[heading];
                node.level = static_cast<std::uint8_t>(level);
                node.length = static_cast<std::uint32_t>(content.size());
                close_tip();
                container = m_tip;
                return true;
            }
        }

        if (!indented && (c == '`' || c == '~')) {
            std::size_t run = 0;
            while (run < rest.size() && rest[run] == c) {
                ++run;
            }
            std::string_view info = trim(rest.substr(run));
            if (run >= 3 && (c == '~' || info.find('`') == std::string_view::npos)) {
                std::uint32_t code = add_block(NodeType::CodeBlock, container);
                LinkData fence;
                fence.destination = unescaped_span(info);
                fence.title.length = static_cast<std::uint32_t>(run);
                Node& node = m_nodes[code];
                node.flags |= flag_fenced;
                node.marker = c;
                node.level = static_cast<std::uint8_t>(m_indent);
                m_fences.emplace_back(code, static_cast<std::uint32_t>(m_links.size()));
                m_links.push_back(fence);
                container = code;
                return true;
            }
        }

        if (!indented && c == '<') {
            int kind = 0;
            // The last kind cannot interrupt a paragraph, also not one that the line may
            // continue lazily.
            if (scan_html_block_start(rest, !in_paragraph && !maybe_lazy, &kind)) {
                container = add_block(NodeType::HtmlBlock, container);
                m_nodes[container].level = static_cast<std::uint8_t>(kind);
                return false; // the line itself is added below
            }
        }

        if (!indented && in_paragraph && (c == '=' || c == '-')) {
            std::size_t run = 0;
            while (run < rest.size() && rest[run] == c) {
                ++run;
            }
            if (is_blank(rest.substr(run))) {
                Node& paragraph = m_nodes[container];
                std::string_view content =
                    std::string_view(m_text).substr(paragraph.offset, paragraph.length);
                std::size_t used = extract_reference_definitions(content);
                Node& p = m_nodes[container];
                p.offset += static_cast<std::uint32_t>(used);
                p.length -= static_cast<std::uint32_t>(used);
                std::string_view remaining =
                    trim_trailing(std::string_view(m_text).substr(p.offset, p.length));
                if (!remaining.empty()) {
                    p.type = NodeType::Heading;
                    p.level = c == '=' ? 1 : 2;
                    p.length = static_cast<std::uint32_t>(remaining.size());
                    p.flags &= static_cast<std::uint8_t>(~flag_open);
                    apply_heading_attributes(container);
                    pop_tip();
                    container = m_tip;
                    return true;
                }
            }
        }

        if (!indented && in_paragraph && m_options.tables && try_start_table(container)) {
            container = m_tip;
            return true;
        }

        if (!indented && (c == '*' || c == '-' || c == '_') && is_thematic_break(c)) {
            add_block(NodeType::ThematicBreak, container);
            close_tip();
            container = m_tip;
            return true;
        }

        if (!indented && c == '[' && m_options.footnotes && rest.size() > 3 && rest[1] == '^') {
            std::size_t end = 2;
            while (end < rest.size() && rest[end] != ']' && rest[end] != '[' &&
                   !text::is_ascii_whitespace(rest[end]) && end < 1000) {
                ++end;
            }
            if (end > 2 && end + 1 < rest.size() && rest[end] == ']' && rest[end + 1] == ':') {
                std::string_view label = rest.substr(2, end - 2);
                advance_offset(m_first_nonspace + end + 2 - m_offset, false);
                if (m_offset < m_line.size() && is_space_or_tab(m_line[m_offset])) {
                    advance_offset(1, true);
                }
                container = add_block(NodeType::FootnoteDefinition, container);
                text::normalize_label_into(m_label_scratch, label);
                auto number = static_cast<std::uint32_t>(m_footnotes.size());
                m_footnote_labels.add(m_label_scratch, number);
                Footnote& footnote = m_footnotes.emplace_back();
                footnote.definition = container;
                footnote.label.offset = static_cast<std::uint32_t>(m_extra.size());
                footnote.label.length = static_cast<std::uint32_t>(label.size());
                m_extra.append(label);
                m_nodes[container].number = number;
                maybe_lazy = false;
                continue;
            }
        }

        if (!indented) {
            // List item start.
            std::size_t width = 0;
            bool ordered = false;
            char marker = 0;
            std::uint32_t start = 0;
            if (c == '*' || c == '+' || c == '-') {
                width = 1;
                marker = c;
            } else if (is_ascii_digit(c)) {
                std::size_t digits = 0;
                while (digits < rest.size() && is_ascii_digit(rest[digits]) && digits < 10) {
                    start = start * 10 + static_cast<std::uint32_t>(rest[digits] - '0');
                    ++digits;
                }
                if (digits <= 9 && digits < rest.size() &&
                    (rest[digits] == '.' || rest[digits] == ')')) {
                    width = digits + 1;
                    ordered = true;
                    marker = rest[digits];
                }
            }
            if (width > 0 && (width == rest.size() || is_space_or_tab(rest[width]))) {
                bool empty_item = is_blank(rest.substr(width));
                bool allowed = !in_paragraph || (!empty_item && (!ordered || start == 1));
                if (allowed) {
                    std::size_t marker_offset = m_indent;
                    advance_offset(m_first_nonspace + width - m_offset, false);
                    std::size_t saved_offset = m_offset;
                    std::size_t saved_column = m_column;
                    bool saved_partial = m_partially_consumed_tab;
                    while (m_column - saved_column <= 5 && m_offset < m_line.size() &&
                           is_space_or_tab(m_line[m_offset])) {
                        advance_offset(1, true);
                    }
                    std::size_t spaces = m_column - saved_column;
                    std::size_t padding;
                    if (spaces >= 5 || spaces < 1 || m_offset >= m_line.size()) {
                        padding = width + 1;
                        m_offset = saved_offset;
                        m_column = saved_column;
                        m_partially_consumed_tab = saved_partial;
                        if (m_offset < m_line.size() && is_space_or_tab(m_line[m_offset])) {
                            advance_offset(1, true);
                        }
                    } else {
                        padding = width + spaces;
                    }
                    const Node& current = m_nodes[container];
                    bool same_list = current.type == NodeType::List && current.marker == marker &&
                                     bool(current.flags & flag_ordered) == ordered;
                    if (!same_list) {
                        container = add_block(NodeType::List, container);
                        Node& list = m_nodes[container];
                        list.marker = marker;
                        list.number = start;
                        if (ordered) {
                            list.flags |= flag_ordered;
                        }
                    }
                    container = add_block(NodeType::Item, container);
                    Node& item = m_nodes[container];
                    item.number = static_cast<std::uint32_t>(marker_offset);
                    item.offset = static_cast<std::uint32_t>(padding);
                    maybe_lazy = false;
                    continue;
                }
            }
        }

        if (indented && !maybe_lazy && !m_blank && type != NodeType::Table) {
            advance_offset(code_indent, true);
            container = add_block(NodeType::CodeBlock, container);
            return false;
        }
        return false;
    }
}

bool Document::is_thematic_break(char c) {
    // Nested list markers ("- - - x") ask again from each marker on; the first scan already
    // found the character that rules the line out, so later ones before it need not rescan.
    if (m_first_nonspace < m_rule_scan_end && c == m_rule_scan_character) {
        return false;
    }
    std::size_t count = 0;
    std::size_t pos = m_first_nonspace;
    for (; pos < m_line.size(); ++pos) {
        char d = m_line[pos];
        if (d == c) {
            ++count;
        } else if (!is_space_or_tab(d)) {
            m_rule_scan_end = pos;
            m_rule_scan_character = c;
            return false;
        }
    }
    return count >= 3;
}

bool Document::scan_html_block_start(std::string_view rest, bool can_interrupt, int* kind) const {
    if (rest.size() < 2 || rest[0] != '<') {
        return false;
    }
    auto ends_name = [&](std::size_t at) {
        return at >= rest.size() || is_space_or_tab(rest[at]) || rest[at] == '>';
    };
    for (std::string_view name : {"pre", "script", "style", "textarea"}) {
        if (starts_with_ignoring_case(rest.substr(1), name) && ends_name(name.size() + 1)) {
            *kind = 1;
            return true;
        }
    }
    if (rest.substr(0, 4) == "<!--") {
        *kind = 2;
        return true;
    }
    if (rest[1] == '?') {
        *kind = 3;
        return true;
    }
    if (rest.substr(0, 9) == "<![CDATA[") {
        *kind = 5;
        return true;
    }
    if (rest[1] == '!' && rest.size() > 2 && text::is_ascii_alpha(rest[2])) {
        *kind = 4;
        return true;
    }
    std::size_t name_start = rest[1] == '/' ? 2 : 1;
    std::size_t name_end = name_start;
    while (name_end < rest.size() && text::is_ascii_alnum(rest[name_end])) {
        ++name_end;
    }
    if (name_end > name_start &&
        is_block_tag_name(rest.substr(name_start, name_end - name_start))) {
        if (name_end >= rest.size() || is_space_or_tab(rest[name_end]) || rest[name_end] == '>' ||
            rest.substr(name_end, 2) == "/>") {
            *kind = 6;
            return true;
        }
    }
    if (!can_interrupt) {
        return false;
    }
    std::size_t name_length = 0;
    std::size_t length = scan::open_tag(rest, &name_length);
    if (length > 0) {
        std::string_view name = rest.substr(1, name_length);
        for (std::string_view raw : {"pre", "script", "style", "textarea"}) {
            if (name.size() == raw.size() && starts_with_ignoring_case(name, raw)) {
                return false;
            }
        }
    } else {
        length = scan::closing_tag(rest);
    }
    if (length > 0 && is_blank(rest.substr(length))) {
        *kind = 7;
        return true;
    }
    return false;
}

// ===== Closing blocks =====

void Document::close_block(std::uint32_t block, std::uint32_t parent) {
    Node& node = m_nodes[block];
    node.flags &= static_cast<std::uint8_t>(~flag_open);
    switch (node.type) {
    case NodeType::Paragraph:
        close_paragraph(block, parent);
        break;
    case NodeType::Heading:
        apply_heading_attributes(block);
        break;
    case NodeType::CodeBlock:
        if (!(node.flags & flag_fenced)) {
            // Trailing blank lines are not part of an indented code block.
            std::string_view content = std::string_view(m_text).substr(node.offset, node.length);
            std::size_t end = content.size();
            while (end > 0) {
                std::size_t previous = end >= 2 ? content.rfind('\n', end - 2) : scan::npos;
                std::size_t line_start = previous == scan::npos ? 0 : previous + 1;
                if (!is_blank(content.substr(line_start, end - line_start))) {
                    break;
                }
                end = line_start;
            }
            node.length = static_cast<std::uint32_t>(end);
        }
        break;
    case NodeType::List:
        close_list(block);
        break;
    case NodeType::Item:
        close_item(block);
        if (m_options.task_lists) {
            apply_task_marker(block);
        }
        break;
    case NodeType::BlockQuote:
        if (m_options.alerts) {
            apply_alert(block);
        }
        break;
    default:
        break;
    }
}

void Document::close_paragraph(std::uint32_t block, std::uint32_t parent) {
    Node& node = m_nodes[block];
    std::string_view content = std::string_view(m_text).substr(node.offset, node.length);
    std::size_t used = extract_reference_definitions(content);
    Node& p = m_nodes[block];
    p.offset += static_cast<std::uint32_t>(used);
    std::string_view rest = trim_trailing(content.substr(used));
    p.length = static_cast<std::uint32_t>(rest.size());
    if (rest.empty()) {
        if (m_nodes[parent].type == NodeType::Item) {
            // Definitions are blocks of the item too: one after a blank line makes the list
            // loose. The paragraph stays until the item closes and has counted it.
            p.marker = 'r';
        } else {
            unlink(m_nodes, parent, block);
        }
    }
}

bool Document::ends_with_blank_line(std::uint32_t block) const {
    // Lists and items are closed after their children, and then remember whether their last
    // descendant ended with a blank line, so this never walks down a deep nesting again.
    const Node& node = m_nodes[block];
    if (node.flags & flag_last_line_blank) {
        return true;
    }
    return (node.type == NodeType::List || node.type == NodeType::Item) && node.level != 0;
}

void Document::remember_ending(std::uint32_t block) {
    std::uint32_t last = last_child_of(m_nodes, block);
    m_nodes[block].level = last != no_node && ends_with_blank_line(last) ? 1 : 0;
}

void Document::close_item(std::uint32_t item) {
    remember_ending(item);
    // Two of the item's blocks with a blank line between them make its list loose.
    std::uint32_t child = m_nodes[item].first_child;
    while (child != no_node) {
        std::uint32_t next = m_nodes[child].next;
        if (next != no_node && ends_with_blank_line(child)) {
            m_nodes[item].marker = 'l';
        }
        if (m_nodes[child].type == NodeType::Paragraph && m_nodes[child].marker == 'r') {
            unlink(m_nodes, item, child); // only reference definitions
        }
        child = next;
    }
}

void Document::close_list(std::uint32_t list) {
    bool tight = true;
    for (std::uint32_t item = m_nodes[list].first_child; item != no_node;
         item = m_nodes[item].next) {
        // Loose when an item holds blocks apart with a blank line, or when a blank line ends
        // an item (or its last block) that another item follows.
        const Node& node = m_nodes[item];
        bool ends_blank = (node.flags & flag_last_line_blank) || node.level != 0;
        if (node.marker == 'l' || (ends_blank && node.next != no_node)) {
            tight = false;
            break;
        }
    }
    if (tight) {
        m_nodes[list].flags |= flag_tight;
    }
    remember_ending(list);
}

// ===== Reference definitions =====

std::size_t Document::extract_reference_definitions(std::string_view content) {
    std::size_t used = 0;
    while (used < content.size() && content[used] == '[') {
        std::size_t length = parse_reference_definition(content.substr(used));
        if (length == 0) {
            break;
        }
        used += length;
    }
    return used;
}

namespace {

// Skips spaces and tabs, then at most one line ending and the spaces and tabs after it.
std::size_t skip_one_line_ending(std::string_view s, std::size_t i, bool* crossed) {
    while (i < s.size() && is_space_or_tab(s[i])) {
        ++i;
    }
    *crossed = false;
    if (i < s.size() && s[i] == '\n') {
        *crossed = true;
        ++i;
        while (i < s.size() && is_space_or_tab(s[i])) {
            ++i;
        }
    }
    return i;
}

// Position after the line ending when only spaces and tabs remain on the line, else npos.
std::size_t end_of_blank_rest(std::string_view s, std::size_t i) {
    while (i < s.size() && is_space_or_tab(s[i])) {
        ++i;
    }
    if (i == s.size()) {
        return i;
    }
    return s[i] == '\n' ? i + 1 : scan::npos;
}

} // namespace

std::size_t Document::parse_reference_definition(std::string_view s) {
    std::size_t label_length = scan::link_label(s);
    if (label_length == 0 || label_length >= s.size() || s[label_length] != ':') {
        return 0;
    }
    if (m_options.footnotes && label_length > 2 && s[1] == '^') {
        return 0;
    }
    bool crossed = false;
    std::size_t i = skip_one_line_ending(s, label_length + 1, &crossed);
    std::string_view destination;
    std::size_t after_destination = scan::link_destination(s, i, &destination);
    if (after_destination == scan::npos) {
        return 0;
    }
    std::size_t end_without_title = end_of_blank_rest(s, after_destination);
    std::string_view title;
    bool has_title = false;
    std::size_t end = scan::npos;
    std::size_t title_start = skip_one_line_ending(s, after_destination, &crossed);
    if (title_start > after_destination && title_start < s.size()) {
        std::size_t after_title = scan::link_title(s, title_start, &title);
        if (after_title != scan::npos) {
            end = end_of_blank_rest(s, after_title);
            has_title = end != scan::npos;
        }
    }
    if (!has_title) {
        end = end_without_title;
    }
    if (end == scan::npos) {
        return 0;
    }
    text::normalize_label_into(m_label_scratch, s.substr(1, label_length - 2));
    if (m_label_scratch.empty()) {
        return 0;
    }
    Reference reference;
    reference.destination = unescaped_span(destination);
    if (has_title) {
        reference.has_title = true;
        reference.title = unescaped_span(title);
    }
    m_reference_labels.add(m_label_scratch, static_cast<std::uint32_t>(m_references.size()));
    m_references.push_back(reference);
    return end;
}

// ===== Extensions =====

void Document::apply_heading_attributes(std::uint32_t heading) {
    if (!m_options.heading_attributes) {
        return;
    }
    Node& node = m_nodes[heading];
    std::string_view content = std::string_view(m_text).substr(node.offset, node.length);
    if (content.empty() || content.back() != '}') {
        return;
    }
    std::size_t open = content.rfind('{');
    if (open == std::string_view::npos || (open > 0 && !is_space_or_tab(content[open - 1]))) {
        return;
    }
    std::string_view inner = content.substr(open + 1, content.size() - open - 2);
    HeadingAttributes attributes;
    bool any = false;
    std::size_t i = 0;
    auto span_of = [&](std::size_t from, std::size_t length) {
        return Span{static_cast<std::uint32_t>(node.offset + open + 1 + from),
                    static_cast<std::uint32_t>(length)};
    };
    while (i < inner.size()) {
        if (is_space_or_tab(inner[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < inner.size() && !is_space_or_tab(inner[end])) {
            ++end;
        }
        std::string_view item = inner.substr(i, end - i);
        if (item.find('{') != std::string_view::npos) {
            return;
        }
        if (item[0] == '#' || item[0] == '.') {
            if (item.size() < 2) {
                return;
            }
            if (item[0] == '#') {
                attributes.id = span_of(i + 1, item.size() - 1);
                attributes.has_id = true;
            } else {
                attributes.classes.push_back(span_of(i + 1, item.size() - 1));
            }
        } else {
            std::size_t equals = item.find('=');
            if (equals == std::string_view::npos || equals == 0 || equals + 1 == item.size()) {
                return;
            }
            for (std::size_t k = 0; k < equals; ++k) {
                char ch = item[k];
                bool ok = text::is_ascii_alpha(ch) || ch == '_' || ch == ':' ||
                          (k > 0 && (is_ascii_digit(ch) || ch == '.' || ch == '-'));
                if (!ok) {
                    return;
                }
            }
            std::size_t value_from = equals + 1;
            std::size_t value_length = item.size() - value_from;
            if (value_length >= 2 && item[value_from] == '"' && item.back() == '"') {
                ++value_from;
                value_length -= 2;
            }
            attributes.pairs.emplace_back(span_of(i, equals),
                                          span_of(i + value_from, value_length));
        }
        any = true;
        i = end;
    }
    if (!any) {
        return;
    }
    node.length = static_cast<std::uint32_t>(trim(content.substr(0, open)).size());
    node.marker = 'a';
    attributes.heading = heading;
    m_heading_attributes.push_back(std::move(attributes));
}

void Document::apply_task_marker(std::uint32_t item) {
    std::uint32_t first = m_nodes[item].first_child;
    if (first == no_node || m_nodes[first].type != NodeType::Paragraph) {
        return;
    }
    Node& paragraph = m_nodes[first];
    std::string_view content = std::string_view(m_text).substr(paragraph.offset, paragraph.length);
    if (content.size() < 4 || content[0] != '[' || content[2] != ']' ||
        !text::is_ascii_whitespace(content[3])) {
        return;
    }
    char mark = content[1];
    if (mark != ' ' && mark != 'x' && mark != 'X') {
        return;
    }
    std::size_t skip = 3;
    while (skip < content.size() && text::is_ascii_whitespace(content[skip])) {
        ++skip;
    }
    if (skip == content.size()) {
        return;
    }
    paragraph.offset += static_cast<std::uint32_t>(skip);
    paragraph.length -= static_cast<std::uint32_t>(skip);
    paragraph.marker = mark == ' ' ? 'o' : 'x';
}

void Document::apply_alert(std::uint32_t quote) {
    std::uint32_t first = m_nodes[quote].first_child;
    if (first == no_node || m_nodes[first].type != NodeType::Paragraph) {
        return;
    }
    Node& paragraph = m_nodes[first];
    std::string_view content = std::string_view(m_text).substr(paragraph.offset, paragraph.length);
    std::size_t line_end = content.find('\n');
    std::string_view line = trim(content.substr(0, line_end));
    if (line.size() < 4 || line.substr(0, 2) != "[!" || line.back() != ']') {
        return;
    }
    std::string_view word = line.substr(2, line.size() - 3);
    for (std::size_t kind = 0; kind < std::size(alert_kinds); ++kind) {
        if (word.size() == alert_kinds[kind].size() &&
            starts_with_ignoring_case(word, alert_kinds[kind])) {
            Node& q = m_nodes[quote];
            q.flags |= flag_alert;
            q.level = static_cast<std::uint8_t>(kind);
            if (line_end == std::string_view::npos) {
                unlink(m_nodes, quote, first);
            } else {
                paragraph.offset += static_cast<std::uint32_t>(line_end + 1);
                paragraph.length -= static_cast<std::uint32_t>(line_end + 1);
            }
            return;
        }
    }
}

bool Document::try_start_table(std::uint32_t paragraph) {
    std::vector<char> alignments;
    if (!parse_delimiter_row(m_line.substr(m_first_nonspace), alignments)) {
        return false;
    }
    const Node& node = m_nodes[paragraph];
    std::string_view content = std::string_view(m_text).substr(node.offset, node.length);
    std::size_t body_end = content.size() - 1; // content ends with a line feed
    std::size_t previous = body_end >= 1 ? content.rfind('\n', body_end - 1) : scan::npos;
    std::size_t header_start = previous == scan::npos ? 0 : previous + 1;
    std::string_view header = content.substr(header_start, body_end - header_start);
    std::size_t header_cells = 0;
    split_row(header, [&](std::string_view) { ++header_cells; });
    if (header_cells != alignments.size()) {
        return false;
    }
    // The lines before the header stay a paragraph of their own. The paragraph is the
    // innermost open block.
    std::uint32_t parent = m_chain[m_chain.size() - 2];
    std::string header_copy(header);
    if (header_start > 0) {
        m_nodes[paragraph].length = static_cast<std::uint32_t>(header_start);
        close_block(paragraph, parent);
    } else {
        m_nodes[paragraph].flags &= static_cast<std::uint8_t>(~flag_open);
        unlink(m_nodes, parent, paragraph);
    }
    pop_tip();
    std::uint32_t table = add_block(NodeType::Table, parent);
    Node& t = m_nodes[table];
    t.number = static_cast<std::uint32_t>(alignments.size());
    t.offset = static_cast<std::uint32_t>(m_alignments.size());
    m_alignments.insert(m_alignments.end(), alignments.begin(), alignments.end());
    add_table_row(table, header_copy, true);
    return true;
}

void Document::add_table_row(std::uint32_t table, std::string_view line, bool header) {
    std::uint32_t row = add_node(NodeType::TableRow, table);
    std::uint32_t columns = m_nodes[table].number;
    std::uint32_t first_alignment = m_nodes[table].offset;
    std::uint32_t column = 0;
    auto add_cell = [&](std::string_view cell) {
        std::uint32_t index = add_node(NodeType::TableCell, row);
        Node& node = m_nodes[index];
        node.marker = m_alignments[first_alignment + column];
        node.level = header ? 1 : 0;
        node.offset = static_cast<std::uint32_t>(m_text.size());
        // An escaped pipe only keeps the pipe from splitting the row; the cell sees a pipe.
        for (std::size_t i = 0; i < cell.size(); ++i) {
            if (cell[i] == '\\' && i + 1 < cell.size() && cell[i + 1] == '|') {
                continue;
            }
            m_text += cell[i];
        }
        node.length = static_cast<std::uint32_t>(m_text.size() - node.offset);
        ++column;
    };
    split_row(line, [&](std::string_view cell) {
        if (column < columns) {
            add_cell(cell);
        }
    });
    // Short rows are filled in, but only as far as the budget lets a wide header over many
    // one-cell rows grow the output. The writer writes the empty cells; they need no nodes.
    std::uint32_t missing = columns - column;
    std::uint32_t filled =
        missing < m_fill_budget ? missing : static_cast<std::uint32_t>(m_fill_budget);
    m_fill_budget -= filled;
    m_nodes[row].offset = column;
    m_nodes[row].number = filled;
}

} // namespace pendra::renderer::detail
