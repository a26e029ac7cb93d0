// SPDX-License-Identifier: Apache-2.0
#include "bench/usb/allocation_counter.h"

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

void note() {
    if (counting) ++allocations;
}

}  // namespace

// The executable's definitions come first in symbol lookup, so every shared library's calls to
// the allocator land here too.
extern "C" {
void* malloc(std::size_t size) {  // NOLINT(readability-inconsistent-declaration-parameter-name)
    note();
    return __libc_malloc(size);
}
void* calloc(std::size_t n, std::size_t size) {
    note();
    return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t size) {
    note();
    return __libc_realloc(p, size);
}
}

namespace kelvara::bench {

AllocationCount::AllocationCount() : start_(allocations) {
    counting = true;
}

AllocationCount::~AllocationCount() {
    counting = false;
}

std::uint64_t AllocationCount::sinceStart() const {
    return allocations - start_;
}

}  // namespace kelvara::bench
