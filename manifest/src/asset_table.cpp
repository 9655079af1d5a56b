// Look-up and decompression over the generated tables.
#include "pendra/manifest/asset_table.hpp"

#include "asset_data.hpp"
#include "key_hash.hpp"

#include <brotli/decode.h>

namespace pendra::manifest {

namespace {

// Serves the generated tables through the shell's asset interface. get decompresses on every call,
// while iterate hands out the stored compressed bytes unchanged.
class EmbeddedAssets final : public shell::Assets {
public:
    std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override {
        const AssetEntry* entry = find_asset(key);
        if (!entry) {
            return std::nullopt;
        }
        const AssetTables& tables = asset_tables();
        // The entry's index is its offset within the entries span, and that same index picks its
        // decompressed size from the parallel sizes table.
        std::size_t expected =
            tables.sizes[static_cast<std::size_t>(entry - tables.entries.data())];
        // The stored size is exact, so one pass fills the buffer; a stream that decodes to
        // anything else is not handed out.
        std::vector<std::uint8_t> bytes(expected);
        // On entry this holds the buffer's capacity, and Brotli writes back how many bytes it
        // produced.
        std::size_t decoded = bytes.size();
        if (BrotliDecoderDecompress(entry->size, entry->data, &decoded, bytes.data()) !=
                BROTLI_DECODER_RESULT_SUCCESS ||
            decoded != expected) {
            return std::nullopt;
        }
        return bytes;
    }

    void iterate(const std::function<void(std::string_view, std::span<const std::uint8_t>)>& visit)
        const override {
        for (const AssetEntry& entry : asset_entries()) {
            visit(entry.key, {entry.data, entry.size});
        }
    }

    std::span<const shell::CspHash> csp_hashes() const override { return script_hashes(); }

    // Returns an empty list for every page, so only the table-wide script hashes are offered.
    std::span<const shell::CspHash> page_hashes(std::string_view) const override { return {}; }
};

} // namespace

std::span<const AssetEntry> asset_entries() {
    return asset_tables().entries;
}

const AssetEntry* find_asset(std::string_view key) {
    const AssetTables& tables = asset_tables();
    // key_slot picks one slot out of the power-of-two slot table. Nothing probes further, so each
    // key has exactly one candidate slot.
    std::uint16_t index = tables.slots[key_slot(key, tables.seed, tables.slots.size())];
    if (index == k_empty_slot) {
        return nullptr;
    }
    const AssetEntry& entry = tables.entries[index];
    // A different key can land on an occupied slot, so the stored key is compared before the entry
    // is returned.
    return entry.key == key ? &entry : nullptr;
}

std::span<const shell::CspHash> script_hashes() {
    return asset_tables().scripts;
}

// Passes the table's pixel pointer with a width and height of k_icon_size each, that is 128 by
// 128.
shell::Icon default_window_icon() {
    return {asset_tables().icon_rgba, k_icon_size, k_icon_size};
}

std::unique_ptr<shell::Assets> embedded_assets() {
    return std::make_unique<EmbeddedAssets>();
}

} // namespace pendra::manifest
