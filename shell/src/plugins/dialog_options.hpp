// The dialog plugin's toolkit-free half: reading the page's arguments, planning where a chooser
// starts, the file-name patterns of filters, the paths a confirmed choice grants and the replies.
// dialog.cpp puts these on screen.
#pragma once

#include "pendra/shell/invoke.hpp"
#include "pendra/shell/result.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pendra::shell {

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
};

struct ChooserOptions {
    bool save = false;
    std::optional<std::string> title;
    std::optional<std::string> default_path;
    std::vector<FileFilter> filters;
    bool multiple = false;  // open only
    bool directory = false; // open only
    bool recursive = false; // open only, with `directory`
};

enum class MessageKind { Info, Warning, Error };
enum class MessageButtons { YesNo, OkCancel, Ok }; // ask, confirm, message

struct MessageOptions {
    MessageButtons buttons = MessageButtons::Ok;
    std::string message;
    std::optional<std::string> title;
    MessageKind kind = MessageKind::Info;
    std::optional<std::string> ok_label;
    std::optional<std::string> cancel_label;
};

// The `options` object of an open or save call; absent or null options mean the defaults. A value
// of the wrong type refuses the call with an argument error naming `options`. Keys this shell does
// not know are ignored.
Result<ChooserOptions> parse_chooser_options(const Invoke& invoke, bool save);

// The arguments of ask, confirm and message: `message` is required, the rest optional.
Result<MessageOptions> parse_message_options(const Invoke& invoke, MessageButtons buttons);

// The glob that matches one extension in any letter case ("md" → "*.[mM][dD]"); a leading dot
// is dropped, and "*" or an empty extension matches every file.
std::string extension_glob(std::string_view extension);

enum class PathKind { Missing, Folder, File };
using PathProbe = std::function<PathKind(const std::string&)>;

// Where a chooser starts, from its `defaultPath`: a folder to show, a file to preselect, or (for
// save) a name to propose in a folder. Relative paths are taken against `cwd`.
struct StartPlan {
    std::optional<std::string> folder;
    std::optional<std::string> select_file;
    std::optional<std::string> name;
};
StartPlan plan_start(const ChooserOptions& options, const std::string& cwd, const PathProbe& probe);

// The patterns a confirmed choice adds to the file-system scope, all in one addition: each picked
// file; each picked folder with its direct entries ("/*"), or everything below it ("/**") when
// recursive access was asked for.
std::vector<std::string> granted_patterns(const ChooserOptions& options,
                                          const std::vector<std::string>& picked);

// The JSON answer of a chooser: null when nothing was picked, the path for a single choice, an
// array of paths when the call allowed several. Fails when a path is not valid UTF-8.
Result<std::string> chooser_reply(const ChooserOptions& options,
                                  const std::vector<std::string>& picked);

// A page-supplied button label shown as written: underscores would otherwise mark mnemonics.
std::string literal_label(std::string_view label);

} // namespace pendra::shell
