// The JSON Schema documents that describe one global scope entry of the file-system and of the
// shell plugin. nlohmann::json keeps object keys in a std::map, so every object comes out in
// byte-wise key order however it is written here.
#include "catalogues.hpp"

#include <array>
#include <string_view>

namespace pendra::manifest {

namespace {

using nlohmann::json;
using std::string_view_literals::operator""sv;

// The schema dialect that every document here declares under "$schema".
constexpr std::string_view draft_07 = "http://json-schema.org/draft-07/schema#";

// The base-folder variables in the order in which the plugins document them.
constexpr std::array base_variables = {
    "$AUDIO"sv,     "$CACHE"sv,    "$CONFIG"sv,       "$DATA"sv,     "$LOCALDATA"sv,
    "$DESKTOP"sv,   "$DOCUMENT"sv, "$DOWNLOAD"sv,     "$EXE"sv,      "$FONT"sv,
    "$HOME"sv,      "$PICTURE"sv,  "$PUBLIC"sv,       "$RUNTIME"sv,  "$TEMPLATE"sv,
    "$VIDEO"sv,     "$RESOURCE"sv, "$APP"sv,          "$LOG"sv,      "$TEMP"sv,
    "$APPCONFIG"sv, "$APPDATA"sv,  "$APPLOCALDATA"sv, "$APPCACHE"sv, "$APPLOG"sv};

// "`$AUDIO`, `$CACHE`, ... `$APPLOG`." optionally without `$APP`, which a command cannot use.
std::string variable_list(bool with_app) {
    // Example: with with_app false the list has 24 names. With it true it has 25, and `$APP` sits
    // between `$RESOURCE` and `$LOG`.
    std::string list;
    for (const std::string_view variable : base_variables) {
        if (!with_app && variable == "$APP") {
            continue;
        }
        // The separator goes before every name but the first, and the closing period is added once
        // after the loop.
        if (!list.empty()) {
            list += ", ";
        }
        list += "`";
        list += variable;
        list += "`";
    }
    return list + ".";
}

std::string variables_paragraph(bool with_app) {
    return "The pattern can start with a variable that resolves to a system base directory. The "
           "variables are: " +
           variable_list(with_app);
}

// The smallest schema built here: an object holding only "type" and "description", used for every
// leaf property.
json typed(std::string_view type, std::string description) {
    return json{{"type", type}, {"description", std::move(description)}};
}

} // namespace

json fs_scope_schema() {
    // The paragraph is built once and appended to both the bare-string form and the object form,
    // so both descriptions list the same variables, $APP included.
    const std::string variables = variables_paragraph(true);
    json path_string = typed("string", "A path that can be accessed by the webview when using "
                                       "the fs APIs. FS scope path pattern.\n\n" +
                                           variables);
    // The object form requires "path" but sets no additionalProperties, so this schema accepts
    // other keys beside it.
    json path_object = {
        {"type", "object"},
        {"required", json::array({"path"})},
        {"properties",
         {{"path", typed("string", "A path that can be accessed by the webview when using the fs "
                                   "APIs.\n\n" +
                                       variables)}}},
    };
    // Under anyOf, an entry is valid if it is either a plain path string or an object with a path.
    return json{
        {"$schema", draft_07},
        {"title", "FsScopeEntry"},
        {"description", "FS scope entry."},
        {"anyOf", json::array({std::move(path_string), std::move(path_object)})},
    };
}

json shell_scope_schema() {
    // In draft-07, keywords beside a $ref are ignored, so the reference is wrapped in allOf to let
    // the description count.
    const json args = {
        {"description", "The arguments that the command may be run with."},
        {"allOf", json::array({{{"$ref", "#/definitions/ShellScopeEntryAllowedArgs"}}})},
    };
    // Shared by both forms. args and name are const, so each form receives its own copy of them.
    const json name =
        typed("string", "The name under which the page calls this command configuration.");
    // Both forms forbid unknown keys, and both require "name". They differ in their other required
    // key: "cmd" for a command and "sidecar" for a sidecar.
    json command_form = {
        {"type", "object"},
        {"additionalProperties", false},
        {"required", json::array({"cmd", "name"})},
        {"properties",
         {{"args", args},
          {"cmd", typed("string", "The command to run. It can start with a variable that "
                                  "resolves to a system base directory. The variables are: " +
                                      variable_list(false))},
          {"name", name}}},
    };
    json sidecar_form = {
        {"type", "object"},
        {"additionalProperties", false},
        {"required", json::array({"name", "sidecar"})},
        {"properties",
         {{"args", args},
          {"name", name},
          {"sidecar", typed("boolean", "Whether the command is a sidecar command.")}}},
    };

    // Accepts either a boolean or an array. Each array item is checked against the
    // ShellScopeEntryAllowedArg definition.
    json allowed_args = {
        {"description", "Which arguments the command accepts: any or none, or only those listed."},
        {"anyOf",
         json::array({typed("boolean", "`true` allows any arguments, `false` allows none."),
                      {{"type", "array"},
                       {"description", "The only arguments that the command may be given."},
                       {"items", {{"$ref", "#/definitions/ShellScopeEntryAllowedArg"}}}}})},
    };
    // Only "validator" is required. "raw" defaults to false, which, as its description says, wraps
    // the expression in ^ and $.
    json validated_arg = {
        {"type", "object"},
        {"additionalProperties", false},
        {"required", json::array({"validator"})},
        {"description", "An argument whose value the page passes and an expression checks."},
        {"properties",
         {{"raw",
           {{"type", "boolean"},
            {"default", false},
            {"description", "Use the validator unchanged, without wrapping it in `^` "
                            "and `$`, so that it may match part of the value."}}},
          {"validator",
           typed("string", "A regular expression that a value passed from the page must match. "
                           "By default it is wrapped in `^` and `$`, so that it has to match "
                           "the whole value.\n\n"
                           "See the [regular expression syntax].\n\n"
                           "[regular expression syntax]: "
                           "https://en.cppreference.com/w/cpp/regex/ecmascript")}}},
    };
    // An argument is either a fixed string or a validated object. This and allowed_args end up
    // under "definitions", where the "#/definitions/..." references point.
    json allowed_arg = {
        {"description", "One argument that the command may be given."},
        {"anyOf", json::array({typed("string", "A fixed argument, passed in the order given."),
                               std::move(validated_arg)})},
    };

    // The "$ref" paths are resolved from this document's root, so the definitions must stay at the
    // top level under exactly these names.
    return json{
        {"$schema", draft_07},
        {"title", "ShellScopeEntry"},
        {"description", "Shell scope entry."},
        {"anyOf", json::array({std::move(command_form), std::move(sidecar_form)})},
        {"definitions",
         {{"ShellScopeEntryAllowedArg", std::move(allowed_arg)},
          {"ShellScopeEntryAllowedArgs", std::move(allowed_args)}}},
    };
}

} // namespace pendra::manifest
