// A value-or-error type for fallible functions; C++20 has no std::expected.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace pendra {

template <typename E> struct Failure { E error; };

// Builds the error side of a Result: `return fail(std::string("..."));`.
template <typename E> Failure<std::decay_t<E>> fail(E&& error) {
    return {std::forward<E>(error)};
}

template <typename T, typename E = std::string> class [[nodiscard]] Result {
public:
    Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    template <typename F>
    Result(Failure<F> failure) : m_state(std::in_place_index<1>, std::move(failure.error)) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(m_state); }
    const T& value() const& { return std::get<0>(m_state); }
    T&& value() && { return std::get<0>(std::move(m_state)); }
    const E& error() const& { return std::get<1>(m_state); }
    E&& error() && { return std::get<1>(std::move(m_state)); }

private:
    std::variant<T, E> m_state;
};

// The value-less form, for operations that only succeed or fail.
struct Ok {};

template <typename E = std::string> using Status = Result<Ok, E>;

} // namespace pendra
