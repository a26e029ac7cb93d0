// SPDX-License-Identifier: Apache-2.0
#include "package/catalogue.h"

#include "package/package_file.h"
#include "package/processor_table.h"

namespace kelvara {

// Board codes 0 and 1 both select board 1, so an entry marked board 1 suits a meter answering '0'
// or '1'. Any higher code needs an equal board number: code 3 takes only board 3. An entry with
// board number 0 never matches here; select() gives it a fallback role instead.
bool boardMatches(int boardCode, int boardNumber) {
    if (boardCode <= 1) return boardNumber == 1;
    return boardNumber == boardCode;
}

// Only a single decimal digit counts, so board codes run 0..9. A letter, or the NUL of an empty
// reply, gives 0, which boardMatches treats as board 1.
int boardCodeValue(char code) {
    return code >= '0' && code <= '9' ? code - '0' : 0;
}

Catalogue::Catalogue(ImageBuffer& buffer, BoardCodeSource& board)
    : buffer_(buffer), board_(board) {}

// The header is read before anything is cleared, so a package that cannot be opened leaves the
// previous catalogue in place.
int Catalogue::resetCatalogue(const std::string& path) {
    PackageHeader header;
    if (readPackageHeader(path, header) != 0) return 1;
    entryCount = header.entryCount;
    selectedEntry.fill(0);
    selectedName.fill({});
    versionText.fill({});
    packageVendorId.clear();
    packageProductId.clear();
    entriesFor.fill(0);
    boardCode = 0;
    boardQueryFailed = false;
    return 0;
}

int Catalogue::catalogueEntry(const std::string& path, int k) {
    PackageHeader header;
    DirectoryEntry entry;
    if (readPackageHeader(path, header) != 0) return 1;
    // Both reads come before any field changes. Entry k's header is then unscrambled in the shared
    // image buffer, so headerText below reads the plain bytes.
    if (loadEntryHeader(path, k, buffer_, entry) != 0) return 1;
    entryCount = header.entryCount;
    unscrambleEntryHeader(buffer_);
    const int board = boardNumber(entry.name);
    const auto target = targetOfChar(targetChar(entry.name));
    // The meter is asked for every entry, whatever its target.
    const auto answer = board_.queryBoardCode();
    if (!answer) {
        boardQueryFailed = true;
        return 1;
    }
    // boardCode keeps the code from the last entry whose query was answered.
    const int code = boardCodeValue(*answer);
    boardCode = code;
    // An entry whose name character is no processor's is neither counted nor selected, but it
    // still sets the package IDs below.
    if (target) {
        // Every entry for a target overwrites its version text, so the text kept is the last such
        // entry's, whether or not that entry is selected.
        versionText[slotOf(*target)] = headerText(buffer_, kVersionOffset, kVersionWidth);
        ++entriesFor[slotOf(*target)];
        select(*target, k, entry.name, board, code);
    }
    // Each entry that loads overwrites the IDs, so they end as the last catalogued entry's.
    packageVendorId = headerText(buffer_, kVendorIdOffset, kVendorIdWidth);
    packageProductId = headerText(buffer_, kProductIdOffset, kProductIdWidth);
    return 0;
}

void Catalogue::select(TargetId target, int k, const std::string& name, int board, int code) {
    // An entry the programming request cannot address must never be chosen: loading "entry
    // 100" for programming would reset the catalogue instead.
    if (k > kMaxProgrammableEntry) return;
    const std::size_t t = slotOf(target);
    // An entry naming no board is taken only while its processor has nothing chosen. A matching
    // entry replaces it later, and also replaces any earlier match, so the last matching entry
    // walked wins.
    const bool fallback = board == 0 && selectedName[t].empty();
    if (!boardMatches(code, board) && !fallback) return;
    selectedEntry[t] = k;
    selectedName[t] = name;
}

std::string Catalogue::packageField(int index) const {
    // 1..n the processors' version texts in programming order, then the IDs and two empty fields.
    constexpr int kVersionFields = kTargetCount;
    // Version fields follow kProgrammingOrder, not TargetId slots, so field 1 is the first
    // processor programmed. With three targets, index 4 gives 4 - 3 = 1, the vendor ID, while
    // index 0 or 8 falls to the default.
    if (index >= 1 && index <= kVersionFields) {
        return versionText[slotOf(kProgrammingOrder[static_cast<std::size_t>(index - 1)]->target)];
    }
    switch (index - kVersionFields) {
        case 1:
            return packageVendorId;
        case 2:
            return packageProductId;
        case 3:
        case 4:
            return {};
        default:
            return kNoSuchField;
    }
}

int Catalogue::packageNumber(int index) const {
    // Unlike packageField, the index here is the TargetId slot itself. A value of 0 means no entry
    // was chosen for that processor.
    if (index >= 0 && index < kTargetCount) return selectedEntry[static_cast<std::size_t>(index)];
    if (index == kTargetCount) return entryCount;
    return 0;
}

std::string Catalogue::targetEntryName(int target) const {
    if (target >= 0 && target < kTargetCount) return selectedName[static_cast<std::size_t>(target)];
    return kNoSuchField;
}

}  // namespace kelvara
