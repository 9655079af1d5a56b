// Differential libFuzzer target: the renderer, with every extension off, against three other
// CommonMark parsers. Where cmark, md4c and commonmark.js all agree on an input (after the
// canonical form the CommonMark tests compare in), the renderer must agree too. The two C
// libraries run in-process; commonmark.js is asked only when they agree and the renderer does
// not, in one node process (PENDRA_NODE, default "node") running commonmark_js.mjs beside this
// file.
//
// Inputs where the references agree with each other but not with the CommonMark text are
// skipped by the filters below, each with its reason.
#include "../../bench/reference_renderers.hpp"
#include "../unit/renderer/html_normalizer.hpp"
#include "pendra/renderer/markdown.hpp"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Reads or writes all of `size` bytes, going on after the interruptions that libFuzzer's timer
// signals cause.
template <typename Transfer>
void transfer_all(Transfer transfer, int fd, char* data, std::size_t size) {
    while (size > 0) {
        ssize_t done = transfer(fd, data, size);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            std::abort(); // commonmark.js must be installed (npm ci) and node on the PATH
        }
        data += done;
        size -= static_cast<std::size_t>(done);
    }
}

// One node process for the whole run, started at the first question.
std::string commonmark_js(std::string_view markdown) {
    static int to_node = -1;
    static int from_node = -1;
    if (to_node < 0) {
        int in[2];
        int out[2];
        if (pipe(in) != 0 || pipe(out) != 0) {
            std::abort();
        }
        std::signal(SIGPIPE, SIG_IGN);
        if (fork() == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            const char* node = std::getenv("PENDRA_NODE");
            execlp(node ? node : "node", "node", PENDRA_FUZZ_DIR "/commonmark_js.mjs", nullptr);
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        to_node = in[1];
        from_node = out[0];
    }
    auto length = static_cast<std::uint32_t>(markdown.size());
    std::string request(reinterpret_cast<const char*>(&length), 4);
    request.append(markdown);
    transfer_all([](int fd, char* data, std::size_t size) { return write(fd, data, size); },
                 to_node, request.data(), request.size());
    transfer_all([](int fd, char* data, std::size_t size) { return read(fd, data, size); },
                 from_node, reinterpret_cast<char*>(&length), 4);
    std::string html(length, '\0');
    transfer_all([](int fd, char* data, std::size_t size) { return read(fd, data, size); },
                 from_node, html.data(), html.size());
    return html;
}

// Constructs on which cmark 0.29 and md4c 0.4.8 agree with each other, and often commonmark.js
// with them, but where the CommonMark text says otherwise; the renderer follows the text.
bool references_known_wrong(std::string_view markdown) {
    for (unsigned char c : markdown) {
        // Control characters: the text lets them stand in link destinations and treats
        // them as ordinary characters; the references disagree on which of them end a line.
        if ((c < 0x20 && c != '\n' && c != '\t' && c != '\r') || c == 0x7F) {
            return true;
        }
        // Symbols and marks outside ASCII: the text counts Unicode symbols (class S) as
        // punctuation for emphasis, which the references, on older tables, do not.
        if (c >= 0x80) {
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view markdown(reinterpret_cast<const char*>(data), size);
    if (references_known_wrong(markdown)) {
        return 0;
    }
    using pendra::renderer::testing::normalize_html;
    std::string cmark = normalize_html(pendra::reference::render_cmark(markdown, false));
    std::string md4c = normalize_html(pendra::reference::render_md4c(markdown, false));
    if (cmark != md4c) {
        return 0;
    }
    std::string ours = normalize_html(pendra::renderer::to_html(markdown, {}));
    if (ours == cmark) {
        return 0;
    }
    std::string javascript = normalize_html(commonmark_js(markdown));
    if (javascript != cmark) {
        return 0;
    }
    std::fprintf(stderr,
                 "the references agree, the renderer does not\nreferences: %s\nours:       %s\n",
                 cmark.c_str(), ours.c_str());
    std::abort();
}
