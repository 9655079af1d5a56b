// The parsed document: a flat arena of block and inline nodes linked by 32-bit indices, the text
// they point into, and the parser that fills it (block phase in blocks.cpp, inline phase in
// inlines.cpp). html_writer.cpp turns it into HTML.
#pragma once

#include "html_output.hpp"
#include "label_index.hpp"
#include "pendra/renderer/markdown.hpp"

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace pendra::renderer::detail {

constexpr std::uint32_t no_node = 0xFFFFFFFF;

enum class NodeType : std::uint8_t {
    // Blocks.
    Document,
    BlockQuote,
    List,
    Item,
    FootnoteDefinition,
    Paragraph,
    Heading,
    ThematicBreak,
    CodeBlock,
    HtmlBlock,
    Table,
    TableRow,
    TableCell,
    // Inlines.
    Text,
    SoftBreak,
    LineBreak,
    Code,
    HtmlInline,
    Emph,
    Strong,
    Strikethrough,
    Link,
    Image,
    FootnoteReference,
    TaskCheckbox,
};

enum NodeFlag : std::uint8_t {
    flag_open = 1,            // a block still taking lines
    flag_last_line_blank = 2, // the block's last line was blank (list looseness)
    flag_extra = 4,           // the node's text lives in the derived-text buffer
    flag_tight = 8,           // a list whose paragraphs are written without <p>
    flag_fenced = 16,         // a fenced (not indented) code block
    flag_ordered = 32,        // an ordered list
    flag_checked = 64,        // a ticked task check box
    flag_alert = 128,         // a block quote that became an alert
};

// Field use per type:
//   List:        marker = bullet or delimiter character, number = start number.
//   Item:        number = marker column, offset = content column offset; marker = 'l' once
//                closed when a blank line separates two of its blocks.
//   List, Item:  level = 1 once closed when the last descendant ended with a blank line.
//   CodeBlock:   marker = fence character, level = fence indentation; a fenced one has an
//                entry in the link table (see Document::fence_of) that holds the info string
//                and (as title length) the fence length.
//   Paragraph:   marker = 'o' or 'x' for an open or ticked task item's first paragraph; 'r'
//                for one that held only reference definitions, until its item closes.
//   Heading:     level = 1..6; marker = 'a' with an entry in the attribute table (see
//                Document::attributes_of).
//   HtmlBlock:   level = start condition 1..7.
//   BlockQuote:  level = alert kind when flag_alert is set; number = how many further quotes,
//                each directly inside the one before, the node stands for: a run of quotes
//                opened on one line. An alert is the innermost quote of the run.
//   TableCell:   marker = alignment ('l', 'c', 'r' or 0); level = 1 in the header row.
//   Table:       number = column count, offset = first alignment in the alignment table.
//   TableRow:    offset = cells written, number = empty cells to write after them.
//   Link, Image: number = index into the link table.
//   FootnoteReference, FootnoteDefinition: number = index into the footnote table.
//   Emph, Strong, Strikethrough: without children, offset and length may hold the text they
//                wrap (in m_text), which then needs no node of its own.
//
// A node has no link to its parent: the block phase finds the parents of open blocks in its
// chain of them, and every walk over the tree keeps a stack of the nodes it went down through.
struct Node {
    NodeType type;
    std::uint8_t flags = 0;
    char marker = 0;
    std::uint8_t level = 0;
    // The previous sibling; in the first child, the last one, which spares the parent a field
    // of its own for it.
    std::uint32_t prev = no_node;
    std::uint32_t first_child = no_node;
    std::uint32_t next = no_node;
    std::uint32_t offset = 0; // content (blocks: in m_text) or text (inlines)
    // Types with content or text have a length; the others may have a number instead.
    union {
        std::uint32_t length = 0;
        std::uint32_t number;
    };
};
static_assert(sizeof(Node) == 24);

// An array whose elements never move: a first block, as large as the first reservation, then
// chunks of 2^Shift elements. Growing adds a chunk, so the array never needs an old and a new
// copy of itself side by side, holds at most one chunk beyond what it uses, and references to
// its elements stay valid as it grows; an array that its reservation covers is indexed as one
// block. Blocks come from operator new (in the module, that accounts for them like every other
// block of a render) and are kept when the array is truncated or cleared. For trivially
// copyable elements.
template <typename T, unsigned Shift> class ChunkedArray {
public:
    static constexpr std::size_t chunk_size = std::size_t(1) << Shift;

    ChunkedArray() = default;
    ChunkedArray(ChunkedArray&& other) noexcept
        : m_first(std::exchange(other.m_first, nullptr)),
          m_first_size(std::exchange(other.m_first_size, 0)),
          m_chunks(std::exchange(other.m_chunks, {})), m_size(std::exchange(other.m_size, 0)),
          m_capacity(std::exchange(other.m_capacity, 0)) {}
    ChunkedArray& operator=(ChunkedArray&& other) noexcept {
        std::swap(m_first, other.m_first);
        std::swap(m_first_size, other.m_first_size);
        std::swap(m_chunks, other.m_chunks);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
        return *this;
    }
    ~ChunkedArray() {
        ::operator delete(m_first);
        for (T* chunk : m_chunks) {
            ::operator delete(chunk);
        }
    }

    T& operator[](std::size_t index) {
        if (index < m_first_size) [[likely]] {
            return m_first[index];
        }
        return in_chunks(index);
    }
    const T& operator[](std::size_t index) const {
        if (index < m_first_size) [[likely]] {
            return m_first[index];
        }
        return const_cast<ChunkedArray*>(this)->in_chunks(index);
    }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    T& back() { return (*this)[m_size - 1]; }
    T& emplace_back() {
        if (m_size == m_capacity) [[unlikely]] {
            grow(chunk_size);
        }
        return *new (&(*this)[m_size++]) T();
    }
    void push_back(const T& value) { emplace_back() = value; }
    void pop_back() { --m_size; }
    // Drops the elements from `size` on.
    void truncate(std::size_t size) { m_size = size; }
    void clear() { m_size = 0; }
    void reserve(std::size_t capacity) {
        while (m_capacity < capacity) {
            grow(capacity - m_capacity);
        }
    }
    std::size_t capacity_bytes() const { return m_capacity * sizeof(T); }

private:
    static_assert(std::is_trivially_copyable_v<T>);

    T& in_chunks(std::size_t index) {
        std::size_t rest = index - m_first_size;
        return m_chunks[rest >> Shift][rest & (chunk_size - 1)];
    }
    // The first block takes `wanted` elements, every later one a chunk.
    [[gnu::noinline]] void grow(std::size_t wanted) {
        if (m_first == nullptr) {
            m_first = static_cast<T*>(::operator new(wanted * sizeof(T)));
            m_first_size = m_capacity = wanted;
            return;
        }
        m_chunks.reserve(m_chunks.size() + 1);
        m_chunks.push_back(static_cast<T*>(::operator new(chunk_size * sizeof(T))));
        m_capacity += chunk_size;
    }

    T* m_first = nullptr;
    std::size_t m_first_size = 0;
    std::vector<T*> m_chunks;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

// An ascending set of depths that grows and shrinks only at its deep end, kept as runs of
// consecutive depths, so that a deep nesting of blocks of one kind takes a single run. The
// deepest run is held apart, where adding and removing a depth touches nothing else. Depth 0
// is never held.
class DepthRuns {
public:
    bool empty() const { return m_last == 0; }
    std::uint32_t deepest() const { return m_last; }
    // Adds a depth beyond every depth held.
    void push(std::uint32_t depth) {
        if (m_last != 0 && m_last + 1 == depth) {
            m_last = depth;
            return;
        }
        if (m_last != 0) {
            m_bounds.push_back(m_first);
            m_bounds.push_back(m_last);
        }
        m_first = m_last = depth;
    }
    void pop_deepest() {
        if (m_first != m_last) {
            --m_last;
        } else if (m_bounds.empty()) {
            m_first = m_last = 0;
        } else {
            std::size_t size = m_bounds.size();
            m_first = m_bounds[size - 2];
            m_last = m_bounds[size - 1];
            m_bounds.truncate(size - 2);
        }
    }
    // The first depth held beyond `depth`, by binary search over the runs; 0 when none is.
    std::uint32_t first_beyond(std::uint32_t depth) const {
        if (m_last <= depth) {
            return 0;
        }
        std::size_t runs = m_bounds.size() / 2;
        if (runs == 0 || m_bounds[2 * runs - 1] <= depth) {
            return m_first > depth ? m_first : depth + 1;
        }
        std::size_t low = 0;
        std::size_t high = runs;
        while (low < high) {
            std::size_t middle = low + (high - low) / 2;
            if (m_bounds[2 * middle + 1] <= depth) {
                low = middle + 1;
            } else {
                high = middle;
            }
        }
        std::uint32_t start = m_bounds[2 * low];
        return start > depth ? start : depth + 1;
    }

private:
    ChunkedArray<std::uint32_t, 10> m_bounds; // the first and the last depth of each other run
    std::uint32_t m_first = 0;                // the deepest run
    std::uint32_t m_last = 0;
};

// The nodes: 4096 of them to a chunk.
using NodeArena = ChunkedArray<Node, 12>;

// The last child of `parent`, or no_node.
inline std::uint32_t last_child_of(const NodeArena& nodes, std::uint32_t parent) {
    std::uint32_t first = nodes[parent].first_child;
    return first == no_node ? no_node : nodes[first].prev;
}

// Makes `child` the last child of `parent`; the first child's prev link names the last one.
inline void append_child(NodeArena& nodes, std::uint32_t parent, std::uint32_t child) {
    Node& node = nodes[child];
    Node& container = nodes[parent];
    node.next = no_node;
    if (container.first_child == no_node) {
        container.first_child = child;
        node.prev = child;
    } else {
        Node& first = nodes[container.first_child];
        nodes[first.prev].next = child;
        node.prev = first.prev;
        first.prev = child;
    }
}

struct Span {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    bool in_text = false; // in m_text rather than in the derived-text buffer
};

struct LinkData {
    Span destination;
    Span title;
    bool has_title = false;
};

struct Reference {
    Span destination;
    Span title;
    bool has_title = false;
    // What each use writes of the destination and title once escaped; computed at first use.
    std::uint32_t written = no_written;
    static constexpr std::uint32_t no_written = 0xFFFFFFFF;
};

struct HeadingAttributes {
    std::uint32_t heading = no_node;
    Span id; // all spans in m_text
    std::vector<Span> classes;
    std::vector<std::pair<Span, Span>> pairs; // key, value
    bool has_id = false;
};

struct Footnote {
    std::uint32_t definition = no_node;
    Span label;               // as written in the definition, in the derived-text buffer
    std::uint32_t number = 0; // 0 while unreferenced
};

class Document {
public:
    Document(std::string_view input, const Options& options);
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;
    // The block phase; the writer parses each leaf's inlines as it reaches the leaf.
    void parse();
    void write_html(HtmlOutput& out);

private:
    // Arena.
    std::uint32_t add_node(NodeType type, std::uint32_t parent);
    std::string_view node_text(const Node& node) const;

    // Block phase.
    // Matches, opens and fills blocks for one line (without its line ending).
    void process_line(std::string_view line);
    void advance_offset(std::size_t count, bool columns);
    void find_first_nonspace();
    // Opens every block that starts at the current position, moving `container` down to the
    // innermost one. Returns true when the line is used up (a heading, a fence, a rule...).
    bool open_new_blocks(std::uint32_t& container);
    // Adds an open block under `parent`, first closing what cannot contain it.
    std::uint32_t add_block(NodeType type, std::uint32_t parent);
    void close_block(std::uint32_t block, std::uint32_t parent);
    void close_unmatched(std::uint32_t last_matched);
    // Closes the innermost open block and makes its parent the innermost one.
    void close_tip();
    // Splits the quote run m_split_quote after its first m_split_levels quotes: closes the rest
    // and returns the open node of those.
    std::uint32_t split_quote();
    // Makes `block`, a new child of the innermost open block, the innermost one.
    void push_tip(std::uint32_t block);
    // Makes the parent of the innermost open block the innermost one, leaving the block as it is.
    void pop_tip();
    // Records whether the current line, landing in `container` (no_node: in a leaf of its own),
    // was blank there, for the looseness of lists.
    void update_blank_marks(std::uint32_t container, bool blank);
    void add_line_to(std::uint32_t block, std::size_t from);
    void start_leaf_content(std::uint32_t block);
    void close_paragraph(std::uint32_t block, std::uint32_t parent);
    void close_item(std::uint32_t item);
    void close_list(std::uint32_t list);
    bool ends_with_blank_line(std::uint32_t block) const;
    void remember_ending(std::uint32_t block);
    // Records the definitions at the start of a paragraph; returns the bytes they span.
    std::size_t extract_reference_definitions(std::string_view content);
    std::size_t parse_reference_definition(std::string_view content);
    void apply_heading_attributes(std::uint32_t heading);
    void apply_task_marker(std::uint32_t item);
    void apply_alert(std::uint32_t quote);
    bool try_start_table(std::uint32_t paragraph);
    void add_table_row(std::uint32_t table, std::string_view line, bool header);
    bool is_thematic_break(char c);
    bool scan_html_block_start(std::string_view rest, bool can_interrupt, int* kind) const;

    const Options m_options;
    std::string m_repaired;
    std::string_view m_input;

public:
    // Shared with the inline parser and the writer, which are implemented as free helpers.
    NodeArena m_nodes;
    std::string m_text;  // leaf content, written during the block phase
    std::string m_extra; // text derived during parsing: unescaped URLs, decoded references
    ChunkedArray<LinkData, 10> m_links;
    // Fenced code blocks, ascending, each with the index of its entry in m_links.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_fences;
    std::vector<HeadingAttributes> m_heading_attributes; // ascending by heading
    const LinkData& fence_of(std::uint32_t code_block) const;
    const HeadingAttributes& attributes_of(std::uint32_t heading) const;
    std::vector<Footnote> m_footnotes;
    std::vector<std::uint32_t> m_footnote_order; // indices into m_footnotes, by number
    std::vector<Reference> m_references;
    LabelIndex m_reference_labels; // into m_references
    LabelIndex m_footnote_labels;  // into m_footnotes
    std::string m_label_scratch;   // reused while normalising labels
    std::vector<char> m_alignments;
    std::size_t m_reference_budget = 0; // bytes that references may still expand to
    std::size_t m_fill_budget = 0;      // table cells that may still be filled in
    // What the inlines parsed since the writer last looked write beyond the text they span:
    // expanded references and footnote references.
    std::size_t m_output_growth = 0;
    // The typographic quotes of the leaf whose inlines were parsed last, ascending: where each
    // quote character lies in m_text, and the offset in m_extra of what it is written as. The
    // characters stay in their text nodes; the writer puts these in their place.
    ChunkedArray<std::uint32_t, 12> m_quote_positions;
    ChunkedArray<std::uint8_t, 14> m_quote_literals;
    const Options& options() const { return m_options; }
    // The chain of open blocks is empty once the blocks are parsed; the walks over the tree then
    // reuse its memory as their stack of the nodes above the current one.
    ChunkedArray<std::uint32_t, 10>& ancestor_stack() { return m_chain; }
    // Inline phase of one leaf: adds its inline nodes, which stay until the writer is done with
    // the leaf.
    void parse_inlines_of(std::uint32_t block);
    // `raw` with escapes and references resolved: a view of m_text itself when it holds none
    // (and lies there), else a copy in the derived-text buffer.
    Span unescaped_span(std::string_view raw);
    std::string_view span_text(Span span) const {
        return std::string_view(span.in_text ? m_text : m_extra).substr(span.offset, span.length);
    }

private:
    // The current line.
    std::string_view m_line;
    std::size_t m_offset = 0;
    std::size_t m_column = 0;
    std::size_t m_first_nonspace = 0;
    std::size_t m_first_nonspace_column = 0;
    std::size_t m_indent = 0;
    bool m_blank = false;
    bool m_partially_consumed_tab = false;
    bool m_first_nonspace_valid = false;
    std::size_t m_rule_scan_end = 0;
    char m_rule_scan_character = 0;
    bool m_previous_line_blank = false;
    std::uint32_t m_line_first_node = 0;     // nodes from here on were opened by the current line
    std::uint32_t m_tip = 0;                 // innermost open block
    ChunkedArray<std::uint32_t, 10> m_chain; // the open blocks, from the document down to m_tip
    // Depths in m_chain of the open blocks that a blank line does not simply pass through:
    // all but lists, and items and footnote definitions that have content; ascending.
    DepthRuns m_opaque_depths;
    std::uint32_t m_blank_mark_open = no_node; // the open block that may carry a blank mark
    // The quote run whose first m_split_levels quotes alone the current line continues.
    std::uint32_t m_split_quote = no_node;
    std::uint32_t m_split_levels = 0;
    std::uint32_t m_open_leaf = no_node;
};

// After a render that never returned (the module trapped and has freed that render's blocks),
// the buffers kept for the next render point into freed memory: these start them afresh,
// without freeing anything.
void forget_spare_buffers();
void forget_inline_scratch();

// Inline phase, one leaf at a time; see inlines.cpp.
void parse_inlines(Document& document, std::uint32_t block, std::string_view content,
                   std::uint32_t content_offset);

} // namespace pendra::renderer::detail
