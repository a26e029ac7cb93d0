// SPDX-License-Identifier: Apache-2.0
// One package file put through every reader: header, directory records, whole and header-only
// entry loads, unscrambling and header texts, the catalogue for every board code, validation,
// and both forms of the inspection report. Shared by the package fuzzer and by the test that
// replays its corpus and saved crash inputs, so both run exactly the same code. The fuzzer hands
// the readers its input as a memory package: no file is written, and thousands of inputs a
// second go through.
//
// Besides not crashing, the readers must keep their promises; a broken promise comes back as a
// sentence (empty when all hold).
#pragma once

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "package/image_buffer.h"
#include "package/inspection_format.h"
#include "package/memory_package.h"
#include "package/package_file.h"
#include "package/package_inspection.h"

namespace kelvara::fuzzing {

// Entries beyond this are not loaded one by one (inspection still walks them all): it keeps one
// input's run short without hiding any reader path.
inline constexpr int kLoadedEntries = 200;

inline std::string checkEntry(const std::string& path, int k, ImageBuffer& buffer) {
    const EntryLocation location = locateEntry(path, k);
    DirectoryEntry whole;
    DirectoryEntry header;
    const int wholeResult = loadEntry(path, k, buffer, whole);
    const int headerResult = loadEntryHeader(path, k, buffer, header);
    const bool ok = location.check == EntryCheck::Ok;
    if (wholeResult != (ok ? 0 : 1) || headerResult != wholeResult) {
        return "entry " + std::to_string(k) + ": the loads disagree with the entry's location";
    }
    if (ok && (whole.size < 70 || static_cast<std::size_t>(whole.size) > ImageBuffer::kSize ||
               whole.offset < 0 ||
               static_cast<std::int64_t>(whole.offset) + whole.size > location.fileSize)) {
        return "entry " + std::to_string(k) + ": loaded although it does not fit";
    }
    if (ok) {
        unscrambleEntryHeader(buffer);
        const std::string version = headerText(buffer, kVersionOffset, kVersionWidth);
        if (version.size() > kVersionWidth) return "a version text longer than its field";
        (void)boardNumber(whole.name);
        (void)targetChar(whole.name);
    }
    return {};
}

inline std::string checkReport(const PackageInspection& report) {
    const std::string text = formatInspectionText(report);
    const std::string json = formatInspectionJson(report);
    if (text.empty() || text.back() != '\n') return "the text report does not end its last line";
    if (!nlohmann::json::accept(json)) return "the JSON report is not valid JSON";
    if (report.sound() && report.cataloguedCount != report.entryCount) {
        return "a package whose catalogue cannot be built is reported sound";
    }
    return {};
}

// The reports are the dearest part of an input's run, and they only render what inspection
// found: `withReports` false leaves them out.
inline std::string exercisePackage(const std::string& path, std::optional<int> boardCode,
                                   ImageBuffer& buffer, bool withReports = true) {
    PackageHeader header;
    if (readPackageHeader(path, header) != 0) return "the package cannot be opened";
    // Numbers outside the directory, then the entries up to the first record the file lacks.
    const int pastLast = header.entryCount == INT32_MAX ? INT32_MAX : header.entryCount + 1;
    for (const int k : {0, -1, pastLast}) {
        if (auto problem = checkEntry(path, k, buffer); !problem.empty()) return problem;
    }
    for (int k = 1; k <= std::min(header.entryCount, kLoadedEntries); ++k) {
        if (auto problem = checkEntry(path, k, buffer); !problem.empty()) return problem;
        DirectoryEntry record;
        if (readDirectoryEntry(path, k, record) != 0) break;
    }
    const PackageInspection report = inspectPackage(path, boardCode, buffer);
    return withReports ? checkReport(report) : std::string();
}

// One fuzz input as a package. Its last byte picks one board code, or (one time in eleven) every
// board code, so both report shapes are fuzzed without paying for ten catalogues every time.
// The reports, which only render what inspection found, cost more than all the reading: the
// package fuzzer leaves them out, the inspection report fuzzer puts them in.
inline std::string exercisePackageInput(std::span<const std::uint8_t> input, bool withReports) {
    static ImageBuffer buffer;  // one for the process, as an update has one
    std::optional<int> board;
    if (!input.empty() && input.back() % 11 < 10) board = input.back() % 11;
    const MemoryPackage package(input);
    return exercisePackage(package.name(), board, buffer, withReports);
}

inline std::string exercisePackageBytes(std::span<const std::uint8_t> input) {
    return exercisePackageInput(input, false);
}

inline std::string exerciseInspectionReport(std::span<const std::uint8_t> input) {
    return exercisePackageInput(input, true);
}

}  // namespace kelvara::fuzzing
