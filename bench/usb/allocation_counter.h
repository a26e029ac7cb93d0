// SPDX-License-Identifier: Apache-2.0
// Counts the heap allocations made by the thread that asks for counting: every malloc, calloc,
// realloc and operator new in the process goes through here, so whatever libusb and the
// emulated bus's client side allocate on that thread counts too, not only our own code.
#pragma once

#include <cstdint>

namespace kelvara::bench {

// Allocations made on this thread since counting started there.
class AllocationCount {
  public:
    AllocationCount();
    ~AllocationCount();
    AllocationCount(const AllocationCount&) = delete;
    AllocationCount& operator=(const AllocationCount&) = delete;

    [[nodiscard]] std::uint64_t sinceStart() const;

  private:
    std::uint64_t start_;
};

}  // namespace kelvara::bench
