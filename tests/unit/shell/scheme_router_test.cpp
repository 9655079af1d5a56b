// The custom scheme's routing: exact keys, the fixed fallbacks, status codes and content types.
#include "scheme_router.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace pendra::shell {
namespace {

// Serves keys from a map. get copies the stored text into bytes, or returns nullopt for an absent
// key, and the other overrides report no entries.
class MapAssets final : public Assets {
public:
    explicit MapAssets(std::map<std::string, std::string> files) : m_files(std::move(files)) {}
    std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override {
        auto found = m_files.find(std::string(key));
        if (found == m_files.end()) {
            return std::nullopt;
        }
        return std::vector<std::uint8_t>(found->second.begin(), found->second.end());
    }
    void iterate(const std::function<void(std::string_view, std::span<const std::uint8_t>)>&)
        const override {}
    std::span<const CspHash> csp_hashes() const override { return {}; }
    std::span<const CspHash> page_hashes(std::string_view) const override { return {}; }

private:
    std::map<std::string, std::string> m_files;
};

struct RouteCase {
    const char* name;
    std::map<std::string, std::string> files;
    const char* path;
    int status;
    const char* content_type;
    const char* body; // nullptr: not checked
};

// Test listings show the case\'s name rather than its bytes.
void PrintTo(const RouteCase& c, std::ostream* os) {
    *os << c.name;
}

class SchemeRoute : public testing::TestWithParam<RouteCase> {};

// Each case builds its own assets, so the fallback cases see only the file they list.
TEST_P(SchemeRoute, AnswersFromTheTable) {
    const auto& c = GetParam();
    MapAssets assets(c.files);
    const SchemeAnswer answer = answer_request(assets, c.path);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.content_type, c.content_type);
    if (c.body) {
        EXPECT_EQ(std::string(answer.body.begin(), answer.body.end()), c.body);
    }
}

const std::map<std::string, std::string> k_pages{{"/editor.htm", "<p>editor"},
                                                 {"/api/b-end.js", "export {}"}};

// A missing key answers 500 as text/plain, with no case folding and no swap of ".htm" for ".html".
// A trailing slash is dropped, "/about" falls back to "/about.html" and "/docs/" to
// "/docs/index.html". Anything else unmatched falls back to the key "index.html", which has no
// leading slash.
INSTANTIATE_TEST_SUITE_P(
    Cases, SchemeRoute,
    testing::Values(
        RouteCase{"ExactKey", k_pages, "/editor.htm", 200, "text/html", "<p>editor"},
        RouteCase{"ScriptType", k_pages, "/api/b-end.js", 200, "text/javascript", "export {}"},
        RouteCase{"NoCaseFolding", k_pages, "/Editor.htm", 500, "text/plain", nullptr},
        RouteCase{"NoExtensionSwap", k_pages, "/editor.html", 500, "text/plain", nullptr},
        RouteCase{"RootHasNoIndex", k_pages, "/", 500, "text/plain", nullptr},
        RouteCase{"TrailingSlashDropped", k_pages, "/editor.htm/", 200, "text/html", nullptr},
        RouteCase{"HtmlFallback", {{"/about.html", "a"}}, "/about", 200, "text/html", "a"},
        RouteCase{"IndexFallback", {{"/docs/index.html", "d"}}, "/docs/", 200, "text/html", "d"},
        RouteCase{"RootIndexFallback", {{"index.html", "i"}}, "/missing", 200, "text/html", "i"}),
    [](const auto& info) { return std::string(info.param.name); });

struct TypeCase {
    const char* key;
    const char* type;
};

void PrintTo(const TypeCase& c, std::ostream* os) {
    *os << c.key;
}

// The type follows the extension: ".htm" counts as HTML, and a key without one is served as
// application/octet-stream.
const TypeCase type_cases[] = {
    {"/editor.htm", "text/html"},
    {"/api/wasm/writer.js", "text/javascript"},
    {"/css/share/win.css", "text/css"},
    {"/api/wasm/writer_bg.wasm", "application/wasm"},
    {"/woff2/OpenSans.woff2", "font/woff2"},
    {"/assets/pendra.svg", "image/svg+xml"},
    {"/LICENSE", "application/octet-stream"},
};

class SchemeContentType : public testing::TestWithParam<TypeCase> {};

TEST_P(SchemeContentType, FitsEachKindOfAsset) {
    EXPECT_EQ(content_type_for(GetParam().key), GetParam().type);
}

INSTANTIATE_TEST_SUITE_P(Scheme, SchemeContentType, testing::ValuesIn(type_cases));

TEST(SchemePageAddress, ResolvesPagePathsAgainstTheOrigin) {
    EXPECT_EQ(page_address("editor.htm"), "velto://localhost/editor.htm");
    EXPECT_EQ(page_address("/settings.htm"), "velto://localhost/settings.htm");
    EXPECT_EQ(page_address("https://example.org/"), "https://example.org/");
    EXPECT_TRUE(is_own_page("velto://localhost/editor.htm"));
    // The host must end at "localhost" and the address must start with the origin. "localhostile",
    // an origin found later inside the text, and the empty string are all refused.
    EXPECT_FALSE(is_own_page("velto://localhostile/editor.htm"));
    EXPECT_FALSE(is_own_page("data:text/html,velto://localhost/"));
    EXPECT_FALSE(is_own_page(""));
}

} // namespace
} // namespace pendra::shell
