// The host's start-up road and its single command handler.
#pragma once

#include "pendra/shell/invoke.hpp"

namespace pendra::host {

// The program's entry function: calls run().
void app_main();

// Builds the shell with its plugins, the application context and the command handler, runs the
// event loop and ends the process with the loop's exit status. Aborts on any start-up failure.
[[noreturn]] void run();

// Dispatches one page call by exact name to one of the six commands. Returns false, without
// answering, for any other name.
bool handle_command(shell::Invoke& invoke);

} // namespace pendra::host
