// SPDX-License-Identifier: Apache-2.0
// The catalogue of the chosen package: its entry count, the entry chosen for each processor of
// the connected meter (with its name and the processor's version text), and the vendor and
// product ID texts the package is for. Filled by walking the directory entry by entry; the
// meter's board code decides between the board variants of an image.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "package/image_buffer.h"
#include "package/target.h"

namespace kelvara {

// The meter's answer to the board query: its first reply character (NUL for an empty reply), or
// nothing when the query failed. The package subsystem asks through this port and knows nothing
// of the link.
class BoardCodeSource {
  public:
    virtual ~BoardCodeSource() = default;
    virtual std::optional<char> queryBoardCode() = 0;
};

// A board code known beforehand (inspecting a package without a meter).
class FixedBoardCode final : public BoardCodeSource {
  public:
    explicit FixedBoardCode(char code) : code_(code) {}
    std::optional<char> queryBoardCode() override { return code_; }

  private:
    char code_;
};

// Getter answers outside their ranges.
inline constexpr const char* kNoSuchField = "NONE";

// Whether an entry built for `boardNumber` is the one for a meter of board code `boardCode`
// (0 and 1 both mean board 1).
[[nodiscard]] bool boardMatches(int boardCode, int boardNumber);

// The decimal value of a board code character "0".."9"; 0 for any other character.
[[nodiscard]] int boardCodeValue(char code);

class Catalogue {
  public:
    Catalogue(ImageBuffer& buffer, BoardCodeSource& board);

    // Starts the catalogue of a new package from its header. 1, with the catalogue unchanged,
    // when the package cannot be opened.
    [[nodiscard]] int resetCatalogue(const std::string& path);

    // Reads entry k's header into the image buffer, unscrambles it, asks the meter for its board
    // code once and lets the entry compete for its processor. 1, with the catalogue unchanged
    // and no board query, when the package cannot be opened or entry k cannot be loaded; 1 with
    // boardQueryFailed set when the meter did not answer the board query: a board code guessed
    // from a failed exchange could choose an image built for another board.
    [[nodiscard]] int catalogueEntry(const std::string& path, int k);

    // 1..3 the processors' version texts in programming order (LPC2148, LPC2103, the panel);
    // 4 vendor ID; 5 product ID; 6 and 7 empty; "NONE" otherwise. A fourth processor would
    // take 4 and move the others up by one.
    [[nodiscard]] std::string packageField(int index) const;
    // 0..2 the entry chosen for that TargetId; 3 the entry count; 0 otherwise.
    [[nodiscard]] int packageNumber(int index) const;
    // 0..2 the name of the entry chosen for that TargetId; "NONE" otherwise.
    [[nodiscard]] std::string targetEntryName(int target) const;

    std::int32_t entryCount = 0;
    std::array<std::int32_t, kTargetCount> selectedEntry{};  // indexed by TargetId; 0 = none
    std::array<std::string, kTargetCount> selectedName, versionText;
    std::string packageVendorId, packageProductId;
    std::array<std::int32_t, kTargetCount> entriesFor{};  // entries naming each TargetId
    int boardCode = 0;              // the meter's board code, from the last answered query
    bool boardQueryFailed = false;  // since the last reset

  private:
    void select(TargetId target, int k, const std::string& name, int board, int code);

    ImageBuffer& buffer_;
    BoardCodeSource& board_;
};

}  // namespace kelvara
