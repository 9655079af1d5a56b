#include "label_index.hpp"

#include <algorithm>

namespace pendra::renderer::detail {

void LabelIndex::add(std::string_view key, std::uint32_t value) {
    m_entries.push_back(
        {static_cast<std::uint32_t>(m_keys.size()), static_cast<std::uint32_t>(key.size()), value});
    m_keys.append(key);
}

std::vector<std::uint32_t> LabelIndex::seal() {
    // Stable, so that of equal labels the one added first comes first and stays.
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [&](const Entry& a, const Entry& b) { return key_of(a) < key_of(b); });
    std::vector<std::uint32_t> hidden;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (kept > 0 && key_of(m_entries[kept - 1]) == key_of(m_entries[i])) {
            hidden.push_back(m_entries[i].value);
        } else {
            m_entries[kept++] = m_entries[i];
        }
    }
    m_entries.resize(kept);
    return hidden;
}

std::uint32_t LabelIndex::find(std::string_view key) const {
    auto found =
        std::lower_bound(m_entries.begin(), m_entries.end(), key,
                         [&](const Entry& entry, std::string_view k) { return key_of(entry) < k; });
    return found != m_entries.end() && key_of(*found) == key ? found->value : none;
}

} // namespace pendra::renderer::detail
