// The fonts served from the asset table: each file is the variable WOFF2 face the style sheet
// names, read back from its own name, head and fvar tables.
#include "pendra/manifest/asset_table.hpp"

#include <brotli/decode.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Big-endian reads that fail the test instead of reading past the end.
class Reader {
public:
    // Holds a reference, not a copy, so the bytes must outlive the reader. Reading starts at
    // offset.
    explicit Reader(const Bytes& bytes, std::size_t offset = 0) : m_bytes(bytes), m_at(offset) {}

    // Builds a big-endian value a byte at a time, so 0x01 0x02 gives 0x0102. On overrun it sets
    // the failure flag, returns 0 and leaves the position unchanged, so callers can read on and
    // check failed() once at the end.
    std::uint32_t take(std::size_t size) {
        if (m_at + size > m_bytes.size()) {
            m_failed = true;
            return 0;
        }
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < size; ++i) {
            value = value << 8 | m_bytes[m_at++];
        }
        return value;
    }
    std::uint16_t u16() { return static_cast<std::uint16_t>(take(2)); }
    std::uint32_t u32() { return take(4); }
    // WOFF2's variable-length UIntBase128.
    std::uint32_t base128() {
        // Each byte adds seven bits, most significant group first, and a clear top bit ends the
        // number, so 0x81 0x00 gives 128. A fifth byte that still has its top bit set marks the
        // reader failed.
        std::uint32_t value = 0;
        for (int i = 0; i < 5; ++i) {
            const std::uint32_t byte = take(1);
            value = value << 7 | (byte & 0x7f);
            if (!(byte & 0x80)) {
                return value;
            }
        }
        m_failed = true;
        return 0;
    }
    std::size_t offset() const { return m_at; }
    bool failed() const { return m_failed; }

private:
    const Bytes& m_bytes;
    std::size_t m_at;
    bool m_failed = false;
};

// Unpacks a four-byte tag highest byte first, so 0x676C7966 gives "glyf".
std::string tag_text(std::uint32_t tag) {
    return {static_cast<char>(tag >> 24), static_cast<char>(tag >> 16), static_cast<char>(tag >> 8),
            static_cast<char>(tag)};
}

// The known-tag table of the WOFF2 table directory, by index.
constexpr const char* k_known_tags[63] = {
    "cmap", "head", "hhea", "hmtx", "maxp", "name", "OS/2", "post", "cvt ", "fpgm", "glyf",
    "loca", "prep", "CFF ", "VORG", "EBDT", "EBLC", "gasp", "hdmx", "kern", "LTSH", "PCLT",
    "VDMX", "vhea", "vmtx", "BASE", "GDEF", "GPOS", "GSUB", "EBSC", "JSTF", "MATH", "CBDT",
    "CBLC", "COLR", "CPAL", "SVG ", "sbix", "acnt", "avar", "bdat", "bloc", "bsln", "cvar",
    "fdsc", "feat", "fmtx", "fvar", "gvar", "hsty", "just", "lcar", "mort", "morx", "opbd",
    "prop", "trak", "Zapf", "Silf", "Glat", "Gloc", "Feat", "Sill"};

struct Table {
    std::string tag;
    Bytes data;
};

struct Font {
    std::uint32_t flavor = 0;
    std::vector<Table> tables;

    // Returns the first table with the tag, or nullptr. The pointer aims into tables and must not
    // be kept across changes to that vector.
    const Bytes* table(const std::string& tag) const {
        for (const auto& table : tables) {
            if (table.tag == tag) {
                return &table.data;
            }
        }
        return nullptr;
    }
};

// Splits a WOFF2 file into its tables (the transformed glyf and loca stay transformed; only the
// name, head and fvar tables are read here).
std::optional<Font> parse_woff2(const Bytes& file) {
    // The header fields are read in their fixed order. Only the flavor, the table count and the
    // compressed size are kept; the rest are read just to move past them.
    Reader header(file);
    if (header.u32() != 0x774F4632) { // "wOF2"
        return std::nullopt;
    }
    Font font;
    font.flavor = header.u32();
    header.u32(); // length
    const std::uint16_t table_count = header.u16();
    header.u16(); // reserved
    header.u32(); // totalSfntSize
    const std::uint32_t compressed_size = header.u32();
    header.u32(); // major and minor version
    for (int field = 0; field < 5; ++field) {
        header.u32(); // offsets and lengths of the metadata and private blocks
    }
    std::vector<std::pair<std::string, std::uint32_t>> directory;
    std::size_t total = 0;
    // In each directory entry, the low six bits of the flag byte index k_known_tags, and index 63
    // means an explicit four-byte tag follows. The top two bits are the transform version.
    for (std::uint16_t i = 0; i < table_count; ++i) {
        const std::uint32_t flags = header.take(1);
        const std::uint32_t index = flags & 0x3f;
        const std::string tag = index == 63 ? tag_text(header.u32()) : k_known_tags[index];
        const std::uint32_t version = flags >> 6;
        std::uint32_t length = header.base128();
        const bool glyph_table = tag == "glyf" || tag == "loca";
        // A second length follows when the table is transformed. For glyf and loca that is version
        // 0; for any other table it is a nonzero version. The decompressed stream holds the
        // transformed bytes, so this second length replaces the first.
        if (glyph_table ? version == 0 : version != 0) {
            length = header.base128();
        }
        directory.emplace_back(tag, length);
        total += length;
    }
    // Read failures in the directory are checked only here, after the loop. The compressed stream
    // starts right where the directory ends.
    if (header.failed() || header.offset() + compressed_size > file.size()) {
        return std::nullopt;
    }
    // The output buffer is sized to the sum of the directory lengths, and the decode must fill it
    // exactly, so any disagreement in size rejects the file.
    Bytes stream(total);
    std::size_t decoded_size = total;
    if (BrotliDecoderDecompress(compressed_size, file.data() + header.offset(), &decoded_size,
                                stream.data()) != BROTLI_DECODER_RESULT_SUCCESS ||
        decoded_size != total) {
        return std::nullopt;
    }
    std::size_t at = 0;
    // Tables lie back to back in directory order, so each slice starts where the previous one
    // ended.
    for (const auto& [tag, length] : directory) {
        font.tables.push_back({tag, Bytes(stream.begin() + at, stream.begin() + at + length)});
        at += length;
    }
    return font;
}

// A Windows-platform English name record, decoded from UTF-16 (the names here are ASCII).
std::string name_record(const Bytes& name, std::uint16_t wanted) {
    // The header is format, record count and the offset of the string storage, followed by records
    // of six 16-bit fields each.
    Reader reader(name);
    reader.u16(); // format
    const std::uint16_t count = reader.u16();
    const std::uint16_t storage = reader.u16();
    for (std::uint16_t i = 0; i < count; ++i) {
        const std::uint16_t platform = reader.u16();
        const std::uint16_t encoding = reader.u16();
        const std::uint16_t language = reader.u16();
        const std::uint16_t id = reader.u16();
        const std::uint16_t length = reader.u16();
        const std::uint16_t offset = reader.u16();
        // The first matching record wins. Its text lives at the storage offset plus the record's
        // own offset.
        if (platform == 3 && encoding == 1 && language == 0x409 && id == wanted) {
            Reader text(name, std::size_t{storage} + offset);
            std::string decoded;
            // Each UTF-16 code unit is cut down to its low byte, which keeps ASCII intact, so a
            // 10-byte record yields 5 characters. A read past the table end gives an empty string,
            // the same as no match.
            for (std::uint16_t unit = 0; unit < length / 2; ++unit) {
                decoded += static_cast<char>(text.u16());
            }
            return text.failed() ? "" : decoded;
        }
    }
    return "";
}

struct Axis {
    std::string tag;
    double min;
    double max;
};

std::vector<Axis> axes(const Bytes& fvar) {
    // The header gives the offset of the axis array, a skipped field, the axis count and the
    // record size. Each record is placed at offset + i*size rather than read in sequence, so the
    // declared record size is honoured.
    Reader reader(fvar);
    reader.u32(); // version
    const std::uint16_t axes_offset = reader.u16();
    reader.u16();
    const std::uint16_t count = reader.u16();
    const std::uint16_t size = reader.u16();
    std::vector<Axis> found;
    for (std::uint16_t i = 0; i < count; ++i) {
        Reader axis(fvar, std::size_t{axes_offset} + std::size_t{i} * size);
        const std::string tag = tag_text(axis.u32());
        // Converts a signed 16.16 fixed-point value, so 0x00C80000 gives 200.0.
        const auto fixed = [&axis] { return static_cast<std::int32_t>(axis.u32()) / 65536.0; };
        const double min = fixed();
        fixed(); // default
        const double max = fixed();
        found.push_back({tag, min, max});
    }
    return found;
}

struct FontCase {
    const char* key;
    const char* family;
    bool italic;
    const char* version;
    double weight_min;
    double weight_max;
    bool width_axis;
};

// The family of the Source Sans files is named after their default instance, and the Playwrite
// files carry version 1.003: those are the package's own names and versions.
const FontCase k_fonts[] = {
    {"/woff2/SourceSans.woff2", "Source Sans 3 ExtraLight", false, "3.052", 200, 900, false},
    {"/woff2/SourceSans-Italic.woff2", "Source Sans 3 ExtraLight", true, "3.052", 200, 900, false},
    {"/woff2/CrimsonPro.woff2", "Crimson Pro", false, "1.003", 200, 900, false},
    {"/woff2/CrimsonPro-Italic.woff2", "Crimson Pro", true, "1.003", 200, 900, false},
    {"/woff2/OpenSans.woff2", "Open Sans", false, "3.003", 300, 800, true},
    {"/woff2/OpenSans-Italic.woff2", "Open Sans", true, "3.003", 300, 800, true},
    {"/woff2/JetBrainsMono.woff2", "JetBrains Mono", false, "2.211", 100, 800, false},
    {"/woff2/JetBrainsMono-Italic.woff2", "JetBrains Mono", true, "2.211", 100, 800, false},
    {"/woff2/PlaywriteGBS.woff2", "Playwrite GB S", false, "1.003", 100, 400, false},
    {"/woff2/PlaywriteGBS-Italic.woff2", "Playwrite GB S", true, "1.003", 100, 400, false},
};

void PrintTo(const FontCase& font, std::ostream* out) {
    *out << font.key;
}

class FontFile : public testing::TestWithParam<FontCase> {};

TEST_P(FontFile, IsTheNamedVariableFace) {
    const FontCase& expected = GetParam();
    // The asset key is the served path, and a missing key stops this case before parsing.
    auto bytes = pendra::manifest::embedded_assets()->get(expected.key);
    ASSERT_TRUE(bytes.has_value());
    auto font = parse_woff2(*bytes);
    ASSERT_TRUE(font.has_value());
    EXPECT_EQ(font->flavor, 0x00010000u) << "TrueType outlines";
    EXPECT_NE(font->table("glyf"), nullptr);

    const Bytes* name = font->table("name");
    ASSERT_NE(name, nullptr);
    // The typographic family (name ID 16) is preferred, and the legacy family (ID 1) is used when
    // it is absent. ID 2 is the subfamily and ID 5 the version string.
    const std::string typographic = name_record(*name, 16);
    EXPECT_EQ(typographic.empty() ? name_record(*name, 1) : typographic, expected.family);
    EXPECT_EQ(name_record(*name, 2), expected.italic ? "Italic" : "Regular");
    EXPECT_TRUE(name_record(*name, 5).starts_with(std::string("Version ") + expected.version))
        << name_record(*name, 5);

    // The head table's style bits agree, so the web view picks the face by style, not by name.
    const Bytes* head = font->table("head");
    ASSERT_NE(head, nullptr);
    // macStyle sits at byte 44 of head, and its bit with value 2 is the italic flag.
    Reader mac_style(*head, 44);
    EXPECT_EQ((mac_style.u16() & 2) != 0, expected.italic);

    const Bytes* fvar = font->table("fvar");
    ASSERT_NE(fvar, nullptr);
    // These flags record whether each axis appeared at all. Every face with a width axis is
    // expected to span 75 to 100.
    bool weight = false;
    bool width = false;
    for (const auto& axis : axes(*fvar)) {
        if (axis.tag == "wght") {
            weight = true;
            EXPECT_EQ(axis.min, expected.weight_min);
            EXPECT_EQ(axis.max, expected.weight_max);
        } else if (axis.tag == "wdth") {
            width = true;
            EXPECT_EQ(axis.min, 75);
            EXPECT_EQ(axis.max, 100);
        }
    }
    EXPECT_TRUE(weight);
    EXPECT_EQ(width, expected.width_axis);
}

INSTANTIATE_TEST_SUITE_P(Woff2, FontFile, testing::ValuesIn(k_fonts),
                         [](const testing::TestParamInfo<FontCase>& info) {
                             std::string name;
                             // Builds the test name by skipping the 7-character "/woff2/" prefix,
                             // stopping at the dot and dropping hyphens, so
                             // "/woff2/Foo-Italic.woff2" becomes "FooItalic".
                             for (const char* c = info.param.key + 7; *c && *c != '.'; ++c) {
                                 if (*c != '-') {
                                     name += *c;
                                 }
                             }
                             return name;
                         });

} // namespace
