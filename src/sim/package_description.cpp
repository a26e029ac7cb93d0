// SPDX-License-Identifier: Apache-2.0
// The JSON description of a test package (docs/package-description.md) read into a
// PackageDescription. Strict: an unknown key is refused, so a typo never silently yields a
// package other than the one meant. Its limits are those of the package writer (what a package
// can store: package/package_layout.h), so a description the writer would have to cut is refused.
#include <nlohmann/json.hpp>

#include <optional>
#include <set>

#include "package/entry_name.h"
#include "package/package_layout.h"
#include "sim/package_builder.h"

namespace kelvara::sim {

namespace {

using nlohmann::json;

// Wraps the message so that an empty std::optional<Problem> means the input passed; every reader
// returns the first problem it meets.
struct Problem {
    std::string text;
};

// Refuses the first key that is not in `known`, in the order the object yields its items.
std::optional<Problem> unknownKeys(const json& object, const std::string& where,
                                   const std::set<std::string>& known) {
    for (const auto& [key, value] : object.items()) {
        if (known.count(key) == 0) return Problem{where + ": unknown key \"" + key + "\"."};
    }
    return std::nullopt;
}

// A missing key leaves `out` at its default. `out` is assigned only after every check passes, so a
// refused value never half-replaces the default.
std::optional<Problem> readText(const json& object, const std::string& where, const char* key,
                                std::size_t width, std::string& out) {
    if (!object.contains(key)) return std::nullopt;  // keep the default
    const json& value = object.at(key);
    const std::string place = where + "." + key;
    if (!value.is_string()) return Problem{place + " must be a text."};
    const auto text = value.get<std::string>();
    // The width counts bytes, not characters, so a multi-byte UTF-8 character uses more than one.
    if (text.size() > width) {
        return Problem{place + " \"" + text + "\" is longer than " + std::to_string(width) +
                       " bytes."};
    }
    for (const char c : text) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (byte == 0 || byte == kScrambleKey) {
            return Problem{place + " holds a byte (0x00 or 0xA7) that a package cannot store."};
        }
    }
    out = text;
    return std::nullopt;
}

std::optional<Problem> readTarget(const json& entry, const std::string& where,
                                  EntryDescription& out) {
    // Without "target", the processor comes from the entry's name, so readEntry must have read the
    // name before calling this.
    if (!entry.contains("target")) {
        const auto target = targetOfChar(targetChar(out.name));
        if (!target) return Problem{where + ".target is missing and the name names no processor."};
        out.target = *target;
        return std::nullopt;
    }
    const json& value = entry.at("target");
    // A target that is not a text is refused with the same message as an unknown name.
    const auto target = value.is_string() ? targetNamed(value.get<std::string>()) : std::nullopt;
    if (!target) return Problem{where + ".target must be \"LPC2103\", \"panel\" or \"LPC2148\"."};
    out.target = *target;
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> fromHex(const std::string& text) {
    // An odd length is refused. An empty text gives an empty image.
    if (text.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    const auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = nibble(text[i]);
        const int low = nibble(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // Either letter case is accepted: "0aFF" gives 0x0A, 0xFF.
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return bytes;
}

std::optional<Problem> readImage(const json& entry, const std::string& where,
                                 EntryDescription& out) {
    const std::string place = where + ".image";
    if (!entry.contains("image")) return Problem{place + " is missing."};
    const json& image = entry.at("image");
    if (!image.is_object()) return Problem{place + " must be an object."};
    if (auto problem = unknownKeys(image, place, {"size", "seed", "hex"})) return problem;
    if (image.contains("hex")) {
        // "hex" excludes both other keys, so "hex" with only "seed" is refused too.
        if (image.contains("size") || image.contains("seed")) {
            return Problem{place + " gives either \"hex\" or \"size\" and \"seed\", not both."};
        }
        const json& hex = image.at("hex");
        auto bytes = hex.is_string() ? fromHex(hex.get<std::string>()) : std::nullopt;
        if (!bytes) return Problem{place + ".hex must be a text of hexadecimal byte pairs."};
        out.image = std::move(*bytes);
    } else {
        // A negative, fractional or missing size is refused; the seed may be left out and then
        // counts as 0.
        if (!image.contains("size") || !image.at("size").is_number_unsigned()) {
            return Problem{place + ".size must be a whole number of bytes."};
        }
        if (image.contains("seed") && !image.at("seed").is_number_unsigned()) {
            return Problem{place + ".seed must be a whole number."};
        }
        const auto size = image.at("size").get<std::uint64_t>();
        // Checked before the image is generated, so a huge size is refused without allocating it.
        if (size > kLargestEntry) return Problem{place + ".size is larger than an entry can hold."};
        const std::uint64_t seed = image.value("seed", std::uint64_t{0});
        out.image = pseudoRandomImage(static_cast<std::size_t>(size), seed);
    }
    // This check includes the entry header and the padding of the last frame, so an image a little
    // under kLargestEntry can still be refused. It uses out.target, so readTarget must have run
    // first.
    if (entrySize(out.target, out.image.size()) > kLargestEntry) {
        return Problem{place + " makes an entry larger than the " + std::to_string(kLargestEntry) +
                       " bytes an entry may hold."};
    }
    return std::nullopt;
}

std::optional<Problem> readEntry(const json& entry, const std::string& where,
                                 EntryDescription& out) {
    if (!entry.is_object()) return Problem{where + " must be an object."};
    if (auto problem = unknownKeys(
            entry, where, {"name", "target", "vendorId", "productId", "version", "image"})) {
        return problem;
    }
    if (!entry.contains("name") || !entry.at("name").is_string()) {
        return Problem{where + ".name must be a text."};
    }
    out.name = entry.at("name").get<std::string>();
    if (out.name.empty() || out.name.size() >= kEntryNameFieldSize ||
        out.name.find('\0') != std::string::npos) {
        return Problem{where + ".name must hold 1 to 511 bytes, none of them zero."};
    }
    // The order matters: the target may depend on the name, and the image's size check depends on
    // the target.
    if (auto problem = readTarget(entry, where, out)) return problem;
    if (auto problem = readText(entry, where, "vendorId", kVendorIdWidth, out.vendorId))
        return problem;
    if (auto problem = readText(entry, where, "productId", kProductIdWidth, out.productId))
        return problem;
    if (auto problem = readText(entry, where, "version", kVersionWidth, out.version))
        return problem;
    return readImage(entry, where, out);
}

std::optional<Problem> readDescription(const json& root, PackageDescription& out) {
    if (!root.is_object()) return Problem{"The description must be a JSON object."};
    if (auto problem = unknownKeys(root, "description", {"entries"})) return problem;
    if (!root.contains("entries") || !root.at("entries").is_array()) {
        return Problem{"description.entries must be an array."};
    }
    const json& entries = root.at("entries");
    // Entries are read in order, and the first bad one stops the parse; its index appears in the
    // message. An empty array is accepted and gives a package with no entries.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EntryDescription entry;
        const std::string where = "entries[" + std::to_string(i) + "]";
        if (auto problem = readEntry(entries.at(i), where, entry)) return problem;
        out.entries.push_back(std::move(entry));
    }
    return std::nullopt;
}

}  // namespace

bool parsePackageDescription(const std::string& jsonText, PackageDescription& out,
                             std::string& error) {
    json root;
    try {
        // Only a syntax error is caught here; every later check reports through Problem instead.
        root = json::parse(jsonText);
    } catch (const json::parse_error& e) {
        error = std::string("The description is not valid JSON: ") + e.what();
        return false;
    }
    // Filled in a local and moved into `out` only on success, so a refused description leaves the
    // caller's `out` as it was.
    PackageDescription description;
    if (auto problem = readDescription(root, description)) {
        error = problem->text;
        return false;
    }
    out = std::move(description);
    return true;
}

}  // namespace kelvara::sim
