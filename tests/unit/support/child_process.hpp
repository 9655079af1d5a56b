// Running a test body in a forked child, as an unprivileged user or under a file size limit,
// with its result passed back through a pipe. CI runs as root, so permission cases need this.
#pragma once

#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

namespace pendra::test {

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
