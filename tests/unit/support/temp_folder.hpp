// The one temporary-folder helper of the unit tests: a fresh folder per case under the test
// framework's temporary folder, the environment pointed into it where a case needs that, and
// small file helpers.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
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

// A fresh, empty folder under the test framework's temporary folder, removed with everything in
// it at the end of the case.
class TempFolder {
public:
    TempFolder() : m_root(make_root()) {}
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& root() const { return m_root; }
    std::string path(const std::string& relative) const { return m_root + "/" + relative; }

private:
    static std::string make_root() {
        std::string pattern = testing::TempDir() + "pendra-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        return pattern;
    }

    std::string m_root;
};

// A fresh folder tree for one case: HOME=<root>/home, XDG_CONFIG_HOME=<root>/config,
// XDG_CACHE_HOME=<root>/cache and TZ=UTC0. Nothing below the root exists yet.
class Scratch {
public:
    Scratch()
        : m_root(m_folder.root()), m_home("HOME", (m_root + "/home").c_str()),
          m_config("XDG_CONFIG_HOME", (m_root + "/config").c_str()),
          m_cache("XDG_CACHE_HOME", (m_root + "/cache").c_str()), m_tz("TZ", "UTC0"),
          m_old_cwd(std::filesystem::current_path()) {}
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::current_path(m_old_cwd, ignored);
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
    TempFolder m_folder; // first: removed last, after the environment is restored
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

} // namespace pendra::test
