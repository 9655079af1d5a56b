// The shell's application: a builder that takes plugins, the command handler and the context,
// and the running application with its event loop and windows.
#pragma once

#include "pendra/shell/config.hpp"
#include "pendra/shell/context.hpp"
#include "pendra/shell/invoke.hpp"
#include "pendra/shell/result.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pendra::shell {

// What commands see of the running application.
class AppHandle {
public:
    virtual ~AppHandle() = default;
    // Builds a window with its web view from a record. Labels are unique per process: a taken
    // label fails with "a webview with label `L` already exists".
    virtual Status<> create_window(const WindowConfig& record) = 0;
    virtual bool has_window(std::string_view label) const = 0;
    // The toolkit's window (a GtkWindow*) and web view (a WebKitWebView*) behind a label, for
    // parenting dialogs and reading window state; null when there is no such window. Kept as
    // opaque pointers so that this header stays free of toolkit types.
    virtual void* toolkit_window(std::string_view) const { return nullptr; }
    virtual void* toolkit_web_view(std::string_view) const { return nullptr; }
    // The application's configuration, or null where there is none (tests' stand-ins).
    virtual const Config* config() const { return nullptr; }
    // Ends the event loop; run() then returns `code`.
    virtual void exit(int code) = 0;
};

class Plugin {
public:
    virtual ~Plugin() = default;
    virtual std::string_view name() const = 0;
    virtual Status<> initialize(AppHandle&) { return Ok{}; }
    // A call "plugin:<name>|<command>" that the access checks let through. Returns false when the
    // plugin has no such command.
    virtual bool handle(std::string_view command, Invoke& invoke) = 0;
};

// Returns true when the handler took the call (and answers it, now or later).
using CommandHandler = std::function<bool(Invoke&)>;

enum class RunEvent { Ready, ExitRequested, Exit };
using RunCallback = std::function<void(AppHandle&, RunEvent)>;

class Runtime;

class App {
public:
    explicit App(std::unique_ptr<Runtime> runtime);
    App(App&&) noexcept;
    App& operator=(App&&) noexcept;
    ~App();

    // Runs the event loop on the calling thread until it ends; the windows of the configuration
    // whose `create` is set are created when it starts. Returns the loop's exit status (1 when the
    // main context cannot be acquired).
    int run(const RunCallback& callback);

private:
    std::unique_ptr<Runtime> m_runtime;
};

class Builder {
public:
    Builder();
    Builder(Builder&&) noexcept;
    ~Builder();

    Builder& plugin(std::unique_ptr<Plugin> plugin);
    Builder& invoke_handler(CommandHandler handler);
    // Starts the window toolkit, sets up the web context and initialises the plugins in their
    // order. Fails with a description, for instance when there is no display.
    Result<App> build(Context context);

private:
    std::vector<std::unique_ptr<Plugin>> m_plugins;
    CommandHandler m_handler;
};

} // namespace pendra::shell
