// Which navigations a window follows, refuses, or hands to the desktop's default program.
#include "navigation.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace pendra::shell {
namespace {

constexpr const char* k_page = "velto://localhost/editor.htm";

enum Kind { Link, Script, Form, NewWindowLink, NewWindowScript };

struct NavigationCase {
    const char* name;
    const char* target;
    Kind kind;
    NavigationVerdict verdict;
};

void PrintTo(const NavigationCase& c, std::ostream* out) {
    *out << c.name;
}

NavigationRequest request_for(const NavigationCase& c) {
    NavigationRequest request;
    request.target = c.target;
    request.new_window = c.kind == NewWindowLink || c.kind == NewWindowScript;
    request.followed_link = c.kind == Link || c.kind == NewWindowLink;
    return request;
}

class Navigation : public testing::TestWithParam<NavigationCase> {};

TEST_P(Navigation, Verdict) {
    EXPECT_EQ(judge_navigation(k_page, request_for(GetParam())), GetParam().verdict);
}

using enum NavigationVerdict;

const NavigationCase k_cases[] = {
    // The page itself stays reachable: loading it, reloading it, moving within it.
    {"LoadOfTheOwnPage", "velto://localhost/editor.htm", Script, Allow},
    {"FragmentOfTheOwnPage", "velto://localhost/editor.htm#notes", Link, Allow},
    {"EmptyFragment", "velto://localhost/editor.htm#", Script, Allow},
    {"OtherPageWithTheOwnPageAsFragment", "velto://localhost/x#/editor.htm", Link, Refuse},
    // Everything else is refused, whoever asks.
    {"OtherOwnPage", "velto://localhost/settings.htm", Link, Refuse},
    {"AssetOfTheScheme", "velto://localhost/api/settings.js", Link, Refuse},
    {"PrefixOfTheOwnPage", "velto://localhost/editor.html", Link, Refuse},
    {"FileAddress", "file:///etc/passwd", Link, Refuse},
    {"DataAddress", "data:text/html,<p>x</p>", Script, Refuse},
    {"BlankPage", "about:blank", Link, Refuse},
    {"ScriptAddress", "javascript:alert(1)", Link, Refuse},
    {"TelephoneLink", "tel:+1-555-0100", Link, Refuse},
    {"MetaRefreshToTheWeb", "https://example.org/", Script, Refuse},
    {"RedirectToMail", "mailto:someone@example.org", Script, Refuse},
    {"FormToTheWeb", "https://example.org/submit", Form, Refuse},
    // A form of the page may submit to the page itself, which reloads it.
    {"FormToTheOwnPage", "velto://localhost/editor.htm?theme=dark", Form, Allow},
    {"NewWindowOfTheOwnPage", "velto://localhost/editor.htm", NewWindowLink, Refuse},
    {"NewWindowByScript", "https://example.org/", NewWindowScript, Refuse},
    {"MalformedWebLink", "http:/etc/passwd", Link, Refuse},
    {"WebLinkWithSpace", "https://example.org/ --help", Link, Refuse},
    // Links that the user follows to the web or to mail go to the desktop instead.
    {"WebLink", "https://example.org/a?b=c#d", Link, OpenExternally},
    {"PlainWebLink", "HTTP://example.org/", Link, OpenExternally},
    {"MailLink", "mailto:someone@example.org", Link, OpenExternally},
    {"WebLinkForANewWindow", "https://example.org/", NewWindowLink, OpenExternally},
};

INSTANTIATE_TEST_SUITE_P(Requests, Navigation, testing::ValuesIn(k_cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace pendra::shell
