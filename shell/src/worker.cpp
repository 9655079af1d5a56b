// A small GLib thread pool shared by the plugins.
#include "worker.hpp"

#include <glib.h>

#include <exception>
#include <memory>

namespace pendra::shell {

namespace {

// Enough threads that a slow read (a large file, a stalled network mount) does not hold up the
// small calls behind it, few enough that a page cannot flood the process with threads.
constexpr int k_worker_threads = 4;

void run_job_cb(gpointer data, gpointer) {
    std::unique_ptr<std::function<void()>> job(static_cast<std::function<void()>*>(data));
    try {
        (*job)();
    } catch (const std::exception&) {
        // The job's responder, dropped unanswered with it, tells the page the call failed.
    }
}

GThreadPool* pool() {
    static GThreadPool* s_pool = [] {
        GThreadPool* created =
            g_thread_pool_new(&run_job_cb, nullptr, k_worker_threads, FALSE, nullptr);
        return created;
    }();
    return s_pool;
}

} // namespace

void run_in_worker(std::function<void()> job) {
    auto* data = new std::function<void()>(std::move(job));
    // A non-exclusive pool cannot fail to take a job.
    g_thread_pool_push(pool(), data, nullptr);
}

} // namespace pendra::shell
