// Runs every example of the CommonMark specification through the renderer: all must pass with
// the extensions off; with the preview's option set all must pass except the listed ones,
// whose output an extension changes by design.
#include "pendra/renderer/markdown.hpp"
#include "renderer/html_normalizer.hpp"
#include "renderer/spec_examples.hpp"
#include "support/npm_packages.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

namespace pendra::renderer {
namespace {

using testing::normalize_html;
using testing::read_spec_examples;
using testing::SpecExample;

const std::vector<SpecExample>& examples() {
    static const std::vector<SpecExample> all =
        read_spec_examples(PENDRA_COMMONMARK_SPEC).value_or(std::vector<SpecExample>{});
    return all;
}

// Example number -> "extension: reason", from the exceptions file. The file is a flat JSON
// object of objects; only the keys and the "extension" values are needed here.
std::map<int, std::string> preview_exceptions() {
    std::ifstream file(PENDRA_RENDERER_TEST_DATA "/preview_exceptions.json");
    std::stringstream buffer;
    buffer << file.rdbuf();
    std::string json = buffer.str();
    std::map<int, std::string> out;
    std::size_t pos = 0;
    while ((pos = json.find("\"", pos)) != std::string::npos) {
        std::size_t end = json.find('"', pos + 1);
        std::string key = json.substr(pos + 1, end - pos - 1);
        pos = end + 1;
        if (key.empty() || key.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::size_t extension = json.find("\"extension\"", pos);
        std::size_t value = json.find('"', json.find(':', extension) + 1);
        std::size_t value_end = json.find('"', value + 1);
        out[std::stoi(key)] = json.substr(value + 1, value_end - value - 1);
        pos = value_end + 1;
    }
    return out;
}

bool Options::*flag_named(const std::string& name) {
    static const std::map<std::string, bool Options::*> flags = {
        {"tables", &Options::tables},
        {"footnotes", &Options::footnotes},
        {"strikethrough", &Options::strikethrough},
        {"task_lists", &Options::task_lists},
        {"smart_punctuation", &Options::smart_punctuation},
        {"heading_attributes", &Options::heading_attributes},
        {"alerts", &Options::alerts},
    };
    auto found = flags.find(name);
    return found == flags.end() ? nullptr : found->second;
}

std::string describe(const SpecExample& example, const std::string& actual) {
    return "example " + std::to_string(example.number) + " (" + example.section + ")\n--- input\n" +
           example.markdown + "--- expected\n" + example.html + "--- actual\n" + actual;
}

TEST(CommonMarkConformance, SpecificationIsPresent) {
    ASSERT_EQ(examples().size(), 652u) << "cannot read the examples from " << PENDRA_COMMONMARK_SPEC
                                       << "; " << pendra::test::npm_install_step;
}

TEST(CommonMarkConformance, EveryExamplePassesWithExtensionsOff) {
    ASSERT_FALSE(examples().empty());
    for (const SpecExample& example : examples()) {
        std::string actual = to_html(example.markdown, Options{});
        EXPECT_EQ(normalize_html(actual), normalize_html(example.html))
            << describe(example, actual);
    }
}

TEST(CommonMarkConformance, PreviewOptionsChangeOnlyListedExamples) {
    ASSERT_FALSE(examples().empty());
    std::map<int, std::string> exceptions = preview_exceptions();
    ASSERT_FALSE(exceptions.empty()) << "cannot read preview_exceptions.json";
    for (const SpecExample& example : examples()) {
        std::string actual = to_html(example.markdown, Options::preview());
        bool same = normalize_html(actual) == normalize_html(example.html);
        auto listed = exceptions.find(example.number);
        if (listed == exceptions.end()) {
            EXPECT_TRUE(same) << describe(example, actual);
        } else {
            // A listed example must really be changed, or the list hides nothing and rots; and
            // the extension it names must be the cause.
            EXPECT_FALSE(same) << "listed for " << listed->second
                               << " but unchanged: " << describe(example, actual);
            bool Options::*flag = flag_named(listed->second);
            ASSERT_NE(flag, nullptr) << "example " << example.number << " names no extension";
            Options without = Options::preview();
            without.*flag = false;
            std::string plain = to_html(example.markdown, without);
            EXPECT_EQ(normalize_html(plain), normalize_html(example.html))
                << "turning off " << listed->second << " does not restore "
                << describe(example, plain);
        }
    }
}

} // namespace
} // namespace pendra::renderer
