// Replies whose long texts travel apart: the whole text that the script messages carry is what
// writing every text in place makes, and the transport's JSON text holds, at each text's place,
// the placeholder that names it.
#include "pendra/shell/json_reply.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace pendra::shell {
namespace {

const std::size_t k_long = JsonReply::k_apart_size;

// A text of `size` bytes with escapes in it: quotes, a backslash, controls, a tab.
std::string text_of(std::size_t size, char fill) {
    std::string text = "\"\\\n\t\x01";
    text.resize(size, fill);
    return text;
}

// ["status", values..., {"name": last value}], written as a reply and in place.
JsonReply reply_of(const std::vector<std::string>& values) {
    JsonReply reply;
    reply.append("[");
    reply.append_string("status");
    for (std::size_t index = 0; index + 1 < values.size(); ++index) {
        reply.append(",");
        reply.append_text(values[index]);
    }
    reply.append(",{");
    reply.append_string("name");
    reply.append(":");
    reply.append_text(values.back());
    reply.append("}]");
    return reply;
}

std::string in_place(const std::vector<std::string>& values) {
    std::string out = "[";
    append_json_string(out, "status");
    for (std::size_t index = 0; index + 1 < values.size(); ++index) {
        out += ",";
        append_json_string(out, values[index]);
    }
    out += ",{";
    append_json_string(out, "name");
    out += ":";
    append_json_string(out, values.back());
    return out + "}]";
}

TEST(JsonReply, JoinedIsEveryTextInPlace) {
    const std::vector<std::vector<std::string>> cases = {
        {"", ""},
        {text_of(k_long - 1, 'a'), text_of(k_long - 1, 'b')},
        {text_of(k_long, 'a'), "short"},
        {"short", text_of(k_long, 'b')},
        {text_of(k_long, 'a'), text_of(3 * k_long, 'b'), text_of(k_long + 1, 'c')},
    };
    for (const auto& values : cases) {
        EXPECT_EQ(reply_of(values).joined(), in_place(values)) << values.size();
    }
}

TEST(JsonReply, LongTextsLeavePlaceholdersThatNameThem) {
    const std::vector<std::string> values = {text_of(k_long, 'a'), "short",
                                             text_of(2 * k_long, 'c')};
    JsonReply reply = reply_of(values);
    const nlohmann::json json = nlohmann::json::parse(reply.json());
    const nlohmann::json expected = {"status",
                                     {{std::string("\0text", 5), 0}},
                                     "short",
                                     {{"name", {{std::string("\0text", 5), 1}}}}};
    EXPECT_EQ(json, expected);
    EXPECT_EQ(std::move(reply).take_texts(), (std::vector<std::string>{values[0], values[2]}));
}

} // namespace
} // namespace pendra::shell
