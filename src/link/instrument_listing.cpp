// SPDX-License-Identifier: Apache-2.0
#include "link/instrument_listing.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "link/instrument_session.h"
#include "link/resource_expression.h"

namespace kelvara {

namespace {

// Twice and a half the session's own read size of 100, so a long identity reply from any
// instrument on the bus is kept up to 256 bytes.
constexpr ViUInt32 kListingReadCount = 256;

// Fills identity, status and inUpdateMode of one listed instrument through a session of its own,
// closed before returning. When the open fails, status holds that failure, identity stays empty
// and inUpdateMode stays false; otherwise status is the read's, and the write's status is not
// examined.
void queryIdentity(VisaLibrary& visa, ViSession rm, ListedInstrument& instrument) {
    ViSession vi = 0;
    instrument.status = visa.viOpen(rm, instrument.resourceName.c_str(), VI_NULL, 0, &vi);
    if (instrument.status != VI_SUCCESS) return;
    (void)visa.viSetAttribute(vi, VI_ATTR_TMO_VALUE, kListingTimeoutMs);
    ViUInt32 count = 0;
    (void)visa.viWrite(vi, reinterpret_cast<ViConstBuf>(kIdentityQuery.data()),
                       static_cast<ViUInt32>(kIdentityQuery.size()), &count);
    std::array<ViByte, kListingReadCount> reply{};
    count = 0;
    instrument.status = visa.viRead(vi, reply.data(), kListingReadCount, &count);
    // The reported count is clamped to the buffer, so identity never takes bytes past the 256
    // read.
    count = std::min(count, kListingReadCount);
    instrument.identity.assign(reinterpret_cast<const char*>(reply.data()), count);
    // Only meters are judged by the marker; another instrument's reply is never taken as update
    // mode, whatever it holds.
    instrument.inUpdateMode =
        instrument.isMeter && showsUpdateModeMarkerPastIndexZero(instrument.identity);
    (void)visa.viClose(vi);
}

}  // namespace

bool InstrumentListing::meterFound() const {
    return std::any_of(instruments.begin(), instruments.end(),
                       [](const ListedInstrument& i) { return i.isMeter; });
}

InstrumentListing listInstruments(VisaLibrary& visa) {
    InstrumentListing listing;
    ViSession rm = 0;
    listing.findStatus = visa.viOpenDefaultRM(&rm);
    // Without a resource manager there is nothing to close, so the listing comes back empty with
    // that status.
    if (listing.findStatus != VI_SUCCESS) return listing;

    std::array<ViChar, VI_FIND_BUFLEN> descriptor{};
    ViFindList list = 0;
    ViUInt32 matches = 0;
    listing.findStatus =
        visa.viFindRsrc(rm, kAnyInstrumentExpression, &list, &matches, descriptor.data());
    std::vector<std::string> names;
    if (listing.findStatus == VI_SUCCESS) {
        // The last byte is forced to zero so each name is a terminated text even when the backend
        // filled the whole buffer.
        descriptor.back() = '\0';
        names.emplace_back(descriptor.data());
        // The find already gave the first name, so viFindNext runs at most matches - 1 times; a
        // failure there ends the list early with the names gathered so far, and findStatus stays
        // VI_SUCCESS.
        for (ViUInt32 i = 1; i < matches; ++i) {
            if (visa.viFindNext(list, descriptor.data()) != VI_SUCCESS) break;
            descriptor.back() = '\0';
            names.emplace_back(descriptor.data());
        }
    }
    // Instruments are queried one after another in find order, each waiting up to
    // kListingTimeoutMs.
    for (const auto& name : names) {
        ListedInstrument instrument;
        instrument.resourceName = name;
        instrument.isMeter = matchesResourceExpression(kMeterExpression, name);
        queryIdentity(visa, rm, instrument);
        listing.instruments.push_back(std::move(instrument));
    }
    (void)visa.viClose(rm);
    return listing;
}

}  // namespace kelvara
