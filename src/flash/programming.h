// The programming sequence and packageRequest, the one entry through which the workflow drives
// the package and flash subsystems: index 100 resets the catalogue, 100 + k catalogues entry k,
// 0 brings the meter into update mode, and 1..99 loads that entry and programs it into every
// processor that chose it, in the order LPC2148, LPC2103, panel processor.
#pragma once

#include <cstdint>
#include <string>

#include "flash/status_word.h"

namespace kelvara {

class BlockProgrammer;
class Bootloader;
class Catalogue;
class ConsoleLog;
class ImageBuffer;
class InstrumentSession;
class KeyWait;
struct ProgrammingChainStep;

class ProgrammingSequence {
public:
    // The session is the one the bootloader and the programmer talk through; the sequence
    // itself reaches the meter only through them.
    ProgrammingSequence(InstrumentSession& session, Catalogue& catalogue, ImageBuffer& image,
                        Bootloader& bootloader, BlockProgrammer& programmer, StatusWord& statusWord,
                        ConsoleLog& log, KeyWait& keyWait);

    // 0 = done, 1 = failed. A negative index is no request of ours: 1, with no I/O.
    [[nodiscard]] int packageRequest(const std::string& path, int index);

    // Brings the meter into its bootloader: at most two identity queries, the switch sent after
    // a query that finds the normal firmware.
    [[nodiscard]] int updateModeStep();

    // Erases and programs every processor that chose entry `index`, which ImageBuffer holds
    // with entrySize bytes. The first failure ends the chain after a key wait.
    [[nodiscard]] int programLoadedEntry(int index, std::int32_t entrySize);

private:
    [[nodiscard]] bool takesPart(const ProgrammingChainStep& step, int index) const;
    [[nodiscard]] bool programTarget(const ProgrammingChainStep& step, std::int32_t entrySize);
    [[nodiscard]] int fail(const char* prompt);

    Catalogue& catalogue_;
    ImageBuffer& image_;
    Bootloader& bootloader_;
    BlockProgrammer& programmer_;
    StatusWord& statusWord_;
    ConsoleLog& log_;
    KeyWait& keyWait_;
};

}  // namespace kelvara
