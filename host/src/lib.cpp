// The host's start-up road: from the process entry to the shell's event loop and back to the
// process exit. Every failure on this road is fatal.
#include "lib.hpp"

#include "pendra/manifest/app_context.hpp"
#include "pendra/shell/app.hpp"
#include "pendra/shell/plugins.hpp"

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace pendra::host {

namespace {

constexpr std::size_t k_context_stack = 8 * 1024 * 1024;

[[noreturn]] void die(const char* what, const char* detail) {
    std::fprintf(stderr, "%s: %s\n", what, detail);
    std::fflush(stderr);
    std::abort();
}

// Builds the application context on a thread with a stack of its own size and waits for it.
shell::Context build_context_on_thread() {
    std::optional<shell::Context> context;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, k_context_stack);
    pthread_t thread;
    const int error = pthread_create(
        &thread, &attributes,
        [](void* slot) -> void* {
            pthread_setname_np(pthread_self(), "app-context");
            static_cast<std::optional<shell::Context>*>(slot)->emplace(
                manifest::app_context_entry());
            return nullptr;
        },
        &context);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        die("unable to create thread with 8MiB stack", std::strerror(error));
    }
    pthread_join(thread, nullptr);
    return std::move(*context);
}

} // namespace

void app_main() {
    run();
}

void run() {
    // Under a file size limit (RLIMIT_FSIZE) a write past it then fails with EFBIG, which the
    // save reports with the old text kept, instead of ending the process.
    signal(SIGXFSZ, SIG_IGN);
    shell::Builder builder;
    builder.plugin(shell::clipboard_manager_plugin())
        .plugin(shell::shell_plugin())
        .plugin(shell::fs_plugin())
        .plugin(shell::dialog_plugin());
    shell::Context context = build_context_on_thread();
    builder.invoke_handler(&handle_command);

    auto app = builder.build(std::move(context));
    if (!app) {
        die("error while running the application", app.error().c_str());
    }
    const int status = app.value().run([](shell::AppHandle&, shell::RunEvent) {});
    std::exit(status);
}

} // namespace pendra::host
