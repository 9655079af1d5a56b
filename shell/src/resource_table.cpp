// The process's table of page-held resources.
#include "resource_table.hpp"

namespace pendra::shell {

ResourceTable::Id ResourceTable::add(std::shared_ptr<Resource> resource) {
    const std::lock_guard lock(m_mutex);
    // Ids are not reused while the process runs, so a stale id never reaches a newer resource.
    const Id id = m_next++;
    m_resources.emplace(id, std::move(resource));
    return id;
}

std::shared_ptr<Resource> ResourceTable::get(Id id) const {
    const std::lock_guard lock(m_mutex);
    const auto found = m_resources.find(id);
    return found == m_resources.end() ? nullptr : found->second;
}

bool ResourceTable::close(Id id) {
    std::shared_ptr<Resource> closing;
    {
        const std::lock_guard lock(m_mutex);
        const auto found = m_resources.find(id);
        if (found == m_resources.end()) {
            return false;
        }
        closing = std::move(found->second);
        m_resources.erase(found);
    }
    // Released outside the lock: closing a file may block.
    return true;
}

ResourceTable& resource_table() {
    static ResourceTable table;
    return table;
}

} // namespace pendra::shell
