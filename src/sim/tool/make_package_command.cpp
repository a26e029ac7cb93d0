// SPDX-License-Identifier: Apache-2.0
#include "sim/tool/make_package_command.h"

#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "platform/native_path.h"
#include "sim/package_builder.h"

namespace kelvara::sim::tool {

namespace {

// The two paths CLI11 fills in before the callback runs: the JSON description to read and the
// package to write.
struct MakePackageOptions {
    std::string description;
    std::string output;
};

// Reads the file as binary into text and returns false when it cannot be opened or the stream went
// bad. text is assigned even in the second case, so callers must check the result first.
bool readWholeFile(const std::string& path, std::string& text) {
    std::ifstream file(nativePath(path), std::ios::in | std::ios::binary);
    if (!file) return false;
    std::ostringstream contents;
    contents << file.rdbuf();
    text = contents.str();
    return !file.bad();
}

// Reads, parses and writes in that order, stopping at the first step that fails with a message on
// stderr and kExitFailed. The package is written only after the description has parsed.
int makePackage(const MakePackageOptions& options) {
    std::string json;
    if (!readWholeFile(options.description, json)) {
        std::cerr << "Cannot read the description \"" << options.description << "\".\n";
        return kExitFailed;
    }
    PackageDescription description;
    std::string error;
    if (!parsePackageDescription(json, description, error)) {
        std::cerr << options.description << ": " << error << "\n";
        return kExitFailed;
    }
    if (!writePackage(description, options.output, error)) {
        std::cerr << error << "\n";
        return kExitFailed;
    }
    std::cout << "Wrote " << options.output << ": " << description.entries.size() << " entries.\n";
    return kExitOk;
}

}  // namespace

void addMakePackageCommand(CLI::App& app, ToolContext& context) {
    // Shared so that the callback CLI11 keeps still reaches the fields the options below write
    // into during parsing.
    auto options = std::make_shared<MakePackageOptions>();
    CLI::App* command = app.add_subcommand(
        "make-package", "Write a package for the simulated meter from a JSON description");
    command->add_option("DESCRIPTION", options->description, "the description (.json)")->required();
    command->add_option("-o,--output", options->output, "the package to write (.pak)")->required();
    command->callback([options, &context] { context.exitCode = makePackage(*options); });
}

}  // namespace kelvara::sim::tool
