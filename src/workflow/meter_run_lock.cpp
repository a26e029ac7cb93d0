// SPDX-License-Identifier: Apache-2.0
#include "workflow/meter_run_lock.h"

#include <string_view>
#include <vector>

#include "platform/native_path.h"

namespace kelvara {

namespace {

// This splits on every "::" and keeps empty fields; a name without "::" gives one field. For
// example, "USB0::0x3A5C::0x7730::KV23A17::INSTR" gives five fields, the fourth being "KV23A17".
std::vector<std::string_view> fieldsOf(std::string_view name) {
    std::vector<std::string_view> fields;
    for (;;) {
        const auto at = name.find("::");
        fields.push_back(name.substr(0, at));
        if (at == std::string_view::npos) return fields;
        name.remove_prefix(at + 2);
    }
}

}  // namespace

std::string meterLockFileName(const std::string& resourceName) {
    const auto fields = fieldsOf(resourceName);
    // A serial number survives the switch into the bootloader; the rest of the name may not.
    constexpr std::size_t kSerialField = 3;
    // The serial is used only when it is non-empty and at least one field follows it, so a name
    // with four or fewer fields falls back to the whole name.
    const bool hasSerial = fields.size() > kSerialField + 1 && !fields[kSerialField].empty();
    const std::string_view key = hasSerial ? fields[kSerialField] : std::string_view(resourceName);
    std::string name = "kelvara-meter-";
    for (const char c : key) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '-';
        // Each byte outside the allowed set becomes one underscore. For example, the whole name
        // "ASRL1::INSTR" yields "kelvara-meter-ASRL1__INSTR.lock".
        name.push_back(plain ? c : '_');
    }
    return name + ".lock";
}

MeterRunLock::Outcome MeterRunLock::acquire(const std::string& resourceName) {
    // Held is answered without touching any file when this object already holds a lock, even one
    // for another meter, and for an empty name.
    if (held() || resourceName.empty()) return Outcome::Held;
    // The path is set before the attempt, so path() names the file even after Busy or Failed.
    path_ = joinPath(sharedLockDirectory(), meterLockFileName(resourceName));
    switch (lock_.tryLock(path_)) {
        case FileLock::Outcome::Locked:
            return Outcome::Held;
        case FileLock::Outcome::Busy:
            return Outcome::Busy;
        case FileLock::Outcome::Failed:
            break;
    }
    return Outcome::Failed;
}

}  // namespace kelvara
