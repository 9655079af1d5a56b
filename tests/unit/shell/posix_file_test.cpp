// The shared file layer: its wording of failures, and what a whole-file read refuses.
#include "pendra/shell/posix_file.hpp"
#include "support/case_table.hpp"
#include "support/child_process.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

namespace pendra::shell {
namespace {

using test::PrintTo;
using namespace std::string_literals;

// Each system error reads as its message followed by "(os error N)" with the errno value. The
// other failures have fixed texts without a number.
TEST(ErrorText, NamesTheSystemErrorAndItsNumber) {
    EXPECT_EQ(error_text(FileError::system(ENOENT)), "No such file or directory (os error 2)");
    EXPECT_EQ(error_text(FileError::system(EISDIR)), "Is a directory (os error 21)");
    EXPECT_EQ(error_text(FileError::system(EACCES)), "Permission denied (os error 13)");
    EXPECT_EQ(error_text(FileError::invalid_utf8()), "stream did not contain valid UTF-8");
    EXPECT_EQ(error_text(FileError::write_zero()), "failed to write whole buffer");
}

TEST(ErrorText, NamesWhatStandsWhereARegularFileShouldBe) {
    // Only the file type bits choose the wording; the 0666 permission bits on the device do not
    // change it.
    EXPECT_EQ(error_text(FileError::not_regular(S_IFIFO)), "not a regular file (named pipe)");
    EXPECT_EQ(error_text(FileError::not_regular(S_IFSOCK)), "not a regular file (socket)");
    EXPECT_EQ(error_text(FileError::not_regular(S_IFCHR | 0666)),
              "not a regular file (character device)");
    EXPECT_EQ(error_text(FileError::not_regular(S_IFBLK)), "not a regular file (block device)");
}

struct ReadCase {
    const char* name;
    // Creates whatever the case needs inside the folder and returns the path that read_text will
    // open.
    std::function<std::string(const test::TempFolder&)> make; // the path to read
    ReadLimits limits;
    std::string expected; // the text, or the error text after "error: "
};

std::function<std::string(const test::TempFolder&)> file_of(std::size_t size) {
    return [size](const test::TempFolder& folder) {
        const std::string path = folder.path("file.txt");
        test::write_bytes(path, std::string(size, 'x'));
        return path;
    };
}

// Designated initialisers leave every other limit at its default.
constexpr ReadLimits regular_only{.regular_file_only = true};
constexpr ReadLimits sixteen_bytes{.max_size = 16};

// max_size is inclusive: 16 bytes are read and 17 fail with EFBIG's text.
const ReadCase read_cases[] = {
    {"a file of the largest size", file_of(16), sixteen_bytes, std::string(16, 'x')},
    {"a file one byte larger", file_of(17), sixteen_bytes, "error: File too large (os error 27)"},
    // Files in /proc report a size of 0 and are longer: the limit holds as the bytes arrive.
    {"a file that reports no size", [](const test::TempFolder&) { return "/proc/self/maps"s; },
     sixteen_bytes, "error: File too large (os error 27)"},
    {"a named pipe",
     [](const test::TempFolder& folder) {
         // Opening a FIFO for reading waits for a writer, and none ever comes. Only refusing
         // before the open keeps this case within the alarm.
         mkfifo(folder.path("pipe").c_str(), 0666);
         return folder.path("pipe");
     },
     regular_only, "error: not a regular file (named pipe)"},
    {"a device", [](const test::TempFolder&) { return "/dev/zero"s; }, regular_only,
     "error: not a regular file (character device)"},
    {"a folder", [](const test::TempFolder& folder) { return folder.root(); }, regular_only,
     "error: Is a directory (os error 21)"},
    {"a path holding a NUL",
     [](const test::TempFolder& folder) { return file_of(3)(folder) + "\0.md"s; },
     {},
     "error: Invalid argument (os error 22)"},
};

class ReadTextLimits : public testing::TestWithParam<ReadCase> {};

// In a child that the system ends after a second, so that a read that blocks fails the case.
TEST_P(ReadTextLimits, RefuseWithoutBlockingOrReadingWhole) {
    const ReadCase& c = GetParam();
    test::TempFolder folder;
    const std::string path = c.make(folder);
    const auto outcome = test::run_in_child(
        [] {
            alarm(1);
            return true;
        },
        [&] {
            auto text = read_text(path, TextRule::Utf8, c.limits);
            // Successes and failures share one string, and the "error: " prefix keeps a failure
            // from matching expected file text.
            return text ? text.value() : "error: " + error_text(text.error());
        });
    ASSERT_TRUE(outcome.finished) << "the read did not end within a second";
    EXPECT_EQ(outcome.output, c.expected);
}

INSTANTIATE_TEST_SUITE_P(PosixFile, ReadTextLimits, testing::ValuesIn(read_cases),
                         test::CaseName());

} // namespace
} // namespace pendra::shell
