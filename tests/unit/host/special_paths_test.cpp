// The file commands against what is no ordinary file: pipes, sockets and devices, files too large
// for the page, and paths holding a NUL. Each call must answer at once and touch nothing, and
// the program must go on answering.
#include "commands.hpp"
#include "file_io.hpp"
#include "folders.hpp"
#include "host/command_results.hpp"
#include "messages.hpp"
#include "support/case_table.hpp"
#include "support/child_process.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <map>

namespace pendra::host {
namespace {

using test::PrintTo;
using test::Scratch;
using namespace std::string_literals;

// Runs `body` in a child that the system ends unless it has answered within a second, so that a
// call that blocks fails its case instead of holding up the run.
test::ChildOutcome within_a_second(const std::function<std::string()>& body) {
    return test::run_in_child(
        [] {
            alarm(1);
            return true;
        },
        body);
}

// Every name below `folder` with its content (the size of a large file; "<folder>", "<link>" or
// "<special>" for the rest), to show that a call touched nothing.
std::map<std::string, std::string> tree(const std::string& folder) {
    std::map<std::string, std::string> entries;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        const std::string path = it->path().string();
        const struct stat status = test::lstat_of(path);
        std::string what;
        if (S_ISREG(status.st_mode)) {
            what = status.st_size > 4096 ? "<" + std::to_string(status.st_size) + " bytes>"
                                         : test::read_bytes(path).value_or("?");
        } else {
            what = S_ISDIR(status.st_mode)   ? "<folder>"
                   : S_ISLNK(status.st_mode) ? "<link>"
                                             : "<special>";
        }
        entries.emplace(path.substr(folder.size()), std::move(what));
    }
    return entries;
}

std::string make_pipe(const Scratch& s) {
    const std::string path = s.path("case/pipe");
    mkfifo(path.c_str(), 0666);
    return path;
}

std::string make_socket(const Scratch& s) {
    const std::string path = s.path("case/socket");
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    close(fd); // the socket's name stays
    return path;
}

std::string link_to_device(const Scratch& s) {
    const std::string path = s.path("case/device-link");
    symlink("/dev/zero", path.c_str());
    return path;
}

// A file of `size` bytes that takes no space: all of it a hole.
std::function<std::string(const Scratch&)> sparse_file(off_t size) {
    return [size](const Scratch& s) {
        const std::string path = s.path("case/sparse.txt");
        test::write_bytes(path, "");
        truncate(path.c_str(), size);
        return path;
    };
}

std::string path_with_nul(const Scratch& s) {
    test::write_bytes(s.path("case/a.txt"), "the file before the NUL");
    return s.path("case/a.txt") + "\0.md"s;
}

std::string missing_folders_with_nul(const Scratch& s) {
    return s.path("case/new/a.txt") + "\0.md"s;
}

struct PathCase {
    const char* name;
    std::function<std::string(const Scratch&)> make; // the path P of the call
    std::string error;                               // E of the failure message
};

// Sets up the case in "case/" and an ordinary file in "follow/" for the call after it.
class SpecialPaths : public testing::TestWithParam<PathCase> {
protected:
    void SetUp() override {
        test::make_folder(m_scratch.path("case"));
        test::write_bytes(follow_up(), "the next file");
        m_path = GetParam().make(m_scratch);
        m_before = tree(m_scratch.path("case"));
    }

    std::string follow_up() const { return m_scratch.path("follow/next.txt"); }

    void expect_untouched() const { EXPECT_EQ(tree(m_scratch.path("case")), m_before); }

    Scratch m_scratch;
    std::string m_path;
    std::map<std::string, std::string> m_before;
};

class OpenFileOfSpecialPath : public SpecialPaths {};

TEST_P(OpenFileOfSpecialPath, FailsAtOnceAndTheNextCallIsAnswered) {
    const auto outcome = within_a_second([&] {
        return test::describe(open_file(m_path)) + "\n" + test::describe(open_file(follow_up()));
    });
    ASSERT_TRUE(outcome.finished) << "open_file did not answer within a second";
    EXPECT_EQ(outcome.output, "! " + m_path + " failed to load: " + GetParam().error +
                                  " | null\n: Opened contents of " + follow_up() +
                                  " | \"the next file\"");
    expect_untouched();
}

const PathCase open_cases[] = {
    {"a named pipe", make_pipe, "not a regular file (named pipe)"},
    {"a socket", make_socket, "not a regular file (socket)"},
    {"a device", [](const Scratch&) { return "/dev/zero"s; },
     "not a regular file (character device)"},
    {"a link to a device", link_to_device, "not a regular file (character device)"},
    {"a sparse file one byte over the limit",
     sparse_file(static_cast<off_t>(max_page_text_size) + 1), "File too large (os error 27)"},
    {"a sparse file of 64 GiB", sparse_file(off_t{64} << 30), "File too large (os error 27)"},
    {"a path with a NUL after an existing file", path_with_nul, "Invalid argument (os error 22)"},
};

INSTANTIATE_TEST_SUITE_P(OpenFile, OpenFileOfSpecialPath, testing::ValuesIn(open_cases),
                         test::CaseName());

class SaveFileToSpecialPath : public SpecialPaths {};

TEST_P(SaveFileToSpecialPath, FailsAtOnceWritesNothingAndTheNextCallIsAnswered) {
    const auto outcome = within_a_second([&] {
        return save_file(m_path, "new text") + "\n" + save_file(follow_up(), "saved next");
    });
    ASSERT_TRUE(outcome.finished) << "save_file did not answer within a second";
    EXPECT_EQ(outcome.output, "! " + m_path + " failed to save: " + GetParam().error +
                                  "\n: Saved contents to " + follow_up());
    EXPECT_EQ(test::read_bytes(follow_up()), "saved next");
    expect_untouched();
}

const PathCase save_cases[] = {
    {"a named pipe", make_pipe, "not a regular file (named pipe)"},
    {"a socket", make_socket, "not a regular file (socket)"},
    {"a link to a device", link_to_device, "not a regular file (character device)"},
    {"a path with a NUL after an existing file", path_with_nul, "Invalid argument (os error 22)"},
    {"a path with a NUL below missing folders", missing_folders_with_nul,
     "Invalid argument (os error 22)"},
};

INSTANTIATE_TEST_SUITE_P(SaveFile, SaveFileToSpecialPath, testing::ValuesIn(save_cases),
                         test::CaseName());

TEST(OpenFolder, PathWithANulIsRefused) {
    Scratch scratch;
    test::write_bytes(scratch.path("folder/x"), "inside");
    const std::string path = scratch.path("folder") + "\0/x"s;
    EXPECT_EQ(test::describe(open_folder(path)),
              "! Failed to read directory: Invalid argument (os error 22) | null");
}

TEST(OpenFolder, SpecialEntriesAndFilesTooLargeGiveNoText) {
    Scratch scratch;
    const std::string folder = scratch.path("case");
    test::make_folder(folder);
    make_pipe(scratch);
    make_socket(scratch);
    link_to_device(scratch);
    sparse_file(static_cast<off_t>(max_page_text_size) + 1)(scratch);
    test::write_bytes(folder + "/text.md", "# text");
    const auto outcome = within_a_second([&] { return test::describe(open_folder(folder)); });
    ASSERT_TRUE(outcome.finished) << "open_folder did not answer within a second";
    EXPECT_EQ(outcome.output,
              ": Opened all files in " + folder + " | {sparse.txt=\"\";text.md=\"# text\";}");
}

// The settings and session paths come from environment variables, which cannot hold a NUL; the
// file steps that those commands share with save_file refuse one all the same.
TEST(HostFileSteps, RefuseAPathWithANulAndMakeNothing) {
    Scratch scratch;
    const std::string path = scratch.path("config/pendra/settings.json") + "\0.bak"s;
    EXPECT_EQ(ensure_exists(path, messages::create_settings_file_failed).error(),
              "! Failed to create settings file: Invalid argument (os error 22)");
    const auto replaced = replace_contents(path, "text");
    ASSERT_FALSE(replaced);
    EXPECT_EQ(shell::error_text(replaced.error()), "Invalid argument (os error 22)");
    EXPECT_TRUE(test::folder_names(scratch.root()).empty());
}

} // namespace
} // namespace pendra::host
