// save_file against real faults: a kill in the middle of a save, a full disk and a file size
// limit. After each, the file holds its old or its new text (or, after a write in place, the old
// text lies whole beside it), and after the next save nothing stray is left in the folder.
#include "commands.hpp"
#include "support/case_table.hpp"
#include "support/child_process.hpp"
#include "support/private_mounts.hpp"
#include "support/temp_folder.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <random>
#include <regex>
#include <sstream>

namespace pendra::host {
namespace {

using test::PrintTo;
using test::Scratch;
using Names = std::vector<std::string>;

// A text of about `size` bytes in lines that tell where in it they are.
std::string numbered_text(char mark, std::size_t size) {
    std::string text;
    text.reserve(size + 64);
    for (std::size_t line = 0; text.size() < size; ++line) {
        text += mark;
        text += ' ';
        text += std::to_string(line);
        text += '\n';
    }
    return text;
}

// The names that a save makes beside `name`: what a crash may leave, and nothing else.
bool is_save_sibling(const std::string& entry, const std::string& name) {
    static const std::regex suffix(R"(\.[0-9]+\.pendra-(new|old))");
    const std::string start = "." + name;
    return entry.starts_with(start) && std::regex_match(entry.substr(start.size()), suffix);
}

// The whole file, read fast: the texts here are tens of megabytes.
std::string read_file(const std::string& path) {
    std::string bytes;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (fd < 0 || fstat(fd, &status) != 0) {
        return bytes;
    }
    bytes.resize(static_cast<std::size_t>(status.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t count = read(fd, bytes.data() + done, bytes.size() - done);
        if (count <= 0) {
            break;
        }
        done += static_cast<std::size_t>(count);
    }
    bytes.resize(done);
    close(fd);
    return bytes;
}

bool is_old_text_copy(const std::string& entry) {
    return entry.ends_with(".pendra-old");
}

// ---- a kill in the middle of a save ----

// A child that saves two texts in turn for ever and says so at the start of every save.
class Saver {
public:
    Saver(const std::string& path, const std::string& first, const std::string& second,
          bool without_proc) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            return;
        }
        m_pid = fork();
        if (m_pid == 0) {
            close(fds[0]);
            if (without_proc && !(test::enter_private_mounts() && test::hide_proc())) {
                _exit(3);
            }
            for (std::size_t round = 0;; ++round) {
                if (write(fds[1], "s", 1) != 1) {
                    _exit(4);
                }
                const std::string reply = save_file(path, round % 2 == 0 ? second : first);
                if (reply.rfind(": ", 0) != 0) {
                    _exit(5);
                }
            }
        }
        close(fds[1]);
        m_events = fds[0];
    }
    ~Saver() {
        kill_now();
        if (m_events >= 0) {
            close(m_events);
        }
    }
    Saver(const Saver&) = delete;
    Saver& operator=(const Saver&) = delete;

    // Waits up to `timeout` for the start of the next save.
    bool next_save(std::chrono::milliseconds timeout) {
        pollfd waiting{m_events, POLLIN, 0};
        if (poll(&waiting, 1, static_cast<int>(timeout.count())) != 1) {
            return false;
        }
        char event = 0;
        return read(m_events, &event, 1) == 1;
    }

    void kill_now() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            int status = 0;
            while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
            }
            m_pid = -1;
        }
    }

private:
    pid_t m_pid = -1;
    int m_events = -1;
};

struct CrashCase {
    const char* name;
    bool hard_linked;  // written in place, with a copy of the old text beside it
    bool without_proc; // no unnamed files: what a save writes is named from the start
};

class SaveKilled : public testing::TestWithParam<CrashCase> {};

TEST_P(SaveKilled, LeavesOldOrNewTextAndNothingAfterTheNextSave) {
    const CrashCase& c = GetParam();
    Scratch scratch;
    const std::string folder = scratch.path("doc");
    const std::string path = folder + "/notes.md";
    const std::string other_name = folder + "/also.md";
    // Of different lengths, so that a file cut short or left too long shows.
    const std::string first = numbered_text('a', 50'000'000);
    const std::string second = numbered_text('b', 40'000'000);
    test::write_bytes(path, first);
    if (c.hard_linked) {
        ASSERT_EQ(link(path.c_str(), other_name.c_str()), 0);
    }
    const ino_t inode = test::lstat_of(path).st_ino;
    const Names names = test::folder_names(folder);

    std::mt19937 random(static_cast<unsigned>(testing::UnitTest::GetInstance()->random_seed()));
    constexpr std::chrono::seconds patience(30);
    // How long one save takes here, timed between two starts; each kill then comes at a random
    // moment of the first two saves of a fresh child.
    std::chrono::milliseconds one_save{};
    {
        Saver saver(path, first, second, c.without_proc);
        ASSERT_TRUE(saver.next_save(patience)) << (c.without_proc ? test::mount_needed : "");
        ASSERT_TRUE(saver.next_save(patience));
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(saver.next_save(patience));
        one_save = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
    }
    std::uniform_int_distribution<long> moment(0, 2 * std::max<long>(1, one_save.count()));

    constexpr int trials = 8;
    int left_behind = 0;
    for (int trial = 0; trial < trials; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        // The text before the kill: the last one that a save finished, since every save that a
        // crash interrupts replaces one of the two.
        const std::string before_kill = read_file(path);
        {
            Saver saver(path, first, second, c.without_proc);
            ASSERT_TRUE(saver.next_save(patience));
            const auto deadline = std::chrono::milliseconds(moment(random));
            const auto start = std::chrono::steady_clock::now();
            while (std::chrono::steady_clock::now() - start < deadline) {
                const auto left = deadline - std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 std::chrono::steady_clock::now() - start);
                saver.next_save(left);
            }
            saver.kill_now();
        }

        const std::string text = read_file(path);
        const auto is_a_text = [&](const std::string& bytes) {
            return bytes == first || bytes == second || bytes == before_kill;
        };
        bool copy_whole = false;
        for (const std::string& entry : test::folder_names(folder)) {
            if (std::find(names.begin(), names.end(), entry) != names.end()) {
                continue;
            }
            ++left_behind;
            EXPECT_TRUE(is_save_sibling(entry, "notes.md")) << "a stray " << entry;
            if (is_old_text_copy(entry)) {
                copy_whole = is_a_text(read_file(folder + "/" + entry));
            }
        }
        if (c.hard_linked) {
            EXPECT_TRUE(is_a_text(text) || copy_whole)
                << "neither the file nor a copy beside it holds a whole text";
            EXPECT_EQ(test::lstat_of(path).st_ino, inode);
        } else {
            EXPECT_TRUE(is_a_text(text))
                << "the file holds " << text.size() << " bytes of no text saved";
        }

        ASSERT_EQ(save_file(path, "after the crash\n"), ": Saved contents to " + path);
        EXPECT_EQ(read_file(path), "after the crash\n");
        if (c.hard_linked) {
            EXPECT_EQ(read_file(other_name), "after the crash\n");
        }
        EXPECT_EQ(test::folder_names(folder), names);
    }
    RecordProperty("trials_that_left_a_file_until_the_next_save", left_behind);
}

INSTANTIATE_TEST_SUITE_P(SaveFile, SaveKilled,
                         testing::Values(CrashCase{"a file replaced", false, false},
                                         CrashCase{"a file replaced without /proc", false, true},
                                         CrashCase{"a file with two names", true, false},
                                         CrashCase{"a file with two names without /proc", true,
                                                   true}),
                         test::CaseName());

// ---- a full disk and a file size limit ----

enum class Fault { FullDisk, SizeLimit };

struct FaultCase {
    const char* name;
    Fault fault;
    bool hard_linked;
};

constexpr rlim_t size_limit = 128 * 1024;

// Runs in a child: sets up the fault (a full tmpfs, or a file size limit where no file system can
// be mounted), saves, lifts the fault, saves again, and describes every step, one line each.
std::string save_under_fault(const Scratch& scratch, const FaultCase& c) {
    std::ostringstream out;
    const std::string folder = scratch.path("disk");
    Fault fault = c.fault;
    if (fault == Fault::FullDisk &&
        !(test::enter_private_mounts() && test::mount_tmpfs(folder, "1m"))) {
        fault = Fault::SizeLimit;
    }
    out << (fault == Fault::FullDisk ? "full disk" : "size limit") << "\n";

    const std::string path = folder + "/notes.md";
    const std::string old_text = numbered_text('o', 64 * 1024);
    const std::string new_text = numbered_text('n', 256 * 1024);
    test::write_bytes(path, old_text);
    if (c.hard_linked) {
        link(path.c_str(), (folder + "/also.md").c_str());
    }
    const ino_t inode = test::lstat_of(path).st_ino;
    const std::string filler = folder + "/filler";
    if (fault == Fault::FullDisk) {
        const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const std::string block(4096, 'f');
        while (write(fd, block.data(), block.size()) > 0) {
        }
        out << "filled: " << (errno == ENOSPC) << "\n";
        close(fd);
    } else {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit bound{size_limit, RLIM_INFINITY};
        out << "limited: " << (setrlimit(RLIMIT_FSIZE, &bound) == 0) << "\n";
    }

    auto describe_folder = [&] {
        out << "old text: " << (test::read_bytes(path) == old_text)
            << ", new text: " << (test::read_bytes(path) == new_text)
            << ", same file: " << (test::lstat_of(path).st_ino == inode) << ", names:";
        for (const auto& name : test::folder_names(folder)) {
            out << " " << name;
        }
        out << "\n";
    };
    out << save_file(path, new_text) << "\n";
    describe_folder();

    if (fault == Fault::FullDisk) {
        unlink(filler.c_str());
    } else {
        const rlimit unbound{RLIM_INFINITY, RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &unbound);
    }
    out << save_file(path, new_text) << "\n";
    describe_folder();
    return out.str();
}

class SaveUnderFault : public testing::TestWithParam<FaultCase> {};

TEST_P(SaveUnderFault, FailsWithTheOldTextAndSucceedsOnceTheFaultIsGone) {
    const FaultCase& c = GetParam();
    Scratch scratch;
    test::make_folder(scratch.path("disk"));
    const auto outcome =
        test::run_in_child([] { return true; }, [&] { return save_under_fault(scratch, c); });
    ASSERT_TRUE(outcome.finished) << outcome.output;

    const bool full_disk = outcome.output.starts_with("full disk\n");
    if (c.fault == Fault::FullDisk && !full_disk) {
        // Not a skip: the same save meets the other fault that keeps it from its space.
        std::cout << "no tmpfs could be mounted (" << test::mount_needed
                  << "): a file size limit stands in for the full disk\n";
        RecordProperty("fault", "file size limit instead of a full disk");
    }
    const std::string path = scratch.path("disk/notes.md");
    const std::string names = c.hard_linked ? " also.md" : "";
    const std::string setup = full_disk ? "full disk\nfilled: 1\n" : "size limit\nlimited: 1\n";
    const std::string error =
        full_disk ? "No space left on device (os error 28)" : "File too large (os error 27)";
    EXPECT_EQ(outcome.output,
              setup + "! " + path + " failed to save: " + error + "\n" +
                  "old text: 1, new text: 0, same file: 1, names:" + names +
                  (full_disk ? " filler" : "") + " notes.md\n" + ": Saved contents to " + path +
                  "\n" + "old text: 0, new text: 1, same file: " + (c.hard_linked ? "1" : "0") +
                  ", names:" + names + " notes.md\n");
}

INSTANTIATE_TEST_SUITE_P(
    SaveFile, SaveUnderFault,
    testing::Values(FaultCase{"a file with two names on a full disk", Fault::FullDisk, true},
                    FaultCase{"a file with two names under a size limit", Fault::SizeLimit, true},
                    FaultCase{"a file replaced on a full disk", Fault::FullDisk, false},
                    FaultCase{"a file replaced under a size limit", Fault::SizeLimit, false}),
    test::CaseName());

// ---- what a crashed save left beside the file ----

// What stands under the name that a save of the file with `inode` would use.
struct LeftoverCase {
    const char* name;
    const char* suffix; // ".pendra-new" or ".pendra-old"
    std::function<void(const std::string& path)> make;
    bool removed;
};

void plain_file(const std::string& path) {
    test::write_bytes(path, "left by a crash");
}

const LeftoverCase leftover_cases[] = {
    {"an unfinished replacement", ".pendra-new", plain_file, true},
    {"a copy of the old text", ".pendra-old", plain_file, true},
    {"a file with a second name", ".pendra-new",
     [](const std::string& path) {
         plain_file(path);
         link(path.c_str(), (path + ".second").c_str());
     },
     false},
    {"a symbolic link", ".pendra-new",
     [](const std::string& path) { symlink("notes.md", path.c_str()); }, false},
    {"a folder", ".pendra-new", [](const std::string& path) { test::make_folder(path); }, false},
};

class SaveLeftovers : public testing::TestWithParam<LeftoverCase> {};

TEST_P(SaveLeftovers, OnlyWhatASaveLeftIsRemoved) {
    const LeftoverCase& c = GetParam();
    Scratch scratch;
    const std::string folder = scratch.path("doc");
    const std::string path = folder + "/notes.md";
    test::write_bytes(path, "old");
    const std::string inode = std::to_string(test::lstat_of(path).st_ino);
    const std::string sibling = folder + "/.notes.md." + inode + c.suffix;
    c.make(sibling);
    // Look-alikes that no save of this file makes.
    test::write_bytes(folder + "/.notes.md." + std::to_string(std::stoull(inode) + 1) + c.suffix,
                      "another inode");
    test::write_bytes(folder + "/.notes.md.Xa81Qz", "a name of the older form");
    const Names before = test::folder_names(folder);

    ASSERT_EQ(save_file(path, "new"), ": Saved contents to " + path);
    EXPECT_EQ(test::read_bytes(path), "new");
    Names expected = before;
    if (c.removed) {
        std::erase(expected, sibling.substr(folder.size() + 1));
    }
    EXPECT_EQ(test::folder_names(folder), expected);
}

INSTANTIATE_TEST_SUITE_P(SaveFile, SaveLeftovers, testing::ValuesIn(leftover_cases),
                         test::CaseName());

TEST(SaveFile, ASiblingInUseByAnotherSaveIsLeftAlone) {
    Scratch scratch;
    const std::string folder = scratch.path("doc");
    const std::string path = folder + "/notes.md";
    test::write_bytes(path, "old");
    const std::string sibling =
        folder + "/.notes.md." + std::to_string(test::lstat_of(path).st_ino) + ".pendra-new";
    test::write_bytes(sibling, "being written");
    const int fd = open(sibling.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    // The lock belongs to this process; a save in a child meets it like another save's lock.
    const auto outcome =
        test::run_in_child([] { return true; }, [&] { return save_file(path, "new"); });
    close(fd);
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.output, ": Saved contents to " + path);
    EXPECT_EQ(test::read_bytes(path), "new");
    EXPECT_EQ(test::read_bytes(sibling), "being written");
}

// A write in place that fails keeps the copy of the old text that a crashed save left, since
// the file may still be cut short; the next save that succeeds removes it.
TEST(SaveFile, CopyOfTheOldTextStaysUntilTheFileIsWhole) {
    Scratch scratch;
    const std::string folder = scratch.path("doc");
    const std::string path = folder + "/notes.md";
    test::write_bytes(path, "the old te");
    ASSERT_EQ(link(path.c_str(), (folder + "/also.md").c_str()), 0);
    const std::string copy =
        folder + "/.notes.md." + std::to_string(test::lstat_of(path).st_ino) + ".pendra-old";
    test::write_bytes(copy, "the old text, whole");

    const std::string too_long(2 * size_limit, 'n');
    const auto outcome = test::run_in_child(test::file_size_limit(size_limit),
                                            [&] { return save_file(path, too_long); });
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.output, "! " + path + " failed to save: File too large (os error 27)");
    EXPECT_EQ(test::read_bytes(path), "the old te");
    EXPECT_EQ(test::read_bytes(copy), "the old text, whole");

    ASSERT_EQ(save_file(path, "the new text"), ": Saved contents to " + path);
    EXPECT_EQ(test::read_bytes(folder + "/also.md"), "the new text");
    EXPECT_EQ(test::folder_names(folder), (Names{"also.md", "notes.md"}));
}

} // namespace
} // namespace pendra::host
