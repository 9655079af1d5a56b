// The exports of the preview's WebAssembly module: the renderer's entry point and the allocator
// through which the page's loader moves texts in and out of the module's memory. The module
// imports nothing, so every failure here ends in a trap rather than in a call to the outside.
#include "pendra/renderer/markdown.hpp"

#include <malloc.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#define PENDRA_EXPORT(name) extern "C" __attribute__((export_name(#name), visibility("default")))

// Defined by the linker: runs the static constructors. No start-up code runs them for us, since
// that would add an export of its own.
extern "C" void __wasm_call_ctors();

namespace {

bool constructed = false;

void construct_once() {
    if (!constructed) {
        constructed = true;
        __wasm_call_ctors();
    }
}

[[noreturn]] void trap() {
    __builtin_trap();
}

bool is_power_of_two(std::uint32_t value) {
    return value != 0 && (value & (value - 1)) == 0;
}

// The C allocator already aligns every block to this; larger alignments take the slower path.
constexpr std::uint32_t k_malloc_alignment = alignof(std::max_align_t);

void* allocate_block(std::size_t size, std::size_t alignment) {
    void* block =
        alignment <= k_malloc_alignment ? std::malloc(size) : std::aligned_alloc(alignment, size);
    if (block == nullptr) {
        trap();
    }
    return block;
}

} // namespace

// The standard library's operator new returns null on failure when exceptions are off; a null
// block here is address 0, which is valid memory in the module, so fail loudly instead.
void* operator new(std::size_t size) {
    return allocate_block(size == 0 ? 1 : size, 1);
}
void* operator new[](std::size_t size) {
    return allocate_block(size == 0 ? 1 : size, 1);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocate_block(size == 0 ? 1 : size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocate_block(size == 0 ? 1 : size, static_cast<std::size_t>(alignment));
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
    std::free(block);
}

// A new block of `size` bytes. A size of 0 allocates nothing and answers the alignment itself,
// an address that is never read.
PENDRA_EXPORT(allocate) std::uint32_t allocate(std::uint32_t size, std::uint32_t alignment) {
    construct_once();
    if (!is_power_of_two(alignment)) {
        trap();
    }
    if (size == 0) {
        return alignment;
    }
    return reinterpret_cast<std::uintptr_t>(allocate_block(size, alignment));
}

// Frees a block; `size` must be the size it was allocated or last reallocated with.
PENDRA_EXPORT(deallocate)
void deallocate(std::uint32_t address, std::uint32_t size, std::uint32_t alignment) {
    if (size == 0) {
        return;
    }
    void* block = reinterpret_cast<void*>(static_cast<std::uintptr_t>(address));
    if (!is_power_of_two(alignment) || address % alignment != 0 ||
        size > malloc_usable_size(block)) {
        trap();
    }
    std::free(block);
}

// Resizes a block, keeping its first bytes up to the smaller of the two sizes.
PENDRA_EXPORT(reallocate)
std::uint32_t reallocate(std::uint32_t address, std::uint32_t old_size, std::uint32_t new_size,
                         std::uint32_t alignment) {
    construct_once();
    if (old_size == 0) {
        return allocate(new_size, alignment);
    }
    if (new_size == 0) {
        deallocate(address, old_size, alignment);
        return alignment;
    }
    void* block = reinterpret_cast<void*>(static_cast<std::uintptr_t>(address));
    if (!is_power_of_two(alignment) || address % alignment != 0 ||
        old_size > malloc_usable_size(block)) {
        trap();
    }
    if (alignment <= k_malloc_alignment) {
        void* moved = std::realloc(block, new_size);
        if (moved == nullptr) {
            trap();
        }
        return reinterpret_cast<std::uintptr_t>(moved);
    }
    void* moved = allocate_block(new_size, alignment);
    std::memcpy(moved, block, old_size < new_size ? old_size : new_size);
    std::free(block);
    return reinterpret_cast<std::uintptr_t>(moved);
}

// Renders the UTF-8 text of `input_length` bytes at `input` and takes over that block. The
// output's address and length go to `return_area` as two little-endian 32-bit integers; the
// output block is exactly as long as the output, so the caller frees it with that length.
PENDRA_EXPORT(write_markdown)
void write_markdown(std::uint32_t return_area, std::uint32_t input, std::uint32_t input_length) {
    construct_once();
    const char* text = reinterpret_cast<const char*>(static_cast<std::uintptr_t>(input));
    std::size_t size = 0;
    char* html = pendra::renderer::write_html_block({text, input_length},
                                                    pendra::renderer::Options::preview(), &size);
    deallocate(input, input_length, 1);

    // The output block is the one the HTML was written into, already shrunk to its length; an
    // empty output answers the same address as an allocation of size 0 would.
    std::uint32_t output =
        html == nullptr ? allocate(0, 1) : reinterpret_cast<std::uintptr_t>(html);
    std::uint32_t result[2] = {output, static_cast<std::uint32_t>(size)};
    std::memcpy(reinterpret_cast<void*>(static_cast<std::uintptr_t>(return_area)), result,
                sizeof result);
}
