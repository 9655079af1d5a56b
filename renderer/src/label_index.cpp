/*
 * Maps string labels to 32-bit values through a hash table that is built once. add appends each
 * label's bytes to one shared key buffer and records an entry for it; seal then spreads the
 * entries over 2^bits buckets and returns the values of later duplicate labels; find looks labels
 * up. Buckets holding at most eight labels become linked chains through each entry's next field,
 * while larger ones are stored as key-sorted runs in m_sorted and searched by binary search. find
 * also remembers its last hit, so lookups made in adding order go straight to the following entry.
 * seal must run after all adds and before any find; until then find returns none.
 */
#include "label_index.hpp"

#include <algorithm>

namespace pendra::renderer::detail {

namespace {

// The high bit of a bucket word marks a sorted bucket, and its low bits then hold the offset of
// that bucket's run in m_sorted.
constexpr std::uint32_t sorted_bucket = 0x80000000;
// A bucket with more labels than this is sorted instead of scanned.
constexpr std::uint32_t scanned_bucket_size = 8;

// bits must lie in 1..63, and the callers here pass only 13, 16, 17, 21 and 32.
constexpr std::uint64_t rotate(std::uint64_t x, int bits) {
    return (x << bits) | (x >> (64 - bits));
}

// SipHash-1-3 of `key`, with a fixed key of its own (see the header for why that is no secret).
std::uint32_t hash_label(std::string_view key) {
    constexpr std::uint64_t k0 = 0x0706050403020100ull;
    constexpr std::uint64_t k1 = 0x0f0e0d0c0b0a0908ull;
    std::uint64_t v0 = k0 ^ 0x736f6d6570736575ull;
    std::uint64_t v1 = k1 ^ 0x646f72616e646f6dull;
    std::uint64_t v2 = k0 ^ 0x6c7967656e657261ull;
    std::uint64_t v3 = k1 ^ 0x7465646279746573ull;
    auto round = [&] {
        v0 += v1;
        v1 = rotate(v1, 13) ^ v0;
        v0 = rotate(v0, 32);
        v2 += v3;
        v3 = rotate(v3, 16) ^ v2;
        v0 += v3;
        v3 = rotate(v3, 21) ^ v0;
        v2 += v1;
        v1 = rotate(v1, 17) ^ v2;
        v2 = rotate(v2, 32);
    };
    auto absorb = [&](std::uint64_t word) {
        v3 ^= word;
        round();
        v0 ^= word;
    };
    const char* data = key.data();
    std::size_t size = key.size();
    for (; size >= 8; data += 8, size -= 8) {
        std::uint64_t word = 0;
        for (int i = 0; i < 8; ++i) {
            word |= std::uint64_t{static_cast<unsigned char>(data[i])} << (8 * i);
        }
        absorb(word);
    }
    // The final word carries the key length in its top byte and the up to seven leftover bytes
    // below it, so keys that differ only in length still hash differently.
    std::uint64_t last = std::uint64_t{key.size()} << 56;
    for (std::size_t i = 0; i < size; ++i) {
        last |= std::uint64_t{static_cast<unsigned char>(data[i])} << (8 * i);
    }
    absorb(last);
    v2 ^= 0xff;
    round();
    round();
    round();
    return static_cast<std::uint32_t>(v0 ^ v1 ^ v2 ^ v3);
}

} // namespace

void LabelIndex::add(std::string_view key, std::uint32_t value) {
    // next stays none until seal. Offsets and lengths are cast to 32 bits, so the total key bytes
    // must stay below 2^32.
    m_entries.push_back({static_cast<std::uint32_t>(m_keys.size()),
                         static_cast<std::uint32_t>(key.size()), value, hash_label(key), none});
    m_keys.append(key);
}

std::vector<std::uint32_t> LabelIndex::seal() {
    // For example, 5 entries with no fixed bits give bits 3, mask 7 and eight buckets, while zero
    // entries give mask 0 and a single bucket.
    int bits = m_fixed_bits;
    if (bits < 0) {
        bits = 0;
        while ((std::size_t{1} << bits) < m_entries.size()) {
            ++bits;
        }
    }
    m_mask = (std::uint32_t{1} << bits) - 1;
    auto entry_count = static_cast<std::uint32_t>(m_entries.size());

    // Count each bucket's labels first, so that crowded buckets are never scanned.
    m_buckets.assign(std::size_t{m_mask} + 1, 0);
    for (const Entry& entry : m_entries) {
        ++m_buckets[entry.hash & m_mask];
    }
    std::vector<std::uint32_t> crowded;
    for (std::uint32_t i = 0; i < entry_count; ++i) {
        if (m_buckets[m_entries[i].hash & m_mask] > scanned_bucket_size) {
            crowded.push_back(i);
        }
    }
    // From here on, a bucket word is sorted_bucket for a crowded bucket and none, an empty chain,
    // for every other bucket.
    for (std::uint32_t& bucket : m_buckets) {
        bucket = bucket > scanned_bucket_size ? sorted_bucket : none;
    }

    // Chain the labels of the other buckets, keeping the first of equal labels.
    std::vector<std::uint32_t> hidden_values;
    for (std::uint32_t i = 0; i < entry_count; ++i) {
        Entry& entry = m_entries[i];
        std::uint32_t& head = m_buckets[entry.hash & m_mask];
        if (head == sorted_bucket) {
            continue;
        }
        std::uint32_t seen = head;
        // Hashes are compared first so that most key comparisons are skipped. The whole chain is
        // walked because new labels are pushed at its head.
        while (seen != none && (m_entries[seen].hash != entry.hash || key_of(seen) != key_of(i))) {
            seen = m_entries[seen].next;
        }
        if (seen != none) {
            // A later duplicate is marked hidden so that neither the chain nor find's fast path
            // returns it, and its value goes back to the caller.
            hidden_values.push_back(entry.value);
            entry.next = hidden;
        } else {
            entry.next = head;
            head = i;
        }
    }

    // Sort the labels of each crowded bucket, stably, so that of equal labels the one added
    // first comes first and stays.
    std::stable_sort(crowded.begin(), crowded.end(), [&](std::uint32_t a, std::uint32_t b) {
        std::uint32_t bucket_a = m_entries[a].hash & m_mask;
        std::uint32_t bucket_b = m_entries[b].hash & m_mask;
        return bucket_a != bucket_b ? bucket_a < bucket_b : key_of(a) < key_of(b);
    });
    m_sorted.clear();
    std::size_t size_at = 0;
    // Each run in m_sorted is a count slot followed by the bucket's entry indices in key order.
    // For entries 4 "b", 5 "a" and 7 "a" the run is [2, 5, 4], and entry 7 is hidden.
    for (std::size_t i = 0; i < crowded.size(); ++i) {
        std::uint32_t bucket = m_entries[crowded[i]].hash & m_mask;
        if (i == 0 || bucket != (m_entries[crowded[i - 1]].hash & m_mask)) {
            size_at = m_sorted.size();
            m_buckets[bucket] = sorted_bucket | static_cast<std::uint32_t>(size_at);
            m_sorted.push_back(0);
        } else if (key_of(crowded[i]) == key_of(m_sorted.back())) {
            hidden_values.push_back(m_entries[crowded[i]].value);
            m_entries[crowded[i]].next = hidden;
            continue;
        }
        m_sorted.push_back(crowded[i]);
        ++m_sorted[size_at];
    }
    m_last_found = none;
    return hidden_values;
}

std::uint32_t LabelIndex::find(std::string_view key) const {
    if (m_buckets.empty()) {
        return none;
    }
    std::uint32_t hash = hash_label(key);
    auto found = [&](std::uint32_t entry) {
        m_last_found = entry;
        return m_entries[entry].value;
    };
    // This fast path serves lookups made in adding order: if the entry after the last hit matches,
    // no bucket is touched. m_last_found is written even though this method is const.
    std::uint32_t after = m_last_found + 1; // 0 after none
    if (after < m_entries.size() && m_entries[after].hash == hash &&
        m_entries[after].next != hidden && key_of(after) == key) {
        return found(after);
    }
    std::uint32_t bucket = m_buckets[hash & m_mask];
    if (bucket == none) {
        return none;
    }
    if ((bucket & sorted_bucket) != 0) {
        auto first = m_sorted.begin() + (bucket & ~sorted_bucket);
        // *first is the run's count, so the run's indices span from first + 1 up to last.
        auto last = first + 1 + *first;
        auto at =
            std::lower_bound(first + 1, last, key, [&](std::uint32_t entry, std::string_view k) {
                return key_of(entry) < k;
            });
        return at != last && key_of(*at) == key ? found(*at) : none;
    }
    for (std::uint32_t entry = bucket; entry != none; entry = m_entries[entry].next) {
        if (m_entries[entry].hash == hash && key_of(entry) == key) {
            return found(entry);
        }
    }
    return none;
}

} // namespace pendra::renderer::detail
