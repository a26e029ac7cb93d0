// SPDX-License-Identifier: Apache-2.0
// A VISA library chosen at run time: a vendor's implementation of the standard, or any shared
// library exporting the VISA C functions (such as Kelvara's simulated meter), bound by the
// functions' standard names. Handles and statuses pass through unchanged.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "link/visa_library.h"

namespace kelvara {

// Loads the library at a path, or by name where the platform's loader searches, and binds
// every operation of VisaLibrary. On failure returns null and `error` says which library could
// not be loaded and why, or which functions it lacks. The library stays loaded while the
// returned object lives.
[[nodiscard]] std::unique_ptr<VisaLibrary> loadVisaLibrary(const std::string& pathOrName,
                                                           std::string& error);

// The names and paths under which vendors usually install their VISA library on this
// platform, in the order `auto` tries them.
[[nodiscard]] std::vector<std::string> vendorVisaLibraryNames();

// The first of the candidates that loads and has every function. When none does, returns null
// and `error` lists each candidate with its reason. `chosen`, if given, receives the candidate
// that loaded.
[[nodiscard]] std::unique_ptr<VisaLibrary> loadFirstVisaLibrary(
    const std::vector<std::string>& candidates, std::string& error, std::string* chosen = nullptr);

// loadFirstVisaLibrary over vendorVisaLibraryNames().
[[nodiscard]] std::unique_ptr<VisaLibrary> loadFirstVendorVisaLibrary(
    std::string& error, std::string* chosen = nullptr);

}  // namespace kelvara
