// SPDX-License-Identifier: Apache-2.0
// Counts the heap allocations made by the thread that asks for counting: every malloc, calloc,
// realloc and operator new in the process goes through here, so whatever libusb and the
// emulated bus's client side allocate on that thread counts too, not only our own code.
#pragma once

#include <cstdint>

namespace kelvara::bench {

// Allocations made on this thread since counting started there; those made directly by the
// shared library that holds `librarySymbol` are also counted apart, so that a library's own
// allocations can be told from ours.
class AllocationCount {
  public:
    explicit AllocationCount(const void* librarySymbol = nullptr);
    ~AllocationCount();
    AllocationCount(const AllocationCount&) = delete;
    AllocationCount& operator=(const AllocationCount&) = delete;

    [[nodiscard]] std::uint64_t sinceStart() const;
    [[nodiscard]] std::uint64_t inLibrarySinceStart() const;

  private:
    std::uint64_t start_;
    std::uint64_t libraryStart_;
};

}  // namespace kelvara::bench
