// Build step: turns the front-end folder into the asset table's C++ source. Every file below the
// folder is staged uncompressed under the staging folder (by its key), compressed with Brotli and
// emitted as constant data, together with a perfect-hash slot table, the script hash list and the
// default window icon's RGBA pixels. Files that the build makes (the renderer module) are not in
// the front-end folder; each is named on the command line with the key it takes in the table.
//
//   generate_assets <front-end folder> <128x128 png> <staging folder> <output .cpp>
//                   [<key>=<built file>]...
#include "key_hash.hpp"
#include "pendra/manifest/csp_hash.hpp"

#include <brotli/encode.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The icon must be exactly this many pixels wide and high; decode_icon rejects any other size.
constexpr std::size_t k_icon_size = 128;
// Marks an empty slot during the search; list_assets keeps the asset count below it, so every
// index fits the 16-bit k_slots and never equals the marker.
constexpr std::size_t k_no_entry = 0xffff;

// One table entry; main reads bytes into it, and compress_all then fills compressed in place, in
// the order set by list_assets.
struct Asset {
    std::string key; // "/" + the path relative to the front-end folder
    // The file read for this key: either below the front-end folder or a built file named on the
    // command line.
    fs::path source;
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> compressed;
};

// Every error ends the run with status 1 after a message on standard error.
[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "generate_assets: %s\n", message.c_str());
    std::exit(1);
}

// Reads the whole file and fails if the size is unknown, the file cannot be opened, fewer bytes
// arrive than file_size reported, or more remain, as when the file changes during the read.
std::vector<std::uint8_t> read_file(const fs::path& path) {
    std::error_code error;
    auto size = fs::file_size(path, error);
    std::ifstream in(path, std::ios::binary);
    if (error || !in) {
        fail("cannot read " + path.string());
    }
    std::vector<std::uint8_t> bytes(size);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    if (static_cast<std::uintmax_t>(in.gcount()) != size || in.peek() != EOF) {
        fail("cannot read " + path.string() + " whole");
    }
    return bytes;
}

void write_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
    std::error_code error;
    // A failure here is not checked on its own; the stream then fails to open, and the check after
    // close reports it.
    fs::create_directories(path.parent_path(), error);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Closing flushes, so write errors show in the stream state only after this call.
    out.close();
    if (!out) {
        fail("cannot write " + path.string());
    }
}

// Collects keys from the folder walk and from the built-file arguments, rejects a built key that
// is also a file in the folder, then sorts.
std::vector<Asset> list_assets(const fs::path& root, std::span<char*> built_files) {
    std::vector<Asset> assets;
    std::error_code error;
    fs::recursive_directory_iterator it(root, error);
    if (error) {
        fail("cannot list " + root.string() + ": " + error.message());
    }
    for (const auto& entry : it) {
        // Directories and other entries that are not regular files get no key.
        if (!entry.is_regular_file()) {
            continue;
        }
        // generic_string uses forward slashes, so js/main.js becomes the key "/js/main.js".
        std::string relative = entry.path().lexically_relative(root).generic_string();
        assets.push_back({"/" + relative, entry.path(), {}, {}});
    }
    for (std::string_view argument : built_files) {
        auto separator = argument.find('=');
        // An argument needs an '=', a key starting with '/' and a non-empty file after the '=';
        // "/r.js=" fails.
        if (separator == std::string_view::npos || !argument.starts_with('/') ||
            separator == argument.size() - 1) {
            fail("expected <key>=<file>, got " + std::string(argument));
        }
        std::string key(argument.substr(0, separator));
        for (const auto& asset : assets) {
            if (asset.key == key) {
                fail(key + " is both in " + root.string() + " and built");
            }
        }
        assets.push_back({key, fs::path(argument.substr(separator + 1)), {}, {}});
    }
    // Byte-wise order, so that the table does not depend on the file system's listing order.
    std::sort(assets.begin(), assets.end(),
              [](const Asset& a, const Asset& b) { return a.key < b.key; });
    if (assets.size() >= k_no_entry) {
        fail("too many files below " + root.string());
    }
    return assets;
}

void compress(Asset& asset) {
    // The buffer is sized for Brotli's worst case first, then shrunk to the size it reports.
    asset.compressed.resize(BrotliEncoderMaxCompressedSize(asset.bytes.size()));
    std::size_t size = asset.compressed.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_MAX_WINDOW_BITS, BROTLI_MODE_GENERIC,
                               asset.bytes.size(), asset.bytes.data(), &size,
                               asset.compressed.data())) {
        fail("cannot compress " + asset.source.string());
    }
    asset.compressed.resize(size);
}

// Quality 11 is slow; the files are independent, so spread them over the cores.
void compress_all(std::vector<Asset>& assets) {
    // hardware_concurrency may report zero, hence at least one worker.
    std::size_t workers = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> threads;
    // No more threads than assets; with no assets, no thread starts.
    for (std::size_t worker = 0; worker < std::min(workers, assets.size()); ++worker) {
        threads.emplace_back([&assets, worker, workers] {
            // Worker w takes assets w, w + workers, and so on (with 4 workers and 10 assets,
            // worker 1 takes 1, 5 and 9), so no two threads touch the same asset and no locking is
            // needed.
            for (std::size_t i = worker; i < assets.size(); i += workers) {
                compress(assets[i]);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
}

struct SlotTable {
    // The seed that key_slot must be given at look-up.
    std::uint64_t seed = 0;
    std::vector<std::size_t> slots; // entry index or k_no_entry
};

SlotTable find_slots(const std::vector<Asset>& assets) {
    // Smallest power of two that is at least twice the asset count, and at least 1: five assets
    // give 16 slots.
    std::size_t count = 1;
    while (count < 2 * assets.size()) {
        count *= 2;
    }
    // If no seed below 100000 places every key alone, the table doubles and the search restarts at
    // seed 0.
    for (;; count *= 2) {
        for (std::uint64_t seed = 0; seed < 100000; ++seed) {
            SlotTable table{seed, std::vector<std::size_t>(count, k_no_entry)};
            bool distinct = true;
            for (std::size_t i = 0; i < assets.size() && distinct; ++i) {
                // key_slot masks with count - 1, which needs count to be a power of two.
                auto& slot = table.slots[pendra::manifest::key_slot(assets[i].key, seed, count)];
                // A taken slot ends this seed's attempt; overwriting it does no harm because the
                // table is discarded.
                distinct = slot == k_no_entry;
                slot = i;
            }
            // With no assets this holds at once, giving seed 0 and one empty slot.
            if (distinct) {
                return table;
            }
        }
    }
}

std::vector<std::uint8_t> decode_icon(const fs::path& path) {
    g_autoptr(GError) error = nullptr;
    g_autoptr(GdkPixbuf) loaded = gdk_pixbuf_new_from_file(path.c_str(), &error);
    if (!loaded) {
        fail("cannot decode " + path.string() + ": " + error->message);
    }
    // Only 8-bit RGB images of exactly 128 by 128 pixels pass, so the packed size below is fixed.
    if (gdk_pixbuf_get_width(loaded) != int{k_icon_size} ||
        gdk_pixbuf_get_height(loaded) != int{k_icon_size} ||
        gdk_pixbuf_get_bits_per_sample(loaded) != 8 ||
        gdk_pixbuf_get_colorspace(loaded) != GDK_COLORSPACE_RGB) {
        fail(path.string() + " is not a 128 by 128 RGB image with 8-bit channels");
    }
    // A copy with an alpha channel: copied from the image when it has one, opaque otherwise.
    g_autoptr(GdkPixbuf) rgba = gdk_pixbuf_add_alpha(loaded, FALSE, 0, 0, 0);
    if (!rgba) {
        fail("out of memory decoding " + path.string());
    }
    const guint8* pixels = gdk_pixbuf_read_pixels(rgba);
    // Rows may be padded past 512 bytes, so each row is copied on its own to pack the pixels: 128
    // rows of 128 × 4 bytes, 65536 bytes in all.
    auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(rgba));
    constexpr std::size_t k_row_bytes = k_icon_size * 4;
    std::vector<std::uint8_t> packed;
    packed.reserve(k_row_bytes * k_icon_size);
    for (std::size_t row = 0; row < k_icon_size; ++row) {
        const guint8* start = pixels + row * stride;
        packed.insert(packed.end(), start, start + k_row_bytes);
    }
    return packed;
}

bool is_octal_digit(std::uint8_t byte) {
    return byte >= '0' && byte <= '7';
}

// Printable ASCII except the three characters that need a backslash.
bool is_plain(std::uint8_t byte) {
    return byte >= 0x20 && byte < 0x7f && byte != '"' && byte != '\\' && byte != '?';
}

// The bytes as adjacent string literals, one per line. Octal escapes are kept short unless a
// digit follows that would extend them; "?" is escaped so that no trigraph can form.
std::string string_literal(std::span<const std::uint8_t> bytes) {
    // Line width is counted from the start of the four-space indent that emit writes before the
    // first line.
    constexpr std::size_t k_line = 96;
    std::string text = "\"";
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::uint8_t byte = bytes[i];
        if (text.size() - line_start >= k_line) {
            text += "\"\n    \"";
            // Points at the new line's indent: the appended text ends with four spaces and a
            // quote, so size - 5 is the first space.
            line_start = text.size() - 5;
        }
        if (is_plain(byte)) {
            text += static_cast<char>(byte);
        } else if (byte == '"' || byte == '\\' || byte == '?') {
            text += '\\';
            text += static_cast<char>(byte);
        } else {
            // If an octal digit follows, three digits close the escape so that digit is not read
            // into it: byte 10 before '5' becomes \012 then 5, while on its own it becomes \12.
            bool digit_follows = i + 1 < bytes.size() && is_octal_digit(bytes[i + 1]);
            int digits = digit_follows ? 3 : (byte < 010 ? 1 : (byte < 0100 ? 2 : 3));
            text += '\\';
            for (int d = digits - 1; d >= 0; --d) {
                text += static_cast<char>('0' + ((byte >> (3 * d)) & 7));
            }
        }
    }
    return text + "\"";
}

// Keys and hashes use the same escaping as the data.
std::string text_literal(std::string_view text) {
    return string_literal({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Emits one source file; the entries, offsets, sizes and slot indices all follow the sorted order
// from list_assets.
std::string emit(const std::vector<Asset>& assets, const SlotTable& table,
                 std::span<const std::uint8_t> icon) {
    std::ostringstream out;
    out << "// Generated by generate_assets from the front-end folder and the 128 by 128 icon; do "
           "not edit.\n"
        << "#include \"asset_data.hpp\"\n\n#include <array>\n\nnamespace pendra::manifest {\n\n"
        << "namespace {\n\n";

    // All compressed files are joined into one array, and each entry points at its own offset
    // within it.
    std::vector<std::uint8_t> blob;
    std::vector<std::size_t> offsets;
    for (const auto& asset : assets) {
        offsets.push_back(blob.size());
        blob.insert(blob.end(), asset.compressed.begin(), asset.compressed.end());
    }
    // One more element than the data, for the literal's terminating zero.
    out << "constexpr std::uint8_t k_compressed[" << blob.size() + 1 << "] =\n    "
        << string_literal(blob) << ";\n\n";

    out << "constexpr std::array<AssetEntry, " << assets.size() << "> k_entries{{\n";
    for (std::size_t i = 0; i < assets.size(); ++i) {
        // The key is written with an explicit length, so building the view needs no scan for a
        // terminator.
        out << "    {std::string_view(" << text_literal(assets[i].key) << ", "
            << assets[i].key.size() << "), k_compressed + " << offsets[i] << ", "
            << assets[i].compressed.size() << "},\n";
    }
    out << "}};\n\n";

    // Uncompressed sizes, in entry order.
    out << "constexpr std::array<std::uint32_t, " << assets.size() << "> k_sizes{{\n";
    for (const auto& asset : assets) {
        out << "    " << asset.bytes.size() << ",\n";
    }
    out << "}};\n\n";

    out << "constexpr std::array<std::uint16_t, " << table.slots.size() << "> k_slots{{\n";
    // Empty slots are written as the header's k_empty_slot name rather than as a number.
    for (std::size_t slot : table.slots) {
        out << "    " << (slot == k_no_entry ? std::string("k_empty_slot") : std::to_string(slot))
            << ",\n";
    }
    out << "}};\n\n";

    std::vector<std::string> hashes;
    for (const auto& asset : assets) {
        // Only keys ending in .js get a script hash, taken over the uncompressed bytes.
        if (ends_with(asset.key, ".js")) {
            hashes.push_back(pendra::manifest::sha256_source(asset.bytes));
        }
    }
    out << "constexpr std::array<shell::CspHash, " << hashes.size() << "> k_scripts{{\n";
    for (const auto& hash : hashes) {
        out << "    {shell::CspHashKind::Script, " << text_literal(hash) << "},\n";
    }
    out << "}};\n\n";

    out << "constexpr std::uint8_t k_icon_rgba[" << icon.size() + 1 << "] =\n    "
        << string_literal(icon) << ";\n\n";

    // The seed is written as an unsigned literal, so look-ups hash with exactly the value that
    // find_slots chose.
    out << "constexpr AssetTables k_tables{k_entries, k_sizes, k_slots, " << table.seed
        << "u, k_scripts, k_icon_rgba};\n\n"
        << "} // namespace\n\n"
        << "const AssetTables& asset_tables() { return k_tables; }\n\n"
        << "} // namespace pendra::manifest\n";
    return out.str();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        fail("usage: generate_assets <front-end folder> <128x128 png> <staging folder> "
             "<output .cpp> [<key>=<built file>]...");
    }
    fs::path front_end = argv[1];
    fs::path icon_path = argv[2];
    fs::path staging = argv[3];
    fs::path output = argv[4];

    // Arguments after the fourth are the built files.
    std::vector<Asset> assets = list_assets(front_end, {argv + 5, argv + argc});
    std::error_code error;
    // Start from an empty staging folder, so that it mirrors the table exactly.
    fs::remove_all(staging, error);
    if (error) {
        fail("cannot clear " + staging.string() + ": " + error.message());
    }
    fs::create_directories(staging, error);
    // Each file is read and staged before compression, which needs its bytes; the staged path
    // drops the key's leading slash, so "/js/a.js" lands at staging/js/a.js.
    for (auto& asset : assets) {
        asset.bytes = read_file(asset.source);
        write_file(staging / asset.key.substr(1), asset.bytes);
    }
    compress_all(assets);
    std::vector<std::uint8_t> icon = decode_icon(icon_path);
    std::string source = emit(assets, find_slots(assets), icon);
    // The output is written last, after every earlier step has succeeded.
    write_file(output, {reinterpret_cast<const std::uint8_t*>(source.data()), source.size()});
    return 0;
}
