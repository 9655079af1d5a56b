// Writes the parsed document as HTML. The tree is walked with enter and leave events and a stack
// of the nodes above the current one, never recursively, so deeply nested input cannot exhaust
// the stack here either.
// Footnote definitions are written after the document, in the order of their first reference.
#include "document.hpp"
#include "text.hpp"

#include <algorithm>

namespace pendra::renderer::detail {

namespace {

constexpr std::string_view alert_classes[] = {"markdown-alert-note", "markdown-alert-tip",
                                              "markdown-alert-important", "markdown-alert-warning",
                                              "markdown-alert-caution"};

class Writer {
public:
    // `planned`: the size the whole output is expected to reach. It is reserved once the first
    // leaf's inlines are parsed, with what they add, unless much is written before that leaf:
    // the inline nodes of a leaf longer than the arena's first block come from blocks allocated
    // then, and an output reserved before them could no longer grow where it lies.
    Writer(Document& document, HtmlOutput& out, std::size_t planned, std::size_t before_first_leaf)
        : m_document(document), m_nodes(document.m_nodes), m_out(out),
          m_ancestors(document.ancestor_stack()), m_planned(planned) {
        if (before_first_leaf >= 4096) {
            reserve_planned();
        }
    }

    void render(std::uint32_t root);
    void render_footnotes();

private:
    bool enter(std::uint32_t index);
    void leave(std::uint32_t index);
    void cr() {
        if (!m_out.empty() && m_out.back() != '\n') {
            m_out += '\n';
        }
    }
    std::string_view text_of(const Node& node) const {
        const std::string& buffer =
            (node.flags & flag_extra) ? m_document.m_extra : m_document.m_text;
        return std::string_view(buffer).substr(node.offset, node.length);
    }
    std::string_view extra(Span span) const {
        return std::string_view(m_document.m_extra).substr(span.offset, span.length);
    }
    std::string_view source(Span span) const {
        return std::string_view(m_document.m_text).substr(span.offset, span.length);
    }
    void write_text(const Node& node) {
        if ((node.flags & flag_extra) || m_document.m_quote_positions.empty()) {
            text::escape_html(m_out, text_of(node));
        } else {
            write_text_with_quotes(node);
        }
    }
    void write_text_with_quotes(const Node& node);
    // An autolink (marker 'u', or 'm' for an address) has no child: its text is its destination.
    void write_autolink_text(const Node& link) {
        if (link.marker == 'u' || link.marker == 'm') {
            text::escape_html(m_out,
                              m_document.span_text(m_document.m_links[link.number].destination));
        }
    }
    // Emphasis whose content is a single piece of text holds it itself, without a child.
    void write_own_text(const Node& node) {
        if (node.first_child == no_node && node.length != 0) {
            write_text(node);
        }
    }
    // The parent of the node being entered or left, and its parent; no_node above the root.
    std::uint32_t parent() const {
        return m_ancestors.empty() ? no_node : m_ancestors[m_ancestors.size() - 1];
    }
    std::uint32_t grandparent() const {
        return m_ancestors.size() < 2 ? no_node : m_ancestors[m_ancestors.size() - 2];
    }
    bool in_tight_list() const {
        std::uint32_t item = parent();
        std::uint32_t list = grandparent();
        return list != no_node && m_nodes[item].type == NodeType::Item &&
               (m_nodes[list].flags & flag_tight);
    }
    void write_number(std::uint32_t value) {
        char digits[12];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (count > 0) {
            m_out += digits[--count];
        }
    }
    void write_alignment(char alignment) {
        switch (alignment) {
        case 'l':
            m_out += " style=\"text-align: left\"";
            break;
        case 'c':
            m_out += " style=\"text-align: center\"";
            break;
        case 'r':
            m_out += " style=\"text-align: right\"";
            break;
        default:
            break;
        }
    }
    void write_backreference(const Footnote& footnote) {
        m_out += m_out.back() == '\n' ? "<a href=\"#fnref-" : " <a href=\"#fnref-";
        text::escape_href(m_out, extra(footnote.label));
        m_out += "\" class=\"footnote-backref\">\u21A9</a>";
    }

    // Parses the inlines of a leaf as the walk reaches it, and drops them again once the leaf is
    // written, so that the inline nodes of only one leaf exist at a time.
    void begin_leaf(std::uint32_t index);
    void reserve_planned();
    void end_leaf(std::uint32_t index);

    Document& m_document;
    const NodeArena& m_nodes;
    HtmlOutput& m_out;
    ChunkedArray<std::uint32_t, 10>& m_ancestors; // the nodes above the current one, root first
    int m_alt_depth = 0;                          // inside an image's alt text
    std::size_t m_leaf_nodes = 0;                 // sizes of the buffers before the leaf's inlines
    std::size_t m_leaf_links = 0;
    std::size_t m_leaf_extra = 0;
    std::uint32_t m_footnote_root = no_node; // the definition being written at the end
    std::size_t m_planned;
    bool m_reserved = false;
    std::size_t m_next_quote = 0; // the first of the leaf's quotes not yet written
};

bool is_inline_leaf(NodeType type) {
    return type == NodeType::Paragraph || type == NodeType::Heading || type == NodeType::TableCell;
}

void Writer::begin_leaf(std::uint32_t index) {
    m_leaf_nodes = m_nodes.size();
    m_leaf_links = m_document.m_links.size();
    m_leaf_extra = m_document.m_extra.size();
    m_document.parse_inlines_of(index);
    m_next_quote = 0;
    // What the leaf's references will write beyond its text, reserved before it is written.
    m_planned += m_document.m_output_growth;
    m_document.m_output_growth = 0;
    if (!m_reserved || m_planned > m_out.capacity()) {
        reserve_planned();
    }
}

// Text of the leaf's own content, escaped, with each typographic quote in place of the quote
// character it stands for. Text is written in the order of the content, so the quotes are
// passed in order too; a search finds the place again should a text come out of order.
void Writer::write_text_with_quotes(const Node& node) {
    std::string_view text = text_of(node);
    const auto& positions = m_document.m_quote_positions;
    const std::uint32_t start = node.offset;
    const std::uint32_t end = node.offset + node.length;
    std::size_t quote = m_next_quote;
    if (quote > 0 && positions[quote - 1] >= start) {
        std::size_t low = 0;
        while (low < quote) {
            std::size_t middle = low + (quote - low) / 2;
            if (positions[middle] < start) {
                low = middle + 1;
            } else {
                quote = middle;
            }
        }
    }
    while (quote < positions.size() && positions[quote] < start) {
        ++quote;
    }
    std::uint32_t written = start;
    for (; quote < positions.size() && positions[quote] < end; ++quote) {
        text::escape_html(m_out, text.substr(written - start, positions[quote] - written));
        m_out += std::string_view(m_document.m_extra).substr(m_document.m_quote_literals[quote], 3);
        written = positions[quote] + 1;
    }
    text::escape_html(m_out, text.substr(written - start));
    m_next_quote = quote;
}

void Writer::reserve_planned() {
    // A plan that keeps growing leaf by leaf grows the output by a quarter at a time.
    std::size_t capacity = m_out.capacity();
    m_out.reserve(m_reserved ? std::max(m_planned, capacity + capacity / 4) : m_planned);
    m_reserved = true;
}

void Writer::end_leaf(std::uint32_t index) {
    m_document.m_nodes.truncate(m_leaf_nodes);
    m_document.m_links.truncate(m_leaf_links);
    m_document.m_extra.resize(m_leaf_extra);
    m_document.m_nodes[index].first_child = no_node;
}

void Writer::render(std::uint32_t root) {
    std::uint32_t index = root;
    bool entering = true;
    m_ancestors.clear();
    while (true) {
        bool leaf = is_inline_leaf(m_nodes[index].type);
        if (entering && leaf) {
            begin_leaf(index);
        }
        if (entering) {
            bool descend = enter(index);
            if (descend && m_nodes[index].first_child != no_node) {
                m_ancestors.push_back(index);
                index = m_nodes[index].first_child;
                continue;
            }
            if (descend) {
                leave(index);
            }
        } else {
            leave(index);
        }
        if (leaf) {
            end_leaf(index);
        }
        if (index == root) {
            break;
        }
        const Node& node = m_nodes[index];
        if (node.next != no_node) {
            index = node.next;
            entering = true;
        } else {
            index = m_ancestors.back();
            m_ancestors.pop_back();
            entering = false;
        }
    }
}

bool Writer::enter(std::uint32_t index) {
    const Node& node = m_nodes[index];
    if (m_alt_depth > 0) {
        switch (node.type) {
        case NodeType::Text:
            write_text(node);
            return false;
        case NodeType::Code:
        case NodeType::HtmlInline: // the alt text is plain text, raw HTML included
            text::escape_html(m_out, text_of(node));
            return false;
        case NodeType::SoftBreak:
        case NodeType::LineBreak:
            m_out += '\n';
            return false;
        case NodeType::Image:
            ++m_alt_depth;
            return true;
        case NodeType::FootnoteReference:
            write_number(m_document.m_footnotes[node.number].number);
            return false;
        case NodeType::Emph:
        case NodeType::Strong:
        case NodeType::Strikethrough:
            write_own_text(node);
            return true;
        case NodeType::Link:
            write_autolink_text(node);
            return true;
        default:
            return true;
        }
    }
    switch (node.type) {
    case NodeType::Document:
        return true;
    case NodeType::BlockQuote:
        cr();
        for (std::uint32_t level = 0; level < node.number; ++level) {
            m_out += "<blockquote>\n";
        }
        if (node.flags & flag_alert) {
            m_out += "<blockquote class=\"";
            m_out += alert_classes[node.level];
            m_out += "\">\n";
        } else {
            m_out += "<blockquote>\n";
        }
        return true;
    case NodeType::List:
        cr();
        if (node.flags & flag_ordered) {
            if (node.number != 1) {
                m_out += "<ol start=\"";
                write_number(node.number);
                m_out += "\">\n";
            } else {
                m_out += "<ol>\n";
            }
        } else {
            m_out += "<ul>\n";
        }
        return true;
    case NodeType::Item:
        cr();
        m_out += "<li>";
        return true;
    case NodeType::FootnoteDefinition: {
        if (index != m_footnote_root) {
            return false;
        }
        const Footnote& footnote = m_document.m_footnotes[node.number];
        cr();
        m_out += "<div class=\"footnote-definition\" id=\"";
        text::escape_html(m_out, extra(footnote.label));
        m_out += "\"><sup class=\"footnote-definition-label\">";
        write_number(footnote.number);
        m_out += "</sup>\n";
        return true;
    }
    case NodeType::Paragraph:
        if (!in_tight_list()) {
            cr();
            m_out += "<p>";
        }
        return true;
    case NodeType::Heading: {
        cr();
        m_out += "<h";
        m_out += static_cast<char>('0' + node.level);
        if (node.marker == 'a') {
            const HeadingAttributes& attributes = m_document.attributes_of(index);
            if (attributes.has_id) {
                m_out += " id=\"";
                text::escape_html(m_out, source(attributes.id));
                m_out += '"';
            }
            if (!attributes.classes.empty()) {
                m_out += " class=\"";
                for (std::size_t i = 0; i < attributes.classes.size(); ++i) {
                    if (i > 0) {
                        m_out += ' ';
                    }
                    text::escape_html(m_out, source(attributes.classes[i]));
                }
                m_out += '"';
            }
            for (const auto& [key, value] : attributes.pairs) {
                m_out += ' ';
                text::escape_html(m_out, source(key));
                m_out += "=\"";
                text::escape_html(m_out, source(value));
                m_out += '"';
            }
        }
        m_out += '>';
        return true;
    }
    case NodeType::ThematicBreak:
        cr();
        m_out += "<hr />\n";
        return false;
    case NodeType::CodeBlock: {
        cr();
        m_out += "<pre><code";
        if (node.flags & flag_fenced) {
            std::string_view info = m_document.span_text(m_document.fence_of(index).destination);
            std::size_t space = info.find_first_of(" \t\n");
            std::string_view language = info.substr(0, space);
            if (!language.empty()) {
                m_out += " class=\"language-";
                text::escape_html(m_out, language);
                m_out += '"';
            }
        }
        m_out += '>';
        text::escape_html(m_out, text_of(node));
        m_out += "</code></pre>\n";
        return false;
    }
    case NodeType::HtmlBlock:
        cr();
        m_out += text_of(node);
        cr();
        return false;
    case NodeType::Table:
        cr();
        m_out += "<table>\n";
        return true;
    case NodeType::TableRow: {
        const Node& table = m_nodes[parent()];
        if (index == table.first_child) {
            m_out += "<thead>\n";
        } else if (node.prev == table.first_child) {
            m_out += "<tbody>\n";
        }
        m_out += "<tr>\n";
        return true;
    }
    case NodeType::TableCell:
        m_out += node.level ? "<th" : "<td";
        write_alignment(node.marker);
        m_out += '>';
        return true;
    case NodeType::Text:
        write_text(node);
        return false;
    case NodeType::SoftBreak:
        m_out += '\n';
        return false;
    case NodeType::LineBreak:
        m_out += "<br />\n";
        return false;
    case NodeType::Code:
        m_out += "<code>";
        text::escape_html(m_out, text_of(node));
        m_out += "</code>";
        return false;
    case NodeType::HtmlInline:
        m_out += text_of(node);
        return false;
    case NodeType::Emph:
        m_out += "<em>";
        write_own_text(node);
        return true;
    case NodeType::Strong:
        m_out += "<strong>";
        write_own_text(node);
        return true;
    case NodeType::Strikethrough:
        m_out += "<del>";
        write_own_text(node);
        return true;
    case NodeType::Link: {
        const LinkData& link = m_document.m_links[node.number];
        m_out += "<a href=\"";
        if (node.marker == 'm') {
            m_out += "mailto:";
        }
        text::escape_href(m_out, m_document.span_text(link.destination));
        m_out += '"';
        if (link.has_title) {
            m_out += " title=\"";
            text::escape_html(m_out, m_document.span_text(link.title));
            m_out += '"';
        }
        m_out += '>';
        write_autolink_text(node);
        return true;
    }
    case NodeType::Image: {
        const LinkData& link = m_document.m_links[node.number];
        m_out += "<img src=\"";
        text::escape_href(m_out, m_document.span_text(link.destination));
        m_out += "\" alt=\"";
        ++m_alt_depth;
        return true;
    }
    case NodeType::FootnoteReference: {
        const Footnote& footnote = m_document.m_footnotes[node.number];
        m_out += "<sup class=\"footnote-reference\"";
        if (node.level == 1) {
            m_out += " id=\"fnref-";
            text::escape_html(m_out, extra(footnote.label));
            m_out += '"';
        }
        m_out += "><a href=\"#";
        text::escape_href(m_out, extra(footnote.label));
        m_out += "\">";
        write_number(footnote.number);
        m_out += "</a></sup>";
        return false;
    }
    case NodeType::TaskCheckbox:
        m_out += (node.flags & flag_checked)
                     ? "<input checked=\"\" disabled=\"\" type=\"checkbox\" /> "
                     : "<input disabled=\"\" type=\"checkbox\" /> ";
        return false;
    }
    return false;
}

void Writer::leave(std::uint32_t index) {
    const Node& node = m_nodes[index];
    if (m_alt_depth > 0) {
        if (node.type != NodeType::Image) {
            return;
        }
        if (--m_alt_depth > 0) {
            return;
        }
        const LinkData& link = m_document.m_links[node.number];
        m_out += '"';
        if (link.has_title) {
            m_out += " title=\"";
            text::escape_html(m_out, m_document.span_text(link.title));
            m_out += '"';
        }
        m_out += " />";
        return;
    }
    switch (node.type) {
    case NodeType::BlockQuote:
        cr();
        for (std::uint32_t level = 0; level <= node.number; ++level) {
            m_out += "</blockquote>\n";
        }
        break;
    case NodeType::List:
        cr();
        m_out += (node.flags & flag_ordered) ? "</ol>\n" : "</ul>\n";
        break;
    case NodeType::Item:
        m_out += "</li>\n";
        break;
    case NodeType::FootnoteDefinition: {
        const Node& last =
            m_nodes[node.first_child == no_node ? index : last_child_of(m_nodes, index)];
        if (last.type != NodeType::Paragraph) {
            write_backreference(m_document.m_footnotes[node.number]);
            m_out += '\n';
        }
        cr();
        m_out += "</div>\n";
        break;
    }
    case NodeType::Paragraph: {
        std::uint32_t above = parent();
        if (node.next == no_node && above != no_node &&
            m_nodes[above].type == NodeType::FootnoteDefinition) {
            write_backreference(m_document.m_footnotes[m_nodes[above].number]);
        }
        if (!in_tight_list()) {
            m_out += "</p>\n";
        }
        break;
    }
    case NodeType::Heading:
        m_out += "</h";
        m_out += static_cast<char>('0' + node.level);
        m_out += ">\n";
        break;
    case NodeType::Table: {
        if (node.first_child != last_child_of(m_nodes, index)) {
            m_out += "</tbody>\n";
        }
        m_out += "</table>\n";
        break;
    }
    case NodeType::TableRow: {
        // The cells that the row leaves out, empty, as far as the budget allowed.
        const Node& table = m_nodes[parent()];
        for (std::uint32_t column = node.offset; column < node.offset + node.number; ++column) {
            m_out += "<td";
            write_alignment(m_document.m_alignments[table.offset + column]);
            m_out += "></td>\n";
        }
        m_out += "</tr>\n";
        if (index == table.first_child) {
            m_out += "</thead>\n";
        }
        break;
    }
    case NodeType::TableCell:
        m_out += node.level ? "</th>\n" : "</td>\n";
        break;
    case NodeType::Emph:
        m_out += "</em>";
        break;
    case NodeType::Strong:
        m_out += "</strong>";
        break;
    case NodeType::Strikethrough:
        m_out += "</del>";
        break;
    case NodeType::Link:
        m_out += "</a>";
        break;
    default:
        break;
    }
}

void Writer::render_footnotes() {
    // Writing a definition parses its inlines, which may refer to further footnotes.
    for (std::size_t i = 0; i < m_document.m_footnote_order.size(); ++i) {
        m_footnote_root = m_document.m_footnotes[m_document.m_footnote_order[i]].definition;
        render(m_footnote_root);
    }
}

// About what the blocks of the document write: their tags, and their content as it stands
// before the inline phase, with a little room for escaping the content. Footnote definitions
// count as if each were referenced. Reserving this much up front spares the output most of its
// growth, whose copy of a large output needs the old and the new block side by side; deep
// nesting or wide tables write many times the input. The walk follows the tree without
// recursion, as the writer does.
struct OutputEstimate {
    std::size_t total = 0;
    std::size_t before_first_leaf = 0; // what is written before the first leaf's inlines
};

OutputEstimate estimate_output(Document& document) {
    constexpr std::size_t style = sizeof(" style=\"text-align: center\"") - 1;
    const NodeArena& nodes = document.m_nodes;
    ChunkedArray<std::uint32_t, 10>& ancestors = document.ancestor_stack();
    ancestors.clear();
    std::size_t tags = 0;
    std::size_t content = 0;
    constexpr std::size_t none = std::size_t(-1);
    std::size_t before_first_leaf = none;
    std::uint32_t index = 0;
    while (true) {
        const Node& node = nodes[index];
        bool descend = true;
        if (before_first_leaf == none && is_inline_leaf(node.type)) {
            before_first_leaf = tags + content;
        }
        switch (node.type) {
        case NodeType::BlockQuote:
            tags += std::size_t(27) * node.number + ((node.flags & flag_alert) ? 60 : 27);
            break;
        case NodeType::List:
            tags += 11 + ((node.flags & flag_ordered) ? 12 : 0);
            break;
        case NodeType::Item:
            tags += 11; // with the line break before a block inside
            break;
        case NodeType::FootnoteDefinition:
            // The division, its number and the back reference, each naming the label; a later
            // definition of the same label is never written.
            descend = node.number != no_node;
            if (descend) {
                tags += 150 + 3 * document.m_footnotes[node.number].label.length;
            }
            break;
        case NodeType::Paragraph: {
            // A tight list writes its paragraphs without tags.
            std::size_t depth = ancestors.size();
            bool tight = depth >= 2 && nodes[ancestors[depth - 1]].type == NodeType::Item &&
                         (nodes[ancestors[depth - 2]].flags & flag_tight);
            tags += (tight ? 0 : 8) + (node.marker == 'o' || node.marker == 'x' ? 50 : 0);
            content += node.length;
            break;
        }
        case NodeType::Heading:
            tags += 11;
            content += node.length;
            break;
        case NodeType::ThematicBreak:
            tags += 7;
            break;
        case NodeType::CodeBlock:
            tags += 40;
            content += node.length;
            break;
        case NodeType::HtmlBlock:
            tags += 2;
            content += node.length;
            break;
        case NodeType::Table:
            tags += 50;
            break;
        case NodeType::TableRow: {
            tags += 11;
            const Node& table = nodes[ancestors.back()];
            for (std::uint32_t column = node.offset; column < node.offset + node.number; ++column) {
                tags += 10 + (document.m_alignments[table.offset + column] != 0 ? style : 0);
            }
            break;
        }
        case NodeType::TableCell:
            tags += 10 + (node.marker != 0 ? style : 0);
            content += node.length;
            break;
        default:
            break;
        }
        if (descend && node.first_child != no_node) {
            ancestors.push_back(index);
            index = node.first_child;
            continue;
        }
        while (index != 0 && nodes[index].next == no_node) {
            index = ancestors.back();
            ancestors.pop_back();
        }
        if (index == 0) {
            std::size_t total = tags + content + content / 8;
            return {total, before_first_leaf == none ? total : before_first_leaf};
        }
        index = nodes[index].next;
    }
}

} // namespace

void Document::write_html(HtmlOutput& out) {
    OutputEstimate estimate = estimate_output(*this);
    m_output_growth = 0;
    Writer writer(*this, out, out.size() + std::max(estimate.total, m_input.size()) + 64,
                  estimate.before_first_leaf);
    writer.render(0);
    writer.render_footnotes();
}

} // namespace pendra::renderer::detail
