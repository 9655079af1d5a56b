// Reading dialog arguments and planning choosers, without the window toolkit.
#include "dialog_options.hpp"

#include <cctype>
#include <filesystem>
#include <string>
#include <utility>

namespace pendra::shell {

namespace {

using Json = nlohmann::json;

// Names the kind of a JSON value the way the argument errors of the page commands do.
std::string describe(const Json& value) {
    // Examples: the integer 5 reads "integer `5`", the string a reads "string \"a\"", since dump()
    // adds the quotes; kinds not listed, such as binary, read "unit value".
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
        return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
        return "string " + value.dump();
    case Json::value_t::array:
        return "sequence";
    case Json::value_t::object:
        return "map";
    default:
        return "unit value";
    }
}

// Example: true where a string is expected, with field "title", gives "invalid type: boolean
// `true`, expected a string at `title`"; an empty field leaves off the location.
std::string wrong_type(const Json& value, std::string_view expected, std::string_view field) {
    std::string detail = "invalid type: " + describe(value) + ", expected ";
    detail.append(expected);
    if (!field.empty()) {
        detail.append(" at `");
        detail.append(field);
        detail.append("`");
    }
    return detail;
}

// Null for a bytes payload or JSON that is not an object, which callers treat as "no arguments".
const Json* arguments_of(const Invoke& invoke) {
    const auto* json = std::get_if<Json>(&invoke.payload);
    return json && json->is_object() ? json : nullptr;
}

// A member that may be absent or null; anything else must have the expected type.
const Json* optional_member(const Json& object, const char* key) {
    const auto member = object.find(key);
    if (member == object.end() || member->is_null()) {
        return nullptr;
    }
    return &*member;
}

// Binds the command and the argument key that refusals name; it holds a reference to the invoke
// and must not outlive it.
class OptionReader {
public:
    OptionReader(const Invoke& invoke, std::string_view key) : m_invoke(invoke), m_key(key) {}

    // For returning straight from a Result function; the read_* methods instead return the refusal
    // text, with an empty optional meaning success.
    Failure<std::string> refuse(std::string detail) const {
        return fail(argument_error(m_invoke.command, m_key, detail));
    }

    // Reads an optional string member into `out`; returns the refusal when it has another type.
    std::optional<std::string> read_string(const Json& object, const char* field,
                                           std::optional<std::string>& out) const {
        // When the argument key is the field itself, as for the message options, the location is
        // left off the text.
        if (const Json* value = optional_member(object, field)) {
            if (!value->is_string()) {
                return argument_error(m_invoke.command, m_key,
                                      wrong_type(*value, "a string", m_key == field ? "" : field));
            }
            out = value->get<std::string>();
        }
        return std::nullopt;
    }

    std::optional<std::string> read_bool(const Json& object, const char* field, bool& out) const {
        if (const Json* value = optional_member(object, field)) {
            // Unlike read_string, the field is always named in the refusal.
            if (!value->is_boolean()) {
                return argument_error(m_invoke.command, m_key,
                                      wrong_type(*value, "a boolean", field));
            }
            out = value->get<bool>();
        }
        return std::nullopt;
    }

    // Absent or null filters add nothing. Each entry must be an object with an "extensions" array;
    // "name" is optional.
    std::optional<std::string> read_filters(const Json& object,
                                            std::vector<FileFilter>& out) const {
        const Json* list = optional_member(object, "filters");
        if (!list) {
            return std::nullopt;
        }
        if (!list->is_array()) {
            return argument_error(m_invoke.command, m_key,
                                  wrong_type(*list, "a sequence", "filters"));
        }
        for (const Json& entry : *list) {
            if (!entry.is_object()) {
                return argument_error(m_invoke.command, m_key,
                                      wrong_type(entry, "a map", "filters"));
            }
            FileFilter filter;
            std::optional<std::string> name;
            // The name is checked before the extensions, so a bad name is the refusal reported.
            if (auto refusal = read_string(entry, "name", name)) {
                return refusal;
            }
            const Json* extensions = optional_member(entry, "extensions");
            // Absent or null extensions get the missing-field text; any other non-array gets a
            // type refusal.
            if (!extensions || !extensions->is_array()) {
                return argument_error(
                    m_invoke.command, m_key,
                    extensions ? wrong_type(*extensions, "a sequence", "filters.extensions")
                               : "missing field `extensions` in `filters`");
            }
            for (const Json& extension : *extensions) {
                if (!extension.is_string()) {
                    return argument_error(m_invoke.command, m_key,
                                          wrong_type(extension, "a string", "filters.extensions"));
                }
                filter.extensions.push_back(extension.get<std::string>());
            }
            // A filter without a name gets the empty string.
            filter.name = name.value_or("");
            out.push_back(std::move(filter));
        }
        return std::nullopt;
    }

private:
    const Invoke& m_invoke;
    std::string_view m_key;
};

// A lone "/" is kept; example: "/a/b//" becomes "/a/b".
std::string without_trailing_slashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// A picked path as a pattern that grants exactly that path. A file or folder may be named "*" or
// "**", and its bare path would then read as a grant of a whole folder; the scope normalises
// patterns, so a trailing "/." keeps the meaning and drops the wildcard.
std::string exact_pattern(const std::string& path) {
    if (path.ends_with("/*") || path.ends_with("/**")) {
        return path + "/.";
    }
    return path;
}

} // namespace

// A bytes payload is refused; absent or null "options" gives the defaults. Fields are read in a
// fixed order and the first bad one is reported. For a save dialog "multiple", "directory" and
// "recursive" are never read, so they keep their defaults whatever the page sent.
Result<ChooserOptions> parse_chooser_options(const Invoke& invoke, bool save) {
    ChooserOptions options;
    options.save = save;
    const OptionReader reader(invoke, "options");
    if (std::holds_alternative<BytesPayload>(invoke.payload)) {
        return reader.refuse("the IPC call used a bytes payload");
    }
    const Json* arguments = arguments_of(invoke);
    const Json* object = arguments ? optional_member(*arguments, "options") : nullptr;
    if (!object) {
        return options;
    }
    if (!object->is_object()) {
        // The empty field leaves the location off, since the argument itself has the wrong type.
        return reader.refuse(wrong_type(*object, "a map", ""));
    }
    std::optional<std::string> refusal;
    // The chain stops at the first refusal, whose text the assignment inside the condition keeps.
    if ((refusal = reader.read_string(*object, "title", options.title)) ||
        (refusal = reader.read_string(*object, "defaultPath", options.default_path)) ||
        (refusal = reader.read_filters(*object, options.filters))) {
        return fail(std::move(*refusal));
    }
    if (!save && ((refusal = reader.read_bool(*object, "multiple", options.multiple)) ||
                  (refusal = reader.read_bool(*object, "directory", options.directory)) ||
                  (refusal = reader.read_bool(*object, "recursive", options.recursive)))) {
        return fail(std::move(*refusal));
    }
    return options;
}

// "message" is required through string_arg; title, kind and the two labels are optional.
Result<MessageOptions> parse_message_options(const Invoke& invoke, MessageButtons buttons) {
    MessageOptions options;
    options.buttons = buttons;
    auto message = string_arg(invoke, "message");
    if (!message) {
        return fail(std::move(message).error());
    }
    options.message = std::move(message).value();

    const Json& arguments = *arguments_of(invoke); // string_arg found a member in it
    std::optional<std::string> kind;
    // Each field is read through its own reader whose key is the field name, so a refusal names
    // that field as the argument and carries no repeated location.
    const struct {
        const char* key;
        std::optional<std::string>& out;
    } fields[] = {{"title", options.title},
                  {"kind", kind},
                  {"okLabel", options.ok_label},
                  {"cancelLabel", options.cancel_label}};
    for (const auto& field : fields) {
        if (auto refusal =
                OptionReader(invoke, field.key).read_string(arguments, field.key, field.out)) {
            return fail(std::move(*refusal));
        }
    }
    // The match is case-sensitive: "Info" is refused. With no kind the default stays.
    if (kind) {
        if (*kind == "info") {
            options.kind = MessageKind::Info;
        } else if (*kind == "warning") {
            options.kind = MessageKind::Warning;
        } else if (*kind == "error") {
            options.kind = MessageKind::Error;
        } else {
            return fail(argument_error(invoke.command, "kind",
                                       "unknown variant `" + *kind +
                                           "`, expected one of `info`, `warning`, `error`"));
        }
    }
    return options;
}

// Builds a case-insensitive glob. Examples: ".Txt" gives "*.[tT][xX][tT]"; "", "." and "*" give
// "*"; "a*" gives "*.[aA][*]". The byte < 0x80 test keeps bracket pairs to ASCII letters, whatever
// the locale counts as alphabetic; other bytes are copied as they are.
std::string extension_glob(std::string_view extension) {
    if (!extension.empty() && extension.front() == '.') {
        extension.remove_prefix(1);
    }
    if (extension.empty() || extension == "*") {
        return "*";
    }
    std::string glob = "*.";
    for (const char c : extension) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalpha(byte) && byte < 0x80) {
            glob += '[';
            glob += static_cast<char>(std::tolower(byte));
            glob += static_cast<char>(std::toupper(byte));
            glob += ']';
        } else if (c == '*' || c == '?' || c == '[') {
            // Taken literally: an extension is a name, not a pattern.
            glob += '[';
            glob += c;
            glob += ']';
        } else {
            glob += c;
        }
    }
    return glob;
}

// An absent or empty default path gives an empty plan. A relative one is joined to `cwd` and
// normalised; example: cwd "/home/u" and "docs/../a.txt" give "/home/u/a.txt", with parent
// "/home/u" and name "a.txt". The probe's answer then chooses the case.
StartPlan plan_start(const ChooserOptions& options, const std::string& cwd,
                     const PathProbe& probe) {
    StartPlan plan;
    if (!options.default_path || options.default_path->empty()) {
        return plan;
    }
    namespace fs = std::filesystem;
    fs::path path(*options.default_path);
    if (path.is_relative()) {
        path = fs::path(cwd) / path;
    }
    // lexically_normal keeps a trailing separator, as in "/a/b/", which would leave the file name
    // empty; stripping it makes the name "b".
    const std::string absolute = without_trailing_slashes(path.lexically_normal().string());
    const std::string parent = fs::path(absolute).parent_path().string();
    const std::string name = fs::path(absolute).filename().string();

    switch (probe(absolute)) {
    case PathKind::Folder:
        plan.folder = absolute;
        break;
    case PathKind::File:
        // A folder chooser given a file starts in that file's folder instead of selecting it.
        if (options.directory) {
            plan.folder = parent;
        } else {
            plan.select_file = absolute;
        }
        break;
    case PathKind::Missing:
        // A folder that does not exist would leave the chooser showing an error; start in the
        // nearest existing parent instead, keeping the name for a new file.
        if (!parent.empty() && probe(parent) == PathKind::Folder) {
            plan.folder = parent;
        }
        // A name is kept only for save dialogs, and never "." or "..".
        if (options.save && !name.empty() && name != "." && name != "..") {
            plan.name = name;
        }
        break;
    }
    return plan;
}

std::vector<std::string> granted_patterns(const ChooserOptions& options,
                                          const std::vector<std::string>& picked) {
    std::vector<std::string> patterns;
    for (const auto& path : picked) {
        if (options.save || !options.directory) {
            patterns.push_back(exact_pattern(path));
            continue;
        }
        const std::string folder = without_trailing_slashes(path);
        patterns.push_back(exact_pattern(folder));
        // The root already ends in a slash, so none is added.
        patterns.push_back(folder + (folder == "/" ? "" : "/") + (options.recursive ? "**" : "*"));
    }
    return patterns;
}

// No pick answers "null"; an open dialog with "multiple" answers an array; otherwise only the
// first path is sent. Serialising a path that is not valid UTF-8 throws type_error, which becomes
// the refusal text.
Result<std::string> chooser_reply(const ChooserOptions& options,
                                  const std::vector<std::string>& picked) {
    if (picked.empty()) {
        return std::string("null");
    }
    try {
        if (options.multiple && !options.save) {
            return Json(picked).dump();
        }
        return Json(picked.front()).dump();
    } catch (const Json::type_error&) {
        return fail(std::string(dialog_texts::not_utf8_path));
    }
}

// GTK reads "_" in a label as a mnemonic marker; doubling it shows a literal underscore, so
// "Save_As" becomes "Save__As".
std::string literal_label(std::string_view label) {
    std::string text;
    for (const char c : label) {
        text += c;
        if (c == '_') {
            text += '_';
        }
    }
    return text;
}

} // namespace pendra::shell
