// SPDX-License-Identifier: Apache-2.0
#include "bench/usb/allocation_counter.h"

#include <dlfcn.h>

#include <cstddef>

// glibc's own entry points, which the replacements below forward to.
extern "C" {
void* __libc_malloc(std::size_t size);                 // NOLINT(bugprone-reserved-identifier)
void* __libc_calloc(std::size_t n, std::size_t size);  // NOLINT(bugprone-reserved-identifier)
void* __libc_realloc(void* p, std::size_t size);       // NOLINT(bugprone-reserved-identifier)
}

namespace {

// Static TLS of the executable: reading it never allocates, so it is safe inside malloc.
thread_local bool counting = false;
thread_local std::uint64_t allocations = 0;
thread_local std::uint64_t libraryAllocations = 0;
thread_local const void* libraryBase = nullptr;

const void* baseOf(const void* address) {
    Dl_info info{};
    return dladdr(address, &info) != 0 ? info.dli_fbase : nullptr;
}

// Called straight from the replacements, so the caller's return address is the allocating code.
[[gnu::always_inline]] inline void note(const void* caller) {
    if (!counting) return;
    ++allocations;
    if (libraryBase != nullptr && baseOf(caller) == libraryBase) ++libraryAllocations;
}

}  // namespace

// The executable's definitions come first in symbol lookup, so every shared library's calls to
// the allocator land here too.
extern "C" {
void* malloc(std::size_t size) {  // NOLINT(readability-inconsistent-declaration-parameter-name)
    note(__builtin_return_address(0));
    return __libc_malloc(size);
}
void* calloc(std::size_t n, std::size_t size) {
    note(__builtin_return_address(0));
    return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t size) {
    note(__builtin_return_address(0));
    return __libc_realloc(p, size);
}
}

namespace kelvara::bench {

AllocationCount::AllocationCount(const void* librarySymbol)
    : start_(allocations), libraryStart_(libraryAllocations) {
    libraryBase = librarySymbol == nullptr ? nullptr : baseOf(librarySymbol);
    counting = true;
}

AllocationCount::~AllocationCount() {
    counting = false;
}

std::uint64_t AllocationCount::sinceStart() const {
    return allocations - start_;
}

std::uint64_t AllocationCount::inLibrarySinceStart() const {
    return libraryAllocations - libraryStart_;
}

}  // namespace kelvara::bench
