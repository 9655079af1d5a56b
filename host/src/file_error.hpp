// What the file layer reports when an operation fails: the facts only. messages.hpp words them.
#pragma once

#include <cerrno>

namespace pendra::host {

struct FileError {
    enum class Kind {
        System,      // an operating-system call failed; `code` holds its errno
        InvalidUtf8, // bytes read as text are not valid UTF-8
        WriteZero,   // the system accepted no more bytes of a write
    };

    Kind kind = Kind::System;
    int code = 0;

    static FileError system(int code) { return {Kind::System, code}; }
    static FileError last_system() { return system(errno); }
    static FileError invalid_utf8() { return {Kind::InvalidUtf8, 0}; }
    static FileError write_zero() { return {Kind::WriteZero, 0}; }
};

} // namespace pendra::host
