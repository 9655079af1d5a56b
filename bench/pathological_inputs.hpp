// Inputs built to make a Markdown parser slow or hungry, each a generator of a text that grows
// linearly with n. The pathological benchmark renders each at n and 10n; a linear parser takes
// about ten times as long for the larger one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pendra::bench {

// One row of the benchmark table: the driver renders generate(n) and generate(10 * n) and prints
// name beside their times, and its --filter and --only options match against name.
struct PathologicalInput {
    const char* name;
    int n; // the smaller size; chosen so that it already takes a few milliseconds
    // Must return a text whose length is about proportional to its argument, or the ratio of the
    // two times no longer says how the parser scales.
    std::string (*generate)(int n);
};

inline std::string repeat(std::string_view piece, int n) {
    std::string out;
    // The ternary keeps a negative n from turning into a huge size_t; with n <= 0 the loop does
    // not run and the result is empty. Example: repeat("ab", 3) reserves 6 bytes and returns
    // "ababab".
    out.reserve(piece.size() * static_cast<std::size_t>(n > 0 ? n : 0));
    for (int i = 0; i < n; ++i) {
        out += piece;
    }
    return out;
}

// `i` in seven digits, so that labels numbered this way are as long at n as at 10n.
inline std::string fixed_width(int i) {
    std::string digits = std::to_string(i);
    // Pads on the left with zeros up to seven characters: 42 gives "0000042". Numbers of eight
    // digits or more come back unpadded, so the equal lengths hold only below 10^7.
    return std::string(digits.size() < 7 ? 7 - digits.size() : 0, '0') + digits;
}

// Labels whose 64-bit FNV-1a hashes agree in their low 20 bits, the kind of set that a document
// can choose to put every label into one bucket or one probe run of a hash table keyed that way.
// The low bits of FNV-1a depend only on the low bits of the state, so two 4-letter blocks that
// meet in those bits from one state can be swapped anywhere: k stages give 2^k labels. The
// labels also share long prefixes, which is what a sorted label table pays for. Up to 2^17
// labels are all 17 blocks long, so that a family of them grows tenfold in bytes from n to 10n.
inline std::vector<std::string> colliding_labels(int count) {
    // 1u << 20 is computed in unsigned int and then widened, giving the low-20-bit mask 0xFFFFF.
    constexpr std::uint64_t mask = (1u << 20) - 1;
    // One FNV-1a pass over `block`, starting from a given state rather than the offset basis, so a
    // label's hash can be built stage by stage.
    auto step = [](std::uint64_t hash, std::string_view block) {
        for (char c : block) {
            hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
        }
        return hash;
    };
    // For each stage, two different blocks that, from the state reached after the earlier stages,
    // leave the same low 20 bits.
    std::vector<std::pair<std::string, std::string>> stages;
    // The FNV-1a 64-bit offset basis, the state before any byte of a label.
    std::uint64_t state = 0xcbf29ce484222325ull;
    // At least 17 stages, more only while 2^stage < count, so 2^stages labels are always enough.
    // Example: count 8200 and 82000 both stop at 17 stages (2^17 = 131072), so every label is 68
    // letters at n and at 10n; count 200000 needs 18.
    for (int stage = 0; stage < 17 || (1 << stage) < count; ++stage) {
        std::unordered_map<std::uint64_t, std::string> seen;
        for (std::uint32_t i = 0;; ++i) {
            // The block spells i in base 26, lowest digit first: i = 0 gives "aaaa", i = 1 "baaa",
            // i = 27 "bbaa".
            std::string block = {char('a' + i % 26), char('a' + i / 26 % 26),
                                 char('a' + i / 676 % 26), char('a' + i / 17576 % 26)};
            std::uint64_t low = step(state, block) & mask;
            // try_emplace keeps the first block seen for each low value, so a failed insert means
            // `block` meets that earlier block in the masked bits.
            auto [it, inserted] = seen.try_emplace(low, block);
            if (!inserted) {
                stages.emplace_back(it->second, block);
                // The state advances through the later block; the earlier one would give different
                // high bits but the same low ones, and only the low bits decide whether later
                // stages still collide.
                state = step(state, block);
                break;
            }
        }
    }
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        std::string label;
        // Bit `stage` of i picks the second block of that stage, so each i below 2^stages gets its
        // own label. Example: i = 5 (binary 101) takes the second block at stages 0 and 2 and the
        // first block everywhere else.
        for (std::size_t stage = 0; stage < stages.size(); ++stage) {
            label += (i >> stage) & 1 ? stages[stage].second : stages[stage].first;
        }
        out.push_back(label);
    }
    return out;
}

// ---- Inline constructs ------------------------------------------------------------------------

inline std::string nested_brackets(int n) {
    // n = 2 gives "[[a]]": n openers, each closed only after all the later ones.
    return repeat("[", n) + "a" + repeat("]", n);
}
inline std::string nested_images(int n) {
    // n = 2 gives "![![a](b)](b)", images nested n deep.
    return repeat("![", n) + "a" + repeat("](b)", n);
}
inline std::string emphasis_openers(int n) {
    // Openers of both emphasis kinds that no closer follows; n = 2 gives "*a *a _b _b ".
    return repeat("*a ", n) + repeat("_b ", n);
}
inline std::string emphasis_closers(int n) {
    // Appended rather than "a" + ...: at -O3, g++ 12 reports a false -Wrestrict inside the
    // inlined std::string operator+ (GCC bug 105651).
    std::string text = "a";
    // n = 2 gives "a a** a**": runs that can only close, with no opener before them.
    text += repeat(" a**", n);
    return text;
}
inline std::string emphasis_alternating(int n) {
    // n = 1 gives "*a_b_*"; the two halves mix the two delimiter kinds in opposite order.
    return repeat("*a_", n) + repeat("b_*", n);
}
inline std::string mismatched_strong(int n) {
    return repeat("**a *", n) + repeat("b** ", n);
}
inline std::string delimiter_runs(int n) {
    // 2n characters of alternating delimiters with no text between them.
    return repeat("*_", n);
}
inline std::string strikethrough_runs(int n) {
    // Single and double tildes side by side, each run left without a matching partner.
    return repeat("~a ~~b ", n);
}
inline std::string quote_runs(int n) {
    return repeat("'a \"b ", n);
}
inline std::string unclosed_links(int n) {
    // Each piece opens a link destination that the next piece's bracket interrupts before any ")".
    return repeat("[a](b ", n);
}
inline std::string unclosed_link_parens(int n) {
    // n = 2 gives "[](" twice: empty link texts whose destinations never close.
    return repeat("[](", n);
}
inline std::string unclosed_titles(int n) {
    return repeat("[a](b \"c ", n);
}
inline std::string nested_link_texts(int n) {
    // n = 2 gives "[a[a](b)](b)": a link text holding another link, n deep.
    return repeat("[a", n) + repeat("](b)", n);
}
inline std::string backtick_runs(int n) {
    std::string out;
    // Adds runs one backtick longer each time, each followed by " a ", until the text reaches n
    // bytes. Example: n = 10 yields "` a `` a ``` a " (15 bytes). No two runs share a length, so
    // under CommonMark none closes another as a code span; about sqrt(2n) runs are made.
    for (int length = 1; static_cast<int>(out.size()) < n; ++length) {
        out.append(static_cast<std::size_t>(length), '`');
        out += " a ";
    }
    return out;
}
inline std::string unclosed_comments(int n) {
    return repeat("<!-- a ", n);
}
inline std::string unclosed_tags(int n) {
    return repeat("<a b=\"c ", n);
}
inline std::string many_entities(int n) {
    // A named entity, a numeric entity and an unterminated "&nope", 17 bytes a piece.
    return repeat("&amp;&#123;&nope ", n);
}
inline std::string unclosed_angle_destinations(int n) {
    return repeat("[a](<b ", n);
}
inline std::string unclosed_autolinks(int n) {
    // Autolinks that a space breaks: an address with a blank in it and a mail-like run without a
    // closing ">".
    return repeat("<http://a b <a@b ", n);
}
inline std::string backslash_runs(int n) {
    // n backslashes and a letter, n + 1 bytes; pairs of backslashes escape each other.
    return std::string(static_cast<std::size_t>(n), '\\') + "a";
}
inline std::string underscores_in_words(int n) {
    return repeat("a_b__c ", n);
}
inline std::string emphasis_in_link_texts(int n) {
    // Emphasis openers inside n nested link texts, all closed only by the trailing "](c)" pieces.
    return repeat("[*a _b ", n) + repeat("](c)", n);
}
// Constructs as dense as they come, each of which once cost a node or two and more: quotes of
// smart punctuation, apostrophes in words, brackets that never become links, address autolinks,
// code spans and inline links.
inline std::string quote_characters(int n) {
    return repeat("\"'", n);
}
inline std::string apostrophes(int n) {
    return repeat("a'", n);
}
inline std::string unclosed_brackets(int n) {
    return repeat("[a", n);
}
inline std::string address_autolinks(int n) {
    return repeat("<a@b>", n);
}
inline std::string code_spans(int n) {
    return repeat("`a`b", n);
}
inline std::string inline_links(int n) {
    return repeat("[a](u)", n);
}
inline std::string short_lines(int n) {
    // 2n bytes of one-letter lines, one paragraph that is n lines long.
    return repeat("a\n", n);
}

// ---- References and footnotes -----------------------------------------------------------------

inline std::string reference_definitions(int n) {
    std::string out;
    // n definitions then n uses. With seven-digit labels each definition is 22 bytes and each use
    // 11, so the text is 33n bytes at any n below 10^7.
    for (int i = 0; i < n; ++i) {
        out += "[r" + fixed_width(i) + "]: /u" + fixed_width(i) + "\n";
    }
    for (int i = 0; i < n; ++i) {
        out += "[r" + fixed_width(i) + "] ";
    }
    return out;
}
inline std::string reference_expansion(int n) {
    // The text grows as about 4n bytes, yet each of the n uses points at one destination that is
    // itself n bytes long.
    return "[a]: /" + std::string(static_cast<std::size_t>(n), 'x') + "\n\n" + repeat("[a]", n);
}
// A title that escaping makes six times as long, used again and again.
inline std::string reference_escaped_title(int n) {
    // The title is fixed at 1000 quote characters, so only the number of uses grows with n.
    return "[a]: /u '" + std::string(1000, '"') + "'\n\n" + repeat("[a]", n);
}
// Labels that share a long prefix: every comparison of two of them reads most of both.
inline std::string reference_shared_prefix_labels(int n) {
    // Labels are 900 letters plus the decimal index, e.g. 900 'p's then "399" at n = 400; they are
    // not padded, so at 10n some labels are one digit longer.
    std::string prefix(900, 'p');
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += "[" + prefix + std::to_string(i) + "]: /u\n";
    }
    for (int i = 0; i < n; ++i) {
        out += "[" + prefix + std::to_string(i) + "] ";
    }
    return out;
}
inline std::string reference_misses(int n) {
    // One definition and n uses of labels that it does not define, 11 bytes each.
    return "[a]: /u\n\n" + repeat("[b][c] [d] ", n);
}
inline std::string reference_unclosed_titles(int n) {
    // Each title opens with a quote that the line ends before it is closed.
    return repeat("[a]: /u\n'b\n", n);
}
inline std::string reference_label_collisions(int n) {
    // n definitions, then one use of each, all labels meeting in the low 20 bits of their FNV-1a
    // hashes.
    std::vector<std::string> labels = colliding_labels(n);
    std::string out;
    for (const std::string& label : labels) {
        out += "[" + label + "]: /u\n";
    }
    for (const std::string& label : labels) {
        out += "[" + label + "] ";
    }
    return out;
}
inline std::string footnote_label_collisions(int n) {
    // Uses come before definitions here, the reverse of the reference case above.
    std::vector<std::string> labels = colliding_labels(n);
    std::string out;
    for (const std::string& label : labels) {
        out += "[^" + label + "] ";
    }
    out += "\n\n";
    for (const std::string& label : labels) {
        out += "[^" + label + "]: x\n";
    }
    return out;
}
inline std::string deep_footnotes(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        // Footnote i refers to footnote i + 1, a chain n long; the last link names [^n], which is
        // never defined. n = 2 gives "[^0]: see [^1]\n\n[^1]: see [^2]\n\nstart [^0]\n".
        out += "[^" + std::to_string(i) + "]: see [^" + std::to_string(i + 1) + "]\n\n";
    }
    return out + "start [^0]\n";
}
inline std::string many_footnote_references(int n) {
    return "[^a]: x\n\n" + repeat("[^a]", n);
}

// ---- Tables -------------------------------------------------------------------------------------

inline std::string wide_table(int n) {
    // n columns and one body row; n = 2 gives "|a|a|\n|-|-|\n|b|b|\n".
    return repeat("|a", n) + "|\n" + repeat("|-", n) + "|\n" + repeat("|b", n) + "|\n";
}
inline std::string wide_header_short_rows(int n) {
    // A header of n cells followed by n body lines of one cell each; a renderer that pads every
    // row to the header's width writes n times n cells.
    return repeat("|a", n) + "|\n" + repeat("|-", n) + "|\n" + repeat("x\n", n);
}
inline std::string table_rows(int n) {
    // Two columns and n body rows.
    return "|a|b|\n|-|-|\n" + repeat("|c|d|\n", n);
}

// ---- Line endings ------------------------------------------------------------------------------

inline std::string carriage_returns(int n) {
    // Bare carriage returns, each a line ending under CommonMark, so this is n one-letter lines
    // with no line feed anywhere.
    return repeat("a\r", n);
}
inline std::string carriage_returns_final_line_feed(int n) {
    // Same as above, but the last ending is "\r\n", so the final line ends differently from the
    // rest.
    return repeat("a\r", n) + "\n";
}
inline std::string carriage_return_table_rows(int n) {
    return "|a|b|\r|-|-|\r" + repeat("|c|d|\r", n);
}
inline std::string carriage_return_line_feeds(int n) {
    return repeat("a\r\n", n);
}
inline std::string carriage_return_lists(int n) {
    // Each item has a continuation line indented by two spaces, all lines ended by a bare "\r".
    return repeat("- a\r  b\r", n);
}
inline std::string carriage_return_code(int n) {
    return "```\r" + repeat("a\r", n) + "```\r";
}
inline std::string mixed_line_endings(int n) {
    // Three lines per piece, each ended by another of the three line endings.
    return repeat("a\r\nb\rc\n", n);
}
inline std::string carriage_return_blank_lines(int n) {
    // An item n lists deep, then n blank lines that each pass through all n open lists.
    return repeat("- ", n) + "a\r" + repeat("\r", n);
}
inline std::string carriage_return_quote_lines(int n) {
    return "> " + repeat("- ", n) + "x\r" + repeat(">\r", n);
}
inline std::string carriage_return_line_feed_quote_lines(int n) {
    // As above but ended by "\r\n"; every quote line closes the lists opened by the first line.
    return "> " + repeat("- ", n) + "x\r\n" + repeat(">\r\n", n);
}

// ---- Containers, then lines that change nothing
// ---------------------------------------------------

inline std::string nested_block_quotes(int n) {
    // One paragraph inside n nested block quotes.
    return repeat(">", n) + " a\n";
}
inline std::string nested_lists(int n) {
    // A list n levels deep, then n blank lines that leave every level open.
    return repeat("- ", n) + "a\n" + repeat("\n", n);
}
inline std::string nested_ordered_lists(int n) {
    return repeat("1. ", n) + "a\n" + repeat("  \n", n);
}
inline std::string nested_quotes_and_lists(int n) {
    return repeat("> - ", n) + "a\n" + repeat(">\n", n);
}
// Each line reopens the nesting that the line before closed again.
inline std::string list_nesting_lines(int n) {
    // Each piece is ten list markers, "a" and a lazy "b" line, 24 bytes.
    return repeat("- - - - - - - - - - a\nb\n", n);
}
inline std::string quoted_lists_blank_quote_lines(int n) {
    return "> " + repeat("- ", n) + "x\n" + repeat(">\n", n);
}
inline std::string list_fence_blank_lines(int n) {
    // An opened fence n lists deep, kept open by the blank lines that follow.
    return repeat("- ", n) + "```\n" + repeat("\n", n);
}
inline std::string list_fence_space_lines(int n) {
    return repeat("- ", n) + "```\n" + repeat(" \n", n);
}
inline std::string list_indented_code_blank_lines(int n) {
    return repeat("- ", n) + "    x\n" + repeat("\n", n);
}
inline std::string list_comment_blank_lines(int n) {
    return repeat("- ", n) + "<!--\n" + repeat("\n", n);
}
inline std::string list_pre_blank_lines(int n) {
    return repeat("- ", n) + "<pre>\n" + repeat("\n", n);
}
inline std::string list_html_block_lines(int n) {
    return repeat("- ", n) + "<div>\n" + repeat("x\n", n);
}
inline std::string quoted_list_fence_quote_lines(int n) {
    return "> " + repeat("- ", n) + "```\n" + repeat(">\n", n);
}
inline std::string quoted_ordered_lists_quote_lines(int n) {
    return "> " + repeat("1. ", n) + "x\n" + repeat(">\n", n);
}
inline std::string quoted_footnotes_quote_lines(int n) {
    return "> " + repeat("[^a]: ", n) + "x\n" + repeat(">\n", n);
}
inline std::string footnote_fence_blank_lines(int n) {
    return repeat("[^a]: ", n) + "~~~\n" + repeat("\n", n);
}
inline std::string list_lazy_lines(int n) {
    return repeat("- ", n) + "x\n" + repeat("y\n", n);
}
inline std::string quoted_lists_lazy_lines(int n) {
    return "> " + repeat("- ", n) + "x\n" + repeat("y\n", n);
}
inline std::string list_paragraph_indented_lines(int n) {
    // Each continuation line is indented by eight spaces, less than the 2n columns of the
    // innermost item when n > 4.
    return repeat("- ", n) + "x\n" + repeat("        y\n", n);
}
inline std::string list_tab_lines(int n) {
    return repeat("- ", n) + "x\n" + repeat("\t\n", n);
}
inline std::string list_fence_tab_lines(int n) {
    return repeat("- ", n) + "```\n" + repeat("\ty\n", n);
}
inline std::string quoted_lists_tab_quote_lines(int n) {
    return "> " + repeat("- ", n) + "x\n" + repeat(">\t\n", n);
}
inline std::string nested_quotes_lazy_lines(int n) {
    return repeat(">", n) + " x\n" + repeat("y\n", n);
}
inline std::string nested_quotes_quote_lines(int n) {
    return repeat(">", n) + " x\n" + repeat("> y\n", n);
}
inline std::string double_quoted_lists_quote_lines(int n) {
    return "> > " + repeat("- ", n) + "x\n" + repeat("> >\n", n);
}
inline std::string quoted_lists_blank_then_lazy_lines(int n) {
    return "> " + repeat("- ", n) + "x\n" + repeat(">\n> y\n", n);
}
inline std::string list_fence_quote_lines(int n) {
    return repeat("- ", n) + "> ```\n" + repeat("\n", n);
}
inline std::string footnote_list_blank_lines(int n) {
    return repeat("[^a]: - ", n) + "x\n" + repeat("\n", n);
}
inline std::string tab_list_markers(int n) {
    // Tab-separated markers: each tab expands to a width that depends on its column, so
    // indentation is worked out again at every level.
    return repeat("-\t", n) + "x\n" + repeat("\t\n", n);
}
inline std::string tab_block_quotes(int n) {
    // n nested quotes, each marker followed by a tab instead of a space.
    return repeat(">\t", n) + "x\n";
}
inline std::string empty_items(int n) {
    // n empty items, 2n bytes.
    return repeat("-\n", n);
}
inline std::string list_setext_lines(int n) {
    // Each "=" line could underline the paragraph as a heading, yet sits at the outermost level,
    // outside the n lists.
    return repeat("- ", n) + "x\n" + repeat("=\n", n);
}
inline std::string list_table_rows(int n) {
    // The delimiter row is indented 2n spaces, the column of the innermost item's content, so the
    // table starts inside all n lists.
    return repeat("- ", n) + "|a|\n" + repeat("  ", n) + "|-|\n" + repeat("|b|\n", n);
}
inline std::string nested_alerts(int n) {
    // n nested alert markers, each its own quote line, then a paragraph n quotes deep.
    return repeat("> [!NOTE]\n", n) + repeat(">", n) + " x\n";
}
inline std::string task_items(int n) {
    return repeat("- [x] a\n", n);
}
inline std::string heading_attributes(int n) {
    return repeat("# a {#b .c d=e}\n", n);
}
inline std::string heading_attribute_items(int n) {
    // One heading holding n attribute pairs between a single pair of braces.
    return "# a {" + repeat(".c d=e ", n) + "}\n";
}
inline std::string nested_task_items(int n) {
    return repeat("- [ ] ", n) + "a\n" + repeat("\n", n);
}
inline std::string tilde_runs(int n) {
    std::string out;
    for (int length = 1; static_cast<int>(out.size()) < n; ++length) {
        // Run lengths cycle 2, 3, 1 as `length` counts 1, 2, 3, each run followed by "a ", until
        // the text reaches n bytes.
        out.append(static_cast<std::size_t>(length % 3 + 1), '~');
        out += "a ";
    }
    return out;
}
inline std::string dash_runs(int n) {
    // One run of n hyphens between two words, n + 4 bytes.
    return "a " + std::string(static_cast<std::size_t>(n), '-') + " b";
}
inline std::string ellipsis_runs(int n) {
    return "a " + std::string(static_cast<std::size_t>(n), '.') + " b";
}
inline std::string undefined_footnote_references(int n) {
    // n = 2 gives "[^a] [^[^a] [^": each piece closes one reference and leaves the next one open.
    return repeat("[^a] [^", n);
}
inline std::string quoted_table_rows(int n) {
    return "> |a|b|\n> |-|-|\n" + repeat("> |c|d|\n", n);
}
inline std::string escaped_pipe_table_rows(int n) {
    // Every cell holds only escaped pipes, which must not split it into more cells.
    return "|a|b|\n|-|-|\n" + repeat("|\\|\\||\\|\n", n);
}
inline std::string pipe_paragraph_lines(int n) {
    // The delimiter row has three cells and the header two, so no pair forms a table.
    return repeat("a|b\n-|-|-\n", n);
}
inline std::string alert_blocks(int n) {
    // n separate alert blocks, each a quote of a marker and one line.
    return repeat("> [!TIP]\n> x\n\n", n);
}

// Every input, in the order of the benchmark's table.
inline const std::vector<PathologicalInput>& pathological_inputs() {
    // Built on the first call and shared by every later call; the largest n here is 5700000, so
    // the driver's 10n still fits in an int.
    static const std::vector<PathologicalInput> inputs = {
        {"nested_brackets", 160000, nested_brackets},
        {"nested_images", 160000, nested_images},
        {"emphasis_openers", 80000, emphasis_openers},
        {"emphasis_closers", 120000, emphasis_closers},
        {"emphasis_alternating", 50000, emphasis_alternating},
        {"mismatched_strong", 60000, mismatched_strong},
        {"delimiter_runs", 100000, delimiter_runs},
        {"strikethrough_runs", 40000, strikethrough_runs},
        {"quote_runs", 70000, quote_runs},
        {"unclosed_links", 120000, unclosed_links},
        {"unclosed_link_parens", 30000, unclosed_link_parens},
        {"unclosed_titles", 60000, unclosed_titles},
        {"nested_link_texts", 200000, nested_link_texts},
        {"backtick_runs", 5700000, backtick_runs},
        {"unclosed_comments", 540000, unclosed_comments},
        {"unclosed_tags", 90000, unclosed_tags},
        {"many_entities", 60000, many_entities},
        {"unclosed_angle_destinations", 60000, unclosed_angle_destinations},
        {"unclosed_autolinks", 35000, unclosed_autolinks},
        {"backslash_runs", 1200000, backslash_runs},
        {"underscores_in_words", 110000, underscores_in_words},
        {"emphasis_in_link_texts", 80000, emphasis_in_link_texts},
        {"quote_characters", 100000, quote_characters},
        {"apostrophes", 150000, apostrophes},
        {"unclosed_brackets", 600000, unclosed_brackets},
        {"address_autolinks", 60000, address_autolinks},
        {"code_spans", 60000, code_spans},
        {"inline_links", 60000, inline_links},
        {"short_lines", 210000, short_lines},
        {"reference_definitions", 20000, reference_definitions},
        {"reference_expansion", 27000, reference_expansion},
        {"reference_escaped_title", 18000, reference_escaped_title},
        {"reference_shared_prefix_labels", 400, reference_shared_prefix_labels},
        {"reference_misses", 55000, reference_misses},
        {"reference_unclosed_titles", 30000, reference_unclosed_titles},
        {"reference_label_collisions", 8200, reference_label_collisions},
        {"footnote_label_collisions", 4100, footnote_label_collisions},
        {"deep_footnotes", 15000, deep_footnotes},
        {"many_footnote_references", 170000, many_footnote_references},
        {"wide_table", 80000, wide_table},
        {"wide_header_short_rows", 24000, wide_header_short_rows},
        {"table_rows", 60000, table_rows},
        {"carriage_returns", 200000, carriage_returns},
        {"carriage_returns_final_line_feed", 200000, carriage_returns_final_line_feed},
        {"carriage_return_table_rows", 60000, carriage_return_table_rows},
        {"carriage_return_line_feeds", 200000, carriage_return_line_feeds},
        {"carriage_return_lists", 50000, carriage_return_lists},
        {"carriage_return_code", 340000, carriage_return_code},
        {"mixed_line_endings", 80000, mixed_line_endings},
        {"carriage_return_blank_lines", 42000, carriage_return_blank_lines},
        {"carriage_return_quote_lines", 44000, carriage_return_quote_lines},
        {"carriage_return_line_feed_quote_lines", 44000, carriage_return_line_feed_quote_lines},
        {"nested_block_quotes", 220000, nested_block_quotes},
        {"nested_lists", 90000, nested_lists},
        {"nested_ordered_lists", 90000, nested_ordered_lists},
        {"nested_quotes_and_lists", 50000, nested_quotes_and_lists},
        {"list_nesting_lines", 9000, list_nesting_lines},
        {"quoted_lists_blank_quote_lines", 72000, quoted_lists_blank_quote_lines},
        {"list_fence_blank_lines", 75000, list_fence_blank_lines},
        {"list_fence_space_lines", 72000, list_fence_space_lines},
        {"list_indented_code_blank_lines", 72000, list_indented_code_blank_lines},
        {"list_comment_blank_lines", 75000, list_comment_blank_lines},
        {"list_pre_blank_lines", 72000, list_pre_blank_lines},
        {"list_html_block_lines", 66000, list_html_block_lines},
        {"quoted_list_fence_quote_lines", 69000, quoted_list_fence_quote_lines},
        {"quoted_ordered_lists_quote_lines", 72000, quoted_ordered_lists_quote_lines},
        {"quoted_footnotes_quote_lines", 63000, quoted_footnotes_quote_lines},
        {"footnote_fence_blank_lines", 66000, footnote_fence_blank_lines},
        {"list_lazy_lines", 72000, list_lazy_lines},
        {"quoted_lists_lazy_lines", 75000, quoted_lists_lazy_lines},
        {"list_paragraph_indented_lines", 51000, list_paragraph_indented_lines},
        {"list_tab_lines", 90000, list_tab_lines},
        {"list_fence_tab_lines", 57000, list_fence_tab_lines},
        {"quoted_lists_tab_quote_lines", 63000, quoted_lists_tab_quote_lines},
        {"nested_quotes_lazy_lines", 32000, nested_quotes_lazy_lines},
        {"nested_quotes_quote_lines", 22000, nested_quotes_quote_lines},
        {"double_quoted_lists_quote_lines", 38000, double_quoted_lists_quote_lines},
        {"quoted_lists_blank_then_lazy_lines", 22000, quoted_lists_blank_then_lazy_lines},
        {"list_fence_quote_lines", 40000, list_fence_quote_lines},
        {"footnote_list_blank_lines", 15000, footnote_list_blank_lines},
        {"tab_list_markers", 27000, tab_list_markers},
        {"tab_block_quotes", 38000, tab_block_quotes},
        {"empty_items", 95000, empty_items},
        {"list_setext_lines", 34000, list_setext_lines},
        {"list_table_rows", 54000, list_table_rows},
        {"nested_alerts", 45000, nested_alerts},
        {"task_items", 50000, task_items},
        {"heading_attributes", 40000, heading_attributes},
        {"heading_attribute_items", 30000, heading_attribute_items},
        {"nested_task_items", 80000, nested_task_items},
        {"tilde_runs", 550000, tilde_runs},
        {"dash_runs", 550000, dash_runs},
        {"ellipsis_runs", 800000, ellipsis_runs},
        {"undefined_footnote_references", 55000, undefined_footnote_references},
        {"quoted_table_rows", 12000, quoted_table_rows},
        {"escaped_pipe_table_rows", 15000, escaped_pipe_table_rows},
        {"pipe_paragraph_lines", 70000, pipe_paragraph_lines},
        {"alert_blocks", 48000, alert_blocks},
    };
    return inputs;
}

} // namespace pendra::bench
