// SPDX-License-Identifier: Apache-2.0
#include "package/memory_package.h"

#include <atomic>
#include <map>
#include <mutex>

namespace kelvara {

namespace {

// The names begin with a prefix no package path of a user is likely to begin with, and carry a
// number that is never reused, so a name outlives its package harmlessly: it then names nothing.
constexpr const char* kNamePrefix = "memory-package:";

struct Registry {
    std::mutex mutex;
    std::map<std::string, std::span<const std::uint8_t>, std::less<>> packages;
    std::uint64_t nextNumber = 1;
    // Lets every real file open skip the lock while no memory package lives (always, in use).
    std::atomic<int> living{0};
};

Registry& registry() {
    static Registry instance;
    return instance;
}

}  // namespace

MemoryPackage::MemoryPackage(std::span<const std::uint8_t> bytes) {
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    name_ = kNamePrefix + std::to_string(r.nextNumber++);
    r.packages.emplace(name_, bytes);
    r.living.fetch_add(1);
}

MemoryPackage::~MemoryPackage() {
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    r.packages.erase(name_);
    r.living.fetch_sub(1);
}

std::optional<std::span<const std::uint8_t>> MemoryPackage::find(const std::string& name) {
    Registry& r = registry();
    if (r.living.load() == 0 || name.rfind(kNamePrefix, 0) != 0) return std::nullopt;
    const std::lock_guard lock(r.mutex);
    const auto found = r.packages.find(name);
    if (found == r.packages.end()) return std::nullopt;
    return found->second;
}

}  // namespace kelvara
