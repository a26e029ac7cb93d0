// SPDX-License-Identifier: Apache-2.0
#include "package/inspection_format.h"

#include <array>

#include "package/escaped_text.h"
#include "package/processor_table.h"

namespace kelvara {

namespace {

// Targets are reported in the order they are programmed, which is the order a technician
// checks them.
constexpr const char* kNone = "-";

// Neither pad cuts a text longer than its width. A long name or quoted field therefore pushes the
// rest of the row right instead of losing characters.
std::string padLeft(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string padRight(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// Text from the package is escaped before quoting, so a quote or control byte in it cannot end the
// quoted field or reach the terminal raw.
std::string quoted(const std::string& text) {
    return "\"" + displayText(text) + "\"";
}

bool headerRead(const InspectedEntry& entry) {
    return entry.check == EntryCheck::Ok;
}

// Column widths match the entryTable header: entry 5, offset 12, size 10, target 2+8, board 6,
// vendor 2+12, product 12, version 10, frames 7. Vendor, product and version are shown only when
// the entry's check is Ok; otherwise each shows "-".
std::string entryRow(const InspectedEntry& e) {
    const bool read = headerRead(e);
    std::string row = padLeft(std::to_string(e.number), 5);
    row += padLeft(std::to_string(e.record.offset), 12);
    row += padLeft(std::to_string(e.record.size), 10);
    row += "  " + padRight(e.target ? targetName(*e.target) : kNone, 8);
    row += padLeft(std::to_string(e.boardNumber), 6);
    row += "  " + padRight(read ? quoted(e.vendorId) : kNone, 12);
    row += padRight(read ? quoted(e.productId) : kNone, 12);
    row += padRight(read ? quoted(e.version) : kNone, 10);
    row += padLeft(e.frameCount ? std::to_string(*e.frameCount) : kNone, 7);
    return row + "  " + quoted(e.record.name) + "\n";
}

std::string entryTable(const PackageInspection& report) {
    // The column titles are spaced to the widths entryRow uses.
    std::string text =
        "entry      offset      size  target   board  vendor      product     version    "
        "frames  name\n";
    for (const auto& entry : report.entries) text += entryRow(entry);
    return text;
}

std::string choiceTable(const PackageInspection& report) {
    // There is one row per board code the inspection tried, with one column per processor in
    // programming order.
    std::string text = "\nEntries chosen by board code:\nboard";
    for (const auto* processor : kProgrammingOrder) text += padLeft(processor->name, 9);
    text += "\n";
    for (const auto& choice : report.choices) {
        text += padLeft(std::to_string(choice.boardCode), 5);
        for (const auto* processor : kProgrammingOrder) {
            const std::int32_t k = choice.entry[slotOf(processor->target)];
            // An entry number of 0 means no entry was chosen for that processor under this board
            // code.
            text += padLeft(k == 0 ? kNone : std::to_string(k), 9);
        }
        text += "\n";
    }
    // When cataloguing halted early, the entry named is the one after the last catalogued: with 4
    // of 6 catalogued, it names entry 5.
    if (report.cataloguedCount < report.entryCount) {
        text += "Cataloguing stops at entry " + std::to_string(report.cataloguedCount + 1) +
                ": an update refuses this package.\n";
    }
    return text;
}

std::string findingList(const PackageInspection& report) {
    // An empty findings list is what this text reports as a sound package.
    if (report.findings.empty()) return "\nFindings: none. The package is sound.\n";
    std::string text = "\nFindings: " + std::to_string(report.findings.size()) + "\n";
    for (const auto& finding : report.findings) text += "  " + finding.message + "\n";
    return text;
}

// --- JSON ---------------------------------------------------------------------------------

std::string field(const char* key, const std::string& jsonValue) {
    return jsonString(key) + ": " + jsonValue;
}

// Both arguments are evaluated before the choice is made. Callers therefore pass an empty text
// wherever a value cannot be formed, as with the target and the frames below.
std::string orNull(bool present, const std::string& jsonValue) {
    return present ? jsonValue : "null";
}

std::string entryJson(const InspectedEntry& e) {
    const bool read = headerRead(e);
    std::string o = "{" + field("number", std::to_string(e.number));
    o += ", " + field("name", jsonString(e.record.name));
    o += ", " + field("offset", std::to_string(e.record.offset));
    o += ", " + field("size", std::to_string(e.record.size));
    o += ", " + field("loadable", read ? "true" : "false");
    // The inner test keeps targetName from being called on an empty optional; the "" it yields is
    // then discarded by orNull.
    o += ", " + field("target", orNull(e.target.has_value(),
                                       e.target ? jsonString(targetName(*e.target)) : ""));
    o += ", " +
         field("targetChar", jsonString(std::string(e.targetChar == '\0' ? 0 : 1, e.targetChar)));
    o += ", " + field("boardNumber", std::to_string(e.boardNumber));
    o += ", " + field("vendorId", orNull(read, jsonString(e.vendorId)));
    o += ", " + field("productId", orNull(read, jsonString(e.productId)));
    o += ", " + field("version", orNull(read, jsonString(e.version)));
    o += ", " + field("frames", orNull(e.frameCount.has_value(),
                                       e.frameCount ? std::to_string(*e.frameCount) : ""));
    return o + "}";
}

std::string choiceJson(const BoardChoice& choice) {
    std::string o = "{" + field("boardCode", std::to_string(choice.boardCode));
    for (const auto* processor : kProgrammingOrder) {
        // A processor whose entry is 0 gets null in place of its entry-and-name object.
        const auto t = slotOf(processor->target);
        const std::string chosen = "{" + field("entry", std::to_string(choice.entry[t])) + ", " +
                                   field("name", jsonString(choice.name[t])) + "}";
        o += ", " + field(processor->name, orNull(choice.entry[t] != 0, chosen));
    }
    return o + "}";
}

std::string findingJson(const ValidationFinding& f) {
    return "{" + field("entry", std::to_string(f.entry)) + ", " +
           field("offset", std::to_string(f.offset)) + ", " +
           field("message", jsonString(f.message)) + "}";
}

template <typename T, typename F>
std::string jsonArray(const std::vector<T>& items, F&& format) {
    // Items sit four spaces in and the closing bracket two, matching the top-level fields of
    // formatInspectionJson. Only the last item goes without a comma.
    if (items.empty()) return "[]";
    std::string text = "[\n";
    for (std::size_t i = 0; i < items.size(); ++i) {
        text += "    " + format(items[i]) + (i + 1 < items.size() ? ",\n" : "\n");
    }
    return text + "  ]";
}

}  // namespace

std::string formatInspectionText(const PackageInspection& report) {
    // For an unopened package, the first finding holds the sentence that says so. With no
    // findings, that line is empty.
    if (!report.opened) {
        std::string text =
            (report.findings.empty() ? std::string() : report.findings.front().message) + "\n";
        if (!report.problem.empty())
            text += displayText(report.path) + ": " + report.problem + "\n";
        return text;
    }
    // A file that is no package gets the reason, not counts read from bytes that mean nothing.
    const std::string shape = report.problem.empty()
                                  ? std::to_string(report.entryCount) + " entries in " +
                                        std::to_string(report.fileSize) + " bytes"
                                  : report.problem;
    std::string text = "Package " + quoted(report.path) + ": " + shape + "\n";
    // Its directory records and what follows from them are noise; the JSON report keeps them.
    if (!report.problem.empty()) return text;
    text += entryTable(report);
    text += choiceTable(report);
    return text + findingList(report);
}

std::string formatInspectionJson(const PackageInspection& report) {
    // The same first-finding sentence as the text report goes under "error", with an empty string
    // when there are no findings.
    if (!report.opened) {
        const std::string error =
            report.findings.empty() ? std::string() : report.findings.front().message;
        return "{" + field("path", jsonString(report.path)) + ", " +
               field("error", jsonString(error)) + ", " +
               field("problem", jsonString(report.problem)) + "}\n";
    }
    std::string text = "{\n";
    text += "  " + field("path", jsonString(report.path)) + ",\n";
    // A package with no problem reports null here rather than an empty string.
    text += "  " + field("problem", orNull(!report.problem.empty(), jsonString(report.problem))) +
            ",\n";
    text += "  " + field("fileSize", std::to_string(report.fileSize)) + ",\n";
    text += "  " + field("entryCount", std::to_string(report.entryCount)) + ",\n";
    text += "  " + field("entries", jsonArray(report.entries, entryJson)) + ",\n";
    text += "  " + field("cataloguedEntries", std::to_string(report.cataloguedCount)) + ",\n";
    text += "  " + field("choices", jsonArray(report.choices, choiceJson)) + ",\n";
    text += "  " + field("findings", jsonArray(report.findings, findingJson)) + ",\n";
    // sound is the last field, so it alone takes no trailing comma.
    text += "  " + field("sound", report.sound() ? "true" : "false") + "\n";
    return text + "}\n";
}

std::string jsonString(std::string_view text) {
    // This is used for keys as well as values, so keys are escaped too.
    return "\"" + escapedText(text, TextEscaping::Json) + "\"";
}

}  // namespace kelvara
