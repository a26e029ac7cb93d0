// SPDX-License-Identifier: Apache-2.0
// The handles of a built-in VisaLibrary, kept once for every transport: resource-manager
// sessions, find lists and instrument sessions, issued from one counter and never reused. Each
// find list and instrument session belongs to the resource manager it was opened through, so
// that closing the manager closes them (the cascade the VISA standard asks for); the table also
// knows which instrument session holds each resource's exclusive lock, and lets it go when that
// session closes.
//
// What is left to a transport is narrow: which resources are present, how an instrument is
// reached (its Instrument, which the table holds but never looks into, and destroys when the
// session closes) and how its lock is taken.
#pragma once

#include <algorithm>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "link/resource_expression.h"
#include "link/visa_text.h"
#include "link/visa_types.h"

namespace kelvara {

template <typename Instrument>
class VisaHandleTable {
  public:
    // Handles are issued from firstHandle on; libraries that live side by side in one process
    // start apart, so that a handle of one is never mistaken for the other's.
    explicit VisaHandleTable(ViObject firstHandle) : nextHandle_(firstHandle) {}

    ~VisaHandleTable() = default;
    VisaHandleTable(const VisaHandleTable&) = delete;
    VisaHandleTable& operator=(const VisaHandleTable&) = delete;
    VisaHandleTable(VisaHandleTable&&) = delete;
    VisaHandleTable& operator=(VisaHandleTable&&) = delete;

    ViStatus openResourceManager(ViSession* sesn) {
        if (sesn == nullptr) return VI_ERROR_INV_OBJECT;
        *sesn = issue(Entry{});
        return VI_SUCCESS;
    }

    [[nodiscard]] bool isResourceManager(ViObject vi) const {
        return find(vi, Kind::ResourceManager) != nullptr;
    }

    // viFindRsrc: checks the manager and the expression, and only then asks listPresent() for the
    // names of the resources present now (a call refused for its arguments never looks at the
    // bus); keeps those the expression matches, in the order listed, for viFindNext.
    template <typename ListPresent>
    ViStatus findResources(ViSession sesn, ViConstString expr, ListPresent&& listPresent,
                           ViFindList* findList, ViUInt32* retCnt, ViChar desc[]) {
        if (retCnt != nullptr) *retCnt = 0;
        if (!isResourceManager(sesn)) return VI_ERROR_INV_OBJECT;
        if (expr == nullptr || !isValidResourceExpression(expr)) return VI_ERROR_INV_EXPR;
        std::vector<std::string> matches;
        for (std::string& name : std::forward<ListPresent>(listPresent)()) {
            if (matchesResourceExpression(expr, name)) matches.push_back(std::move(name));
        }
        if (matches.empty()) return VI_ERROR_RSRC_NFOUND;
        if (retCnt != nullptr) *retCnt = static_cast<ViUInt32>(matches.size());
        copyToVisaBuffer(matches.front(), desc);
        Entry list;
        list.kind = Kind::FindList;
        list.owner = sesn;
        list.matches = std::move(matches);
        list.next = 1;
        const ViFindList handle = issue(std::move(list));
        if (findList != nullptr) *findList = handle;
        return VI_SUCCESS;
    }

    // viFindNext: the next match of a find list; VI_ERROR_RSRC_NFOUND after the last one.
    ViStatus findNext(ViFindList findList, ViChar desc[]) {
        Entry* list = find(findList, Kind::FindList);
        if (list == nullptr) return VI_ERROR_INV_OBJECT;
        if (list->next >= list->matches.size()) return VI_ERROR_RSRC_NFOUND;
        copyToVisaBuffer(list->matches[list->next], desc);
        ++list->next;
        return VI_SUCCESS;
    }

    // A new instrument session on resource, opened through manager (checked by the caller).
    ViSession addInstrument(ViSession manager, const std::string& resource,
                            std::unique_ptr<Instrument> instrument) {
        Entry session;
        session.kind = Kind::InstrumentSession;
        session.owner = manager;
        session.resource = resource;
        session.instrument = std::move(instrument);
        return issue(std::move(session));
    }

    // The transport's part of an instrument session; null for any other handle.
    [[nodiscard]] Instrument* instrument(ViObject vi) {
        Entry* session = find(vi, Kind::InstrumentSession);
        return session == nullptr ? nullptr : session->instrument.get();
    }
    [[nodiscard]] const Instrument* instrument(ViObject vi) const {
        const Entry* session = find(vi, Kind::InstrumentSession);
        return session == nullptr ? nullptr : session->instrument.get();
    }

    // The resource an instrument session is open on; empty for any other handle.
    [[nodiscard]] std::string resourceOf(ViObject vi) const {
        const Entry* session = find(vi, Kind::InstrumentSession);
        return session == nullptr ? std::string() : session->resource;
    }

    [[nodiscard]] bool isOpen(ViObject vi) const { return find(vi) != nullptr; }

    // The resource manager a find list or instrument session was opened through; 0 if none.
    [[nodiscard]] ViSession managerOf(ViObject vi) const {
        const Entry* entry = find(vi);
        return entry == nullptr ? 0 : entry->owner;
    }

    [[nodiscard]] std::size_t openCount() const { return entries_.size(); }

    // The instrument session holding the exclusive lock on vi's resource; 0 when none does.
    [[nodiscard]] ViSession lockHolder(ViSession vi) const {
        const auto holder = lockHolders_.find(resourceOf(vi));
        return holder == lockHolders_.end() ? 0 : holder->second;
    }

    // Records that instrument session vi now holds the exclusive lock on its resource.
    void recordLock(ViSession vi) {
        if (find(vi, Kind::InstrumentSession) != nullptr) lockHolders_[resourceOf(vi)] = vi;
    }

    // Lets go of the lock vi holds on its resource; false when it holds none.
    bool releaseLock(ViSession vi) {
        const auto holder = lockHolders_.find(resourceOf(vi));
        if (holder == lockHolders_.end() || holder->second != vi) return false;
        lockHolders_.erase(holder);
        return true;
    }

    // viClose: a find list or instrument session alone, a resource manager with everything
    // opened through it. Locks held by closed sessions are let go and their Instruments
    // destroyed.
    ViStatus close(ViObject vi) {
        const auto closing = entries_.find(vi);
        if (closing == entries_.end()) return VI_ERROR_INV_OBJECT;
        if (closing->second.kind == Kind::ResourceManager) {
            for (auto it = entries_.begin(); it != entries_.end();) {
                it = it->second.owner == vi ? erase(it) : std::next(it);
            }
        }
        erase(entries_.find(vi));
        return VI_SUCCESS;
    }

    // Closes everything, for a library that must end its sessions before its transport stops.
    void closeAll() {
        lockHolders_.clear();
        entries_.clear();
    }

  private:
    enum class Kind { ResourceManager, FindList, InstrumentSession };

    struct Entry {
        Kind kind = Kind::ResourceManager;
        ViSession owner = 0;                     // find list, instrument: its resource manager
        std::string resource;                    // instrument: the resource it is open on
        std::unique_ptr<Instrument> instrument;  // instrument: the transport's part
        std::vector<std::string> matches;        // find list: every match, in order
        std::size_t next = 0;                    // find list: the next match to hand out
    };
    using Entries = std::map<ViObject, Entry>;

    ViObject issue(Entry entry) {
        const ViObject handle = nextHandle_++;
        entries_.emplace(handle, std::move(entry));
        return handle;
    }

    [[nodiscard]] const Entry* find(ViObject vi) const {
        const auto found = entries_.find(vi);
        return found == entries_.end() ? nullptr : &found->second;
    }

    [[nodiscard]] const Entry* find(ViObject vi, Kind kind) const {
        const Entry* entry = find(vi);
        return entry != nullptr && entry->kind == kind ? entry : nullptr;
    }

    [[nodiscard]] Entry* find(ViObject vi, Kind kind) {
        const auto found = entries_.find(vi);
        return found != entries_.end() && found->second.kind == kind ? &found->second : nullptr;
    }

    typename Entries::iterator erase(typename Entries::iterator it) {
        (void)releaseLock(it->first);
        return entries_.erase(it);
    }

    Entries entries_;
    std::map<std::string, ViSession> lockHolders_;  // resource -> session holding its lock
    ViObject nextHandle_;
};

}  // namespace kelvara
