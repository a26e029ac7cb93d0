// SPDX-License-Identifier: Apache-2.0
// How fast and how lean the block programmer is. Programs an LPC2148 image of about 4 MB
// (15,151 frames) against the simulated bootloader with no latency, and against a bare VISA
// library that accepts every frame, so the programmer's own cost shows apart from the
// simulator's (which stores every block it receives). Allocations are counted by replacing the
// global operator new. The peak memory of a whole three-processor update (catalogue, update
// mode, three entries from a package file) is measured in a child process.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>

#include "flash/block_programmer.h"
#include "flash/board_query.h"
#include "flash/bootloader.h"
#include "flash/programming.h"
#include "flash/status_word.h"
#include "link/instrument_session.h"
#include "package/catalogue.h"
#include "package/image_buffer.h"
#include "package/processor_table.h"
#include "platform/console_log.h"
#include "platform/key_wait.h"
#include "platform/sleeper.h"
#include "platform/warning_box.h"
#include "sim/frame_format.h"
#include "sim/package_builder.h"
#include "sim/sim_visa_library.h"
#include "sim/simulated_meter.h"

namespace {

std::atomic<std::size_t> allocations{0};

}  // namespace

// Kept out of line: the compiler would otherwise pair our malloc and free with its own idea of
// what operator new returns and warn about a mismatch that is not there.
[[gnu::noinline]] void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](std::size_t size) {
    return ::operator new(size);
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete[](void* p) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t /*size*/) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete[](void* p, std::size_t /*size*/) noexcept {
    std::free(p);
}

namespace kelvara {
namespace {

constexpr int kLpc2148Frames = 15151;  // 70 + 15,151 x 264 = 3,999,934 bytes

class QuietWarnings final : public WarningBox {
  public:
    void showOwnerlessWarning(std::string_view /*text*/, std::string_view /*caption*/) override {}
};

// A VISA library that only carries frames: the meter is always found, every write is taken,
// every read answers the LPC2148 acceptance word 0x200. Nothing in it allocates.
class AcceptingVisa final : public VisaLibrary {
  public:
    ViStatus viOpenDefaultRM(ViSession* sesn) override {
        *sesn = 1;
        return VI_SUCCESS;
    }
    ViStatus viFindRsrc(ViSession, ViConstString, ViFindList* list, ViUInt32* count,
                        ViChar* desc) override {
        *list = 3;
        *count = 1;
        std::strcpy(desc, "USB0::0x3A5C::0x7730::BENCH::INSTR");
        return VI_SUCCESS;
    }
    ViStatus viFindNext(ViFindList, ViChar*) override { return VI_ERROR_RSRC_NFOUND; }
    ViStatus viOpen(ViSession, ViConstRsrc, ViAccessMode, ViUInt32, ViSession* vi) override {
        *vi = 2;
        return VI_SUCCESS;
    }
    ViStatus viSetAttribute(ViObject, ViAttr, ViAttrState) override { return VI_SUCCESS; }
    ViStatus viWrite(ViSession, ViConstBuf buf, ViUInt32 count, ViUInt32* retCnt) override {
        benchmark::DoNotOptimize(buf[0]);
        *retCnt = count;
        return VI_SUCCESS;
    }
    ViStatus viRead(ViSession, ViBuf buf, ViUInt32, ViUInt32* retCnt) override {
        const std::uint8_t accepted[4] = {0x00, 0x02, 0x00, 0x00};
        std::memcpy(buf, accepted, sizeof accepted);
        *retCnt = 4;
        return VI_SUCCESS;
    }
    ViStatus viClear(ViSession) override { return VI_SUCCESS; }
    ViStatus viLock(ViSession, ViAccessMode, ViUInt32, ViConstKeyId, ViChar*) override {
        return VI_SUCCESS;
    }
    ViStatus viUnlock(ViSession) override { return VI_SUCCESS; }
    ViStatus viClose(ViObject) override { return VI_SUCCESS; }
};

std::int32_t layLpc2148Image(ImageBuffer& image) {
    const sim::FrameLayout layout = sim::frameLayout(TargetId::Lpc2148);
    std::uint8_t data[256];
    std::uint8_t* at = image.data() + 70;
    for (int k = 0; k < kLpc2148Frames; ++k) {
        for (std::size_t i = 0; i < sizeof data; ++i)
            data[i] = static_cast<std::uint8_t>(k + static_cast<int>(i));
        sim::encodeFrame(TargetId::Lpc2148,
                         layout.startAddress + static_cast<std::uint32_t>(k) * 256U, data,
                         {at, layout.frameLength()});
        at += layout.frameLength();
    }
    return static_cast<std::int32_t>(70 + kLpc2148Frames * layout.frameLength());
}

void reportPerFrame(benchmark::State& state, std::size_t allocationsInLoop) {
    const double frames = static_cast<double>(state.iterations()) * kLpc2148Frames;
    state.counters["frames_per_s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["time_per_frame"] =
        benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_frame"] = static_cast<double>(allocationsInLoop) / frames;
}

// The whole path: the programmer through the in-process simulated meter, erased each round.
void BM_ProgramFlashSimulatedMeter(benchmark::State& state) {
    sim::MeterConfig config;
    config.startsInBootloader = true;
    sim::SimulatedMeter meter(config);
    meter.transcript().setEnabled(false);
    sim::SimVisaLibrary visa(meter);
    RecordingSleeper sleeper;
    QuietWarnings warnings;
    InstrumentSession session(visa, sleeper, warnings);
    if (!session.openMeter()) {
        state.SkipWithError("the simulated meter did not open");
        return;
    }
    ImageBuffer image;
    const std::int32_t size = layLpc2148Image(image);
    StatusWord statusWord;
    NullConsoleLog log;
    Bootloader bootloader(session, statusWord, sleeper);
    BlockProgrammer programmer(session, image, statusWord, log);

    std::size_t allocated = 0;
    for (auto _ : state) {
        if (!bootloader.eraseTarget(2)) state.SkipWithError("erase failed");
        const std::size_t before = allocations.load();
        if (!programmer.programFlash(2, size)) state.SkipWithError("programming failed");
        allocated += allocations.load() - before;
    }
    reportPerFrame(state, allocated);
}
BENCHMARK(BM_ProgramFlashSimulatedMeter)->Unit(benchmark::kMillisecond);

// The programmer alone: a VISA library that accepts every frame without storing it.
void BM_ProgramFlashBareLink(benchmark::State& state) {
    AcceptingVisa visa;
    RecordingSleeper sleeper;
    QuietWarnings warnings;
    InstrumentSession session(visa, sleeper, warnings);
    if (!session.openMeter()) {
        state.SkipWithError("the bare link did not open");
        return;
    }
    ImageBuffer image;
    const std::int32_t size = layLpc2148Image(image);
    StatusWord statusWord;
    NullConsoleLog log;
    BlockProgrammer programmer(session, image, statusWord, log);

    std::size_t allocated = 0;
    for (auto _ : state) {
        const std::size_t before = allocations.load();
        if (!programmer.programFlash(2, size)) state.SkipWithError("programming failed");
        allocated += allocations.load() - before;
    }
    reportPerFrame(state, allocated);
}
BENCHMARK(BM_ProgramFlashBareLink)->Unit(benchmark::kMillisecond);

sim::EntryDescription entry(const char* name, TargetId target, std::size_t bytes,
                            std::uint64_t seed) {
    sim::EntryDescription e;
    e.name = name;
    e.target = target;
    e.version = "01.20.00";
    e.image = sim::pseudoRandomImage(bytes, seed);
    return e;
}

// Catalogue, update mode and the three processors from the package, as the workflow runs them.
int wholeUpdate(const std::string& path) {
    sim::SimulatedMeter meter;
    meter.transcript().setEnabled(false);
    sim::SimVisaLibrary visa(meter);
    RecordingSleeper sleeper;
    QuietWarnings warnings;
    NullConsoleLog log;
    CountingKeyWait keyWait;
    InstrumentSession session(visa, sleeper, warnings);
    ImageBuffer image;
    BoardQuery boardQuery(session, log);
    Catalogue catalogue(image, boardQuery);
    StatusWord statusWord;
    Bootloader bootloader(session, statusWord, sleeper);
    BlockProgrammer programmer(session, image, statusWord, log);
    ProgrammingSequence sequence(catalogue, image, bootloader, programmer, statusWord, log,
                                 keyWait);
    if (!session.openMeter()) return 1;
    if (sequence.packageRequest(path, kResetCatalogueRequest) != 0) return 1;
    for (int k = 1; k <= 3; ++k) {
        if (sequence.packageRequest(path, kResetCatalogueRequest + k) != 0) return 1;
    }
    if (sequence.packageRequest(path, kUpdateModeRequest) != 0) return 1;
    for (const ProcessorProfile* processor : kProgrammingOrder) {
        const int k = catalogue.selectedEntry[slotOf(processor->target)];
        if (k == 0 || sequence.packageRequest(path, k) != 0) return 1;
    }
    return 0;
}

// This process's own peak resident memory in KiB. Linux keeps it per address space as VmHWM;
// ru_maxrss would not do for a child, since exec carries the forked copy of the parent's
// resident pages into it.
long ownPeakKiB() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
    }
    std::fclose(status);
    return kib;
}

struct ChildResult {
    int exitCode = -1;  // -1 when the child did not exit normally
    long peakKiB = -1;  // as the child reported it
};

// Runs this program again in a fresh process with the given arguments, so that nothing this
// process holds counts, and collects the peak memory it reports on its standard output.
ChildResult runFreshChild(const char* what, const char* path) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeEnds[1], STDOUT_FILENO);
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        char* const argv[] = {const_cast<char*>("programming_bench"), const_cast<char*>(what),
                              const_cast<char*>(path), nullptr};
        ::execv("/proc/self/exe", argv);
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    ChildResult result;
    char text[64] = {};
    const ssize_t got = ::read(pipeEnds[0], text, sizeof text - 1);
    ::close(pipeEnds[0]);
    if (got > 0) result.peakKiB = std::strtol(text, nullptr, 10);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    return result;
}

constexpr const char* kIdleChild = "--idle-child";
constexpr const char* kWholeUpdateChild = "--whole-update-child";

// Peak resident memory of a whole update, in a fresh process so that building the package
// (which holds every image twice) and the other benchmarks do not count.
void BM_WholeUpdatePeakMemory(benchmark::State& state) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("kelvara_bench_" + std::to_string(::getpid()) + ".pak"))
                                 .string();
    {
        sim::PackageDescription description;
        description.entries = {
            entry("kd2_main_x_0.bin", TargetId::Lpc2148, kLpc2148Frames * 256U, 1),
            entry("kd0_aux_x_0.bin", TargetId::Lpc2103, 120 * 1024, 2),
            entry("kd1_panel_x_0.bin", TargetId::Panel, 60 * 1024, 3),
        };
        std::string error;
        if (!sim::writePackage(description, path, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    // What this program holds before it does anything, for comparison.
    const long idleKiB = runFreshChild(kIdleChild, "").peakKiB;
    long peakKiB = 0;
    bool ok = true;
    for (auto _ : state) {
        const ChildResult update = runFreshChild(kWholeUpdateChild, path.c_str());
        ok = ok && update.exitCode == 0;
        peakKiB = update.peakKiB;
    }
    std::remove(path.c_str());
    if (!ok) state.SkipWithError("the update failed");
    rusage self{};
    ::getrusage(RUSAGE_SELF, &self);  // this process: the package build and the benchmarks above
    state.counters["update_peak_rss_MiB"] = static_cast<double>(peakKiB) / 1024.0;
    state.counters["idle_program_rss_MiB"] = static_cast<double>(idleKiB) / 1024.0;
    state.counters["parent_peak_rss_MiB"] = static_cast<double>(self.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_WholeUpdatePeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelvara

int main(int argc, char** argv) {
    using namespace kelvara;
    if (argc == 3 && std::strcmp(argv[1], kIdleChild) == 0) {
        std::printf("%ld\n", ownPeakKiB());
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], kWholeUpdateChild) == 0) {
        const int result = wholeUpdate(argv[2]);
        std::printf("%ld\n", ownPeakKiB());
        return result;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
