// Reading dialog arguments and planning choosers, without the window toolkit.
#include "plugins/dialog_options.hpp"

#include "pendra/shell/arguments.hpp"
#include "pendra/shell/posix_file.hpp"
#include "pendra/shell/utf8.hpp"
#include "texts.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <utility>

namespace pendra::shell {

namespace {

using Json = nlohmann::json;

// The chooser's settings all travel in this one argument, and its refusals name it.
constexpr std::string_view k_options = "options";

// The `filters` member of the chooser options: a list of {name, extensions} records.
Status<> read_filters(const ArgumentReader& reader, const Json& object,
                      std::vector<FileFilter>& out) {
    // An absent member leaves `out` as it was. Each refusal below stops at the first bad entry and
    // names the "options" argument together with the member path.
    const Json* list = ArgumentReader::value_of(object, "filters");
    if (!list) {
        return Ok{};
    }
    if (!list->is_array()) {
        return reader.refuse_type(k_options, *list, texts::a_sequence, "filters");
    }
    for (const Json& entry : *list) {
        if (!entry.is_object()) {
            return reader.refuse_type(k_options, entry, texts::a_map, "filters");
        }
        FileFilter filter;
        std::optional<std::string> name;
        if (auto read = reader.optional_string(entry, k_options, "name", name); !read) {
            return read;
        }
        const Json* extensions = ArgumentReader::value_of(entry, "extensions");
        if (!extensions) {
            // A filter record must carry `extensions`. A missing name becomes the empty string,
            // and the chooser then names the filter by its globs.
            return reader.refuse(k_options, texts::missing_filter_extensions);
        }
        if (!extensions->is_array()) {
            return reader.refuse_type(k_options, *extensions, texts::a_sequence,
                                      "filters.extensions");
        }
        for (const Json& extension : *extensions) {
            if (!extension.is_string()) {
                return reader.refuse_type(k_options, extension, texts::a_string,
                                          "filters.extensions");
            }
            filter.extensions.push_back(extension.get<std::string>());
        }
        filter.name = name.value_or("");
        out.push_back(std::move(filter));
    }
    return Ok{};
}

// A lone "/" is kept so the root stays a path; "/a/" becomes "/a".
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

Result<ChooserOptions> parse_chooser_options(const Invoke& invoke, bool save) {
    ChooserOptions options;
    options.save = save;
    const ArgumentReader reader(invoke);
    // Chooser options travel as JSON, so a byte payload is refused outright.
    if (reader.has_bytes()) {
        return reader.refuse(k_options, texts::bytes_payload);
    }
    const Json* object = ArgumentReader::value_of(reader.arguments(), k_options);
    // With no options member, the defaults are returned with only `save` set.
    if (!object) {
        return options;
    }
    if (!object->is_object()) {
        return reader.refuse_type(k_options, *object, texts::a_map);
    }
    // Each read runs only while the earlier ones succeeded, so the first refusal is the one
    // returned.
    Status<> read = reader.optional_string(*object, k_options, "title", options.title);
    if (read) {
        read = reader.optional_string(*object, k_options, "defaultPath", options.default_path);
    }
    if (read && options.default_path) {
        // The chooser would start at the path cut short at the NUL, another place than named.
        if (auto usable = check_path(*options.default_path); !usable) {
            read = fail(error_text(usable.error()));
        }
    }
    if (read) {
        read = read_filters(reader, *object, options.filters);
    }
    // A save chooser never reads multiple, directory or recursive, so those members are ignored
    // there whatever their type.
    if (read && !save) {
        read = reader.optional_bool(*object, k_options, "multiple", options.multiple);
        if (read) {
            read = reader.optional_bool(*object, k_options, "directory", options.directory);
        }
        if (read) {
            read = reader.optional_bool(*object, k_options, "recursive", options.recursive);
        }
    }
    if (!read) {
        return fail(std::move(read).error());
    }
    return options;
}

Result<MessageOptions> parse_message_options(const Invoke& invoke, MessageButtons buttons) {
    MessageOptions options;
    options.buttons = buttons;
    const ArgumentReader reader(invoke);
    auto message = reader.string("message");
    if (!message) {
        return fail(std::move(message).error());
    }
    options.message = std::move(message).value();

    std::optional<std::string> kind;
    const struct {
        std::string_view key;
        // These are references into `options`, so each read fills its member in place. The key
        // also serves as the argument name in a refusal.
        std::optional<std::string>& out;
    } fields[] = {{"title", options.title},
                  {"kind", kind},
                  {"okLabel", options.ok_label},
                  {"cancelLabel", options.cancel_label}};
    for (const auto& field : fields) {
        if (auto read = reader.optional_string(reader.arguments(), field.key, field.key, field.out);
            !read) {
            return fail(std::move(read).error());
        }
    }
    // An absent kind keeps the default of MessageOptions. Any text other than the three names is
    // refused under "kind".
    if (kind) {
        if (*kind == "info") {
            options.kind = MessageKind::Info;
        } else if (*kind == "warning") {
            options.kind = MessageKind::Warning;
        } else if (*kind == "error") {
            options.kind = MessageKind::Error;
        } else {
            return reader.refuse("kind", texts::unknown_message_kind(*kind));
        }
    }
    return options;
}

std::string extension_glob(std::string_view extension) {
    if (!extension.empty() && extension.front() == '.') {
        extension.remove_prefix(1);
    }
    // A lone dot, an empty extension or "*" matches every file.
    if (extension.empty() || extension == "*") {
        return "*";
    }
    std::string glob = "*.";
    // Example: ".Tx*" gives "*.[tT][xX][*]". ASCII letters match in either case, wildcard
    // characters are bracketed, and other bytes pass through unchanged.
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

StartPlan plan_start(const ChooserOptions& options, const std::string& cwd,
                     const PathProbe& probe) {
    StartPlan plan;
    // Without a default path the plan stays empty and nothing is set on the chooser.
    if (!options.default_path || options.default_path->empty()) {
        return plan;
    }
    namespace fs = std::filesystem;
    fs::path path(*options.default_path);
    if (path.is_relative()) {
        path = fs::path(cwd) / path;
    }
    // lexically_normal keeps a trailing separator, which would leave filename() empty, so
    // stripping it makes the last segment the name. Example: cwd "/home/u" and "docs/./new.txt"
    // give "/home/u/docs/new.txt", parent "/home/u/docs" and name "new.txt".
    const std::string absolute = without_trailing_slashes(path.lexically_normal().string());
    const std::string parent = fs::path(absolute).parent_path().string();
    const std::string name = fs::path(absolute).filename().string();

    switch (probe(absolute)) {
    case PathKind::Folder:
        plan.folder = absolute;
        break;
    case PathKind::File:
        // A folder chooser cannot select a file, so it starts in the file's folder instead.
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
        // Only a save chooser takes a name for a file not yet there, and "." or ".." never counts
        // as a name.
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
        patterns.push_back(folder + (folder == "/" ? "" : "/") + (options.recursive ? "**" : "*"));
    }
    return patterns;
}

Result<std::string> chooser_reply(const ChooserOptions& options,
                                  const std::vector<std::string>& picked) {
    if (picked.empty()) {
        // A cancelled chooser, or one with nothing picked, answers null.
        return std::string("null");
    }
    // Only the paths that go into the reply are checked. A single chooser answers with the first
    // path as a JSON string, and a multiple open answers with the whole list as a JSON array.
    const bool several = options.multiple && !options.save;
    const auto end = several ? picked.end() : picked.begin() + 1;
    if (!std::all_of(picked.begin(), end,
                     [](const std::string& path) { return is_valid_utf8(path); })) {
        // The check runs before dumping, so a path that is not UTF-8 gives the dialog's own
        // refusal text rather than a JSON library error.
        return fail(std::string(texts::dialog::not_utf8_path));
    }
    return several ? Json(picked).dump() : Json(picked.front()).dump();
}

std::string literal_label(std::string_view label) {
    std::string text;
    for (const char c : label) {
        text += c;
        // GTK reads "_" in a button label as the mnemonic marker, so doubling it shows the page's
        // underscore literally; "Save_as" becomes "Save__as".
        if (c == '_') {
            text += '_';
        }
    }
    return text;
}

} // namespace pendra::shell
