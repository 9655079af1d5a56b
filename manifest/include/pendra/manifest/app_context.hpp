// The compiled-in application context: configuration, package information, assets, icon,
// access-control tables and the page API scripts.
#pragma once

#include "pendra/shell/context.hpp"

namespace pendra::manifest {

// Assembles the complete context. Has no error result: it only reads constants.
shell::Context build_app_context();

// The context thread's work: build_app_context() and nothing else.
shell::Context app_context_entry();

} // namespace pendra::manifest
