// What the shell plugin agrees to hand to the desktop's default program.
#include "pendra/shell/plugins.hpp"
#include "plugins/shell.hpp"

#include <gtest/gtest.h>

#include <string>

namespace pendra::shell {
namespace {

TEST(Opener, OpensLinksOfTheFourSchemes) {
    for (const char* address :
         {"https://example.org/a?b=c#d", "http://localhost:8080/", "HTTPS://Example.org",
          "mailto:someone@example.org", "tel:+1-555-0100"}) {
        EXPECT_TRUE(check_openable(address).ok()) << address;
    }
}

TEST(Opener, RefusesEverythingElseNamingIt) {
    struct Case {
        const char* name;
        std::string address;
    } cases[] = {
        {"file path", "/etc/passwd"},
        {"relative path", "notes.md"},
        {"command", "rm -rf ~"},
        {"file address", "file:///etc/passwd"},
        {"other scheme", "javascript:alert(1)"},
        {"scheme look-alike", "https-evil://x"},
        {"empty", ""},
        {"scheme only", "mailto:"},
        {"web address without host", "http:/etc/passwd"},
        {"web address with empty host", "https:///path"},
        {"line feed", "https://example.org/\n--help"},
        {"space", "https://example.org/ a"},
        {"nul byte", std::string("https://example.org/\0x", 22)},
        {"delete character", "tel:123\x7f"},
    };
    for (const auto& c : cases) {
        const auto result = check_openable(c.address);
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_TRUE(result.error().ends_with(
            " is not allowed to be opened: only http, https, mailto and tel addresses are"))
            << result.error();
    }
    EXPECT_EQ(check_openable("/etc/passwd").error(),
              "\"/etc/passwd\" is not allowed to be opened: only http, https, mailto and tel "
              "addresses are");
    // Control characters are shown escaped, never raw.
    EXPECT_EQ(check_openable("a\nb").error().find('\n'), std::string::npos);
}

// The plugin refuses before anything is started, so these calls answer at once.
TEST(Opener, PluginRefusesChosenProgramsAndOtherCommands) {
    struct Case {
        nlohmann::json args;
        std::string error;
    } cases[] = {
        {{{"path", "https://example.org"}, {"with", "firefox"}},
         "opening with a chosen program is not allowed"},
        {{{"path", "/bin/sh"}},
         "\"/bin/sh\" is not allowed to be opened: only http, https, mailto and tel addresses "
         "are"},
        {{{"path", 7}},
         "invalid args `path` for command `plugin:shell|open`: invalid type: "
         "integer `7`, expected a string"},
    };
    auto plugin = shell_plugin();
    for (const auto& c : cases) {
        bool answered = false;
        Invoke invoke;
        invoke.command = "plugin:shell|open";
        invoke.payload = c.args;
        invoke.responder = Responder([&](bool ok, std::string text) {
            answered = true;
            EXPECT_FALSE(ok);
            EXPECT_EQ(text, c.error);
        });
        EXPECT_TRUE(plugin->handle("open", invoke));
        EXPECT_TRUE(answered) << c.args.dump();
    }
    Invoke other;
    other.command = "plugin:shell|execute";
    EXPECT_FALSE(plugin->handle("execute", other));
}

} // namespace
} // namespace pendra::shell
