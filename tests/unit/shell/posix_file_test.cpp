// The shared file layer's wording of failures.
#include "pendra/shell/posix_file.hpp"

#include <gtest/gtest.h>

namespace pendra::shell {
namespace {

TEST(ErrorText, NamesTheSystemErrorAndItsNumber) {
    EXPECT_EQ(error_text(FileError::system(ENOENT)), "No such file or directory (os error 2)");
    EXPECT_EQ(error_text(FileError::system(EISDIR)), "Is a directory (os error 21)");
    EXPECT_EQ(error_text(FileError::system(EACCES)), "Permission denied (os error 13)");
    EXPECT_EQ(error_text(FileError::invalid_utf8()), "stream did not contain valid UTF-8");
    EXPECT_EQ(error_text(FileError::write_zero()), "failed to write whole buffer");
}

} // namespace
} // namespace pendra::shell
