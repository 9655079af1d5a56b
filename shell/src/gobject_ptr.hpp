// Owners for GLib, GObject and WebKit references. The WebKit kinds are named beside the code that
// uses them, so that this header stays free of WebKit.
#pragma once

#include <glib-object.h>
#include <glib.h>

#include <memory>
#include <utility>

namespace pendra::shell {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct GFreeDeleter {
    void operator()(gpointer memory) const { g_free(memory); }
};
struct GErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};
struct GBytesUnref {
    void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};

// For the boxed and reference-counted kinds that have a release function of their own.
template <auto Release> struct ReleaseWith {
    template <typename T> void operator()(T* pointer) const { Release(pointer); }
};

template <typename T> using GObjectPtr = std::unique_ptr<T, GObjectUnref>;
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;
using GMainLoopPtr = std::unique_ptr<GMainLoop, ReleaseWith<g_main_loop_unref>>;
using GSourcePtr = std::unique_ptr<GSource, ReleaseWith<g_source_unref>>;

// Takes over a reference that the caller already owns ("transfer full").
template <typename T> GObjectPtr<T> adopt(T* object) {
    return GObjectPtr<T>(object);
}

// Adds a reference to an object that the caller does not own ("transfer none"). A floating
// reference is sunk, so the owner keeps the object whether or not it was floating.
template <typename T> GObjectPtr<T> retain(T* object) {
    return GObjectPtr<T>(static_cast<T*>(g_object_ref_sink(object)));
}

// Collects a GError out-parameter and frees it on scope exit.
class ErrorOut {
public:
    ~ErrorOut() {
        if (m_error) {
            g_error_free(m_error);
        }
    }
    GError** out() { return &m_error; }
    explicit operator bool() const { return m_error != nullptr; }
    const char* message() const { return m_error ? m_error->message : ""; }

private:
    GError* m_error = nullptr;
};

} // namespace pendra::shell
