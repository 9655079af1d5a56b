// The labels of reference and footnote definitions, for the inline phase to look up.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pendra::renderer::detail {

// Normalised labels of reference or footnote definitions, each with a value. Filled while the
// blocks are parsed and sealed before the inlines are: then grouped into hash buckets, keeping
// only the first of equal labels.
//
// The labels come from the document, and the module has no source of randomness for a secret
// seed, so a document may choose labels that crowd one bucket. The hash is SipHash with a fixed
// key: no shortcut is known to find labels that share a bucket, but a brute-force search can. A
// bucket of more than a few labels is therefore sorted and searched by halves, so that no
// choice of labels costs more than a logarithmic factor per lookup.
class LabelIndex {
public:
    static constexpr std::uint32_t none = 0xFFFFFFFF;

    LabelIndex() = default;
    // A table of exactly 2^bucket_bits buckets whatever its size, so that tests can crowd them.
    explicit LabelIndex(unsigned bucket_bits) : m_fixed_bits(static_cast<int>(bucket_bits)) {}

    void add(std::string_view key, std::uint32_t value);
    // Builds the buckets; returns the values of the labels that an earlier equal label hides.
    std::vector<std::uint32_t> seal();
    // The value of the first definition of `key`, or none.
    std::uint32_t find(std::string_view key) const;

private:
    struct Entry {
        std::uint32_t key_offset;
        std::uint32_t key_length;
        std::uint32_t value;
        std::uint32_t hash;
        std::uint32_t next; // the next entry of a scanned bucket, none, or hidden
    };
    static constexpr std::uint32_t hidden = 0xFFFFFFFE;
    std::string_view key_of(std::uint32_t entry) const {
        return std::string_view(m_keys).substr(m_entries[entry].key_offset,
                                               m_entries[entry].key_length);
    }

    std::string m_keys;
    std::vector<Entry> m_entries; // in the order added
    // Per bucket: none, the first entry of its chain, or, with the top bit set, where in m_sorted
    // the bucket's size stands, followed by its entries sorted by label.
    std::vector<std::uint32_t> m_buckets;
    std::vector<std::uint32_t> m_sorted;
    std::uint32_t m_mask = 0;
    int m_fixed_bits = -1;
    // The entry the last lookup found: documents tend to use their labels in the order they
    // defined them, and the entry after it is then the next one asked for, without a jump into
    // the buckets.
    mutable std::uint32_t m_last_found = none;
};

} // namespace pendra::renderer::detail
