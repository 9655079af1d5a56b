// Objects that outlive one page call (open files, line readers), held for the page under numeric
// ids until the page closes them. Shared by the file-system plugin and the core's resource
// commands; calls on different threads may use it at once.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace pendra::shell {

class Resource {
public:
    virtual ~Resource() = default;
};

class ResourceTable {
public:
    using Id = std::uint32_t;

    Id add(std::shared_ptr<Resource> resource);
    // The resource under `id`, or null. A closed resource stays alive while a call still uses it.
    std::shared_ptr<Resource> get(Id id) const;
    // False when there is no such resource.
    bool close(Id id);

private:
    mutable std::mutex m_mutex;
    std::map<Id, std::shared_ptr<Resource>> m_resources;
    Id m_next = 1;
};

ResourceTable& resource_table();

} // namespace pendra::shell
