// The application builder and the running application.
#include "pendra/shell/app.hpp"

#include "runtime.hpp"

namespace pendra::shell {

App::App(std::unique_ptr<Runtime> runtime) : m_runtime(std::move(runtime)) {}
App::App(App&&) noexcept = default;
App& App::operator=(App&&) noexcept = default;
App::~App() = default;

// Valid only on an App that still owns its runtime; a moved-from App holds none.
int App::run(const RunCallback& callback) {
    return m_runtime->run(callback);
}

Builder::Builder() = default;
Builder::Builder(Builder&&) noexcept = default;
Builder::~Builder() = default;

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
    m_plugins.push_back(std::move(plugin));
    return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
    m_handler = std::move(handler);
    return *this;
}

// The plugins and handler are moved into the runtime, so after this call the builder no longer
// holds them.
Result<App> Builder::build(Context context) {
    auto runtime = Runtime::create(std::move(context), std::move(m_plugins), std::move(m_handler));
    if (!runtime) {
        // A runtime that cannot be created hands its error text through unchanged.
        return fail(std::move(runtime).error());
    }
    return App(std::move(runtime).value());
}

} // namespace pendra::shell
