// SPDX-License-Identifier: Apache-2.0
#include "sim/scenario.h"

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <type_traits>

#include "platform/native_path.h"

namespace kelvara::sim {

namespace {

using nlohmann::json;

// Strict reading: an unknown key is a typo in a test scenario, and silently ignoring it would
// make the test pass for the wrong reason.
void requireKnownKeys(const json& object, std::initializer_list<const char*> known,
                      const std::string& where) {
    // Every key of the object is checked against the list, and the first unknown one ends the
    // parse with an error naming the section.
    for (const auto& item : object.items()) {
        bool found = false;
        for (const char* key : known) found = found || item.key() == key;
        if (!found) throw std::runtime_error("unknown key \"" + item.key() + "\" in " + where);
    }
}

// quoted("a fault", "frame") gives "\"frame\" in a fault".
std::string quoted(const std::string& where, const char* key) {
    return "\"" + std::string(key) + "\" in " + where;
}

// A value of the wrong type names its key and what it should have been, never the JSON
// library's own words: whoever wrote the scenario must see which line to mend.
template <typename T>
void take(const json& object, const char* key, T& field, const std::string& where) {
    // An absent key leaves the field as it was, so defaults come from the config types, or, for
    // timing's enabled, from readTiming.
    if (!object.contains(key)) return;
    const json& value = object.at(key);
    const auto refuse = [&](const char* expected) {
        throw std::runtime_error(quoted(where, key) + " must be " + expected + ", not " +
                                 value.dump());
    };
    // if constexpr picks one branch per field type at compile time, and a field type that is
    // neither bool, string nor integral fails the static_assert.
    if constexpr (std::is_same_v<T, bool>) {
        if (!value.is_boolean()) refuse("true or false");
        field = value.get<bool>();
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!value.is_string()) refuse("a text");
        field = value.get<std::string>();
    } else {
        static_assert(std::is_integral_v<T>);
        // Counts and milliseconds: a negative, fractional or too large value would wrap round
        // or be cut silently, and the meter would then behave otherwise than the file says.
        if (!value.is_number_unsigned() ||
            value.get<std::uint64_t>() >
                static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
            refuse("a whole number of 0 or more");
        }
        field = static_cast<T>(value.get<std::uint64_t>());
    }
}

const json& section(const json& root, const char* key, bool array) {
    // at throws when the key is absent, and every caller checks contains first.
    const json& value = root.at(key);
    if (array ? !value.is_array() : !value.is_object()) {
        throw std::runtime_error("\"" + std::string(key) + "\" must be " +
                                 (array ? "a list" : "an object") + ", not " + value.dump());
    }
    return value;
}

// Names are matched exactly, case included, and the error lists the accepted ones.
FaultKind faultKind(const std::string& name) {
    if (name == "timeout") return FaultKind::Timeout;
    if (name == "shortReply") return FaultKind::ShortReply;
    if (name == "longReply") return FaultKind::LongReply;
    if (name == "acceptanceClear") return FaultKind::AcceptanceClear;
    if (name == "connectionLost") return FaultKind::ConnectionLost;
    throw std::runtime_error(
        "unknown fault kind \"" + name +
        "\" (timeout, shortReply, longReply, acceptanceClear, connectionLost)");
}

void readMeter(const json& meter, MeterConfig& config) {
    const std::string kMeter = "\"meter\"";
    // The accepted keys match the take calls below one for one, so a key added to one place must
    // be added to the other.
    requireKnownKeys(
        meter,
        {"present", "vendorId", "productId", "serial", "identity", "bootloaderIdentity",
         "boardReply", "startsInBootloader", "lpc2148Bootable", "reenumerationMisses"},
        "\"meter\"");
    take(meter, "present", config.present, kMeter);
    take(meter, "vendorId", config.vendorId, kMeter);
    take(meter, "productId", config.productId, kMeter);
    take(meter, "serial", config.serial, kMeter);
    take(meter, "identity", config.identity, kMeter);
    take(meter, "bootloaderIdentity", config.bootloaderIdentity, kMeter);
    take(meter, "boardReply", config.boardReply, kMeter);
    take(meter, "startsInBootloader", config.startsInBootloader, kMeter);
    take(meter, "lpc2148Bootable", config.lpc2148Bootable, kMeter);
    take(meter, "reenumerationMisses", config.reenumerationMisses, kMeter);
}

Fault readFault(const json& item) {
    const std::string kFault = "a fault";
    if (!item.is_object())
        throw std::runtime_error("a fault must be an object, not " + item.dump());
    requireKnownKeys(item, {"kind", "exchange", "frame", "command", "operation", "occurrence"},
                     kFault);
    Fault fault;
    // kind is the one required key; it is checked here because take silently skips a missing key.
    if (!item.contains("kind")) throw std::runtime_error("a fault needs \"kind\"");
    std::string kind;
    take(item, "kind", kind, kFault);
    // An unknown kind throws here, before the remaining fields are read.
    fault.kind = faultKind(kind);
    take(item, "exchange", fault.exchange, kFault);
    take(item, "frame", fault.frame, kFault);
    take(item, "command", fault.command, kFault);
    take(item, "occurrence", fault.occurrence, kFault);
    take(item, "operation", fault.operation, kFault);
    // An empty operation means none, and any other value must be one of the three listed.
    if (!fault.operation.empty() && fault.operation != "find" && fault.operation != "open" &&
        fault.operation != "lock") {
        throw std::runtime_error("unknown operation \"" + fault.operation +
                                 "\" (find, open, lock)");
    }
    // take already refuses negatives, so this rejects an occurrence of 0.
    if (fault.occurrence < 1)
        throw std::runtime_error(quoted(kFault, "occurrence") + " must be 1 or more");
    // A fault must say where it strikes: a positive exchange or frame, or a non-empty command or
    // operation; zeros and empty texts all count as unset.
    if (fault.exchange <= 0 && fault.frame <= 0 && fault.command.empty() &&
        fault.operation.empty()) {
        throw std::runtime_error(
            "a fault needs \"exchange\", \"frame\", \"command\" or \"operation\"");
    }
    return fault;
}

void readTiming(const json& timing, Timing& out) {
    const std::string kTiming = "\"timing\"";
    requireKnownKeys(
        timing, {"enabled", "roundTripMs", "eraseMs", "frameWriteMs", "reenumerateMs", "usbBus"},
        "\"timing\"");
    // A timing section turns timing on just by being present, and an explicit "enabled": false,
    // read next, turns it back off.
    out.enabled = true;
    take(timing, "enabled", out.enabled, kTiming);
    take(timing, "roundTripMs", out.roundTripMs, kTiming);
    take(timing, "eraseMs", out.eraseMs, kTiming);
    take(timing, "frameWriteMs", out.frameWriteMs, kTiming);
    take(timing, "reenumerateMs", out.reenumerateMs, kTiming);
    take(timing, "usbBus", out.usbBus, kTiming);
    // The bus is checked after every key is read, so a value kept from the default is checked too.
    if (out.usbBus != "off" && out.usbBus != "full-speed" && out.usbBus != "high-speed") {
        throw std::runtime_error("unknown \"usbBus\" \"" + out.usbBus +
                                 "\" in \"timing\" (off, full-speed, high-speed)");
    }
}

}  // namespace

ScenarioResult parseScenario(const std::string& jsonText, const std::string& origin) {
    ScenarioResult result;
    try {
        // The library's parse errors are std::exceptions, so they land in the catch below with
        // every other refusal.
        const json root = json::parse(jsonText);
        if (!root.is_object()) throw std::runtime_error("the scenario must be a JSON object");
        requireKnownKeys(root,
                         {"meter", "others", "faults", "timing", "virtualTime", "description"},
                         "the scenario");
        // Each section is optional, and a missing one leaves its part of result.config as
        // default-constructed.
        if (root.contains("meter")) readMeter(section(root, "meter", false), result.config);
        if (root.contains("others")) {
            for (const auto& other : section(root, "others", true)) {
                const std::string kOther = "\"others\"";
                // Each "others" item is checked as readFault checks a fault: it must be an object
                // with only known keys, then it must have the one required key.
                if (!other.is_object())
                    throw std::runtime_error("each of \"others\" must be an object");
                requireKnownKeys(other, {"resource", "identity"}, kOther);
                if (!other.contains("resource"))
                    throw std::runtime_error("each of \"others\" needs \"resource\"");
                OtherInstrument instrument;
                take(other, "resource", instrument.resourceName, kOther);
                take(other, "identity", instrument.identity, kOther);
                result.config.others.push_back(std::move(instrument));
            }
        }
        if (root.contains("faults")) {
            for (const auto& item : section(root, "faults", true)) {
                result.config.faults.push_back(readFault(item));
            }
        }
        if (root.contains("timing"))
            readTiming(section(root, "timing", false), result.config.timing);
        take(root, "virtualTime", result.config.virtualTime, "the scenario");
        // ok is set only once every section has been read; after a throw, config may be partly
        // filled but ok stays false.
        result.ok = true;
    } catch (const std::exception& failure) {
        // Every message carries origin, which is the file path or whatever name the caller gave
        // the text.
        result.error = "Scenario " + origin + " is not usable: " + failure.what();
    }
    return result;
}

ScenarioResult loadScenarioFile(const std::string& path) {
    // Binary mode passes the bytes to the parser unchanged.
    std::ifstream file(nativePath(path), std::ios::binary);
    if (!file) {
        ScenarioResult result;
        result.error = "Scenario file " + path + " cannot be opened.";
        return result;
    }
    std::ostringstream text;
    // rdbuf streams the whole file into the string at once, and the path is passed on as the
    // caller wrote it, for the error text.
    text << file.rdbuf();
    return parseScenario(text.str(), path);
}

}  // namespace kelvara::sim
