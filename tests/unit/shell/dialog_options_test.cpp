// The dialog plugin's argument reading, chooser start plans, filter globs, granted scope patterns
// and replies: everything about the dialogs that needs no window.
#include "plugins/dialog_options.hpp"
#include "plugins/fs_scope.hpp"
#include "support/case_table.hpp"
#include "texts.hpp"

#include <gtest/gtest.h>

#include <map>

namespace pendra::shell {
namespace {

using Json = nlohmann::json;
using test::PrintTo;

// Wraps a payload in an invocation; refusal texts quote this command name, so it must match the
// call under test.
Invoke call(const char* command, Json payload) {
    Invoke invoke;
    invoke.command = command;
    invoke.payload = std::move(payload);
    return invoke;
}

// ---------------------------------------------------------------------------------------------
// Chooser options

struct ChooserCase {
    const char* name;
    bool save;
    const char* payload;
    // Either the refusal text or the expected options.
    const char* refusal;
    // Read only when refusal is null; refusal rows leave it default-built.
    ChooserOptions expected;
};

// Builds the options a row is compared against. It does not set save, because the test checks that
// field against the row's own save flag.
ChooserOptions chooser(bool multiple, bool directory, bool recursive,
                       std::optional<std::string> title = {},
                       std::optional<std::string> default_path = {},
                       std::vector<FileFilter> filters = {}) {
    ChooserOptions options;
    options.multiple = multiple;
    options.directory = directory;
    options.recursive = recursive;
    options.title = std::move(title);
    options.default_path = std::move(default_path);
    options.filters = std::move(filters);
    return options;
}

class ParseChooserOptions : public testing::TestWithParam<ChooserCase> {};

TEST_P(ParseChooserOptions, ReadsOrRefuses) {
    const auto& c = GetParam();
    const char* command = c.save ? "plugin:dialog|save" : "plugin:dialog|open";
    // The save flag is passed separately from the command name; the two are chosen together so
    // that refusals quote the right command.
    auto result = parse_chooser_options(call(command, Json::parse(c.payload)), c.save);
    if (c.refusal) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.refusal);
        return;
    }
    // Streams the refusal text so that an unexpected failure shows why.
    ASSERT_TRUE(result) << result.error();
    const auto& got = result.value();
    // got.save must echo the flag passed in, since the payload never supplies it.
    EXPECT_EQ(got.save, c.save);
    EXPECT_EQ(got.multiple, c.expected.multiple);
    EXPECT_EQ(got.directory, c.expected.directory);
    EXPECT_EQ(got.recursive, c.expected.recursive);
    EXPECT_EQ(got.title, c.expected.title);
    EXPECT_EQ(got.default_path, c.expected.default_path);
    // Fatal, so the loop below never indexes past the shorter list.
    ASSERT_EQ(got.filters.size(), c.expected.filters.size());
    for (std::size_t i = 0; i < got.filters.size(); ++i) {
        EXPECT_EQ(got.filters[i].name, c.expected.filters[i].name);
        EXPECT_EQ(got.filters[i].extensions, c.expected.filters[i].extensions);
    }
}

// Absent, null and empty options all yield the defaults, and members set to null count as absent.
// Unknown keys such as pickerMode are ignored. A filter may lack a name, which reads as empty, but
// it may not lack extensions. Every refusal names the single key options and locates the bad
// member after at, with a dotted path for nested members such as filters.extensions.
const ChooserCase chooser_cases[] = {
    {"EmptyOptions", false, R"({"options":{}})", nullptr, chooser(false, false, false)},
    {"NoOptionsKey", false, R"({})", nullptr, chooser(false, false, false)},
    {"NullOptions", false, R"({"options":null})", nullptr, chooser(false, false, false)},
    {"EditorOpenFolder", false, R"({"options":{"multiple":false,"directory":true}})", nullptr,
     chooser(false, true, false)},
    {"Everything", false,
     R"({"options":{"multiple":true,"directory":true,"recursive":true,"title":"Pick",
         "defaultPath":"/tmp","filters":[{"name":"Text","extensions":["md","txt"]}],
         "pickerMode":"document"}})",
     nullptr, chooser(true, true, true, "Pick", "/tmp", {{"Text", {"md", "txt"}}})},
    {"NullMembersAreAbsent", false, R"({"options":{"title":null,"multiple":null}})", nullptr,
     chooser(false, false, false)},
    {"FilterWithoutName", false, R"({"options":{"filters":[{"extensions":["png"]}]}})", nullptr,
     chooser(false, false, false, {}, {}, {{"", {"png"}}})},
    // Save has no multiple or folder choice: those keys are not read at all.
    {"SaveIgnoresOpenKeys", true, R"({"options":{"defaultPath":"a.md","multiple":"yes"}})", nullptr,
     chooser(false, false, false, {}, "a.md")},
    {"OptionsNotAMap",
     false,
     R"({"options":[1]})",
     "invalid args `options` for command `plugin:dialog|open`: invalid type: sequence, expected "
     "a map",
     {}},
    {"MultipleNotABoolean",
     false,
     R"({"options":{"multiple":1}})",
     "invalid args `options` for command `plugin:dialog|open`: invalid type: integer `1`, "
     "expected a boolean at `multiple`",
     {}},
    {"DefaultPathNotAString",
     true,
     R"({"options":{"defaultPath":false}})",
     "invalid args `options` for command `plugin:dialog|save`: invalid type: boolean `false`, "
     "expected a string at `defaultPath`",
     {}},
    // The chooser would otherwise start at the path cut short at the NUL.
    {"DefaultPathWithANul",
     true,
     R"({"options":{"defaultPath":"/tmp/a.md\u0000.txt"}})",
     "Invalid argument (os error 22)",
     {}},
    {"FiltersNotASequence",
     false,
     R"({"options":{"filters":"md"}})",
     "invalid args `options` for command `plugin:dialog|open`: invalid type: string \"md\", "
     "expected a sequence at `filters`",
     {}},
    {"FilterWithoutExtensions",
     false,
     R"({"options":{"filters":[{"name":"Text"}]}})",
     "invalid args `options` for command `plugin:dialog|open`: missing field `extensions` in "
     "`filters`",
     {}},
    {"ExtensionNotAString",
     false,
     R"({"options":{"filters":[{"name":"N","extensions":[7]}]}})",
     "invalid args `options` for command `plugin:dialog|open`: invalid type: integer `7`, "
     "expected a string at `filters.extensions`",
     {}},
};

// Each test is named after its row, so names must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, ParseChooserOptions, testing::ValuesIn(chooser_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A bytes payload is refused under the options key, with no missing-key detail, since nothing can
// be looked up in it.
TEST(ParseChooserOptionsBytes, RefusesABytesPayload) {
    Invoke invoke;
    invoke.command = "plugin:dialog|open";
    invoke.payload = BytesPayload{{1, 2}};
    auto result = parse_chooser_options(invoke, false);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "invalid args `options` for command `plugin:dialog|open`: the IPC "
                              "call used a bytes payload");
}

// ---------------------------------------------------------------------------------------------
// Message options

TEST(ParseMessageOptions, ReadsEveryField) {
    // The buttons come from the caller, not from the payload; every other field is read from the
    // keys message, title, kind, okLabel and cancelLabel.
    auto result = parse_message_options(
        call("plugin:dialog|ask", Json::parse(R"({"message":"Sure?","title":"T","kind":"warning",
                                                  "okLabel":"Go","cancelLabel":"Stay"})")),
        MessageButtons::YesNo);
    ASSERT_TRUE(result) << result.error();
    const auto& got = result.value();
    EXPECT_EQ(got.buttons, MessageButtons::YesNo);
    EXPECT_EQ(got.message, "Sure?");
    EXPECT_EQ(got.title, "T");
    EXPECT_EQ(got.kind, MessageKind::Warning);
    EXPECT_EQ(got.ok_label, "Go");
    EXPECT_EQ(got.cancel_label, "Stay");

    // What the page sends when only the message is given: the other keys are dropped or null.
    auto bare = parse_message_options(
        call("plugin:dialog|message", Json::parse(R"({"message":""})")), MessageButtons::Ok);
    ASSERT_TRUE(bare) << bare.error();
    // Without a kind the message reads as Info; the title and the labels stay empty optionals.
    EXPECT_EQ(bare.value().kind, MessageKind::Info);
    EXPECT_FALSE(bare.value().title);
    EXPECT_FALSE(bare.value().ok_label);
}

// One message payload that must be refused, together with its exact refusal text.
struct MessageRefusal {
    const char* name;
    const char* payload;
    const char* refusal;
};

class ParseMessageRefusals : public testing::TestWithParam<MessageRefusal> {};

// Unlike the chooser, message refusals name the offending top-level key itself, such as message,
// kind or okLabel.
TEST_P(ParseMessageRefusals, NameTheArgument) {
    auto result = parse_message_options(
        call("plugin:dialog|confirm", Json::parse(GetParam().payload)), MessageButtons::OkCancel);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), GetParam().refusal);
}

// kind accepts only info, warning and error; question is refused with the list of accepted
// variants.
INSTANTIATE_TEST_SUITE_P(
    ParseMessageOptions, ParseMessageRefusals,
    testing::Values(
        MessageRefusal{"MissingMessage", R"({"title":"T"})",
                       "invalid args `message` for command `plugin:dialog|confirm`: command "
                       "plugin:dialog|confirm missing required key message"},
        MessageRefusal{"UnknownKind", R"({"message":"m","kind":"question"})",
                       "invalid args `kind` for command `plugin:dialog|confirm`: unknown variant "
                       "`question`, expected one of `info`, `warning`, `error`"},
        MessageRefusal{"LabelOfAnotherType", R"({"message":"m","okLabel":3})",
                       "invalid args `okLabel` for command `plugin:dialog|confirm`: invalid type: "
                       "integer `3`, expected a string"}),
    test::CaseName());

// ---------------------------------------------------------------------------------------------
// Filters and labels

struct GlobCase {
    const char* name;
    const char* extension;
    const char* glob;
};

class ExtensionGlob : public testing::TestWithParam<GlobCase> {};

// extension_glob turns an extension into a glob that ignores case. It drops a leading dot and
// turns each letter into a bracket holding both of its cases. Digits and dots stay as they are,
// and ? and [ are bracketed so that they match literally. A * or an empty extension becomes the
// match-all *. For example, mp4 gives *.[mM][pP]4.
TEST_P(ExtensionGlob, MatchesAnyCaseAndTakesNamesLiterally) {
    EXPECT_EQ(extension_glob(GetParam().extension), GetParam().glob);
}

INSTANTIATE_TEST_SUITE_P(Filters, ExtensionGlob,
                         testing::Values(GlobCase{"Letters", "md", "*.[mM][dD]"},
                                         GlobCase{"LeadingDot", ".PNG", "*.[pP][nN][gG]"},
                                         GlobCase{"TwoParts", "tar.gz", "*.[tT][aA][rR].[gG][zZ]"},
                                         GlobCase{"Digits", "mp4", "*.[mM][pP]4"},
                                         GlobCase{"Star", "*", "*"}, GlobCase{"Empty", "", "*"},
                                         GlobCase{"PatternCharacters", "a?[", "*.[aA][?][[]"}),
                         test::CaseName());

// Each underscore is doubled, so Save_as _now gains one underscore for each existing one; text
// without underscores comes back unchanged.
TEST(LiteralLabel, DoublesUnderscores) {
    EXPECT_EQ(literal_label("Save_as _now"), "Save__as __now");
    EXPECT_EQ(literal_label("Yes"), "Yes");
}

// ---------------------------------------------------------------------------------------------
// Where a chooser starts

struct StartCase {
    const char* name;
    bool save;
    bool directory;
    std::optional<std::string> default_path;
    StartPlan expected;
};

class PlanStart : public testing::TestWithParam<StartCase> {};

TEST_P(PlanStart, FollowsWhatThePathIs) {
    const auto& c = GetParam();
    ChooserOptions options;
    options.save = c.save;
    options.directory = c.directory;
    options.default_path = c.default_path;
    // A small imagined tree: /home/u (folder), /home/u/notes.md (file), cwd /work.
    const auto probe = [](const std::string& path) {
        if (path == "/home/u" || path == "/work" || path == "/") {
            return PathKind::Folder;
        }
        return path == "/home/u/notes.md" ? PathKind::File : PathKind::Missing;
    };
    const StartPlan plan = plan_start(options, "/work", probe);
    EXPECT_EQ(plan.folder, c.expected.folder);
    EXPECT_EQ(plan.select_file, c.expected.select_file);
    EXPECT_EQ(plan.name, c.expected.name);
}

// Plans give folder, select_file and name. An existing file is preselected for both open and save,
// and a folder path with a trailing slash becomes the start folder. When a folder is being picked,
// a file path gives its parent. A missing file for open falls back to its parent folder with no
// name. For save, a new name keeps its folder only if that folder exists. Relative paths are
// joined to /work and climbed lexically, so ../home/u/./notes.md becomes /home/u/notes.md.
const StartCase start_cases[] = {
    {"NoDefaultPath", false, false, std::nullopt, {}},
    {"EmptyDefaultPath", true, false, "", {}},
    {"FolderToStartIn", false, false, "/home/u/", {"/home/u", {}, {}}},
    {"FileToPreselect", false, false, "/home/u/notes.md", {{}, "/home/u/notes.md", {}}},
    {"ExistingFileToSaveOver", true, false, "/home/u/notes.md", {{}, "/home/u/notes.md", {}}},
    {"FileWhenPickingAFolder", false, true, "/home/u/notes.md", {"/home/u", {}, {}}},
    {"NewFileInExistingFolder", true, false, "/home/u/new.md", {"/home/u", {}, "new.md"}},
    {"NewFileInMissingFolder", true, false, "/nowhere/new.md", {{}, {}, "new.md"}},
    {"BareNameAgainstCwd", true, false, "draft.txt", {"/work", {}, "draft.txt"}},
    {"RelativeClimbsLexically", false, false, "../home/u/./notes.md", {{}, "/home/u/notes.md", {}}},
    {"MissingFileForOpen", false, false, "/home/u/gone.md", {"/home/u", {}, {}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, PlanStart, testing::ValuesIn(start_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// What a confirmed choice grants and answers

struct GrantCase {
    // The options of a confirmed choice, the paths that were picked, and the patterns the scope
    // should be widened with, in order.
    const char* name;
    ChooserOptions options;
    std::vector<std::string> picked;
    std::vector<std::string> patterns;
};

const GrantCase grant_cases[] = {
    {"OneFile", chooser(false, false, false), {"/d/a.png"}, {"/d/a.png"}},
    {"SeveralFiles", chooser(true, false, false), {"/d/a", "/e/b"}, {"/d/a", "/e/b"}},
    // Asking for recursion means nothing without a folder.
    {"FileWithRecursive", chooser(false, false, true), {"/d/a"}, {"/d/a"}},
    {"Folder", chooser(false, true, false), {"/d/f"}, {"/d/f", "/d/f/*"}},
    {"FolderRecursive", chooser(false, true, true), {"/d/f"}, {"/d/f", "/d/f/**"}},
    {"FolderWithTrailingSlash", chooser(false, true, false), {"/d/f/"}, {"/d/f", "/d/f/*"}},
    {"RootFolder", chooser(false, true, false), {"/"}, {"/", "/*"}},
    {"SeveralFolders", chooser(true, true, false), {"/a", "/b"}, {"/a", "/a/*", "/b", "/b/*"}},
    {"Nothing", chooser(false, true, false), {}, {}},
};

class GrantedPatternsOfChoice : public testing::TestWithParam<GrantCase> {};

// The whole list is compared, so both order and duplicates matter.
TEST_P(GrantedPatternsOfChoice, FollowTheKindOfChoice) {
    EXPECT_EQ(granted_patterns(GetParam().options, GetParam().picked), GetParam().patterns);
}

INSTANTIATE_TEST_SUITE_P(Choices, GrantedPatternsOfChoice, testing::ValuesIn(grant_cases),
                         test::CaseName());

// A save grants just the chosen path and never its folder.
TEST(GrantedPatternsOfSave, AreThePickedPath) {
    ChooserOptions save;
    save.save = true;
    EXPECT_EQ(granted_patterns(save, {"/d/out.md"}), std::vector<std::string>{"/d/out.md"});
}

// Names that look like wildcards are still single paths, checked through the real scope.
TEST(GrantedPatterns, WildcardNamesGrantOnlyThemselves) {
    // The patterns go to the real PathScope rather than being compared as strings. A file
    // literally named * or ** must grant only itself, not the folder it sits in. A folder named *
    // still grants its entries but not its siblings.
    PathScope scope;
    scope.allow(granted_patterns(chooser(false, false, false), {"/w/*"}));
    scope.allow(granted_patterns(chooser(false, false, false), {"/x/**"}));
    scope.allow(granted_patterns(chooser(false, true, false), {"/y/*"}));
    EXPECT_TRUE(scope.permits("/w/*"));
    EXPECT_FALSE(scope.permits("/w/other"));
    EXPECT_TRUE(scope.permits("/x/**"));
    EXPECT_FALSE(scope.permits("/x/sub/file"));
    EXPECT_TRUE(scope.permits("/y/*"));
    EXPECT_TRUE(scope.permits("/y/*/inside"));
    EXPECT_FALSE(scope.permits("/y/other"));
}

// An empty pick answers JSON null whatever the multiplicity. A single choice answers a JSON string
// with its quotes escaped, and a multiple choice always answers an array, even for one path.
TEST(ChooserReply, ShapesFollowTheCall) {
    const ChooserOptions single = chooser(false, false, false);
    const ChooserOptions several = chooser(true, false, false);
    EXPECT_EQ(chooser_reply(single, {}).value(), "null");
    EXPECT_EQ(chooser_reply(several, {}).value(), "null");
    EXPECT_EQ(chooser_reply(single, {"/d/\"q\".md"}).value(), R"("/d/\"q\".md")");
    EXPECT_EQ(chooser_reply(several, {"/d/a"}).value(), R"(["/d/a"])");
    EXPECT_EQ(chooser_reply(several, {"/d/a", "/d/b"}).value(), R"(["/d/a","/d/b"])");

    // A path that is not valid UTF-8, here a lone byte above 0x7F, is refused with the shared text
    // instead of being put into the reply.
    auto latin1 = chooser_reply(single, {"/d/caf\xE9"});
    ASSERT_FALSE(latin1);
    EXPECT_EQ(latin1.error(), texts::dialog::not_utf8_path);
}

} // namespace
} // namespace pendra::shell
