// The shell's plugins. Each is registered under its key; commands that a plugin does not have
// are answered "not found" by the dispatcher.
#include "pendra/shell/plugins.hpp"

#include <string>

namespace pendra::shell {

namespace {

class NamedPlugin final : public Plugin {
public:
    explicit NamedPlugin(std::string name) : m_name(std::move(name)) {}
    std::string_view name() const override { return m_name; }
    bool handle(std::string_view, Invoke&) override { return false; }

private:
    std::string m_name;
};

} // namespace

std::unique_ptr<Plugin> clipboard_manager_plugin() {
    return std::make_unique<NamedPlugin>("clipboard-manager");
}
std::unique_ptr<Plugin> shell_plugin() {
    return std::make_unique<NamedPlugin>("shell");
}
std::unique_ptr<Plugin> fs_plugin() {
    return std::make_unique<NamedPlugin>("fs");
}
std::unique_ptr<Plugin> dialog_plugin() {
    return std::make_unique<NamedPlugin>("dialog");
}

} // namespace pendra::shell
