// The file-system plugin through its command entry: the path scope refusal on every path
// argument, the file work answered from a worker, and bytes answered as bytes.
#include "pendra/shell/plugins.hpp"
#include "plugins/fs_scope.hpp"
#include "support/case_table.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace pendra::shell {
namespace {

using nlohmann::json;
using test::PrintTo;
namespace fs = std::filesystem;

// The result of one command as the test sees it. ok is false for a refusal, an OS error, an
// invalid argument or a command nobody handled. bytes is set only when the answer came through the
// byte channel, and then ok is true and text is empty.
struct Answer {
    bool ok = false;
    std::string text;                               // JSON text or error text
    std::optional<std::vector<std::uint8_t>> bytes; // set for a byte answer
};

class FsPluginTest : public testing::Test {
protected:
    // Every path the tests use sits below the temporary root: granted is the folder handed to the
    // scope, outside is a sibling the scope never covers, and granted/sub exists so the
    // single-level pattern can be shown not to reach into it.
    void SetUp() override {
        m_root = m_folder.root();
        // Each test grants its own folder; the scope is the process's and only grows.
        m_granted = m_root + "/granted";
        m_outside = m_root + "/outside";
        fs::create_directories(m_granted + "/sub");
        fs::create_directories(m_outside);
        fs_path_scope().allow({m_granted, m_granted + "/*"});
    }

    // Runs one command and waits for its answer, which may come from another thread.
    Answer call(const std::string& command, json args, bool byte_channel = true) {
        // The promise is shared because both callbacks hold copies of it and may run on a worker
        // after handle returns; the future stays here for the wait.
        auto promise = std::make_shared<std::promise<Answer>>();
        auto future = promise->get_future();
        Invoke invoke;
        // The invoke carries the full prefixed name, which the invalid-args texts quote, while
        // handle is given the bare command.
        invoke.command = "plugin:fs|" + command;
        invoke.payload = std::move(args);
        // Left empty when byte_channel is false, which models a transport without a byte channel;
        // ReadFileAnswersBytes shows the plugin then sends the same bytes as a JSON array through
        // the text callback.
        Responder::SendBytes send_bytes;
        if (byte_channel) {
            send_bytes = [promise](std::vector<std::uint8_t> bytes) {
                promise->set_value(Answer{true, "", std::move(bytes)});
            };
        }
        // Both callbacks resolve the one promise, so each command is expected to answer once,
        // through one of them.
        invoke.responder = Responder(
            [promise](bool ok, std::string text) {
                promise->set_value(Answer{ok, std::move(text), std::nullopt});
            },
            send_bytes);
        // A false return means the plugin does not know the command and no callback will run, so
        // the answer is made here instead of waiting; ScopeNamesAreNoCommands relies on this text.
        if (!m_plugin->handle(command, invoke)) {
            return Answer{false, "not handled", std::nullopt};
        }
        // Ten seconds bounds a command that never answers. The test is marked failed and gets a
        // default Answer, with ok false and empty text, so later expectations fail rather than
        // hang.
        if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << command << " did not answer";
            return {};
        }
        return future.get();
    }

    // Binary mode lets bytes such as NUL or 0xE9 reach the file unchanged. The temporary stream
    // closes, and so flushes, at the end of the statement.
    static void write(const std::string& path, const std::string& content) {
        std::ofstream(path, std::ios::binary) << content;
    }
    // Reads the whole file as raw bytes; the tests use it to show that a refused or failed command
    // left a file's content as it was.
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }

    test::TempFolder m_folder;
    // Each test builds its own plugin instance; only the path scope is shared between tests.
    std::unique_ptr<Plugin> m_plugin = fs_plugin();
    std::string m_root;
    std::string m_granted;
    std::string m_outside;
};

// A row of calls: the arguments are JSON text in which "{G}" stands for the granted folder and
// "{O}" for the folder outside the scope.
struct CallCase {
    // name becomes the test's suffix through test::CaseName. command is the name without the
    // "plugin:fs|" prefix that call adds. arguments is JSON text, parsed only after the marks are
    // replaced.
    const char* name;
    const char* command;
    const char* arguments;
    const char* answer; // the whole refusal, with the same stand-ins
};

// Base for the table-driven suites: each row is run through call, with its marks replaced by this
// test's folders.
class FsPluginCalls : public FsPluginTest, public testing::WithParamInterface<CallCase> {
protected:
    // Replaces every occurrence of each mark, searching again from the start after each
    // replacement; the 3 is the length of both marks. For example, with m_granted "/t/granted",
    // "{G}/../outside/out.txt" becomes "/t/granted/../outside/out.txt".
    std::string with_folders(std::string text) const {
        const std::pair<std::string_view, std::string> marks[] = {{"{G}", m_granted},
                                                                  {"{O}", m_outside}};
        for (const auto& [mark, folder] : marks) {
            for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark)) {
                text.replace(at, 3, folder);
            }
        }
        return text;
    }

    // The tests apply the same substitution to the expected answer, so a refusal must name the
    // path exactly as the caller spelled it, with ".." left unresolved.
    Answer call_row() {
        return call(GetParam().command, json::parse(with_folders(GetParam().arguments)));
    }
};

class FsPluginScopeRefusals : public FsPluginCalls {};

// Each row would otherwise read, create, overwrite, move or copy a file. Both seed files must keep
// their content and neither x target may appear, so a refused command did no part of its work
// first.
TEST_P(FsPluginScopeRefusals, TouchNothing) {
    write(m_granted + "/in.txt", "in");
    write(m_outside + "/out.txt", "out");
    const Answer answer = call_row();
    EXPECT_FALSE(answer.ok);
    // Compared whole, so the refusal must name the offending argument; for rename and copy_file
    // the rows show that whichever of the two paths lies outside is the one named.
    EXPECT_EQ(answer.text, with_folders(GetParam().answer));
    EXPECT_EQ(read(m_outside + "/out.txt"), "out");
    EXPECT_EQ(read(m_granted + "/in.txt"), "in");
    EXPECT_FALSE(fs::exists(m_granted + "/x"));
    EXPECT_FALSE(fs::exists(m_outside + "/x"));
}

// Every path argument of every command is checked.
INSTANTIATE_TEST_SUITE_P(
    FsPlugin, FsPluginScopeRefusals,
    testing::Values(
        CallCase{"read_file", "read_file", R"({"path":"{O}/out.txt"})",
                 "forbidden path: {O}/out.txt"},
        CallCase{"read_file below a direct entry", "read_file", R"({"path":"{G}/sub/deep.txt"})",
                 "forbidden path: {G}/sub/deep.txt"},
        CallCase{"read_file climbing out", "read_file", R"({"path":"{G}/../outside/out.txt"})",
                 "forbidden path: {G}/../outside/out.txt"},
        CallCase{"read_text_file", "read_text_file", R"({"path":"{O}/out.txt"})",
                 "forbidden path: {O}/out.txt"},
        CallCase{"read_text_file_lines", "read_text_file_lines", R"({"path":"{O}/out.txt"})",
                 "forbidden path: {O}/out.txt"},
        CallCase{"read_dir", "read_dir", R"({"path":"{O}"})", "forbidden path: {O}"},
        CallCase{"exists", "exists", R"({"path":"{O}/out.txt"})", "forbidden path: {O}/out.txt"},
        CallCase{"mkdir", "mkdir", R"({"path":"{O}/new"})", "forbidden path: {O}/new"},
        CallCase{"remove", "remove", R"({"path":"{O}/out.txt"})", "forbidden path: {O}/out.txt"},
        CallCase{"write_file", "write_file", R"({"path":"{O}/out.txt","data":[1]})",
                 "forbidden path: {O}/out.txt"},
        CallCase{"open", "open", R"({"path":"{O}/out.txt"})", "forbidden path: {O}/out.txt"},
        CallCase{"rename from outside", "rename", R"({"oldPath":"{O}/out.txt","newPath":"{G}/x"})",
                 "forbidden path: {O}/out.txt"},
        CallCase{"rename to outside", "rename", R"({"oldPath":"{G}/in.txt","newPath":"{O}/x"})",
                 "forbidden path: {O}/x"},
        CallCase{"copy_file from outside", "copy_file",
                 R"({"fromPath":"{O}/out.txt","toPath":"{G}/x"})", "forbidden path: {O}/out.txt"},
        CallCase{"copy_file to outside", "copy_file",
                 R"({"fromPath":"{G}/in.txt","toPath":"{O}/x"})", "forbidden path: {O}/x"}),
    test::CaseName());

TEST_F(FsPluginTest, BaseDirectoryResolvesBeforeTheCheck) {
    // The process id keeps the name distinct between test processes running at once. The file is
    // never created, because the call is refused before any file work.
    const std::string name = "pendra-fs-base-" + std::to_string(::getpid()) + ".txt";
    const char* tmp = std::getenv("TMPDIR");
    // Builds the temp folder the way the expected refusal needs it, falling back to /tmp when
    // TMPDIR is unset or empty, so the joined path in the message can be predicted.
    const std::string base = tmp && *tmp ? tmp : "/tmp";
    // Temp (12) is not granted: the refusal names the joined path.
    Answer refused = call("read_file", {{"path", name}, {"options", {{"baseDir", 12}}}});
    EXPECT_EQ(refused.text, "forbidden path: " + base + "/" + name);
    // An unknown base directory number gets its own message rather than a path refusal.
    Answer unknown = call("read_file", {{"path", name}, {"options", {{"baseDir", 99}}}});
    EXPECT_EQ(unknown.text, "unknown base directory 99");
}

TEST_F(FsPluginTest, ReadFileAnswersBytes) {
    const std::string file = m_granted + "/a.bin";
    // Built with an explicit length of 3, because a plain literal would end at the leading NUL
    // byte.
    write(file, std::string("\x00\x01\xff", 3));
    Answer answer = call("read_file", {{"path", file}, {"options", json::object()}});
    ASSERT_TRUE(answer.bytes) << answer.text;
    EXPECT_EQ(*answer.bytes, (std::vector<std::uint8_t>{0, 1, 255}));

    // A transport without a byte channel gets the same bytes as a JSON array.
    answer = call("read_file", {{"path", file}}, false);
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.text, "[0,1,255]");

    // An empty file still answers through the byte channel, with an empty vector rather than no
    // bytes, so the caller can tell an empty file from a text answer.
    write(m_granted + "/empty", "");
    answer = call("read_file", {{"path", m_granted + "/empty"}});
    ASSERT_TRUE(answer.bytes);
    EXPECT_TRUE(answer.bytes->empty());
}

class FsPluginFailures : public FsPluginCalls {};

// Each row is granted but fails in the OS or in argument checking, and the answer is that error
// text alone, with no "forbidden path" prefix.
TEST_P(FsPluginFailures, AreOsErrorTexts) {
    // The byte 0xE9 on its own is not valid UTF-8, which the read_text_file row needs.
    write(m_granted + "/latin1.txt", "caf\xe9");
    write(m_granted + "/exists.txt", "x");
    const Answer answer = call_row();
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, GetParam().answer);
    // The createNew row must not rewrite the existing file. The create:false row and the
    // out-of-range byte row must not leave a new.txt behind.
    EXPECT_EQ(read(m_granted + "/exists.txt"), "x");
    EXPECT_FALSE(fs::exists(m_granted + "/new.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    FsPlugin, FsPluginFailures,
    testing::Values(
        CallCase{"a missing file", "read_file", R"({"path":"{G}/missing"})",
                 "No such file or directory (os error 2)"},
        CallCase{"a folder read as a file", "read_file", R"({"path":"{G}/sub"})",
                 "Is a directory (os error 21)"},
        CallCase{"text that is not UTF-8", "read_text_file", R"({"path":"{G}/latin1.txt"})",
                 "stream did not contain valid UTF-8"},
        CallCase{"a missing folder", "read_dir", R"({"path":"{G}/missing"})",
                 "No such file or directory (os error 2)"},
        CallCase{"a folder that exists", "mkdir", R"({"path":"{G}/sub"})",
                 "File exists (os error 17)"},
        CallCase{"removing what is not there", "remove", R"({"path":"{G}/missing"})",
                 "No such file or directory (os error 2)"},
        CallCase{"a new file that exists", "write_file",
                 R"({"path":"{G}/exists.txt","data":[1],"options":{"createNew":true}})",
                 "File exists (os error 17)"},
        CallCase{"writing without creating", "write_file",
                 R"({"path":"{G}/new.txt","data":[1],"options":{"create":false}})",
                 "No such file or directory (os error 2)"},
        CallCase{"a byte out of range", "write_file", R"({"path":"{G}/new.txt","data":[256]})",
                 "invalid args `data` for command `plugin:fs|write_file`: expected an array of "
                 "byte values"},
        CallCase{"a path of another type", "read_file", R"({"path":1})",
                 "invalid args `path` for command `plugin:fs|read_file`: invalid type: integer "
                 "`1`, expected a string"}),
    test::CaseName());

class FsPluginNulPaths : public FsPluginCalls {};

// The system would take the path as ending at the NUL, and act on the file named before it.
TEST_P(FsPluginNulPaths, AreInvalidAndTouchNothing) {
    // Cut at the NUL, the rows would act on in.txt, on new, or on x; checking all three shows that
    // each call failed before the system saw the path.
    write(m_granted + "/in.txt", "in");
    const Answer answer = call_row();
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, GetParam().answer);
    EXPECT_EQ(read(m_granted + "/in.txt"), "in");
    EXPECT_FALSE(fs::exists(m_granted + "/new"));
    EXPECT_FALSE(fs::exists(m_granted + "/x"));
}

INSTANTIATE_TEST_SUITE_P(
    FsPlugin, FsPluginNulPaths,
    testing::Values(CallCase{"read_file", "read_file", R"({"path":"{G}/in.txt\u0000.md"})",
                             "Invalid argument (os error 22)"},
                    CallCase{"exists", "exists", R"({"path":"{G}/in.txt\u0000.md"})",
                             "Invalid argument (os error 22)"},
                    CallCase{"write_file", "write_file",
                             R"({"path":"{G}/in.txt\u0000.md","data":[1]})",
                             "Invalid argument (os error 22)"},
                    CallCase{"mkdir", "mkdir",
                             R"({"path":"{G}/new\u0000/x","options":{"recursive":true}})",
                             "Invalid argument (os error 22)"},
                    CallCase{"remove", "remove", R"({"path":"{G}/in.txt\u0000.md"})",
                             "Invalid argument (os error 22)"},
                    CallCase{"rename to a path with a NUL", "rename",
                             R"({"oldPath":"{G}/in.txt","newPath":"{G}/x\u0000.md"})",
                             "Invalid argument (os error 22)"},
                    CallCase{"copy_file from a path with a NUL", "copy_file",
                             R"({"fromPath":"{G}/in.txt\u0000.md","toPath":"{G}/x"})",
                             "Invalid argument (os error 22)"},
                    CallCase{"a base directory and a NUL", "read_file",
                             R"({"path":"in.txt\u0000.md","options":{"baseDir":12}})",
                             "Invalid argument (os error 22)"}),
    test::CaseName());

TEST_F(FsPluginTest, WritesAndReadsText) {
    const std::string file = m_granted + "/note.txt";
    // Before the write the file does not exist, and exists answers the JSON literal false rather
    // than an error.
    EXPECT_EQ(call("exists", {{"path", file}}).text, "false");
    // Bytes 104 and 105 are ASCII for "hi", and a successful write answers JSON null.
    EXPECT_EQ(call("write_file", {{"path", file}, {"data", {104, 105}}}).text, "null");
    // With append, byte 33 ("!") goes after the existing content, giving the "hi!" read below.
    EXPECT_EQ(
        call("write_file", {{"path", file}, {"data", {33}}, {"options", {{"append", true}}}}).text,
        "null");
    EXPECT_EQ(call("read_text_file", {{"path", file}}).text, "\"hi!\"");
    // Without append the file is truncated first, so writing 121 leaves only "y".
    EXPECT_EQ(call("write_file", {{"path", file}, {"data", {121}}}).text, "null");
    EXPECT_EQ(read(file), "y");
    EXPECT_EQ(call("exists", {{"path", file}}).text, "true");
}

// The link to a file is reported as a link with isFile false, so listing describes each entry
// itself and does not follow it. Array order matters in the comparison, so entries must come
// sorted by name; parsing both sides makes key order within an entry irrelevant.
TEST_F(FsPluginTest, ListsFolderEntriesByName) {
    write(m_granted + "/b.txt", "");
    fs::create_symlink(m_granted + "/b.txt", m_granted + "/a-link");
    const Answer answer = call("read_dir", {{"path", m_granted}});
    ASSERT_TRUE(answer.ok) << answer.text;
    EXPECT_EQ(json::parse(answer.text), json::parse(R"([
                  {"name": "a-link", "isDirectory": false, "isFile": false, "isSymlink": true},
                  {"name": "b.txt", "isDirectory": false, "isFile": true, "isSymlink": false},
                  {"name": "sub", "isDirectory": true, "isFile": false, "isSymlink": false}])"));
}

TEST_F(FsPluginTest, MovesCopiesAndRemoves) {
    write(m_granted + "/a", "A");
    write(m_granted + "/c", "old");
    // copy_file overwrites an existing target: c held "old" and afterwards holds "A".
    EXPECT_EQ(
        call("copy_file", {{"fromPath", m_granted + "/a"}, {"toPath", m_granted + "/c"}}).text,
        "null");
    EXPECT_EQ(read(m_granted + "/c"), "A");
    EXPECT_EQ(call("rename", {{"oldPath", m_granted + "/a"}, {"newPath", m_granted + "/b"}}).text,
              "null");
    EXPECT_FALSE(fs::exists(m_granted + "/a"));
    EXPECT_EQ(read(m_granted + "/b"), "A");

    // A granted folder's entry may be a whole tree; removing it needs `recursive`.
    const std::string tree = m_granted + "/tree";
    // tree is a direct entry of the granted folder, but tree/x/y is two levels below it, so the
    // single-level pattern refuses it.
    EXPECT_EQ(call("mkdir", {{"path", tree + "/x/y"}}).text, "forbidden path: " + tree + "/x/y");
    fs_path_scope().allow({tree + "/**"});
    EXPECT_EQ(call("mkdir", {{"path", tree + "/x/y"}, {"options", {{"recursive", true}}}}).text,
              "null");
    EXPECT_TRUE(fs::is_directory(tree + "/x/y"));
    // Repeating a recursive mkdir on an existing folder succeeds, unlike the plain mkdir row in
    // FsPluginFailures, which answers File exists.
    EXPECT_EQ(call("mkdir", {{"path", tree + "/x/y"}, {"options", {{"recursive", true}}}}).text,
              "null");
    // Without recursive, removing a folder that still holds entries fails with the OS error text.
    EXPECT_EQ(call("remove", {{"path", tree}}).text, "Directory not empty (os error 39)");
    EXPECT_EQ(call("remove", {{"path", tree}, {"options", {{"recursive", true}}}}).text, "null");
    EXPECT_FALSE(fs::exists(tree));
}

TEST_F(FsPluginTest, OpenFileAndLineReaderKeepResources) {
    const std::string file = m_granted + "/lines.txt";
    // open answers a resource id as JSON text; it is parsed so it can be passed back in whatever
    // JSON kind the plugin chose.
    const Answer opened =
        call("open", {{"path", file}, {"options", {{"write", true}, {"create", true}}}});
    ASSERT_TRUE(opened.ok) << opened.text;
    const auto rid = json::parse(opened.text);
    // write answers the count of bytes written. The first write is "one" followed by CR LF, the
    // second a lone LF and then "two", so the file holds "one\r\n\ntwo".
    EXPECT_EQ(call("write", {{"rid", rid}, {"data", {111, 110, 101, 13, 10}}}).text, "5");
    EXPECT_EQ(call("write", {{"rid", rid}, {"data", {10, 116, 119, 111}}}).text, "4");
    // An id that no open call returned is refused, with that number in the text.
    EXPECT_EQ(call("write", {{"rid", 999999}, {"data", {1}}}).text,
              "no open resource with id 999999");

    const Answer lines = call("read_text_file_lines", {{"path", file}});
    ASSERT_TRUE(lines.ok) << lines.text;
    const auto reader = json::parse(lines.text);
    std::vector<std::string> seen;
    // Four calls give "one" with its CR LF removed, an empty line from the lone LF, "two" without
    // a line end, and then null once the file is exhausted.
    for (int i = 0; i < 4; ++i) {
        seen.push_back(call("read_text_file_lines_next", {{"rid", reader}}).text);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"\"one\"", "\"\"", "\"two\"", "null"}));
    // The reader closed itself at the end.
    EXPECT_EQ(call("read_text_file_lines_next", {{"rid", reader}}).text,
              "no open resource with id " + reader.dump());
    // A file handle is no line reader.
    EXPECT_FALSE(call("read_text_file_lines_next", {{"rid", rid}}).ok);
}

// ---------------------------------------------------------------------------------------------
// Links: a path is judged by where it leads

// The granted folder, reachable to every depth, holds links out of it and links inside it.
class FsPluginLinks : public FsPluginCalls {
protected:
    void SetUp() override {
        FsPluginCalls::SetUp();
        fs_path_scope().allow({m_granted + "/**"});
        write(m_granted + "/in.txt", "in");
        write(m_outside + "/out.txt", "out");
        write(m_outside + "/target.txt", "target");
        // A relative target resolves against the link's own folder, so granted/../outside/out.txt
        // lands in the outside folder.
        fs::create_symlink("../outside/out.txt", m_granted + "/lnk-file");
        // An absolute target, so the same rule is also shown for links not written relative.
        fs::create_symlink(m_outside + "/target.txt", m_granted + "/lnk-write");
        fs::create_symlink("../outside", m_granted + "/lnk-dir");
        // These two point at names that do not exist outside, so an operation that followed them
        // could create something there.
        fs::create_symlink("../outside/missing", m_granted + "/lnk-dangling");
        fs::create_symlink("../outside/gone", m_granted + "/lnk-gone-dir");
        // lnk-chain reaches outside only by way of a second link inside the granted folder.
        fs::create_symlink("lnk-file", m_granted + "/lnk-chain");
        // These two lead to in.txt and sub, both inside the scope, so they are followed normally.
        fs::create_symlink("in.txt", m_granted + "/good-link");
        fs::create_symlink("sub", m_granted + "/good-dir");
        // Sits one level deeper, so it needs two ".." to reach outside. read_dir of good-dir lists
        // it, and the recursive remove of sub must not follow it.
        fs::create_symlink("../../outside", m_granted + "/sub/lnk-out");
        // Taken after every link exists, so tests compare the outside folder against exactly this
        // state.
        m_outside_before = snapshot(m_outside);
    }

    // Every entry below `folder` with its content (or its link target).
    static std::map<std::string, std::string> snapshot(const std::string& folder) {
        std::map<std::string, std::string> entries;
        // By default recursive_directory_iterator does not descend into linked folders, so each
        // link is recorded by its target text. Testing is_symlink first keeps a link to a folder
        // from being recorded as a folder. Keyed by path, so any added, removed or changed entry
        // makes two snapshots differ.
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            const std::string path = entry.path().string();
            entries[path] = entry.is_symlink()     ? "-> " + fs::read_symlink(path).string()
                            : entry.is_directory() ? "folder"
                                                   : read(path);
        }
        return entries;
    }

    std::map<std::string, std::string> m_outside_before;
};

class FsPluginLinksOut : public FsPluginLinks {};

// The snapshot covers every entry below outside, with content and link targets, so a refused
// write, create, remove or move cannot have reached it even partly. in.txt is checked for the rows
// that use it as a source.
TEST_P(FsPluginLinksOut, AreForbiddenAndChangeNothingOutside) {
    const Answer answer = call_row();
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, with_folders(GetParam().answer));
    EXPECT_EQ(snapshot(m_outside), m_outside_before);
    EXPECT_EQ(read(m_granted + "/in.txt"), "in");
}

INSTANTIATE_TEST_SUITE_P(
    FsPlugin, FsPluginLinksOut,
    testing::Values(
        CallCase{"read_file of a link to a file", "read_file", R"({"path":"{G}/lnk-file"})",
                 "forbidden path: {G}/lnk-file"},
        CallCase{"read_file of a chain of links", "read_file", R"({"path":"{G}/lnk-chain"})",
                 "forbidden path: {G}/lnk-chain"},
        CallCase{"read_text_file", "read_text_file", R"({"path":"{G}/lnk-file"})",
                 "forbidden path: {G}/lnk-file"},
        CallCase{"read_text_file_lines", "read_text_file_lines", R"({"path":"{G}/lnk-file"})",
                 "forbidden path: {G}/lnk-file"},
        CallCase{"open for reading", "open", R"({"path":"{G}/lnk-file"})",
                 "forbidden path: {G}/lnk-file"},
        CallCase{"read_file through a linked folder", "read_file",
                 R"({"path":"{G}/lnk-dir/out.txt"})", "forbidden path: {G}/lnk-dir/out.txt"},
        CallCase{"read_dir of a linked folder", "read_dir", R"({"path":"{G}/lnk-dir"})",
                 "forbidden path: {G}/lnk-dir"},
        CallCase{"exists of a link to a file", "exists", R"({"path":"{G}/lnk-file"})",
                 "forbidden path: {G}/lnk-file"},
        CallCase{"exists of a dangling link", "exists", R"({"path":"{G}/lnk-dangling"})",
                 "forbidden path: {G}/lnk-dangling"},
        CallCase{"exists below a linked folder", "exists", R"({"path":"{G}/lnk-dir/missing"})",
                 "forbidden path: {G}/lnk-dir/missing"},
        CallCase{"exists below a link to a missing folder", "exists",
                 R"({"path":"{G}/lnk-gone-dir/x"})", "forbidden path: {G}/lnk-gone-dir/x"},
        CallCase{"write_file onto a link", "write_file", R"({"path":"{G}/lnk-write","data":[1]})",
                 "forbidden path: {G}/lnk-write"},
        CallCase{"write_file creating a link's target", "write_file",
                 R"({"path":"{G}/lnk-dangling","data":[1]})", "forbidden path: {G}/lnk-dangling"},
        CallCase{"write_file through a linked folder", "write_file",
                 R"({"path":"{G}/lnk-dir/out.txt","data":[1]})",
                 "forbidden path: {G}/lnk-dir/out.txt"},
        CallCase{"open for writing onto a link", "open",
                 R"({"path":"{G}/lnk-write","options":{"write":true,"truncate":true}})",
                 "forbidden path: {G}/lnk-write"},
        CallCase{"copy_file onto a link", "copy_file",
                 R"({"fromPath":"{G}/in.txt","toPath":"{G}/lnk-write"})",
                 "forbidden path: {G}/lnk-write"},
        CallCase{"copy_file from a link", "copy_file",
                 R"({"fromPath":"{G}/lnk-file","toPath":"{G}/copy"})",
                 "forbidden path: {G}/lnk-file"},
        CallCase{"mkdir through a linked folder", "mkdir", R"({"path":"{G}/lnk-dir/new"})",
                 "forbidden path: {G}/lnk-dir/new"},
        CallCase{"recursive mkdir through a linked folder", "mkdir",
                 R"({"path":"{G}/lnk-dir/new/deeper","options":{"recursive":true}})",
                 "forbidden path: {G}/lnk-dir/new/deeper"},
        CallCase{"recursive mkdir of a linked folder", "mkdir",
                 R"({"path":"{G}/lnk-dir","options":{"recursive":true}})",
                 "forbidden path: {G}/lnk-dir"},
        CallCase{"remove through a linked folder", "remove", R"({"path":"{G}/lnk-dir/out.txt"})",
                 "forbidden path: {G}/lnk-dir/out.txt"},
        CallCase{"rename out of a linked folder", "rename",
                 R"({"oldPath":"{G}/lnk-dir/out.txt","newPath":"{G}/moved"})",
                 "forbidden path: {G}/lnk-dir/out.txt"},
        CallCase{"rename into a linked folder", "rename",
                 R"({"oldPath":"{G}/in.txt","newPath":"{G}/lnk-dir/moved"})",
                 "forbidden path: {G}/lnk-dir/moved"}),
    test::CaseName());

class FsPluginLinksInside : public FsPluginLinks {};

// A link whose target is in the scope is followed; one that is removed or moved goes itself.
TEST_P(FsPluginLinksInside, AreFollowedOrActedOn) {
    // Written for the rows that read through good-dir. The answer is compared whole, including the
    // JSON quoting of text results.
    write(m_granted + "/sub/deep.txt", "deep");
    const Answer answer = call_row();
    EXPECT_TRUE(answer.ok) << answer.text;
    EXPECT_EQ(answer.text, with_folders(GetParam().answer));
    // The remove, rename and recursive remove rows act on the links themselves, so what they point
    // at outside stays as the snapshot recorded.
    EXPECT_EQ(snapshot(m_outside), m_outside_before);
}

INSTANTIATE_TEST_SUITE_P(
    FsPlugin, FsPluginLinksInside,
    testing::Values(
        CallCase{"read_text_file of a link inside", "read_text_file", R"({"path":"{G}/good-link"})",
                 R"("in")"},
        CallCase{"read_text_file through a folder link inside", "read_text_file",
                 R"({"path":"{G}/good-dir/deep.txt"})", R"("deep")"},
        CallCase{"read_text_file climbing back in", "read_text_file",
                 R"({"path":"{G}/good-dir/../in.txt"})", R"("in")"},
        CallCase{"write_file onto a link inside", "write_file",
                 R"({"path":"{G}/good-link","data":[73],"options":{"append":true}})", "null"},
        CallCase{"exists of a link inside", "exists", R"({"path":"{G}/good-link"})", "true"},
        CallCase{"read_dir of a folder link inside", "read_dir", R"({"path":"{G}/good-dir"})",
                 R"([{"isDirectory":false,"isFile":true,"isSymlink":false,"name":"deep.txt"},)"
                 R"({"isDirectory":false,"isFile":false,"isSymlink":true,"name":"lnk-out"}])"},
        CallCase{"remove a link out", "remove", R"({"path":"{G}/lnk-file"})", "null"},
        CallCase{"rename a link out", "rename",
                 R"({"oldPath":"{G}/lnk-dir","newPath":"{G}/renamed"})", "null"},
        CallCase{"remove a tree holding a link out", "remove",
                 R"({"path":"{G}/sub","options":{"recursive":true}})", "null"}),
    test::CaseName());

TEST_F(FsPluginTest, AFolderReplacedByALinkAfterItsGrantGrantsNothingThere) {
    // picked is granted, with its direct entries, while it is still a real folder.
    const std::string picked = m_root + "/picked";
    fs::create_directories(picked);
    write(m_outside + "/out.txt", "out");
    fs_path_scope().allow({picked, picked + "/*"});
    // The granted name is then taken by a link to the outside folder, so the requested paths still
    // match the granted patterns as text.
    fs::rename(picked, m_root + "/picked-away");
    fs::create_symlink(m_outside, picked);

    // All three are refused, so a grant does not carry over to whatever now sits at the name; the
    // last check shows the write created nothing outside.
    EXPECT_EQ(call("read_file", {{"path", picked + "/out.txt"}}).text,
              "forbidden path: " + picked + "/out.txt");
    EXPECT_EQ(call("read_dir", {{"path", picked}}).text, "forbidden path: " + picked);
    EXPECT_EQ(call("write_file", {{"path", picked + "/new"}, {"data", {1}}}).text,
              "forbidden path: " + picked + "/new");
    EXPECT_FALSE(fs::exists(m_outside + "/new"));
}

TEST_F(FsPluginTest, ASavePathMadeALinkAfterItsGrantLeadsNowhere) {
    // A single file path is granted, as a save target would be, and the first write creates it.
    const std::string saved = m_root + "/draft.md";
    write(m_outside + "/out.txt", "out");
    fs_path_scope().allow({saved});
    EXPECT_EQ(call("write_file", {{"path", saved}, {"data", {100}}}).text, "null");
    // The file is replaced by a link to an outside file under the same granted name; reading and
    // writing through it are both refused, and the outside file keeps its content.
    fs::remove(saved);
    fs::create_symlink(m_outside + "/out.txt", saved);

    EXPECT_EQ(call("read_file", {{"path", saved}}).text, "forbidden path: " + saved);
    EXPECT_EQ(call("write_file", {{"path", saved}, {"data", {1}}}).text,
              "forbidden path: " + saved);
    EXPECT_EQ(read(m_outside + "/out.txt"), "out");
}

// A folder picked by way of a link grants the folder it led to, whichever way it is named.
TEST_F(FsPluginTest, AFolderPickedThroughALinkGrantsWhereItLed) {
    const std::string real = m_root + "/real";
    const std::string via = m_root + "/via";
    fs::create_directories(real);
    write(real + "/a.txt", "a");
    fs::create_symlink(real, via);
    // Only the link's names are granted, yet the write through via creates b.txt in real, whose
    // content is the byte 98, "b".
    fs_path_scope().allow({via, via + "/*"});
    EXPECT_EQ(call("read_text_file", {{"path", via + "/a.txt"}}).text, R"("a")");
    EXPECT_EQ(call("write_file", {{"path", via + "/b.txt"}, {"data", {98}}}).text, "null");
    EXPECT_EQ(read(real + "/b.txt"), "b");
}

// Only the permission bits of a requested mode are kept.
TEST_F(FsPluginTest, ModesKeepOnlyPermissionBits) {
    // 06777 asks for the set-user-id, set-group-id and sticky bits along with full permissions for
    // everyone. Each of the three ways to create an entry must drop the special bits.
    const json mode = {{"mode", 06777}};
    EXPECT_EQ(
        call("write_file", {{"path", m_granted + "/w"}, {"data", {1}}, {"options", mode}}).text,
        "null");
    EXPECT_EQ(call("mkdir", {{"path", m_granted + "/d"}, {"options", mode}}).text, "null");
    json create = mode;
    create["write"] = true;
    create["create"] = true;
    const Answer opened = call("open", {{"path", m_granted + "/o"}, {"options", create}});
    EXPECT_TRUE(opened.ok) << opened.text;
    // 07000 masks the special bits, which must be clear. Only the owner bits 0700 are checked for
    // being kept, so group and other bits cleared by the process umask do not affect the result.
    for (const char* name : {"/w", "/d", "/o"}) {
        const auto status = test::lstat_of(m_granted + name);
        EXPECT_EQ(status.st_mode & 07000, 0u) << name;
        EXPECT_EQ(status.st_mode & 0700, 0700u) << name;
    }
}

TEST_F(FsPluginTest, ScopeNamesAreNoCommands) {
    // These names are not commands the plugin handles, so handle returns false and call answers
    // "not handled" without any callback.
    EXPECT_EQ(call("scope-app-index", json::object()).text, "not handled");
    EXPECT_EQ(call("scope-app-recursive", json::object()).text, "not handled");
    EXPECT_EQ(call("write_text_file", json::object()).text, "not handled");
}

} // namespace
} // namespace pendra::shell
