// SPDX-License-Identifier: Apache-2.0
#include "cli/list_command.h"

#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "backends/visa_backend.h"
#include "cli/meter_choice.h"
#include "cli/printable_text.h"
#include "link/instrument_listing.h"

namespace kelvara::cli {

namespace {

// Options the `list` subcommand is bound to: `json` picks the JSON printer, and `meter` holds the
// optional --resource/--serial choice that narrows the listing.
struct ListOptions {
    bool json = false;
    MeterChoice meter;
};

// Strips only trailing newlines and carriage returns, so a reply like "ID,1\r\n" prints as "ID,1".
// The text is taken by value, and an empty text comes back empty.
std::string trimLineEnd(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// Gives words to the VISA statuses a query most often ends with; every other code is shown in hex.
std::string statusText(ViStatus status) {
    if (status == VI_SUCCESS) return "ok";
    if (status == VI_ERROR_TMO) return "no reply (timeout)";
    if (status == VI_ERROR_RSRC_LOCKED) return "locked by another program";
    if (status == VI_ERROR_CONN_LOST) return "connection lost";
    // "status 0x", eight hex digits and the terminator take 18 of the 32 bytes.
    char text[32];
    std::snprintf(text, sizeof text, "status 0x%08X", static_cast<unsigned>(status));
    return text;
}

void printText(const VisaBackend& backend, const InstrumentListing& listing) {
    std::cout << "Backend: " << backend.description << "\n";
    if (listing.instruments.empty()) {
        std::cout << "No USBTMC instrument found.\n";
    }
    for (const auto& instrument : listing.instruments) {
        std::cout << instrument.resourceName << "\n";
        std::cout << "  meter:    "
                  << (instrument.isMeter ? (instrument.inUpdateMode ? "yes, in update mode" : "yes")
                                         : "no")
                  << "\n";
        // An identity is shown when the query succeeded, even if it is empty, or when a failed
        // query still left some reply text.
        if (instrument.status == VI_SUCCESS || !instrument.identity.empty()) {
            std::cout << "  identity: " << printableText(trimLineEnd(instrument.identity)) << "\n";
        }
        // A failed query is shown next to its identity, so a partial reply is not mistaken for a
        // full one.
        if (instrument.status != VI_SUCCESS) {
            std::cout << "  query:    " << statusText(instrument.status) << "\n";
        }
    }
    // Judged on the listing after any --resource/--serial narrowing, so a choice that matches no
    // meter prints this hint too.
    if (!listing.meterFound()) {
        std::cout << "The meter (vendor ID 0x3A5C, product ID 0x7730) was not found. "
                     "Check that it is powered on and connected.\n";
    }
}

void printJson(const VisaBackend& backend, const InstrumentListing& listing) {
    nlohmann::json out;
    out["backend"] = backend.description;
    out["meterFound"] = listing.meterFound();
    out["instruments"] = nlohmann::json::array();
    for (const auto& instrument : listing.instruments) {
        out["instruments"].push_back({{"resource", instrument.resourceName},
                                      {"isMeter", instrument.isMeter},
                                      {"updateMode", instrument.inUpdateMode},
                                      {"identity", instrument.identity},
                                      {"status", instrument.status}});
    }
    // Writes one compact line. Invalid UTF-8 in an identity is replaced with U+FFFD instead of
    // making the dump throw, and the status is written as its raw number.
    std::cout << out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

// Opens the backend, lists, narrows, prints, and returns kExitOk only when the narrowed listing
// still holds the meter.
int runList(const CliContext& context, const ListOptions& options) {
    VisaBackend backend = openVisaBackend(resolveVisaChoice(context.visaOption));
    // A backend that failed to open reports its error on standard error, and nothing is listed.
    if (!backend) {
        std::cerr << "kelvara-cli: " << backend.error << "\n";
        return kExitFailed;
    }
    InstrumentListing listing = listInstruments(*backend.visa);
    // A choice narrows the listing to the instrument chosen.
    if (options.meter.made()) {
        // Removes every instrument whose resource name the choice does not accept, meters and
        // other instruments alike.
        std::erase_if(listing.instruments, [&options](const ListedInstrument& instrument) {
            return !options.meter.accepts(instrument.resourceName);
        });
    }
    if (options.json) {
        printJson(backend, listing);
    } else {
        printText(backend, listing);
    }
    return listing.meterFound() ? kExitOk : kExitFailed;
}

}  // namespace

void addListCommand(CLI::App& app, CliContext& context) {
    // Held by shared_ptr because CLI11 writes parsed values through references into it; the
    // callback's copy keeps it alive after this function returns.
    auto options = std::make_shared<ListOptions>();
    CLI::App* list = app.add_subcommand(
        "list",
        "List every USBTMC instrument, whether it is the meter, and its identity.\n"
        "Exit 0 when the meter is found, 1 when not.");
    list->add_flag("--json", options->json, "Print one JSON object instead of text");
    addMeterChoiceOptions(*list, options->meter);
    // Runs after parsing. `context` is captured by reference, so it must outlive the parse, as
    // main's local does.
    list->callback([&context, options] { context.exitCode = runList(context, *options); });
}

}  // namespace kelvara::cli
