// The file-system plugin: the commands that the page's file functions call. Every path is checked
// against the run-time path scope as the page wrote it on the main thread, then on a worker where
// it leads (its links followed) before the file work runs there and answers (fs_files.cpp does
// that work).
#include "fs_js.hpp"
#include "pendra/shell/arguments.hpp"
#include "pendra/shell/plugins.hpp"
#include "pendra/shell/posix_file.hpp"
#include "plugins/fs_files.hpp"
#include "plugins/fs_scope.hpp"
#include "resource_table.hpp"
#include "texts.hpp"
#include "worker.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pendra::shell {

namespace {

using nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

// ---------------------------------------------------------------------------------------------
// Arguments

// The `options` object of a call; an empty one when there is none.
const json& options(const ArgumentReader& reader) {
    static const json empty = json::object();
    const json* found = reader.member("options");
    return found && found->is_object() ? *found : empty;
}

// A flag among the options; a value that is not a flag counts as left out.
bool flag(const json& object, std::string_view key, bool fallback) {
    const auto found = object.find(key);
    return found != object.end() && found->is_boolean() ? found->get<bool>() : fallback;
}

// Bytes the page sent raw, or as an array of byte values.
Result<Bytes> bytes_arg(const Invoke& invoke, std::string_view key) {
    if (const auto* raw = std::get_if<BytesPayload>(&invoke.payload)) {
        return raw->bytes;
    }
    const ArgumentReader reader(invoke);
    const json* found = reader.member(key);
    if (!found || !found->is_array()) {
        return reader.refuse(key, texts::expected_byte_values);
    }
    Bytes bytes;
    bytes.reserve(found->size());
    for (const auto& item : *found) {
        if (!ArgumentReader::is_non_negative(item) || item.get<std::uint64_t>() > 255) {
            return reader.refuse(key, texts::expected_byte_values);
        }
        bytes.push_back(static_cast<std::uint8_t>(item.get<std::uint64_t>()));
    }
    return bytes;
}

// The folders that the page's base-directory numbers stand for, in the numbering of the page's
// `BaseDirectory` constants.
std::optional<std::string> base_directory(std::int64_t value, std::string_view identifier) {
    auto special = [](GUserDirectory kind) -> std::optional<std::string> {
        const char* folder = g_get_user_special_dir(kind);
        return folder ? std::optional<std::string>(folder) : std::nullopt;
    };
    auto below = [&identifier](const char* folder, std::string_view rest = {}) {
        std::string path = std::string(folder) + "/" + std::string(identifier);
        if (!rest.empty()) {
            path += "/";
            path += rest;
        }
        return path;
    };
    const bool has_identifier = !identifier.empty();
    switch (value) {
    case 1:
        return special(G_USER_DIRECTORY_MUSIC);
    case 2:
        return std::string(g_get_user_cache_dir());
    case 3:
        return std::string(g_get_user_config_dir());
    case 4:
    case 5:
        return std::string(g_get_user_data_dir());
    case 6:
        return special(G_USER_DIRECTORY_DOCUMENTS);
    case 7:
        return special(G_USER_DIRECTORY_DOWNLOAD);
    case 8:
        return special(G_USER_DIRECTORY_PICTURES);
    case 9:
        return special(G_USER_DIRECTORY_PUBLIC_SHARE);
    case 10:
        return special(G_USER_DIRECTORY_VIDEOS);
    case 12:
        return std::string(g_get_tmp_dir());
    case 13:
        return has_identifier ? std::optional(below(g_get_user_config_dir())) : std::nullopt;
    case 14:
    case 15:
        return has_identifier ? std::optional(below(g_get_user_data_dir())) : std::nullopt;
    case 16:
        return has_identifier ? std::optional(below(g_get_user_cache_dir())) : std::nullopt;
    case 17:
        return has_identifier ? std::optional(below(g_get_user_data_dir(), "logs")) : std::nullopt;
    case 18:
        return special(G_USER_DIRECTORY_DESKTOP);
    case 20:
        return std::string(g_get_user_data_dir()) + "/fonts";
    case 21:
        return std::string(g_get_home_dir());
    case 22:
        return std::string(g_get_user_runtime_dir());
    case 23:
        return special(G_USER_DIRECTORY_TEMPLATES);
    default:
        // Resource (11) and Executable (19) have no meaning for a program compiled into one
        // file; the page gets the same answer as for an unknown number.
        return std::nullopt;
    }
}

// A path the scope lets through as written: `shown` as the page gave it (joined to its base
// folder), and `actual`, the absolute normalised form that the check matched and that the file
// call then follows to the entry it acts on.
struct CheckedPath {
    std::string shown;
    std::string actual;
};

Result<CheckedPath> checked_path(const Invoke& invoke, std::string_view key,
                                 std::string_view base_key, std::string_view identifier) {
    const ArgumentReader reader(invoke);
    auto raw = reader.string(key);
    if (!raw) {
        return fail(std::move(raw).error());
    }
    std::string shown = std::move(raw).value();
    // The scope would refuse it too, but the page is told what is wrong with it.
    if (auto usable = check_path(shown); !usable) {
        return fail(error_text(usable.error()));
    }
    if (const json* base = ArgumentReader::value_of(options(reader), base_key)) {
        if (!base->is_number_integer()) {
            return reader.refuse("options", texts::not_a_base_directory(base_key));
        }
        const auto number = base->get<std::int64_t>();
        const auto folder = base_directory(number, identifier);
        if (!folder) {
            return fail(texts::unknown_base_directory(number));
        }
        if (!shown.starts_with('/')) {
            shown = *folder + "/" + shown;
        }
    }
    std::string actual = PathScope::normalize(shown);
    if (actual.empty() || !fs_path_scope().permits(actual)) {
        return fail(texts::forbidden_path(shown));
    }
    return CheckedPath{std::move(shown), std::move(actual)};
}

// Only the permission bits: a page may not make a file or folder set-user-ID, set-group-ID or
// sticky.
mode_t mode_option(const json& opts, mode_t fallback) {
    const auto found = opts.find("mode");
    if (found != opts.end() && ArgumentReader::is_non_negative(*found)) {
        return static_cast<mode_t>(found->get<std::uint64_t>() & 0777);
    }
    return fallback;
}

// How the reading commands open their file.
const fs_files::OpenFlags reading{.read = true};

// The call's resource id `rid`, or nothing once the refusal is answered.
std::optional<std::uint64_t> resource_id(Invoke& invoke) {
    auto rid = ArgumentReader(invoke).unsigned_integer("rid");
    if (!rid) {
        invoke.responder.reject(std::move(rid).error());
        return std::nullopt;
    }
    return rid.value();
}

// The resource under `rid` when it is of the kind the command works on, or null once the refusal
// is answered.
template <typename T> std::shared_ptr<T> open_resource(Invoke& invoke, std::uint64_t rid) {
    std::shared_ptr<T> resource;
    if (rid <= std::numeric_limits<ResourceTable::Id>::max()) {
        resource =
            std::dynamic_pointer_cast<T>(resource_table().get(static_cast<ResourceTable::Id>(rid)));
    }
    if (!resource) {
        invoke.responder.reject(texts::bad_resource(rid));
    }
    return resource;
}

void refuse(Responder& responder, const FileError& error) {
    responder.reject(error_text(error));
}

// A path that leads outside the scope is refused in the words of the check on its spelling.
void refuse(Responder& responder, const CheckedPath& path, const fs_files::PathError& error) {
    if (error.outside_scope) {
        responder.reject(texts::forbidden_path(path.shown));
    } else {
        refuse(responder, error.file);
    }
}

using fs_files::Entry;
using fs_files::LastLink;

// The entry `path` leads to, or nothing once the refusal is answered.
std::optional<Entry> located(Responder& responder, const CheckedPath& path, LastLink last) {
    auto entry = fs_files::locate(fs_path_scope(), path.actual, last);
    if (!entry) {
        refuse(responder, path, entry.error());
        return std::nullopt;
    }
    return std::move(entry).value();
}

// Opens the entry and answers with the id of a new resource of kind `Resource` that holds it.
template <typename Resource>
void answer_opened(const Entry& entry, const fs_files::OpenFlags& flags, Responder& responder) {
    auto fd = fs_files::open_entry(entry, flags);
    if (!fd) {
        refuse(responder, fd.error());
        return;
    }
    const auto rid = resource_table().add(std::make_shared<Resource>(std::move(fd).value()));
    responder.resolve(std::to_string(rid));
}

void answer(Responder& responder, const Status<FileError>& status) {
    if (status) {
        responder.resolve("null");
    } else {
        refuse(responder, status.error());
    }
}

// Answers with the value as JSON, or with the failure's text.
template <typename T> void answer_json(Responder& responder, Result<T, FileError> result) {
    if (result) {
        responder.resolve(json_text(result.value()));
    } else {
        refuse(responder, result.error());
    }
}

// ---------------------------------------------------------------------------------------------
// The plugin

class FsPlugin final : public Plugin {
public:
    std::string_view name() const override { return "fs"; }

    Status<> initialize(AppHandle& app) override {
        if (const Config* config = app.config()) {
            m_identifier = config->identifier;
        }
        return Ok{};
    }

    bool handle(std::string_view command, Invoke& invoke) override {
        using Handler = void (FsPlugin::*)(Invoke&);
        static const std::map<std::string_view, Handler> handlers = {
            {"copy_file", &FsPlugin::copy_file},
            {"exists", &FsPlugin::exists},
            {"mkdir", &FsPlugin::mkdir},
            {"open", &FsPlugin::open},
            {"read_dir", &FsPlugin::read_dir},
            {"read_file", &FsPlugin::read_file},
            {"read_text_file", &FsPlugin::read_text_file},
            {"read_text_file_lines", &FsPlugin::read_text_file_lines},
            {"read_text_file_lines_next", &FsPlugin::read_text_file_lines_next},
            {"remove", &FsPlugin::remove},
            {"rename", &FsPlugin::rename},
            {"write", &FsPlugin::write},
            {"write_file", &FsPlugin::write_file},
        };
        const auto found = handlers.find(command);
        if (found == handlers.end()) {
            return false;
        }
        (this->*found->second)(invoke);
        return true;
    }

private:
    // Checks `key` (resolved against the option `base_key`) or answers the refusal.
    std::optional<CheckedPath> path(Invoke& invoke, std::string_view key = "path",
                                    std::string_view base_key = "baseDir") {
        auto checked = checked_path(invoke, key, base_key, m_identifier);
        if (!checked) {
            invoke.responder.reject(std::move(checked).error());
            return std::nullopt;
        }
        return std::move(checked).value();
    }

    // Runs `work(entry, responder)` on a worker once the call's path has passed the scope check
    // as written and as found there.
    template <typename Work> void on_checked_path(Invoke& invoke, LastLink last, Work work) {
        auto target = path(invoke);
        if (!target) {
            return;
        }
        run_in_worker([target = std::move(*target), last, work = std::move(work),
                       responder = std::move(invoke.responder)]() mutable {
            if (auto entry = located(responder, target, last)) {
                work(*entry, responder);
            }
        });
    }

    // The same for the two paths of a move or a copy, each resolved against its own base
    // directory option (`<key>BaseDir`): `work(from, to, responder)`.
    template <typename Work>
    void on_checked_pair(Invoke& invoke, const std::string& from_key, const std::string& to_key,
                         LastLink last, Work work) {
        auto from = path(invoke, from_key, from_key + "BaseDir");
        if (!from) {
            return;
        }
        auto to = path(invoke, to_key, to_key + "BaseDir");
        if (!to) {
            return;
        }
        run_in_worker([from = std::move(*from), to = std::move(*to), last, work = std::move(work),
                       responder = std::move(invoke.responder)]() mutable {
            auto source = located(responder, from, last);
            if (!source) {
                return;
            }
            if (auto target = located(responder, to, last)) {
                work(*source, *target, responder);
            }
        });
    }

    void read_file(Invoke& invoke) {
        on_checked_path(invoke, LastLink::Follow, [](const Entry& entry, Responder& responder) {
            auto fd = fs_files::open_entry(entry, reading);
            if (!fd) {
                refuse(responder, fd.error());
                return;
            }
            auto bytes = read_all_from(fd.value().get());
            if (!bytes) {
                refuse(responder, bytes.error());
                return;
            }
            responder.resolve_bytes(std::move(bytes).value());
        });
    }

    void read_text_file(Invoke& invoke) {
        on_checked_path(invoke, LastLink::Follow, [](const Entry& entry, Responder& responder) {
            auto fd = fs_files::open_entry(entry, reading);
            if (!fd) {
                refuse(responder, fd.error());
                return;
            }
            answer_json(responder, read_text_from(fd.value().get(), TextRule::Utf8WithoutNul));
        });
    }

    void read_dir(Invoke& invoke) {
        on_checked_path(invoke, LastLink::Follow, [](const Entry& entry, Responder& responder) {
            answer_json(responder, fs_files::list_folder(entry));
        });
    }

    void exists(Invoke& invoke) {
        auto target = path(invoke);
        if (!target) {
            return;
        }
        run_in_worker(
            [target = std::move(*target), responder = std::move(invoke.responder)]() mutable {
                auto entry = fs_files::locate(fs_path_scope(), target.actual, LastLink::Follow);
                int error = 0;
                struct stat info {};
                if (!entry) {
                    if (entry.error().outside_scope) {
                        refuse(responder, target, entry.error());
                        return;
                    }
                    error = entry.error().file.code;
                } else if (::fstatat(entry.value().folder.get(), entry.value().name.c_str(), &info,
                                     AT_SYMLINK_NOFOLLOW) != 0) {
                    error = errno;
                }
                if (error == 0) {
                    responder.resolve("true");
                } else if (error == ENOENT || error == ENOTDIR) {
                    responder.resolve("false");
                } else {
                    refuse(responder, FileError::system(error));
                }
            });
    }

    void mkdir(Invoke& invoke) {
        auto target = path(invoke);
        if (!target) {
            return;
        }
        const json& opts = options(ArgumentReader(invoke));
        const bool recursive = flag(opts, "recursive", false);
        const mode_t mode = mode_option(opts, 0777);
        run_in_worker([target = std::move(*target), recursive, mode,
                       responder = std::move(invoke.responder)]() mutable {
            auto made = fs_files::make_folder(fs_path_scope(), target.actual, recursive, mode);
            if (!made) {
                refuse(responder, target, made.error());
                return;
            }
            responder.resolve("null");
        });
    }

    // A link is removed itself, never what it leads to.
    void remove(Invoke& invoke) {
        const bool recursive = flag(options(ArgumentReader(invoke)), "recursive", false);
        on_checked_path(invoke, LastLink::Keep,
                        [recursive](const Entry& entry, Responder& responder) {
                            answer(responder, fs_files::remove_entry(entry, recursive));
                        });
    }

    // A link is moved itself, and a link in the way is replaced, as the system renames.
    void rename(Invoke& invoke) {
        on_checked_pair(invoke, "oldPath", "newPath", LastLink::Keep,
                        [](const Entry& from, const Entry& to, Responder& responder) {
                            if (::renameat(from.folder.get(), from.name.c_str(), to.folder.get(),
                                           to.name.c_str()) != 0) {
                                refuse(responder, FileError::last_system());
                                return;
                            }
                            responder.resolve("null");
                        });
    }

    void copy_file(Invoke& invoke) {
        on_checked_pair(invoke, "fromPath", "toPath", LastLink::Follow,
                        [](const Entry& from, const Entry& to, Responder& responder) {
                            answer(responder, fs_files::copy_contents(from, to));
                        });
    }

    void write_file(Invoke& invoke) {
        auto target = path(invoke);
        if (!target) {
            return;
        }
        auto data = bytes_arg(invoke, "data");
        if (!data) {
            invoke.responder.reject(std::move(data).error());
            return;
        }
        const json& opts = options(ArgumentReader(invoke));
        fs_files::OpenFlags flags;
        flags.write = true;
        flags.append = flag(opts, "append", false);
        flags.truncate = !flags.append;
        flags.create = flag(opts, "create", true);
        flags.create_new = flag(opts, "createNew", false);
        flags.mode = mode_option(opts, 0666);
        run_in_worker([target = std::move(*target), flags, bytes = std::move(data).value(),
                       responder = std::move(invoke.responder)]() mutable {
            const auto entry = located(responder, target, LastLink::Follow);
            if (!entry) {
                return;
            }
            auto fd = fs_files::open_entry(*entry, flags);
            if (!fd) {
                refuse(responder, fd.error());
                return;
            }
            answer(responder, write_all(fd.value().get(), bytes));
        });
    }

    void open(Invoke& invoke) {
        auto target = path(invoke);
        if (!target) {
            return;
        }
        const json& opts = options(ArgumentReader(invoke));
        fs_files::OpenFlags flags;
        flags.write = flag(opts, "write", false);
        flags.append = flag(opts, "append", false);
        // Without any access flag a file is opened for reading, as the page's default.
        flags.read = flag(opts, "read", !flags.write && !flags.append);
        flags.truncate = flag(opts, "truncate", false);
        flags.create = flag(opts, "create", false);
        flags.create_new = flag(opts, "createNew", false);
        flags.mode = mode_option(opts, 0666);
        run_in_worker([target = std::move(*target), flags,
                       responder = std::move(invoke.responder)]() mutable {
            if (const auto entry = located(responder, target, LastLink::Follow)) {
                answer_opened<fs_files::OpenFile>(*entry, flags, responder);
            }
        });
    }

    void write(Invoke& invoke) {
        const auto rid = resource_id(invoke);
        if (!rid) {
            return;
        }
        auto data = bytes_arg(invoke, "data");
        if (!data) {
            invoke.responder.reject(std::move(data).error());
            return;
        }
        auto file = open_resource<fs_files::OpenFile>(invoke, *rid);
        if (!file) {
            return;
        }
        run_in_worker([file, bytes = std::move(data).value(),
                       responder = std::move(invoke.responder)]() mutable {
            auto written = file->write(bytes);
            if (!written) {
                refuse(responder, written.error());
                return;
            }
            responder.resolve(std::to_string(written.value()));
        });
    }

    void read_text_file_lines(Invoke& invoke) {
        on_checked_path(invoke, LastLink::Follow, [](const Entry& entry, Responder& responder) {
            answer_opened<fs_files::LineReader>(entry, reading, responder);
        });
    }

    // The next line as a JSON string, or null at the end, when the reader is closed as well.
    void read_text_file_lines_next(Invoke& invoke) {
        const auto rid = resource_id(invoke);
        if (!rid) {
            return;
        }
        auto reader = open_resource<fs_files::LineReader>(invoke, *rid);
        if (!reader) {
            return;
        }
        const auto id = static_cast<ResourceTable::Id>(*rid);
        run_in_worker([reader, id, responder = std::move(invoke.responder)]() mutable {
            auto line = reader->next();
            if (!line) {
                refuse(responder, line.error());
                return;
            }
            if (!line.value()) {
                resource_table().close(id);
                responder.resolve("null");
                return;
            }
            responder.resolve(json_text(*line.value()));
        });
    }

    std::string m_identifier;
};

} // namespace

std::string_view fs_page_script() {
    return fs_js;
}

std::unique_ptr<Plugin> fs_plugin() {
    return std::make_unique<FsPlugin>();
}

} // namespace pendra::shell
