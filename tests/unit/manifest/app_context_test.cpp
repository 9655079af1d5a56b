// The compiled-in configuration and package information.
#include "pendra/manifest/app_context.hpp"
#include "pendra/manifest/asset_table.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using pendra::shell::Context;

// Builds the context on the first call and hands every test that same instance, so all tests read
// the one value app_context_entry returned rather than building their own.
const Context& context() {
    static const Context built = pendra::manifest::app_context_entry();
    return built;
}

TEST(AppContext, DeclaresOnlyTheMainWindow) {
    const auto& windows = context().config.app.windows;
    ASSERT_EQ(windows.size(), 1u);
    const auto& main = windows[0];
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.url, "editor.htm");
    EXPECT_EQ(main.title, "Pendra");
    EXPECT_EQ(main.width, 540);
    EXPECT_EQ(main.height, 700);

    // A default-constructed WindowConfig supplies the expected value of each flag, so these checks
    // follow the defaults wherever they are declared; the last check then pins those defaults to
    // create, resizable and focus on and center off.
    const pendra::shell::WindowConfig defaults;
    EXPECT_EQ(main.create, defaults.create);
    EXPECT_EQ(main.center, defaults.center);
    EXPECT_EQ(main.resizable, defaults.resizable);
    EXPECT_EQ(main.decorations, defaults.decorations);
    EXPECT_EQ(main.focus, defaults.focus);
    EXPECT_EQ(main.visible, defaults.visible);
    EXPECT_EQ(main.zoom_hotkeys_enabled, defaults.zoom_hotkeys_enabled);
    EXPECT_EQ(main.x, std::nullopt);
    EXPECT_EQ(main.min_width, std::nullopt);
    EXPECT_EQ(main.theme, std::nullopt);
    EXPECT_EQ(main.parent, std::nullopt);
    EXPECT_TRUE(main.create && main.resizable && main.focus && !main.center);
}

TEST(AppContext, IdentityBuildAndBundle) {
    const auto& config = context().config;
    EXPECT_EQ(config.schema, std::nullopt);
    EXPECT_EQ(config.product_name, "pendra");
    EXPECT_EQ(config.main_binary_name, "pendra");
    EXPECT_EQ(config.version, "0.1.0");
    // The identifier is checked only for its shape: exactly two dots, so three parts, with
    // "pendra" as the last; the first two parts are not pinned.
    EXPECT_EQ(std::count(config.identifier.begin(), config.identifier.end(), '.'), 2);
    EXPECT_TRUE(config.identifier.ends_with(".pendra")) << config.identifier;
    EXPECT_EQ(config.build.frontend_dist, "../src");
    EXPECT_EQ(config.build.dev_url, std::nullopt);
    EXPECT_EQ(config.build.before_build_command, std::nullopt);
    EXPECT_EQ(
        config.bundle.icon,
        (std::vector<std::string>{"./icons/128x128.png", "./icons/32x32.png", "./icons/icon.icns",
                                  "./icons/icon.ico", "./icons/icon.png"}));
    EXPECT_TRUE(config.plugins.empty());
}

TEST(AppContext, SecurityInjectsTheGlobalApiWithoutPolicy) {
    const auto& app = context().config.app;
    EXPECT_TRUE(app.with_global_api);
    EXPECT_FALSE(app.enable_gtk_app_id);
    EXPECT_FALSE(app.tray_icon);
    EXPECT_EQ(app.security.csp, std::nullopt);
    EXPECT_EQ(app.security.dev_csp, std::nullopt);
    EXPECT_FALSE(app.security.freeze_prototype);
    EXPECT_FALSE(app.security.asset_protocol.enable);
    EXPECT_TRUE(app.security.asset_protocol.scope.empty());
    EXPECT_EQ(app.security.pattern, pendra::shell::Pattern::Direct);
    // The capability list must hold exactly this one entry, so an added capability fails the
    // comparison.
    EXPECT_EQ(app.security.capabilities, std::vector<std::string>{"migrated"});
}

TEST(AppContext, PackageInformation) {
    const auto& info = context().package_info;
    EXPECT_EQ(info.name, "pendra");
    EXPECT_EQ(info.library_name, "pendra");
    EXPECT_NE(info.description.find("fast, cross-platform text editor"), std::string::npos);
    EXPECT_FALSE(info.authors.empty());
    EXPECT_EQ(info.version.major, 0u);
    EXPECT_EQ(info.version.minor, 1u);
    EXPECT_EQ(info.version.patch, 0u);
    EXPECT_TRUE(info.version.pre.empty());
    EXPECT_TRUE(info.version.build.empty());
    // compare returns a negative value when the package version is the lower one: 0.1.0 is below
    // 0.1.1 and 1.0.0, and above 0.1.0-rc.1 because a pre-release ranks below its release in
    // semantic versioning. Each parse result is dereferenced, so these strings must parse.
    EXPECT_LT(info.version.compare(*pendra::shell::SemVer::parse("0.1.1")), 0);
    EXPECT_LT(info.version.compare(*pendra::shell::SemVer::parse("1.0.0")), 0);
    EXPECT_GT(info.version.compare(*pendra::shell::SemVer::parse("0.1.0-rc.1")), 0);
}

TEST(AppContext, ReferencesTheCompiledInData) {
    const auto& built = context();
    // ASSERT stops the test here when assets is null, so the get call below never goes through a
    // null pointer.
    ASSERT_NE(built.assets, nullptr);
    EXPECT_TRUE(built.assets->get("/editor.htm").has_value());
    ASSERT_TRUE(built.default_window_icon.has_value());
    // The window icon's pixels must equal, byte for byte, the icon that the asset table exports.
    EXPECT_EQ(built.default_window_icon->rgba, pendra::manifest::default_window_icon().rgba);
    EXPECT_EQ(built.default_window_icon->width, 128u);
    EXPECT_EQ(built.app_icon, std::nullopt);
    // PageApiScripts.EachDefinesItsMemberInOrder relies on this count of four.
    EXPECT_EQ(built.page_api_scripts.size(), 4u);
}

// The page API scripts run in node against a stand-in page object that records every internal
// call and answers it with a fixed reply.
std::string run_in_node(const std::vector<std::string_view>& scripts, bool with_page_object,
                        std::string_view reply, std::string_view expression) {
    // Aliasing window to globalThis lets the page scripts run under node, and calls collects each
    // invoke so that the final output can show them.
    std::string program = "globalThis.window = globalThis;\nconst calls = [];\n";
    // Without the page object neither global is defined. With it, invoke records whether
    // args.options is frozen and resolves with reply, which is pasted in as raw JavaScript source,
    // so "null", "[1, 2, 255]" or a Uint8Array expression all work.
    if (with_page_object) {
        program += "window.__VELTO__ = {core: {}};\n"
                   "window.__VELTO_INTERNALS__ = Object.freeze({invoke(cmd, args) {\n"
                   "    const frozen = Boolean(args && args.options && "
                   "Object.isFrozen(args.options));\n"
                   "    calls.push({cmd, args, frozen});\n"
                   "    return Promise.resolve(" +
                   std::string(reply) + ");\n}});\n";
    }
    for (auto script : scripts) {
        program += std::string(script) + "\n";
    }
    // The expression runs inside a then, so a throw becomes a rejection and prints "error: " and
    // the message. A Uint8Array result becomes {bytes: [...]} because JSON.stringify would write
    // it as an object keyed by index.
    program += "Promise.resolve().then(() => " + std::string(expression) +
               ").then((result) => {\n"
               "    if (result instanceof Uint8Array) result = {bytes: Array.from(result)};\n"
               "    process.stdout.write(JSON.stringify({calls, result}));\n"
               "}, (error) => process.stdout.write('error: ' + error));\n";

    // The ofstream temporary is flushed and closed at the end of its statement, before node reads
    // the file; the folder is removed when folder goes out of scope.
    const pendra::test::TempFolder folder;
    const std::string path = folder.path("page_api.js");
    std::ofstream(path) << program;
    std::string output;
    // The path is single-quoted for the shell, and stderr is merged into stdout so that a node
    // error lands in the returned text and fails the comparison. If popen fails, the result is
    // empty.
    if (FILE* pipe = popen(("node '" + path + "' 2>&1").c_str(), "r")) {
        char buffer[4096];
        // Reads in 4096-byte chunks until fread returns 0 at the end of the stream.
        while (std::size_t count = std::fread(buffer, 1, sizeof buffer, pipe)) {
            output.append(buffer, count);
        }
        pclose(pipe);
    }
    return output;
}

bool have_node() {
    // Any nonzero exit status, including the one from a missing node command, counts as no node,
    // and the node tests skip.
    return std::system("node --version > /dev/null 2>&1") == 0;
}

TEST(PageApiScripts, EachDefinesItsMemberInOrder) {
    if (!have_node()) {
        GTEST_SKIP() << "node is not installed";
    }
    const auto& scripts = context().page_api_scripts;
    ASSERT_EQ(scripts.size(), 4u);
    const char* members[] = {"clipboardManager", "dialog", "fs", "shell"};
    // Each script runs alone against a fresh page object, so the only key besides core is the
    // member that this script adds; members lists them in the order of page_api_scripts.
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        EXPECT_EQ(run_in_node({scripts[i]}, true, "null", "Object.keys(window.__VELTO__)"),
                  std::string(R"({"calls":[],"result":["core",")") + members[i] + "\"]}");
    }
    // Without the shell's page object the scripts leave the page alone.
    EXPECT_EQ(run_in_node(scripts, false, "null", "typeof window.__VELTO__"),
              R"({"calls":[],"result":"undefined"})");
}

// One page API call: the expression evaluated, the raw JavaScript that invoke resolves with, and
// the exact JSON the run must print.
struct CallCase {
    std::string_view expression;
    std::string_view reply;
    std::string_view output; // the recorded calls and the resolved value, as JSON
};

// The reply shapes the result. For readFile, a reply of [1, 2, 255] or of an ArrayBuffer resolves
// to a Uint8Array, printed as bytes. frozen is true only for dialog open and save. In the last
// case spawn's reply 42 comes back as the pid argument of kill.
const CallCase k_calls[] = {
    {"__VELTO__.dialog.open({multiple: true})", R"(["/a.txt"])",
     R"({"calls":[{"cmd":"plugin:dialog|open","args":{"options":{"multiple":true}},"frozen":true}],"result":["/a.txt"]})"},
    {"__VELTO__.dialog.save()", "null",
     R"({"calls":[{"cmd":"plugin:dialog|save","args":{"options":{}},"frozen":true}],"result":null})"},
    {R"(__VELTO__.dialog.ask("Sure?", "Close"))", "true",
     R"({"calls":[{"cmd":"plugin:dialog|ask","args":{"message":"Sure?","title":"Close"},"frozen":false}],"result":true})"},
    {R"(__VELTO__.fs.readFile("/a.png"))", "[1, 2, 255]",
     R"({"calls":[{"cmd":"plugin:fs|read_file","args":{"path":"/a.png"},"frozen":false}],"result":{"bytes":[1,2,255]}})"},
    {R"(__VELTO__.fs.readFile("/a.png", {baseDir: 3}))", "new Uint8Array([7, 8]).buffer",
     R"({"calls":[{"cmd":"plugin:fs|read_file","args":{"path":"/a.png","options":{"baseDir":3}},"frozen":false}],"result":{"bytes":[7,8]}})"},
    {R"(__VELTO__.fs.writeFile("/b", new Uint8Array([4, 5])))", "null",
     R"({"calls":[{"cmd":"plugin:fs|write_file","args":{"path":"/b","data":[4,5]},"frozen":false}],"result":null})"},
    {R"(__VELTO__.fs.readDir("/c"))", "[]",
     R"({"calls":[{"cmd":"plugin:fs|read_dir","args":{"path":"/c"},"frozen":false}],"result":[]})"},
    {R"(__VELTO__.clipboardManager.readText())", R"("hi")",
     R"({"calls":[{"cmd":"plugin:clipboard-manager|read_text","frozen":false}],"result":"hi"})"},
    {R"(__VELTO__.shell.open("https://example.org", "viewer"))", "null",
     R"({"calls":[{"cmd":"plugin:shell|open","args":{"path":"https://example.org","with":"viewer"},"frozen":false}],"result":null})"},
    {R"(new __VELTO__.shell.Command("ls", ["-l"]).spawn().then((child) => child.kill()))", "42",
     R"({"calls":[{"cmd":"plugin:shell|spawn","args":{"program":"ls","args":["-l"],"options":{}},"frozen":false},{"cmd":"plugin:shell|kill","args":{"pid":42},"frozen":false}],"result":42})"},
};

// Lets gtest name each case by its expression in failure messages rather than by the raw bytes of
// the struct.
void PrintTo(const CallCase& entry, std::ostream* os) {
    *os << entry.expression;
}

class PageApiCall : public testing::TestWithParam<CallCase> {};

TEST_P(PageApiCall, ForwardsToThePluginCommand) {
    if (!have_node()) {
        GTEST_SKIP() << "node is not installed";
    }
    const CallCase& entry = GetParam();
    EXPECT_EQ(run_in_node(context().page_api_scripts, true, entry.reply, entry.expression),
              entry.output);
}

INSTANTIATE_TEST_SUITE_P(PageApiScripts, PageApiCall, testing::ValuesIn(k_calls));

} // namespace
