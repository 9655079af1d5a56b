// The labels of reference and footnote definitions, for the inline phase to look up.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pendra::renderer::detail {

// Normalised labels of reference or footnote definitions, each with a value. Filled while the
// blocks are parsed and sealed before the inlines are: then sorted, keeping only the first of
// equal labels, so that a lookup is a binary search whatever labels the document chose. (A hash
// table keyed by labels that the document writes can be made to put them all in one bucket, and
// the module has no secret seed to prevent that.)
class LabelIndex {
public:
    static constexpr std::uint32_t none = 0xFFFFFFFF;

    void add(std::string_view key, std::uint32_t value);
    // Sorts the labels; returns the values of those that an earlier equal label hides.
    std::vector<std::uint32_t> seal();
    // The value of the first definition of `key`, or none.
    std::uint32_t find(std::string_view key) const;

private:
    struct Entry {
        std::uint32_t key_offset;
        std::uint32_t key_length;
        std::uint32_t value;
    };
    std::string_view key_of(const Entry& entry) const {
        return std::string_view(m_keys).substr(entry.key_offset, entry.key_length);
    }

    std::string m_keys;
    std::vector<Entry> m_entries;
};

} // namespace pendra::renderer::detail
