// Build step: gives a linked WebAssembly module its name by appending a "name" custom section
// that holds only the module-name subsection. The linker has no option for it.
//
//   name_module <module.wasm> <name> <output.wasm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Reports `message` on standard error with the tool's prefix and ends the process with status 1.
[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "name_module: %s\n", message.c_str());
    std::exit(1);
}

// Unsigned LEB128: seven bits per byte, lowest first, with the high bit set while more follow; for
// example 300 gives 0xAC 0x02, and the do-while still writes one byte 0 for 0.
void append_leb128(std::vector<std::uint8_t>& out, std::size_t value) {
    do {
        std::uint8_t byte = value & 0x7f;
        value >>= 7;
        out.push_back(value != 0 ? (byte | 0x80) : byte);
    } while (value != 0);
}

// A WebAssembly name: its byte length as LEB128, then the bytes themselves.
void append_name(std::vector<std::uint8_t>& out, const std::string& text) {
    append_leb128(out, text.size());
    out.insert(out.end(), text.begin(), text.end());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        fail("usage: name_module <module.wasm> <name> <output.wasm>");
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<std::uint8_t> module{std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>()};
    // Eight bytes are needed for the magic and the version, but only the four magic bytes are
    // compared.
    if (!in || module.size() < 8 || module[0] != 0 || module[1] != 'a' || module[2] != 's' ||
        module[3] != 'm') {
        fail(std::string("cannot read a module from ") + argv[1]);
    }

    // The payload is the section name "name", then subsection id 0, its size and the module name.
    std::vector<std::uint8_t> subsection;
    append_name(subsection, argv[2]);
    std::vector<std::uint8_t> payload;
    append_name(payload, "name");
    payload.push_back(0); // the module-name subsection
    append_leb128(payload, subsection.size());
    payload.insert(payload.end(), subsection.begin(), subsection.end());

    // The section goes after everything else in the module.
    module.push_back(0); // a custom section
    append_leb128(module, payload.size());
    module.insert(module.end(), payload.begin(), payload.end());

    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(module.data()),
              static_cast<std::streamsize>(module.size()));
    out.close();
    // Checked after close() so that both a failed open and a failed write end in the error.
    if (!out) {
        fail(std::string("cannot write ") + argv[3]);
    }
    return 0;
}
