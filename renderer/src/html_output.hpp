// The buffer the HTML is written into: either the caller's string, or a block of its own from
// std::malloc that the caller takes over (the preview's module hands that block to the page).
// A block grows with std::realloc, which extends it in place while it lies at the end of the
// heap, so that writing a large output never needs the old and the new copy side by side.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

namespace pendra::renderer::detail {

// A failed allocation of the renderer's own blocks: natively as operator new fails; in the
// module, which has no exceptions, a trap, as for every other failed allocation there.
[[noreturn]] inline void out_of_memory() {
#if defined(__cpp_exceptions)
    throw std::bad_alloc();
#else
    __builtin_trap();
#endif
}

class HtmlOutput {
public:
    // Appends to `string`, after what it holds already.
    explicit HtmlOutput(std::string& string) : m_string(&string) {}
    // Writes into a block of its own; see release().
    HtmlOutput() = default;
    ~HtmlOutput() {
        std::free(m_data);
        forget_block();
    }
    HtmlOutput(const HtmlOutput&) = delete;
    HtmlOutput& operator=(const HtmlOutput&) = delete;

    [[gnu::always_inline]] void append(const char* data, std::size_t size) {
        if (m_string != nullptr) {
            m_string->append(data, size);
            return;
        }
        if (size > m_capacity - m_size) {
            grow(size);
        }
        std::memcpy(m_data + m_size, data, size);
        m_size += size;
    }
    [[gnu::always_inline]] HtmlOutput& operator+=(std::string_view text) {
        append(text.data(), text.size());
        return *this;
    }
    [[gnu::always_inline]] HtmlOutput& operator+=(char c) {
        if (m_string != nullptr) {
            m_string->push_back(c);
            return *this;
        }
        if (m_size == m_capacity) {
            grow(1);
        }
        m_data[m_size++] = c;
        return *this;
    }
    bool empty() const { return size() == 0; }
    char back() const { return m_string != nullptr ? m_string->back() : m_data[m_size - 1]; }
    std::size_t size() const { return m_string != nullptr ? m_string->size() : m_size; }
    std::size_t capacity() const { return m_string != nullptr ? m_string->capacity() : m_capacity; }
    void reserve(std::size_t capacity) {
        if (m_string != nullptr) {
            m_string->reserve(capacity);
        } else if (capacity > m_capacity) {
            grow(capacity - m_size);
        }
    }

    // Hands the block over, shrunk to the output's length; the caller frees it with std::free.
    // An empty output gives a null block. Only for an output without a string.
    char* release() {
        char* data = m_size == 0 ? nullptr : static_cast<char*>(std::realloc(m_data, m_size));
        if (m_size == 0) {
            std::free(m_data);
        } else if (data == nullptr) {
            data = m_data; // shrinking cannot really fail; keep the larger block then
        }
        m_data = nullptr;
        m_capacity = m_size = 0;
        forget_block();
        return data;
    }

    // The block of an output that is still being written, if any: the one allocation of a
    // render that the module cannot account for as an operator new block, since the page
    // frees it with std::free.
    static void* open_block() { return s_open_block; }

private:
    void grow(std::size_t needed) {
        // By half again, so that a block that must move needs at most 2.5 times its size.
        std::size_t capacity = m_capacity + m_capacity / 2 + 64;
        if (capacity - m_size < needed) {
            capacity = m_size + needed;
        }
        void* moved = std::realloc(m_data, capacity);
        if (moved == nullptr) {
            out_of_memory();
        }
        m_data = static_cast<char*>(moved);
        m_capacity = capacity;
        s_open_block = m_data;
    }
    void forget_block() {
        if (m_string == nullptr) {
            s_open_block = nullptr;
        }
    }

    static inline void* s_open_block = nullptr;

    std::string* m_string = nullptr;
    char* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

} // namespace pendra::renderer::detail
