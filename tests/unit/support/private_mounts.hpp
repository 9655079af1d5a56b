// Mounts that only a forked child sees: the child leaves the shared mount table first, so that
// what it mounts (a small file system that can be filled, a cover over /proc) goes away with it
// and no other test, nor the machine, ever sees it.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <string>

namespace pendra::test {

namespace detail {
inline bool write_proc_file(const char* path, const std::string& text) {
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return written;
}
} // namespace detail

// Gives the calling process, a single-threaded forked child, a mount table of its own: as root
// directly, otherwise inside a user namespace of its own, where the system lets users have one.
inline bool enter_private_mounts() {
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWNS) != 0) {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 ||
            !detail::write_proc_file("/proc/self/setgroups", "deny") ||
            !detail::write_proc_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !detail::write_proc_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
            return false;
        }
    }
    return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// A tmpfs of `size` (such as "1m") on `folder`; inside private mounts only.
inline bool mount_tmpfs(const std::string& folder, const std::string& size) {
    const std::string options = "size=" + size;
    return mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

// Covers /proc with an empty file system, as on a system that has none mounted; inside private
// mounts only.
inline bool hide_proc() {
    return mount("tmpfs", "/proc", "tmpfs", 0, "size=4k") == 0;
}

// What a test whose fault needs a mount says where mounting is impossible.
inline constexpr const char* mount_needed =
    "needs root or user namespaces for a mount table of its own";

} // namespace pendra::test
