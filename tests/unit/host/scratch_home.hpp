// Shared pieces of the host command tests: a fresh temporary tree with HOME, the XDG bases and
// TZ pointing into it, small file helpers, and running a body in a forked child (as an
// unprivileged user, or under a file size limit) with its result passed back through a pipe.
#pragma once

#include "commands.hpp"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace pendra::test {

// Sets or unsets one environment variable for the lifetime of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            m_old = old;
        }
        set(value);
    }
    ~ScopedEnv() { set(m_old ? m_old->c_str() : nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void set(const char* value) {
        if (value) {
            setenv(m_name.c_str(), value, 1);
        } else {
            unsetenv(m_name.c_str());
        }
    }

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// A fresh folder tree for one case: HOME=<root>/home, XDG_CONFIG_HOME=<root>/config,
// XDG_CACHE_HOME=<root>/cache and TZ=UTC0. Nothing below the root exists yet.
class Scratch {
public:
    Scratch()
        : m_root(make_root()), m_home("HOME", (m_root + "/home").c_str()),
          m_config("XDG_CONFIG_HOME", (m_root + "/config").c_str()),
          m_cache("XDG_CACHE_HOME", (m_root + "/cache").c_str()), m_tz("TZ", "UTC0"),
          m_old_cwd(std::filesystem::current_path()) {}
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::current_path(m_old_cwd, ignored);
        std::filesystem::remove_all(m_root, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    const std::string& root() const { return m_root; }
    std::string path(const std::string& relative) const { return m_root + "/" + relative; }
    std::string settings_file() const { return path("config/pendra/settings.json"); }
    std::string session_file() const { return path("cache/pendra/session.json"); }
    std::string log_file() const { return path("config/pendra/debug.log"); }

    ScopedEnv& home() { return m_home; }
    ScopedEnv& config() { return m_config; }
    ScopedEnv& cache() { return m_cache; }
    ScopedEnv& tz() { return m_tz; }

    // Lets an unprivileged user reach everything the case creates below the root.
    void open_to_everyone() const { chmod(m_root.c_str(), 0755); }

private:
    static std::string make_root() {
        std::string pattern = (std::filesystem::temp_directory_path() / "pendra-host-XXXXXX");
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        return pattern;
    }

    std::string m_root;
    ScopedEnv m_home;
    ScopedEnv m_config;
    ScopedEnv m_cache;
    ScopedEnv m_tz;
    std::filesystem::path m_old_cwd;
};

inline std::optional<std::string> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void write_bytes(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline void make_folder(const std::string& path) {
    std::filesystem::create_directories(path);
}

inline bool exists_without_following(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

inline struct stat lstat_of(const std::string& path) {
    struct stat status {};
    lstat(path.c_str(), &status);
    return status;
}

// The names in a folder, sorted; shows leftovers such as temporary files.
inline std::vector<std::string> folder_names(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A command result as one comparable text.
inline std::string describe(const host::CommandResult& result) {
    return result.message + " | " + (result.content ? "\"" + *result.content + "\"" : "null");
}

inline std::string describe(const host::FolderResult& result) {
    std::string text = result.message + " | ";
    if (!result.files) {
        return text + "null";
    }
    std::vector<std::pair<std::string, std::string>> members(result.files->begin(),
                                                             result.files->end());
    std::sort(members.begin(), members.end());
    text += "{";
    for (const auto& [name, value] : members) {
        text += name + "=\"" + value + "\";";
    }
    return text + "}";
}

struct ChildOutcome {
    bool finished = false; // the child ran the body and exited normally
    std::string output;
};

// Forks; the child runs `prepare`, then `body`, and sends back what the body returns.
inline ChildOutcome run_in_child(const std::function<bool()>& prepare,
                                 const std::function<std::string()>& body) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) {
        return {};
    }
    const pid_t child = fork();
    if (child < 0) {
        return {};
    }
    if (child == 0) {
        close(pipe_fds[0]);
        if (!prepare()) {
            _exit(3);
        }
        const std::string output = body();
        std::size_t done = 0;
        while (done < output.size()) {
            const ssize_t count = write(pipe_fds[1], output.data() + done, output.size() - done);
            if (count <= 0) {
                _exit(4);
            }
            done += static_cast<std::size_t>(count);
        }
        _exit(0);
    }
    close(pipe_fds[1]);
    ChildOutcome outcome;
    char buffer[4096];
    for (;;) {
        const ssize_t count = read(pipe_fds[0], buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        outcome.output.append(buffer, static_cast<std::size_t>(count));
    }
    close(pipe_fds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return outcome;
}

inline constexpr uid_t nobody_id = 65534;

// Drops every privilege: the child then meets permission checks like any user.
inline bool become_nobody() {
    return setgroups(0, nullptr) == 0 && setgid(nobody_id) == 0 && setuid(nobody_id) == 0;
}

// Files may grow to `limit` bytes; a write beyond fails with EFBIG instead of a signal.
inline std::function<bool()> file_size_limit(rlim_t limit) {
    return [limit] {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit bound{limit, limit};
        return setrlimit(RLIMIT_FSIZE, &bound) == 0;
    };
}

inline bool running_as_root() {
    return geteuid() == 0;
}

} // namespace pendra::test

#define PENDRA_REQUIRE_ROOT()                                                                      \
    do {                                                                                           \
        if (!::pendra::test::running_as_root()) {                                                  \
            GTEST_SKIP() << "needs root to switch to an unprivileged user";                        \
        }                                                                                          \
    } while (false)
