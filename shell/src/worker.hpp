// Running the plugins' blocking work (file-system calls) away from the main thread, so that the
// windows keep responding while a large file is read.
#pragma once

#include <functional>

namespace pendra::shell {

// Queues `job` on the shared worker pool. Jobs answer their calls through their responders, which
// take the answer back to the main thread themselves. An exception that escapes a job is dropped
// with it; jobs are expected to turn their failures into answers.
void run_in_worker(std::function<void()> job);

} // namespace pendra::shell
