// The file-system plugin through its command entry: the path scope refusal on every path
// argument, the file work answered from a worker, and bytes answered as bytes.
#include "pendra/shell/plugins.hpp"
#include "plugins/fs_scope.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace pendra::shell {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

struct Answer {
    bool ok = false;
    std::string text;                               // JSON text or error text
    std::optional<std::vector<std::uint8_t>> bytes; // set for a byte answer
};

class FsPluginTest : public testing::Test {
protected:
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
        auto promise = std::make_shared<std::promise<Answer>>();
        auto future = promise->get_future();
        Invoke invoke;
        invoke.command = "plugin:fs|" + command;
        invoke.payload = std::move(args);
        Responder::SendBytes send_bytes;
        if (byte_channel) {
            send_bytes = [promise](std::vector<std::uint8_t> bytes) {
                promise->set_value(Answer{true, "", std::move(bytes)});
            };
        }
        invoke.responder = Responder(
            [promise](bool ok, std::string text) {
                promise->set_value(Answer{ok, std::move(text), std::nullopt});
            },
            send_bytes);
        if (!m_plugin->handle(command, invoke)) {
            return Answer{false, "not handled", std::nullopt};
        }
        if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << command << " did not answer";
            return {};
        }
        return future.get();
    }

    static void write(const std::string& path, const std::string& content) {
        std::ofstream(path, std::ios::binary) << content;
    }
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }

    test::TempFolder m_folder;
    std::unique_ptr<Plugin> m_plugin = fs_plugin();
    std::string m_root;
    std::string m_granted;
    std::string m_outside;
};

TEST_F(FsPluginTest, EveryPathArgumentIsChecked) {
    write(m_granted + "/in.txt", "in");
    write(m_outside + "/out.txt", "out");
    const std::string in = m_granted + "/in.txt";
    const std::string out = m_outside + "/out.txt";
    const std::string deep = m_granted + "/sub/deep.txt";
    const std::string climbing = m_granted + "/../outside/out.txt";
    struct Case {
        const char* command;
        json args;
        std::string refused; // the path named in the refusal
    } cases[] = {
        {"read_file", {{"path", out}}, out},
        {"read_file", {{"path", deep}}, deep},
        {"read_file", {{"path", climbing}}, climbing},
        {"read_text_file", {{"path", out}}, out},
        {"read_text_file_lines", {{"path", out}}, out},
        {"read_dir", {{"path", m_outside}}, m_outside},
        {"exists", {{"path", out}}, out},
        {"mkdir", {{"path", m_outside + "/new"}}, m_outside + "/new"},
        {"remove", {{"path", out}}, out},
        {"write_file", {{"path", out}, {"data", {1}}}, out},
        {"open", {{"path", out}}, out},
        {"rename", {{"oldPath", out}, {"newPath", m_granted + "/x"}}, out},
        {"rename", {{"oldPath", in}, {"newPath", m_outside + "/x"}}, m_outside + "/x"},
        {"copy_file", {{"fromPath", out}, {"toPath", m_granted + "/x"}}, out},
        {"copy_file", {{"fromPath", in}, {"toPath", m_outside + "/x"}}, m_outside + "/x"},
    };
    for (const auto& c : cases) {
        const Answer answer = call(c.command, c.args);
        EXPECT_FALSE(answer.ok) << c.command;
        EXPECT_EQ(answer.text, "forbidden path: " + c.refused) << c.command;
    }
    // Nothing was touched on the way.
    EXPECT_EQ(read(out), "out");
    EXPECT_EQ(read(in), "in");
    EXPECT_FALSE(fs::exists(m_granted + "/x"));
    EXPECT_FALSE(fs::exists(m_outside + "/x"));
}

TEST_F(FsPluginTest, BaseDirectoryResolvesBeforeTheCheck) {
    const std::string name = "pendra-fs-base-" + std::to_string(::getpid()) + ".txt";
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = tmp && *tmp ? tmp : "/tmp";
    // Temp (12) is not granted: the refusal names the joined path.
    Answer refused = call("read_file", {{"path", name}, {"options", {{"baseDir", 12}}}});
    EXPECT_EQ(refused.text, "forbidden path: " + base + "/" + name);
    Answer unknown = call("read_file", {{"path", name}, {"options", {{"baseDir", 99}}}});
    EXPECT_EQ(unknown.text, "unknown base directory 99");
}

TEST_F(FsPluginTest, ReadFileAnswersBytes) {
    const std::string file = m_granted + "/a.bin";
    write(file, std::string("\x00\x01\xff", 3));
    Answer answer = call("read_file", {{"path", file}, {"options", json::object()}});
    ASSERT_TRUE(answer.bytes) << answer.text;
    EXPECT_EQ(*answer.bytes, (std::vector<std::uint8_t>{0, 1, 255}));

    // A transport without a byte channel gets the same bytes as a JSON array.
    answer = call("read_file", {{"path", file}}, false);
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.text, "[0,1,255]");

    write(m_granted + "/empty", "");
    answer = call("read_file", {{"path", m_granted + "/empty"}});
    ASSERT_TRUE(answer.bytes);
    EXPECT_TRUE(answer.bytes->empty());
}

TEST_F(FsPluginTest, FailuresAreOsErrorTexts) {
    write(m_granted + "/latin1.txt", "caf\xe9");
    write(m_granted + "/exists.txt", "x");
    struct Case {
        const char* command;
        json args;
        const char* error;
    } cases[] = {
        {"read_file", {{"path", m_granted + "/missing"}}, "No such file or directory (os error 2)"},
        {"read_file", {{"path", m_granted + "/sub"}}, "Is a directory (os error 21)"},
        {"read_text_file",
         {{"path", m_granted + "/latin1.txt"}},
         "stream did not contain valid UTF-8"},
        {"read_dir", {{"path", m_granted + "/missing"}}, "No such file or directory (os error 2)"},
        {"mkdir", {{"path", m_granted + "/sub"}}, "File exists (os error 17)"},
        {"remove", {{"path", m_granted + "/missing"}}, "No such file or directory (os error 2)"},
        {"write_file",
         {{"path", m_granted + "/exists.txt"}, {"data", {1}}, {"options", {{"createNew", true}}}},
         "File exists (os error 17)"},
        {"write_file",
         {{"path", m_granted + "/new.txt"}, {"data", {1}}, {"options", {{"create", false}}}},
         "No such file or directory (os error 2)"},
        {"write_file",
         {{"path", m_granted + "/new.txt"}, {"data", {256}}},
         "invalid args `data` for command `plugin:fs|write_file`: expected an array of byte "
         "values"},
        {"read_file",
         {{"path", 1}},
         "invalid args `path` for command `plugin:fs|read_file`: invalid type: integer `1`, "
         "expected a string"},
    };
    for (const auto& c : cases) {
        const Answer answer = call(c.command, c.args);
        EXPECT_FALSE(answer.ok) << c.command;
        EXPECT_EQ(answer.text, c.error) << c.command << " " << c.args.dump();
    }
    EXPECT_EQ(read(m_granted + "/exists.txt"), "x");
    EXPECT_FALSE(fs::exists(m_granted + "/new.txt"));
}

TEST_F(FsPluginTest, WritesAndReadsText) {
    const std::string file = m_granted + "/note.txt";
    EXPECT_EQ(call("exists", {{"path", file}}).text, "false");
    EXPECT_EQ(call("write_file", {{"path", file}, {"data", {104, 105}}}).text, "null");
    EXPECT_EQ(
        call("write_file", {{"path", file}, {"data", {33}}, {"options", {{"append", true}}}}).text,
        "null");
    EXPECT_EQ(call("read_text_file", {{"path", file}}).text, "\"hi!\"");
    EXPECT_EQ(call("write_file", {{"path", file}, {"data", {121}}}).text, "null");
    EXPECT_EQ(read(file), "y");
    EXPECT_EQ(call("exists", {{"path", file}}).text, "true");
}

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
    EXPECT_EQ(call("mkdir", {{"path", tree + "/x/y"}}).text, "forbidden path: " + tree + "/x/y");
    fs_path_scope().allow({tree + "/**"});
    EXPECT_EQ(call("mkdir", {{"path", tree + "/x/y"}, {"options", {{"recursive", true}}}}).text,
              "null");
    EXPECT_TRUE(fs::is_directory(tree + "/x/y"));
    EXPECT_EQ(call("mkdir", {{"path", tree + "/x/y"}, {"options", {{"recursive", true}}}}).text,
              "null");
    EXPECT_EQ(call("remove", {{"path", tree}}).text, "Directory not empty (os error 39)");
    EXPECT_EQ(call("remove", {{"path", tree}, {"options", {{"recursive", true}}}}).text, "null");
    EXPECT_FALSE(fs::exists(tree));
}

TEST_F(FsPluginTest, OpenFileAndLineReaderKeepResources) {
    const std::string file = m_granted + "/lines.txt";
    const Answer opened =
        call("open", {{"path", file}, {"options", {{"write", true}, {"create", true}}}});
    ASSERT_TRUE(opened.ok) << opened.text;
    const auto rid = json::parse(opened.text);
    EXPECT_EQ(call("write", {{"rid", rid}, {"data", {111, 110, 101, 13, 10}}}).text, "5");
    EXPECT_EQ(call("write", {{"rid", rid}, {"data", {10, 116, 119, 111}}}).text, "4");
    EXPECT_EQ(call("write", {{"rid", 999999}, {"data", {1}}}).text,
              "no open resource with id 999999");

    const Answer lines = call("read_text_file_lines", {{"path", file}});
    ASSERT_TRUE(lines.ok) << lines.text;
    const auto reader = json::parse(lines.text);
    std::vector<std::string> seen;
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

TEST_F(FsPluginTest, ScopeNamesAreNoCommands) {
    EXPECT_EQ(call("scope-app-index", json::object()).text, "not handled");
    EXPECT_EQ(call("scope-app-recursive", json::object()).text, "not handled");
    EXPECT_EQ(call("write_text_file", json::object()).text, "not handled");
}

} // namespace
} // namespace pendra::shell
