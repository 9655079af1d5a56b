// The exports of the preview's WebAssembly module: the renderer's entry point and the allocator
// through which the page's loader moves texts in and out of the module's memory. The module
// imports nothing, so every failure here ends in a trap rather than in a call to the outside.
#include "document.hpp"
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

// ---- Blocks of the renderer ---------------------------------------------------------------
// Every block from operator new carries a header. While a render runs, the header links the
// block into a list, so that when a render never returns (the module trapped, most likely for
// want of memory) the next call can free everything it left behind and start from the same
// state. The header keeps the blocks aligned as malloc's own are.

struct BlockHeader {
    BlockHeader* previous;
    BlockHeader* next;
    void* start;          // what malloc returned
    std::uint32_t linked; // 1 while in the list of the running render
};
static_assert(sizeof(BlockHeader) == k_malloc_alignment);

BlockHeader render_blocks = {&render_blocks, &render_blocks, nullptr, 0};
bool rendering = false;           // set while write_markdown runs; still set after a trap
bool failed_render_freed = false; // the blocks of the render that trapped are freed already
std::uint32_t render_input = 0;
std::uint32_t render_input_length = 0;
std::uint32_t render_stack_pointer = 0; // the stack pointer at the call of write_markdown

void* new_block(std::size_t size, std::size_t alignment) {
    if (alignment < k_malloc_alignment) {
        alignment = k_malloc_alignment;
    }
    if (size > SIZE_MAX - alignment) {
        trap();
    }
    auto* start = static_cast<char*>(allocate_block(size + alignment, alignment));
    auto* header = reinterpret_cast<BlockHeader*>(start + alignment) - 1;
    header->start = start;
    header->linked = rendering ? 1 : 0;
    if (rendering) {
        header->previous = &render_blocks;
        header->next = render_blocks.next;
        render_blocks.next->previous = header;
        render_blocks.next = header;
    }
    return header + 1;
}

void delete_block(void* block) {
    if (block == nullptr) {
        return;
    }
    BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
    if (header->linked) {
        header->previous->next = header->next;
        header->next->previous = header->previous;
    }
    std::free(header->start);
}

// Frees what a render that trapped left behind: its blocks, the output it was writing and the
// input it had taken over; and forgets the buffers kept for later renders, which lay in those
// blocks. The next call from the page does this, so that a render that filled the memory
// leaves room for the next input.
void free_failed_render() {
    if (!rendering || failed_render_freed) {
        return;
    }
    failed_render_freed = true;
    for (BlockHeader* header = render_blocks.next; header != &render_blocks;) {
        BlockHeader* next = header->next;
        std::free(header->start);
        header = next;
    }
    render_blocks.next = render_blocks.previous = &render_blocks;
    std::free(pendra::renderer::detail::HtmlOutput::open_block());
    pendra::renderer::detail::forget_spare_buffers();
    pendra::renderer::detail::forget_inline_scratch();
    if (render_input_length != 0) {
        std::free(reinterpret_cast<void*>(static_cast<std::uintptr_t>(render_input)));
    }
}

} // namespace

extern "C" std::int32_t stack_adjust(std::int32_t count);

// The standard library's operator new returns null on failure when exceptions are off; a null
// block here is address 0, which is valid memory in the module, so fail loudly instead.
void* operator new(std::size_t size) {
    return new_block(size, 1);
}
void* operator new[](std::size_t size) {
    return new_block(size, 1);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return new_block(size, 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return new_block(size, 1);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return new_block(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return new_block(size, static_cast<std::size_t>(alignment));
}
void operator delete(void* block) noexcept {
    delete_block(block);
}
void operator delete[](void* block) noexcept {
    delete_block(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    delete_block(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    delete_block(block);
}
void operator delete(void* block, std::size_t) noexcept {
    delete_block(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    delete_block(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
    delete_block(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
    delete_block(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
    delete_block(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
    delete_block(block);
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
    free_failed_render();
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
    free_failed_render();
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

namespace {

// The render itself, in a function of its own: write_markdown must keep no frame on the
// module's stack, so that the stack pointer it restores after a failed render stays restored.
[[gnu::noinline]] void render(std::uint32_t return_area, std::uint32_t input,
                              std::uint32_t input_length) {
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

} // namespace

// Renders the UTF-8 text of `input_length` bytes at `input` and takes over that block. The
// output's address and length go to `return_area` as two little-endian 32-bit integers; the
// output block is exactly as long as the output, so the caller frees it with that length.
PENDRA_EXPORT(write_markdown)
void write_markdown(std::uint32_t return_area, std::uint32_t input, std::uint32_t input_length) {
    construct_once();
    auto stack_pointer = static_cast<std::uint32_t>(stack_adjust(0));
    if (rendering) {
        free_failed_render();
        // The trap left the stack pointer where the failed render's innermost frame had put
        // it. Back at the height of that call, the caller's return area lies below it, where
        // nothing writes before the caller has read it.
        stack_adjust(static_cast<std::int32_t>(render_stack_pointer - stack_pointer));
        stack_pointer = render_stack_pointer;
    }
    rendering = true;
    failed_render_freed = false;
    render_input = input;
    render_input_length = input_length;
    render_stack_pointer = stack_pointer;
    render(return_area, input, input_length);
    rendering = false;
}
