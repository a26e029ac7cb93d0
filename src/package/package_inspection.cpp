// SPDX-License-Identifier: Apache-2.0
#include "package/package_inspection.h"

#include "package/catalogue.h"
#include "package/package_problem.h"

namespace kelvara {

namespace {

// The fields derived from the name are filled even for an entry that cannot be loaded. The header
// texts and frameCount are filled only after a successful header load. The load and unscramble
// overwrite the buffer's first 70 bytes.
InspectedEntry describeEntry(const std::string& path, int k, const EntryLocation& location,
                             ImageBuffer& buffer) {
    InspectedEntry entry;
    entry.number = k;
    entry.record = location.record;
    entry.check = location.check;
    entry.targetChar = targetChar(entry.record.name);
    entry.target = targetOfChar(entry.targetChar);
    entry.boardNumber = boardNumber(entry.record.name);
    DirectoryEntry loaded;
    if (location.check != EntryCheck::Ok || loadEntryHeader(path, k, buffer, loaded) != 0) {
        return entry;
    }
    unscrambleEntryHeader(buffer);
    entry.vendorId = headerText(buffer, kVendorIdOffset, kVendorIdWidth);
    entry.productId = headerText(buffer, kProductIdOffset, kProductIdWidth);
    entry.version = headerText(buffer, kVersionOffset, kVersionWidth);
    if (entry.target) {
        // A partial last frame is not counted: a size of 1070 with 250-byte frames gives (1070 -
        // 70) / 250 = 4. The Ok check guarantees a size of at least 70, so this is never negative.
        const auto frames =
            static_cast<std::int64_t>(loaded.size) - static_cast<std::int64_t>(kEntryHeaderSize);
        entry.frameCount = frames / static_cast<std::int64_t>(frameLength(*entry.target));
    }
    return entry;
}

// Lists the entries and validates each as the image of its target (or only its place in the
// file, for an entry that serves none). Stops at the first directory record past the end of
// the file, so a huge entry count costs no more than the file holds.
void listEntries(PackageInspection& report, ImageBuffer& buffer) {
    // Each pass reopens the file through locateEntry and through the validators.
    for (int k = 1; k <= report.entryCount; ++k) {
        const EntryLocation location = locateEntry(report.path, k);
        // The directory records lie in order, so once one reaches past the end every later one
        // does too. The validator is run once for this k only to word the finding.
        if (location.check == EntryCheck::CannotOpen ||
            location.check == EntryCheck::RecordPastEnd) {
            auto findings = validateEntryLocation(report.path, k);
            report.findings.insert(report.findings.end(), findings.begin(), findings.end());
            return;
        }
        report.entries.push_back(describeEntry(report.path, k, location, buffer));
        const auto& target = report.entries.back().target;
        auto findings =
            target ? validateEntry(report.path, k, *target) : validateEntryLocation(report.path, k);
        report.findings.insert(report.findings.end(), findings.begin(), findings.end());
    }
}

// Runs the catalogue over the package as the update does, with a meter of the given board code.
BoardChoice chooseFor(PackageInspection& report, int code, ImageBuffer& buffer) {
    // For example, code 3 becomes the board character '3'.
    FixedBoardCode board(static_cast<char>('0' + code));
    Catalogue catalogue(buffer, board);
    BoardChoice choice;
    choice.boardCode = code;
    // A catalogue that cannot be reset yields a choice with every entry at 0.
    if (catalogue.resetCatalogue(report.path) != 0) return choice;
    std::int32_t catalogued = 0;
    for (int k = 1; k <= catalogue.entryCount; ++k) {
        // Cataloguing stops at the first entry that fails. cataloguedCount is rewritten on each
        // board code, so the last code run sets it.
        if (catalogue.catalogueEntry(report.path, k) != 0) break;
        catalogued = k;
    }
    report.cataloguedCount = catalogued;
    choice.entry = catalogue.selectedEntry;
    choice.name = catalogue.selectedName;
    return choice;
}

}  // namespace

PackageInspection inspectPackage(const std::string& path, std::optional<int> boardCode,
                                 ImageBuffer& buffer) {
    PackageInspection report;
    report.path = path;
    // Locating entry 1 opens the file once, which gives the open state, the size and the count.
    // Its own check is otherwise unused here, because listEntries locates it again.
    const EntryLocation first = locateEntry(path, 1);
    if (first.check == EntryCheck::CannotOpen) {
        report.findings = validateEntryLocation(path, 1);
        report.problem = packageProblem(path);
        return report;
    }
    report.opened = true;
    report.fileSize = first.fileSize;
    report.entryCount = first.entryCount;
    report.problem = packageShapeProblem(report.fileSize, report.entryCount);
    if (auto none = validatePackageHasEntries(report.entryCount)) report.findings.push_back(*none);
    if (auto tooMany = validateEntryCount(report.entryCount)) report.findings.push_back(*tooMany);
    listEntries(report, buffer);
    // With a code given, only that code is run; with none, codes 0 to 9 are run.
    const int from = boardCode.value_or(0);
    const int to = boardCode.value_or(kBoardCodeCount - 1);
    for (int code = from; code <= to; ++code)
        report.choices.push_back(chooseFor(report, code, buffer));
    return report;
}

}  // namespace kelvara
