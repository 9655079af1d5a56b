// save_file, open_file and open_folder, including faults that must lose no earlier content.
#include "commands.hpp"
#include "host/command_results.hpp"
#include "support/case_table.hpp"
#include "support/child_process.hpp"
#include "support/temp_folder.hpp"

#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

// readdir is defined here, so that the host's listings in this test program come through it:
// while a ListingRecorder (below) exists, the names handed out are recorded in order, "." and
// ".." left out. Every call reaches the C library's readdir unchanged.
namespace {
// Null while no ListingRecorder exists. Otherwise it points at that recorder's vector.
std::vector<std::string>* s_listed_names = nullptr;
}

extern "C" struct dirent* readdir(DIR* dir) {
    using Readdir = struct dirent* (*)(DIR*);
    // RTLD_NEXT finds the next readdir in symbol lookup order, past this one, and the lookup runs
    // only once because of the static.
    static const auto next = reinterpret_cast<Readdir>(dlsym(RTLD_NEXT, "readdir"));
    struct dirent* entry = next(dir);
    // A null entry marks the end of the listing or an error, and nothing is recorded for it.
    // Leaving out "." and ".." makes the recorded count equal the number of real entries handed
    // out.
    if (entry != nullptr && s_listed_names != nullptr) {
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..") {
            s_listed_names->emplace_back(name);
        }
    }
    return entry;
}

namespace pendra::host {
namespace {

using test::PrintTo;
using test::Scratch;
using namespace std::string_literals;

// Puts the case's path in place of "{P}".
std::string with_path(std::string text, const std::string& path) {
    // Only the first "{P}" is replaced; 3 is its length. For example, ": Saved contents to {P}"
    // with path /s/f.txt becomes ": Saved contents to /s/f.txt".
    if (const auto at = text.find("{P}"); at != std::string::npos) {
        text.replace(at, 3, path);
    }
    return text;
}

// ---- save_file ----

const auto none = [](const Scratch&) {};

// expected_file left empty means the test does not read the file back, as in the failure cases.
struct SaveCase {
    const char* name;
    std::function<void(const Scratch&)> prepare;
    std::string relative_path;
    std::string content;
    std::string expected_reply; // "{P}" stands for the path
    std::optional<std::string> expected_file;
};

// The shorter-text and empty-text cases check that the file is truncated, leaving no old bytes.
// The ""s literals keep the embedded zero byte, which a plain char literal would end at. The three
// failures differ by step: the path names a folder, a parent is a regular file, or a trailing
// slash asks for a folder.
const SaveCase save_cases[] = {
    {"a new file in folders that do not exist yet", none, "new/deeper/file.txt", "hello\n",
     ": Saved contents to {P}", "hello\n"},
    {"a shorter text over a longer file",
     [](const Scratch& s) { test::write_bytes(s.path("f.txt"), "a much longer old text"); },
     "f.txt", "short", ": Saved contents to {P}", "short"},
    {"an empty text leaves an empty file",
     [](const Scratch& s) { test::write_bytes(s.path("f.txt"), "old"); }, "f.txt", "",
     ": Saved contents to {P}", ""},
    {"bytes are written unchanged",
     [](const Scratch& s) { test::write_bytes(s.path("f.txt"), "old"); }, "f.txt",
     "crlf\r\n\xEF\xBB\xBF nul\0 end"s, ": Saved contents to {P}",
     "crlf\r\n\xEF\xBB\xBF nul\0 end"s},
    {"an existing folder", [](const Scratch& s) { test::make_folder(s.path("folder")); }, "folder",
     "text", "! {P} failed to save: Is a directory (os error 21)", std::nullopt},
    {"a regular file where a folder should be",
     [](const Scratch& s) { test::write_bytes(s.path("plain"), "keep"); }, "plain/file.txt", "x",
     "! Failed to ensure directory exists: File exists (os error 17)", std::nullopt},
    {"a path that ends in a slash", none, "newdir/", "x",
     "! Failed to create file: Is a directory (os error 21)", std::nullopt},
};

class SaveFileOutcomes : public testing::TestWithParam<SaveCase> {};

TEST_P(SaveFileOutcomes, ReplyAndFile) {
    const SaveCase& c = GetParam();
    Scratch scratch;
    c.prepare(scratch);
    const std::string path = scratch.path(c.relative_path);
    const std::string expected = with_path(c.expected_reply, path);
    EXPECT_EQ(save_file(path, c.content), expected);
    // This checks the file's exact bytes, so any stray old bytes or added line endings would fail
    // it.
    if (c.expected_file) {
        EXPECT_EQ(test::read_bytes(path), c.expected_file);
    }
}

INSTANTIATE_TEST_SUITE_P(SaveFile, SaveFileOutcomes, testing::ValuesIn(save_cases),
                         test::CaseName());

TEST(SaveFile, EmptyPathCannotBeCreated) {
    Scratch scratch;
    // With the scratch root as the current directory, the check below shows the empty path created
    // nothing there.
    std::filesystem::current_path(scratch.root());
    EXPECT_EQ(save_file("", "text"),
              "! Failed to create file: No such file or directory (os error 2)");
    EXPECT_TRUE(test::folder_names(scratch.root()).empty());
}

TEST(SaveFile, ExistingFolderIsLeftAlone) {
    Scratch scratch;
    test::write_bytes(scratch.path("folder/inside.txt"), "inside");
    // The reply names the folder. The checks after it show the folder and its contents were
    // neither replaced nor emptied.
    EXPECT_EQ(save_file(scratch.path("folder"), "text"),
              "! " + scratch.path("folder") + " failed to save: Is a directory (os error 21)");
    EXPECT_EQ(test::folder_names(scratch.path("folder")), std::vector<std::string>{"inside.txt"});
    EXPECT_EQ(test::read_bytes(scratch.path("folder/inside.txt")), "inside");
}

TEST(SaveFile, RelativePathIsTakenFromTheCurrentDirectory) {
    Scratch scratch;
    test::make_folder(scratch.path("work"));
    std::filesystem::current_path(scratch.path("work"));
    // "../out" resolves against the current directory "work", so the file lands in scratch/out.
    // The reply repeats the path exactly as it was given.
    EXPECT_EQ(save_file("../out/notes.md", "# notes"), ": Saved contents to ../out/notes.md");
    EXPECT_EQ(test::read_bytes(scratch.path("out/notes.md")), "# notes");
}

TEST(SaveFile, ReplacesTheFileAndLeavesNothingBeside) {
    Scratch scratch;
    const std::string path = scratch.path("doc/file.txt");
    test::write_bytes(path, "old");
    chmod(path.c_str(), 0640);
    ASSERT_EQ(save_file(path, "new"), ": Saved contents to " + path);
    EXPECT_EQ(test::read_bytes(path), "new");
    // A replaced file would carry new modes, so keeping 0640 here, and having no second name in
    // doc, shows no temporary file was left behind.
    EXPECT_EQ(test::lstat_of(path).st_mode & 07777, 0640u);
    EXPECT_EQ(test::folder_names(scratch.path("doc")), std::vector<std::string>{"file.txt"});
}

TEST(SaveFile, NewFileGetsTheUsualModes) {
    Scratch scratch;
    // A mask of 027 turns the usual 0777 folder and 0666 file modes into 0750 and 0640. The old
    // mask is restored straight after the call so later tests see the usual value.
    const mode_t old_mask = umask(027);
    const std::string reply = save_file(scratch.path("new/file.txt"), "text");
    umask(old_mask);
    ASSERT_EQ(reply, ": Saved contents to " + scratch.path("new/file.txt"));
    EXPECT_EQ(test::lstat_of(scratch.path("new")).st_mode & 07777, 0750u);
    EXPECT_EQ(test::lstat_of(scratch.path("new/file.txt")).st_mode & 07777, 0640u);
    EXPECT_EQ(test::folder_names(scratch.path("new")), std::vector<std::string>{"file.txt"});
}

TEST(SaveFile, SymbolicLinkStaysALinkAndItsTargetIsWritten) {
    Scratch scratch;
    const std::string target = scratch.path("real/target.txt");
    test::write_bytes(target, "old target");
    chmod(target.c_str(), 0604);
    // Under root the target is handed to the unprivileged user, so keeping the owner shows the
    // target was written rather than recreated by root.
    if (test::running_as_root()) {
        ASSERT_EQ(chown(target.c_str(), test::nobody_id, test::nobody_id), 0);
    }
    const struct stat before = test::lstat_of(target);
    test::make_folder(scratch.path("links"));
    // A chain: an absolute link to a relative link in another folder.
    ASSERT_EQ(symlink("../real/target.txt", scratch.path("links/second").c_str()), 0);
    // first holds an absolute path to links/second, which holds a path relative to links/. Both
    // links must survive, and the write must reach real/target.txt.
    ASSERT_EQ(symlink(scratch.path("links/second").c_str(), scratch.path("first").c_str()), 0);

    const std::string link = scratch.path("first");
    ASSERT_EQ(save_file(link, "new text"), ": Saved contents to " + link);

    EXPECT_TRUE(S_ISLNK(test::lstat_of(link).st_mode));
    EXPECT_TRUE(S_ISLNK(test::lstat_of(scratch.path("links/second")).st_mode));
    EXPECT_EQ(test::read_bytes(target), "new text");
    const struct stat after = test::lstat_of(target);
    EXPECT_EQ(after.st_mode & 07777, 0604u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(test::folder_names(scratch.path("real")), std::vector<std::string>{"target.txt"});
}

TEST(SaveFile, DanglingLinkCreatesItsTarget) {
    Scratch scratch;
    const std::string link = scratch.path("link.txt");
    // The relative target resolves beside the link, so the save creates scratch/target.txt and the
    // link stays a link.
    ASSERT_EQ(symlink("target.txt", link.c_str()), 0);
    EXPECT_EQ(save_file(link, "text"), ": Saved contents to " + link);
    EXPECT_TRUE(S_ISLNK(test::lstat_of(link).st_mode));
    EXPECT_EQ(test::read_bytes(scratch.path("target.txt")), "text");
}

TEST(SaveFile, FileWithSeveralNamesIsWrittenInPlace) {
    Scratch scratch;
    const std::string path = scratch.path("one.txt");
    test::write_bytes(path, "old");
    ASSERT_EQ(link(path.c_str(), scratch.path("two.txt").c_str()), 0);
    // The same inode afterwards, plus the new text under the other name, shows the file was
    // written in place, not replaced by a new file.
    const ino_t inode = test::lstat_of(path).st_ino;
    ASSERT_EQ(save_file(path, "shared"), ": Saved contents to " + path);
    EXPECT_EQ(test::read_bytes(scratch.path("two.txt")), "shared");
    EXPECT_EQ(test::lstat_of(path).st_ino, inode);
}

TEST(SaveFile, FileSizeLimitKeepsTheOldContent) {
    Scratch scratch;
    const std::string path = scratch.path("doc/file.txt");
    const std::string old_text = "earlier text that must survive";
    test::write_bytes(path, old_text);
    const std::string new_text(8192, 'n');
    const auto outcome =
        test::run_in_child(test::file_size_limit(4096), [&] { return save_file(path, new_text); });
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.output, "! " + path + " failed to save: File too large (os error 27)");
    EXPECT_EQ(test::read_bytes(path), old_text);
    EXPECT_EQ(test::folder_names(scratch.path("doc")), std::vector<std::string>{"file.txt"});
}

// written says whether the file should hold the new text afterwards. Owner and mode are expected
// unchanged in every case.
struct UnprivilegedSaveCase {
    const char* name;
    mode_t folder_mode;
    uid_t file_owner;
    mode_t file_mode;
    std::string expected_reply; // "{P}" stands for the path
    bool written;
};

// The folder is created by the root test process, so 0755 keeps the unprivileged user from adding
// files to it and 0777 lets that user do so. An owner of 0 is root.
const UnprivilegedSaveCase unprivileged_save_cases[] = {
    // The folder takes no new file: written in place, same file, same owner and mode.
    {"own file in a locked folder", 0755, test::nobody_id, 0640, ": Saved contents to {P}", true},
    // A replacement could not give the file back to its owner: written in place.
    {"someone else's writable file", 0777, 0, 0666, ": Saved contents to {P}", true},
    {"someone else's read-only file", 0777, 0, 0644,
     "! {P} failed to save: Permission denied (os error 13)", false},
    // Replacing would get round the missing write permission; refused like a write.
    {"own read-only file in an open folder", 0777, test::nobody_id, 0444,
     "! {P} failed to save: Permission denied (os error 13)", false},
};

class SaveFileUnprivileged : public testing::TestWithParam<UnprivilegedSaveCase> {};

TEST_P(SaveFileUnprivileged, KeepsTheFileItsOwnerAndMode) {
    PENDRA_REQUIRE_ROOT();
    const UnprivilegedSaveCase& c = GetParam();
    Scratch scratch;
    scratch.open_to_everyone();
    const std::string folder = scratch.path("folder");
    const std::string path = folder + "/file.txt";
    test::write_bytes(path, "old");
    // Sets both the owner and the group to the case's id.
    ASSERT_EQ(chown(path.c_str(), c.file_owner, c.file_owner), 0);
    chmod(path.c_str(), c.file_mode);
    chmod(folder.c_str(), c.folder_mode);
    const ino_t inode = test::lstat_of(path).st_ino;

    const auto outcome =
        test::run_in_child(test::become_nobody, [&] { return save_file(path, "new"); });
    ASSERT_TRUE(outcome.finished);
    const std::string expected = with_path(c.expected_reply, path);
    EXPECT_EQ(outcome.output, expected);
    EXPECT_EQ(test::read_bytes(path), c.written ? "new" : "old");
    const struct stat after = test::lstat_of(path);
    // An unchanged inode, owner and mode, and no other name in the folder, mean the save never
    // replaced the file.
    EXPECT_EQ(after.st_ino, inode);
    EXPECT_EQ(after.st_uid, c.file_owner);
    EXPECT_EQ(after.st_mode & 07777, c.file_mode);
    EXPECT_EQ(test::folder_names(folder), std::vector<std::string>{"file.txt"});
}

INSTANTIATE_TEST_SUITE_P(SaveFile, SaveFileUnprivileged, testing::ValuesIn(unprivileged_save_cases),
                         test::CaseName());

TEST(SaveFile, UnprivilegedUserCannotCreate) {
    PENDRA_REQUIRE_ROOT();
    Scratch scratch;
    scratch.open_to_everyone();
    test::make_folder(scratch.path("locked"));
    chmod(scratch.path("locked").c_str(), 0755);
    const std::string in_new_folder = scratch.path("locked/sub/file.txt");
    const std::string in_locked_folder = scratch.path("locked/file.txt");
    const auto outcome = test::run_in_child(test::become_nobody, [&] {
        // Both saves run in one child, and their replies are joined by a newline. The first fails
        // while creating the missing sub folder; the second fails while creating the file in the
        // locked folder.
        return save_file(in_new_folder, "x") + "\n" + save_file(in_locked_folder, "x");
    });
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.output,
              "! Failed to ensure directory exists: Permission denied (os error 13)\n"
              "! Failed to create file: Permission denied (os error 13)");
}

// ---- open_file ----

struct OpenCase {
    const char* name;
    std::function<void(const Scratch&)> prepare;
    std::string relative_path;
    std::string expected; // "{P}" stands for the path
};

// Successful opens return the text in quotes, and failures return null content. The ""s on the
// zero-byte case keeps the embedded zero in the expected text. Bytes that are not valid UTF-8 fail
// the load, and a link to a file is followed.
const OpenCase open_cases[] = {
    {"a text file",
     [](const Scratch& s) { test::write_bytes(s.path("f.txt"), "line 1\nline \xC3\xA9\n"); },
     "f.txt", ": Opened contents of {P} | \"line 1\nline \xC3\xA9\n\""},
    {"an empty file", [](const Scratch& s) { test::write_bytes(s.path("f.txt"), ""); }, "f.txt",
     ": Opened contents of {P} | \"\""},
    {"bytes of value 0 are text",
     [](const Scratch& s) { test::write_bytes(s.path("f.bin"), std::string("a\0b", 3)); }, "f.bin",
     ": Opened contents of {P} | \"a\0b\""s},
    {"Latin-1 text", [](const Scratch& s) { test::write_bytes(s.path("f.txt"), "caf\xE9"); },
     "f.txt", "! {P} failed to load: stream did not contain valid UTF-8 | null"},
    {"a missing file", none, "missing.txt",
     "! {P} failed to load: No such file or directory (os error 2) | null"},
    {"a folder", [](const Scratch& s) { test::make_folder(s.path("d")); }, "d",
     "! {P} failed to load: Is a directory (os error 21) | null"},
    {"a link to a file",
     [](const Scratch& s) {
         test::write_bytes(s.path("real.txt"), "through the link");
         symlink("real.txt", s.path("link.txt").c_str());
     },
     "link.txt", ": Opened contents of {P} | \"through the link\""},
};

class OpenFileOutcomes : public testing::TestWithParam<OpenCase> {};

TEST_P(OpenFileOutcomes, ReplyAndContent) {
    const OpenCase& c = GetParam();
    Scratch scratch;
    c.prepare(scratch);
    const std::string path = scratch.path(c.relative_path);
    const std::string expected = with_path(c.expected, path);
    EXPECT_EQ(test::describe(open_file(path)), expected);
}

INSTANTIATE_TEST_SUITE_P(OpenFile, OpenFileOutcomes, testing::ValuesIn(open_cases),
                         test::CaseName());

TEST(OpenFile, EmptyPath) {
    Scratch scratch;
    // The reply puts the path between "! " and " failed", so the empty path leaves two spaces.
    EXPECT_EQ(test::describe(open_file("")),
              "!  failed to load: No such file or directory (os error 2) | null");
}

TEST(OpenFile, LargeFileArrivesWhole) {
    Scratch scratch;
    std::string text;
    // 3 << 20 is 3145728. Lines are added until the text reaches at least that many bytes, each
    // line ending in a multi-byte character.
    for (int line = 0; text.size() < (std::size_t{3} << 20); ++line) {
        text += "line " + std::to_string(line) + " \xE2\x82\xAC\n";
    }
    test::write_bytes(scratch.path("big.txt"), text);
    const auto result = open_file(scratch.path("big.txt"));
    ASSERT_TRUE(result.content.has_value()) << result.message;
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both multi-megabyte texts.
    EXPECT_TRUE(*result.content == text);
}

TEST(OpenFile, UnreadableForAnUnprivilegedUser) {
    PENDRA_REQUIRE_ROOT();
    Scratch scratch;
    scratch.open_to_everyone();
    const std::string path = scratch.path("secret.txt");
    test::write_bytes(path, "secret");
    // Only root can read the 0600 root-owned file, so the unprivileged child gets a permission
    // failure and null content.
    chmod(path.c_str(), 0600);
    const auto outcome =
        test::run_in_child(test::become_nobody, [&] { return test::describe(open_file(path)); });
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.output,
              "! " + path + " failed to load: Permission denied (os error 13) | null");
}

// ---- open_folder ----

struct NotAFolderCase {
    const char* name;
    const char* relative_path; // null for the empty path
};

class OpenFolderNotAFolder : public testing::TestWithParam<NotAFolderCase> {};

TEST_P(OpenFolderNotAFolder, IsRefusedNamingThePath) {
    Scratch scratch;
    test::write_bytes(scratch.path("file.txt"), "text");
    symlink("missing", scratch.path("broken").c_str());
    const char* relative = GetParam().relative_path;
    // A null relative_path gives the empty path, which must be refused like a file, a missing path
    // or a dangling link.
    const std::string path = relative ? scratch.path(relative) : std::string();
    EXPECT_EQ(test::describe(open_folder(path)), "! " + path + " is not a directory | null");
}

INSTANTIATE_TEST_SUITE_P(OpenFolder, OpenFolderNotAFolder,
                         testing::Values(NotAFolderCase{"a file", "file.txt"},
                                         NotAFolderCase{"a missing path", "missing"},
                                         NotAFolderCase{"a dangling link", "broken"},
                                         NotAFolderCase{"the empty path", nullptr}),
                         test::CaseName());

TEST(OpenFolder, EmptyFolder) {
    Scratch scratch;
    test::make_folder(scratch.path("empty"));
    // An empty folder gives an empty member set, shown as {}, not null.
    EXPECT_EQ(test::describe(open_folder(scratch.path("empty"))),
              ": Opened all files in " + scratch.path("empty") + " | {}");
}

struct FolderSpelling {
    const char* name;
    const char* relative_path;
};

class OpenFolderMembers : public testing::TestWithParam<FolderSpelling> {};

TEST_P(OpenFolderMembers, WhichEntriesBecomeMembers) {
    Scratch scratch;
    const std::string folder = scratch.path("folder");
    test::write_bytes(folder + "/text.md", "# title\n");
    test::write_bytes(folder + "/empty.txt", "");
    test::write_bytes(folder + "/.hidden", "dot file");
    test::write_bytes(folder + "/image.png", std::string("\x89PNG\r\n\x1A\n\0\0", 10));
    test::write_bytes(folder + "/latin1.txt", "caf\xE9");
    test::write_bytes(folder + "/nul.txt", std::string("valid\0text", 10));
    test::write_bytes(folder + "/sub/inside.txt", "not listed");
    test::write_bytes(scratch.path("outside.txt"), "through a link");
    symlink("../outside.txt", (folder + "/link.txt").c_str());
    symlink("sub", (folder + "/link-to-sub").c_str());
    symlink("missing", (folder + "/broken").c_str());
    mkfifo((folder + "/pipe").c_str(), 0644);
    test::write_bytes(folder + "/bad\xFFname.txt", "not a UTF-8 name");

    symlink("folder", scratch.path("folder-link").c_str());

    const std::string path = scratch.path(GetParam().relative_path);
    // Members are regular files, including a link to one, with valid UTF-8 names. Content that
    // fails as text (image.png, latin1.txt, nul.txt) gives empty text rather than leaving the file
    // out. The subfolder, the link to it, the broken link, the FIFO and the bad name are all left
    // out. describe sorts the members by name.
    EXPECT_EQ(test::describe(open_folder(path)),
              ": Opened all files in " + path +
                  " | {.hidden=\"dot file\";empty.txt=\"\";image.png=\"\";latin1.txt=\"\";"
                  "link.txt=\"through a link\";nul.txt=\"\";text.md=\"# title\n\";}");
}

// All three spellings must list the same members, and each reply names the path as given.
INSTANTIATE_TEST_SUITE_P(OpenFolder, OpenFolderMembers,
                         testing::Values(FolderSpelling{"the folder", "folder"},
                                         FolderSpelling{"with a trailing slash", "folder/"},
                                         FolderSpelling{"through a link", "folder-link"}),
                         test::CaseName());

// Records the names that the listings hand out while it exists.
class ListingRecorder {
public:
    // The recorder must outlive the open_folder call. A second recorder would take over the
    // pointer, and the first one's destructor would then clear it.
    ListingRecorder() { s_listed_names = &m_names; }
    // Clearing the pointer before m_names is destroyed stops readdir from writing into a destroyed
    // vector.
    ~ListingRecorder() { s_listed_names = nullptr; }
    // Copying is deleted because a copy's destructor would clear the pointer while the original is
    // still recording.
    ListingRecorder(const ListingRecorder&) = delete;
    ListingRecorder& operator=(const ListingRecorder&) = delete;

    const std::vector<std::string>& names() const { return m_names; }

private:
    std::vector<std::string> m_names;
};

// Every entry that the listing delivers spends the budget, whatever it is. Which entries come
// first is the file system's choice, so the names that open_folder took from the listing are
// recorded and counted.
TEST(OpenFolder, EveryListedEntrySpendsTheBudget) {
    Scratch scratch;
    const std::string folder = scratch.path("folder");
    test::make_folder(folder);
    // 12 files among 32 entries: the budget runs out before the listing does, whatever the order.
    for (int index = 0; index < 12; ++index) {
        const std::string number = std::to_string(index);
        test::make_folder(folder + "/sub" + number);
        test::write_bytes(folder + "/file" + number, "text " + number);
        if (index < 4) {
            test::write_bytes(folder + "/bad\xFE" + number, "bad name");
            symlink("missing", (folder + "/broken" + number).c_str());
        }
    }
    ListingRecorder recorder;
    const auto result = open_folder(folder);
    // Copied while the recorder still exists.
    const std::vector<std::string> taken = recorder.names();
    // open_folder takes exactly 20 entries from the listing, counting subfolders, bad names and
    // broken links as well as files.
    ASSERT_EQ(taken.size(), 20u);
    std::set<std::string> expected;
    for (const std::string& name : taken) {
        // Only the files among the taken entries can become members. Entries listed after the
        // budget ran out must be absent.
        if (name.starts_with("file")) {
            expected.insert(name);
        }
    }
    ASSERT_TRUE(result.files.has_value());
    std::set<std::string> names;
    for (const auto& [name, text] : *result.files) {
        names.insert(name);
        // Each file's content repeats the number in its name, so "file7" must hold "text 7".
        EXPECT_EQ(text, "text " + name.substr(4));
    }
    EXPECT_EQ(names, expected);
}

TEST(OpenFolder, AtMostTwentyFiles) {
    Scratch scratch;
    const std::string folder = scratch.path("many");
    for (int index = 0; index < 25; ++index) {
        test::write_bytes(folder + "/" + std::to_string(index) + ".txt", "x");
    }
    const auto result = open_folder(folder);
    EXPECT_EQ(result.message, ": Opened all files in " + folder);
    ASSERT_TRUE(result.files.has_value());
    // 25 files exist and 20 are returned, yet the reply still reads as a full success.
    EXPECT_EQ(result.files->size(), 20u);
}

TEST(OpenFolder, UnprivilegedUser) {
    PENDRA_REQUIRE_ROOT();
    Scratch scratch;
    scratch.open_to_everyone();
    const std::string unlisted = scratch.path("unlisted");
    const std::string listed = scratch.path("listed");
    test::write_bytes(unlisted + "/file.txt", "x");
    test::write_bytes(listed + "/secret.txt", "secret");
    test::write_bytes(listed + "/public.txt", "public");
    // With 0711 the unprivileged user can pass through the folder but not list it, and the reply
    // then names no path. In listed, the 0600 file becomes a member with empty text rather than
    // failing the whole folder.
    chmod(unlisted.c_str(), 0711);
    chmod(listed.c_str(), 0755);
    chmod((listed + "/secret.txt").c_str(), 0600);
    const auto outcome = test::run_in_child(test::become_nobody, [&] {
        return test::describe(open_folder(unlisted)) + "\n" + test::describe(open_folder(listed));
    });
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.output, "! Failed to read directory: Permission denied (os error 13) | null\n"
                              ": Opened all files in " +
                                  listed + " | {public.txt=\"public\";secret.txt=\"\";}");
}

} // namespace
} // namespace pendra::host
