#include "sim/scenario.h"

#include <fstream>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <sstream>

namespace kelvara::sim {

namespace {

using nlohmann::json;

// Strict reading: an unknown key is a typo in a test scenario, and silently ignoring it would
// make the test pass for the wrong reason.
void requireKnownKeys(const json& object, std::initializer_list<const char*> known,
                      const std::string& where) {
    for (const auto& item : object.items()) {
        bool found = false;
        for (const char* key : known) found = found || item.key() == key;
        if (!found) throw std::runtime_error("unknown key \"" + item.key() + "\" in " + where);
    }
}

template <typename T>
void take(const json& object, const char* key, T& field) {
    if (object.contains(key)) field = object.at(key).get<T>();
}

FaultKind faultKind(const std::string& name) {
    if (name == "timeout") return FaultKind::Timeout;
    if (name == "shortReply") return FaultKind::ShortReply;
    if (name == "longReply") return FaultKind::LongReply;
    if (name == "acceptanceClear") return FaultKind::AcceptanceClear;
    if (name == "connectionLost") return FaultKind::ConnectionLost;
    throw std::runtime_error("unknown fault kind \"" + name +
                             "\" (timeout, shortReply, longReply, acceptanceClear, connectionLost)");
}

void readMeter(const json& meter, MeterConfig& config) {
    requireKnownKeys(meter, {"present", "vendorId", "productId", "serial", "identity",
                             "bootloaderIdentity", "boardReply", "startsInBootloader",
                             "lpc2148Bootable", "reenumerationMisses"}, "\"meter\"");
    take(meter, "present", config.present);
    take(meter, "vendorId", config.vendorId);
    take(meter, "productId", config.productId);
    take(meter, "serial", config.serial);
    take(meter, "identity", config.identity);
    take(meter, "bootloaderIdentity", config.bootloaderIdentity);
    take(meter, "boardReply", config.boardReply);
    take(meter, "startsInBootloader", config.startsInBootloader);
    take(meter, "lpc2148Bootable", config.lpc2148Bootable);
    take(meter, "reenumerationMisses", config.reenumerationMisses);
}

Fault readFault(const json& item) {
    requireKnownKeys(item, {"kind", "exchange", "frame", "command", "occurrence"}, "a fault");
    Fault fault;
    fault.kind = faultKind(item.at("kind").get<std::string>());
    take(item, "exchange", fault.exchange);
    take(item, "frame", fault.frame);
    take(item, "command", fault.command);
    take(item, "occurrence", fault.occurrence);
    if (fault.exchange <= 0 && fault.frame <= 0 && fault.command.empty()) {
        throw std::runtime_error("a fault needs \"exchange\", \"frame\" or \"command\"");
    }
    return fault;
}

void readTiming(const json& timing, Timing& out) {
    requireKnownKeys(timing,
                     {"enabled", "roundTripMs", "eraseMs", "frameWriteMs", "reenumerateMs", "usbBus"},
                     "\"timing\"");
    out.enabled = true;
    take(timing, "enabled", out.enabled);
    take(timing, "roundTripMs", out.roundTripMs);
    take(timing, "eraseMs", out.eraseMs);
    take(timing, "frameWriteMs", out.frameWriteMs);
    take(timing, "reenumerateMs", out.reenumerateMs);
    take(timing, "usbBus", out.usbBus);
    if (out.usbBus != "off" && out.usbBus != "full-speed" && out.usbBus != "high-speed") {
        throw std::runtime_error("unknown \"usbBus\" \"" + out.usbBus +
                                 "\" in \"timing\" (off, full-speed, high-speed)");
    }
}

}  // namespace

ScenarioResult parseScenario(const std::string& jsonText, const std::string& origin) {
    ScenarioResult result;
    try {
        const json root = json::parse(jsonText);
        if (!root.is_object()) throw std::runtime_error("the scenario must be a JSON object");
        requireKnownKeys(root, {"meter", "others", "faults", "timing", "virtualTime", "description"},
                         "the scenario");
        if (root.contains("meter")) readMeter(root.at("meter"), result.config);
        if (root.contains("others")) {
            for (const auto& other : root.at("others")) {
                requireKnownKeys(other, {"resource", "identity"}, "\"others\"");
                result.config.others.push_back(
                    {other.at("resource").get<std::string>(), other.value("identity", std::string())});
            }
        }
        if (root.contains("faults")) {
            for (const auto& item : root.at("faults")) result.config.faults.push_back(readFault(item));
        }
        if (root.contains("timing")) readTiming(root.at("timing"), result.config.timing);
        take(root, "virtualTime", result.config.virtualTime);
        result.ok = true;
    } catch (const std::exception& failure) {
        result.error = "Scenario " + origin + " is not usable: " + failure.what();
    }
    return result;
}

ScenarioResult loadScenarioFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        ScenarioResult result;
        result.error = "Scenario file " + path + " cannot be opened.";
        return result;
    }
    std::ostringstream text;
    text << file.rdbuf();
    return parseScenario(text.str(), path);
}

}  // namespace kelvara::sim
