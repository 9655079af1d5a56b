// The clipboard plugin: plain text on the desktop's clipboard (the CLIPBOARD selection, not the
// primary selection that follows the mouse). The toolkit's clipboard lives on the main thread,
// where the dispatcher calls us.
#include "clipboard_manager_js.hpp"
#include "pendra/shell/arguments.hpp"
#include "pendra/shell/plugins.hpp"
#include "texts.hpp"

#include <gtk/gtk.h>

#include <memory>

namespace pendra::shell {

namespace {

GtkClipboard* desktop_clipboard() {
    return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
}

void text_received_cb(GtkClipboard*, const gchar* text, gpointer data) {
    std::unique_ptr<Responder> responder(static_cast<Responder*>(data));
    // The page function promises a string; an empty clipboard, or one holding only an image,
    // is reported rather than passed off as empty text.
    if (!text) {
        responder->reject(std::string(texts::clipboard_empty));
        return;
    }
    responder->resolve(json_text(text));
}

class ClipboardPlugin final : public Plugin {
public:
    std::string_view name() const override { return "clipboard-manager"; }

    bool handle(std::string_view command, Invoke& invoke) override {
        if (command == "read_text") {
            // The owner of the selection may be another program; the answer comes later.
            gtk_clipboard_request_text(desktop_clipboard(), &text_received_cb,
                                       new Responder(std::move(invoke.responder)));
            return true;
        }
        if (command == "write_text") {
            auto text = ArgumentReader(invoke).string("text");
            if (!text) {
                invoke.responder.reject(std::move(text).error());
                return true;
            }
            const std::string& value = text.value();
            gtk_clipboard_set_text(desktop_clipboard(), value.data(),
                                   static_cast<gint>(value.size()));
            invoke.responder.resolve("null");
            return true;
        }
        return false;
    }
};

} // namespace

std::string_view clipboard_manager_page_script() {
    return clipboard_manager_js;
}

std::unique_ptr<Plugin> clipboard_manager_plugin() {
    return std::make_unique<ClipboardPlugin>();
}

} // namespace pendra::shell
