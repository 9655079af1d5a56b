// The dialog plugin: file choosers and message dialogs on GTK 3, modal to the calling window and
// answered from their response signal, so that the page and other calls go on while one is open.
// Reading the arguments and planning the choosers is dialog_options.cpp's work.
#include "dialog_js.hpp"
#include "pendra/shell/plugins.hpp"
#include "plugins/dialog_options.hpp"
#include "plugins/fs_scope.hpp"
#include "texts.hpp"

#include <glib.h>
#include <gtk/gtk.h>

#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace pendra::shell {

namespace {

struct FilenameListFree {
    void operator()(GSList* list) const { g_slist_free_full(list, g_free); }
};
using FilenameList = std::unique_ptr<GSList, FilenameListFree>;

// The call behind one open dialog. It lives as long as the dialog's response handler, that is
// until the dialog is destroyed, whether after its answer or together with its window; a call
// still unanswered then is answered as cancelled, so the page never waits for ever.
struct PendingDialog {
    Responder responder;
    std::string cancel_reply;
    ChooserOptions chooser;
    MessageButtons buttons = MessageButtons::Ok;

    PendingDialog(Responder answer, std::string cancelled)
        : responder(std::move(answer)), cancel_reply(std::move(cancelled)) {}
    PendingDialog(const PendingDialog&) = delete;
    PendingDialog& operator=(const PendingDialog&) = delete;
    ~PendingDialog() {
        if (!responder.answered()) {
            responder.resolve(cancel_reply);
        }
    }
};

void free_pending_cb(gpointer data, GClosure*) {
    delete static_cast<PendingDialog*>(data);
}

GtkWindow* calling_window(const Invoke& invoke) {
    void* window = invoke.app ? invoke.app->toolkit_window(invoke.window_label) : nullptr;
    return window ? GTK_WINDOW(window) : nullptr;
}

// Shows the dialog without waiting for it: the answer comes from `response_cb`, which owns
// `pending` from here on.
void show_dialog(GtkWidget* dialog, GtkWindow* parent, std::unique_ptr<PendingDialog> pending,
                 GCallback response_cb) {
    if (parent) {
        gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
    }
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    // The window's destruction takes the dialog along, which answers the call (see above).
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    g_signal_connect_data(dialog, "response", response_cb, pending.release(), &free_pending_cb,
                          GConnectFlags{});
    gtk_window_present(GTK_WINDOW(dialog));
}

// ---------------------------------------------------------------------------------------------
// File choosers

PathKind probe_path(const std::string& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error || !std::filesystem::exists(status)) {
        return PathKind::Missing;
    }
    return std::filesystem::is_directory(status) ? PathKind::Folder : PathKind::File;
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
    for (const auto& entry : filters) {
        GtkFileFilter* filter = gtk_file_filter_new(); // floating; the chooser sinks it
        std::string name = entry.name;
        for (const auto& extension : entry.extensions) {
            const std::string glob = extension_glob(extension);
            gtk_file_filter_add_pattern(filter, glob.c_str());
            if (entry.name.empty()) {
                name += (name.empty() ? "" : ", ") + glob;
            }
        }
        gtk_file_filter_set_name(filter, name.c_str());
        gtk_file_chooser_add_filter(chooser, filter);
    }
}

void apply_start(GtkFileChooser* chooser, const ChooserOptions& options) {
    g_autofree char* cwd = g_get_current_dir();
    const StartPlan plan = plan_start(options, cwd, &probe_path);
    if (plan.folder) {
        gtk_file_chooser_set_current_folder(chooser, plan.folder->c_str());
    }
    if (plan.select_file) {
        gtk_file_chooser_set_filename(chooser, plan.select_file->c_str());
    }
    if (plan.name) {
        gtk_file_chooser_set_current_name(chooser, plan.name->c_str());
    }
}

GtkWidget* make_chooser(const ChooserOptions& options, GtkWindow* parent) {
    namespace labels = texts::dialog;
    GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
    const char* title = options.multiple ? labels::open_files_title : labels::open_file_title;
    const char* accept = labels::open_label;
    if (options.save) {
        action = GTK_FILE_CHOOSER_ACTION_SAVE;
        title = labels::save_title;
        accept = labels::save_label;
    } else if (options.directory) {
        action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
        title = labels::open_folder_title;
        accept = labels::select_label;
    }
    if (options.title) {
        title = options.title->c_str();
    }
    // A toplevel: GTK keeps it until it is destroyed, so no reference of ours is needed.
    GtkWidget* dialog =
        gtk_file_chooser_dialog_new(title, parent, action, labels::cancel_label,
                                    GTK_RESPONSE_CANCEL, accept, GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);

    auto* chooser = GTK_FILE_CHOOSER(dialog);
    // Only local paths can be granted to the file-system plugin.
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_select_multiple(chooser, options.multiple && !options.save);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, options.save);
    if (!options.directory) {
        add_filters(chooser, options.filters);
    }
    apply_start(chooser, options);
    return dialog;
}

std::vector<std::string> chosen_paths(GtkFileChooser* chooser) {
    std::vector<std::string> paths;
    FilenameList names(gtk_file_chooser_get_filenames(chooser));
    for (GSList* item = names.get(); item; item = item->next) {
        paths.emplace_back(static_cast<const char*>(item->data));
    }
    return paths;
}

void answer_choice(PendingDialog& pending, GtkFileChooser* chooser, gint response) {
    std::vector<std::string> picked;
    if (response == GTK_RESPONSE_ACCEPT) {
        picked = chosen_paths(chooser);
    }
    auto reply = chooser_reply(pending.chooser, picked);
    if (!reply) {
        pending.responder.reject(std::move(reply).error());
        return;
    }
    // Granted before the page hears of the choice, so that its first read already succeeds.
    if (!picked.empty()) {
        fs_path_scope().allow(granted_patterns(pending.chooser, picked));
    }
    pending.responder.resolve(std::move(reply).value());
}

void chooser_response_cb(GtkDialog* dialog, gint response, gpointer data) {
    auto& pending = *static_cast<PendingDialog*>(data);
    try {
        answer_choice(pending, GTK_FILE_CHOOSER(dialog), response);
    } catch (const std::exception& error) {
        pending.responder.reject(error.what());
    }
    // Frees `pending` once this handler has returned.
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

void show_chooser(Invoke& invoke, bool save) {
    auto options = parse_chooser_options(invoke, save);
    if (!options) {
        invoke.responder.reject(std::move(options).error());
        return;
    }
    auto pending = std::make_unique<PendingDialog>(std::move(invoke.responder), "null");
    pending->chooser = std::move(options).value();
    GtkWindow* parent = calling_window(invoke);
    GtkWidget* dialog = make_chooser(pending->chooser, parent);
    show_dialog(dialog, parent, std::move(pending), G_CALLBACK(&chooser_response_cb));
}

// ---------------------------------------------------------------------------------------------
// Message dialogs

GtkMessageType message_type(MessageKind kind) {
    switch (kind) {
    case MessageKind::Warning:
        return GTK_MESSAGE_WARNING;
    case MessageKind::Error:
        return GTK_MESSAGE_ERROR;
    case MessageKind::Info:
        break;
    }
    return GTK_MESSAGE_INFO;
}

std::string button_label(const std::optional<std::string>& given, const char* fallback) {
    return given ? literal_label(*given) : std::string(fallback);
}

void message_response_cb(GtkDialog* dialog, gint response, gpointer data) {
    auto& pending = *static_cast<PendingDialog*>(data);
    const bool yes = response == GTK_RESPONSE_YES || response == GTK_RESPONSE_OK;
    // Closing the dialog in any other way (Escape, the window's close) counts as "no".
    const char* answer = "null";
    if (pending.buttons != MessageButtons::Ok) {
        answer = yes ? "true" : "false";
    }
    pending.responder.resolve(answer);
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

void show_message(Invoke& invoke, MessageButtons buttons) {
    auto options = parse_message_options(invoke, buttons);
    if (!options) {
        invoke.responder.reject(std::move(options).error());
        return;
    }
    const MessageOptions& message = options.value();
    GtkWindow* parent = calling_window(invoke);
    // The text goes through "%s", never as the format itself.
    GtkWidget* dialog =
        gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, message_type(message.kind),
                               GTK_BUTTONS_NONE, "%s", message.message.c_str());
    if (message.title) {
        gtk_window_set_title(GTK_WINDOW(dialog), message.title->c_str());
    } else if (parent && gtk_window_get_title(parent)) {
        gtk_window_set_title(GTK_WINDOW(dialog), gtk_window_get_title(parent));
    }

    namespace labels = texts::dialog;
    gint accept = GTK_RESPONSE_OK;
    switch (buttons) {
    case MessageButtons::YesNo:
        gtk_dialog_add_button(GTK_DIALOG(dialog),
                              button_label(message.cancel_label, labels::no_label).c_str(),
                              GTK_RESPONSE_NO);
        gtk_dialog_add_button(GTK_DIALOG(dialog),
                              button_label(message.ok_label, labels::yes_label).c_str(),
                              GTK_RESPONSE_YES);
        accept = GTK_RESPONSE_YES;
        break;
    case MessageButtons::OkCancel:
        gtk_dialog_add_button(GTK_DIALOG(dialog),
                              button_label(message.cancel_label, labels::cancel_label).c_str(),
                              GTK_RESPONSE_CANCEL);
        gtk_dialog_add_button(GTK_DIALOG(dialog),
                              button_label(message.ok_label, labels::ok_label).c_str(),
                              GTK_RESPONSE_OK);
        break;
    case MessageButtons::Ok:
        gtk_dialog_add_button(GTK_DIALOG(dialog),
                              button_label(message.ok_label, labels::ok_label).c_str(),
                              GTK_RESPONSE_OK);
        break;
    }
    // Return accepts: the accepting button is the default and starts with the focus, which GTK
    // would otherwise give to the first button added.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), accept);
    gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), accept));

    auto pending = std::make_unique<PendingDialog>(
        std::move(invoke.responder), buttons == MessageButtons::Ok ? "null" : "false");
    pending->buttons = buttons;
    show_dialog(dialog, parent, std::move(pending), G_CALLBACK(&message_response_cb));
}

class DialogPlugin final : public Plugin {
public:
    std::string_view name() const override { return "dialog"; }

    bool handle(std::string_view command, Invoke& invoke) override {
        if (command == "open" || command == "save") {
            show_chooser(invoke, command == "save");
        } else if (command == "ask") {
            show_message(invoke, MessageButtons::YesNo);
        } else if (command == "confirm") {
            show_message(invoke, MessageButtons::OkCancel);
        } else if (command == "message") {
            show_message(invoke, MessageButtons::Ok);
        } else {
            return false;
        }
        return true;
    }
};

} // namespace

std::string_view dialog_page_script() {
    return dialog_js;
}

std::unique_ptr<Plugin> dialog_plugin() {
    return std::make_unique<DialogPlugin>();
}

} // namespace pendra::shell
