// SPDX-License-Identifier: Apache-2.0
// Cataloguing a package of eight 4 MB entries: reading only each entry's 70-byte header, as the
// catalogue does, beside loading every entry whole, as a catalogue that loaded entries would.
// Prints the time and the bytes read (from the kernel's count for this process) of both, and
// their ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "package/catalogue.h"
#include "package/package_file.h"
#include "sim/package_builder.h"

namespace {

using namespace kelvara;

constexpr int kEntries = 8;
// Each entry's image is kFramesPerEntry * 256 bytes of data, and the trailing figure is the
// on-disk entry size printSummary also prints.
constexpr std::size_t kFramesPerEntry = 15'151;  // 70 + 15151 * 264 = 3,999,934 bytes

// Written by measure once a benchmark's loop ends and read by printSummary after all runs; a
// benchmark that never ran leaves both figures at zero.
struct Figures {
    double secondsPerPackage = 0;
    double bytesPerEntry = 0;
};
Figures headerOnly;
Figures wholeEntry;

// Bytes this process has read through system calls so far (Linux); 0 where unknown.
std::uint64_t bytesReadSoFar() {
    // rchar counts every byte returned by read system calls, page-cache hits included, so a cached
    // package still shows what each approach asks for; a missing file or absent rchar line yields
    // 0.
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") return value;
    }
    return 0;
}

const std::string& packagePath() {
    // The static local builds the package once, on first use, and both benchmarks and main share
    // that one file; on a write failure the error is printed and the path still returned, so the
    // readers report the failure.
    static const std::string path = [] {
        sim::PackageDescription description;
        for (int k = 0; k < kEntries; ++k) {
            // Names cycle through three prefixes by k % 3; for k = 4 the name is
            // "bench1_x_y_4.bin".
            description.entries.push_back(
                {"bench" + std::to_string(k % 3) + "_x_y_" + std::to_string(k) + ".bin",
                 TargetId::Lpc2148, "0x3A5C", "0x7730", "1.20",
                 sim::pseudoRandomImage(kFramesPerEntry * 256, k)});
        }
        const std::string file =
            (std::filesystem::temp_directory_path() / "kelvara-catalogue-bench.pak").string();
        std::string error;
        if (!sim::writePackage(description, file, error))
            std::fprintf(stderr, "%s\n", error.c_str());
        return file;
    }();
    return path;
}

template <typename CatalogueOnce>
void measure(benchmark::State& state, Figures& figures, CatalogueOnce&& catalogueOnce) {
    // Fetched before the byte count and the clock start, so the one-time package build counts in
    // neither figure.
    const std::string& path = packagePath();
    const std::uint64_t before = bytesReadSoFar();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) catalogueOnce(path);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const double iterations = static_cast<double>(state.iterations());
    // The kernel's count includes the few bytes of /proc/self/io itself; negligible here.
    figures.bytesPerEntry =
        static_cast<double>(bytesReadSoFar() - before) / (iterations * kEntries);
    figures.secondsPerPackage = elapsed.count() / iterations;
    state.counters["bytes_read_per_entry"] = figures.bytesPerEntry;
}

void BM_CatalogueHeaderOnly(benchmark::State& state) {
    ImageBuffer image;
    FixedBoardCode board('2');
    // One catalogue serves every iteration; resetCatalogue at the start of each pass clears what
    // the previous pass selected.
    Catalogue catalogue(image, board);
    measure(state, headerOnly, [&](const std::string& path) {
        if (catalogue.resetCatalogue(path) != 0) state.SkipWithError("reset failed");
        // Entries are numbered from 1 to kEntries.
        for (int k = 1; k <= kEntries; ++k) {
            if (catalogue.catalogueEntry(path, k) != 0) state.SkipWithError("catalogue failed");
        }
        benchmark::DoNotOptimize(catalogue.selectedEntry);
    });
}
BENCHMARK(BM_CatalogueHeaderOnly)->Unit(benchmark::kMicrosecond);

void BM_CatalogueWholeEntryLoad(benchmark::State& state) {
    ImageBuffer image;
    measure(state, wholeEntry, [&](const std::string& path) {
        for (int k = 1; k <= kEntries; ++k) {
            PackageHeader header;
            DirectoryEntry loaded;
            // The || short-circuits, so loadEntry is not reached when the header read fails; every
            // entry is loaded into the same image buffer.
            if (readPackageHeader(path, header) != 0 || loadEntry(path, k, image, loaded) != 0) {
                state.SkipWithError("load failed");
            }
            unscrambleEntryHeader(image);
            benchmark::DoNotOptimize(headerText(image, kVersionOffset, kVersionWidth));
        }
    });
}
BENCHMARK(BM_CatalogueWholeEntryLoad)->Unit(benchmark::kMillisecond);

void printSummary() {
    std::printf("\nCataloguing %d entries of %zu bytes each:\n", kEntries,
                70 + kFramesPerEntry * 264);
    std::printf("  header only       %10.1f us per package  %12.0f bytes read per entry\n",
                headerOnly.secondsPerPackage * 1e6, headerOnly.bytesPerEntry);
    std::printf("  whole-entry load  %10.1f us per package  %12.0f bytes read per entry\n",
                wholeEntry.secondsPerPackage * 1e6, wholeEntry.bytesPerEntry);
    // Guards the ratios against division by zero when the header-only run did not happen or rchar
    // was unavailable.
    if (headerOnly.secondsPerPackage > 0 && headerOnly.bytesPerEntry > 0) {
        std::printf("  whole / header only: %.0fx the time, %.0fx the bytes read\n",
                    wholeEntry.secondsPerPackage / headerOnly.secondsPerPackage,
                    wholeEntry.bytesPerEntry / headerOnly.bytesPerEntry);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Runs after Shutdown, once both benchmarks have filled their figures.
    printSummary();
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing.
    std::filesystem::remove(packagePath(), ignored);
    return 0;
}
