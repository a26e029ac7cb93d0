// SPDX-License-Identifier: Apache-2.0
#include "link/usbtmc/usb_visa_library.h"

#include <libusb.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <set>
#include <vector>

#include "link/usb_resource_name.h"
#include "link/usbtmc/libusb_pipe.h"
#include "link/usbtmc/usb_device_scan.h"
#include "link/usbtmc/usb_notices.h"
#include "link/usbtmc/usbtmc_channel.h"
#include "link/visa_handle_table.h"
#include "platform/file_lock.h"
#include "platform/sleeper.h"

namespace kelvara::usbtmc {

namespace {

// VISA's default I/O timeout for a new session.
constexpr ViUInt32 kDefaultTimeoutMs = 2000;
// How often a lock held elsewhere is looked at again.
constexpr ViUInt32 kLockPollMs = 50;

// libusb_error_name gives the symbolic name of the code, so the message ends in a name such as
// LIBUSB_ERROR_ACCESS.
std::string startFailure(int libusbError) {
    return std::string("The built-in USB backend could not start libusb: ") +
           libusb_error_name(libusbError) + ".";
}

// Lock files are named after the resource; anything but letters, digits, dots and dashes becomes
// an underscore so the name is a plain file name everywhere.
std::string lockFileName(const std::string& resourceName) {
    // Example: USB0::0x1234::0x0001::SN9::INSTR becomes
    // kelvara-USB0__0x1234__0x0001__SN9__INSTR.lock, with each colon turned into an underscore.
    std::string name = "kelvara-";
    for (const char c : resourceName) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '-';
        name.push_back(plain ? c : '_');
    }
    return name + ".lock";
}

// One open instrument: the claimed interface, the USBTMC channel over it, and its lock.
struct Instrument {
    libusb_device_handle* handle = nullptr;
    std::uint8_t interfaceNumber = 0;
    bool reattachDriver = false;
    std::unique_ptr<LibusbPipe> pipe;
    std::unique_ptr<UsbtmcChannel> channel;
    FileLock lock;
    // How many viLock calls are not yet matched by viUnlock; the file lock is held while this is
    // above 0.
    int lockCount = 0;

    Instrument() = default;
    Instrument(const Instrument&) = delete;
    Instrument& operator=(const Instrument&) = delete;
    ~Instrument() {
        // The file lock goes first, also for an instrument whose open failed before a handle was
        // set.
        lock.unlock();
        if (handle == nullptr) return;
        // The channel goes before the pipe it was built over, and the pipe, with any started
        // transfers, goes before the interface is released and the device closed.
        channel.reset();
        pipe.reset();
        (void)libusb_release_interface(handle, interfaceNumber);
        // The kernel driver is reattached only when claim detached it.
        if (reattachDriver) (void)libusb_attach_kernel_driver(handle, interfaceNumber);
        libusb_close(handle);
    }
};

class UsbVisaLibrary final : public VisaLibrary {
  public:
    UsbVisaLibrary(libusb_context* context, UsbBackendOptions options)
        : context_(context), options_(std::move(options)) {
        // Defaults fill in what the options leave unset: the real sleeper, notices written to
        // stderr and the shared lock directory.
        if (options_.sleeper == nullptr) options_.sleeper = &realSleeper_;
        if (!options_.notice) {
            options_.notice = [](std::string_view text) {
                (void)std::fwrite(text.data(), 1, text.size(), stderr);
            };
        }
        if (options_.lockDirectory.empty()) options_.lockDirectory = sharedLockDirectory();
    }

    ~UsbVisaLibrary() override {
        // Every claimed interface goes back before libusb stops.
        handles_.closeAll();
        libusb_exit(context_);
    }

    UsbVisaLibrary(const UsbVisaLibrary&) = delete;
    UsbVisaLibrary& operator=(const UsbVisaLibrary&) = delete;

    ViStatus viOpenDefaultRM(ViSession* sesn) override {
        return handles_.openResourceManager(sesn);
    }

    ViStatus viFindRsrc(ViSession sesn, ViConstString expr, ViFindList* findList, ViUInt32* retCnt,
                        ViChar desc[]) override {
        // Scans the bus when called and collects the resource name of every USBTMC interface
        // found; notices about denied devices come from scan.
        const auto present = [this] {
            std::vector<std::string> names;
            scan([&](libusb_device* /*device*/, const UsbtmcInterface& found) {
                names.push_back(found.resourceName);
                return true;
            });
            return names;
        };
        return handles_.findResources(sesn, expr, present, findList, retCnt, desc);
    }

    ViStatus viFindNext(ViFindList findList, ViChar desc[]) override {
        return handles_.findNext(findList, desc);
    }

    ViStatus viOpen(ViSession sesn, ViConstRsrc name, ViAccessMode mode, ViUInt32 timeout,
                    ViSession* vi) override {
        if (!handles_.isResourceManager(sesn)) return VI_ERROR_INV_OBJECT;
        if (vi == nullptr) return VI_ERROR_INV_OBJECT;
        if (mode != VI_NULL && mode != VI_EXCLUSIVE_LOCK) return VI_ERROR_INV_ACC_MODE;
        const auto parsed = name == nullptr ? std::nullopt : parseUsbResourceName(name);
        if (!parsed) return VI_ERROR_INV_RSRC_NAME;

        auto instrument = std::make_unique<Instrument>();
        std::string resourceName;
        ViStatus status = VI_ERROR_RSRC_NFOUND;
        // The walk stops at the first interface the name designates; when none does, status stays
        // VI_ERROR_RSRC_NFOUND.
        scan([&](libusb_device* device, const UsbtmcInterface& found) {
            if (!designates(*parsed, found.vendorId, found.productId, found.serial,
                            found.endpoints.interfaceNumber)) {
                return true;
            }
            resourceName = found.resourceName;
            status = claim(device, found, *instrument);
            return false;
        });
        // On failure the unique_ptr destroys the partly set-up Instrument, whose destructor undoes
        // whatever claim did.
        if (status != VI_SUCCESS) return status;

        const ViSession handle = handles_.addInstrument(sesn, resourceName, std::move(instrument));
        if (mode == VI_EXCLUSIVE_LOCK) {
            // timeout is used only here, as the longest wait for the lock; a failed lock closes
            // the session just added, so vi is left untouched.
            status = viLock(handle, VI_EXCLUSIVE_LOCK, timeout, nullptr, nullptr);
            if (status != VI_SUCCESS) {
                (void)handles_.close(handle);
                return status;
            }
        }
        *vi = handle;
        return VI_SUCCESS;
    }

    ViStatus viSetAttribute(ViObject vi, ViAttr attribute, ViAttrState value) override {
        Instrument* instrument = handles_.instrument(vi);
        if (instrument == nullptr)
            return handles_.isOpen(vi) ? VI_ERROR_NSUP_ATTR : VI_ERROR_INV_OBJECT;
        if (attribute != VI_ATTR_TMO_VALUE) return VI_ERROR_NSUP_ATTR;
        // Values above VI_TMO_INFINITE are refused; VI_TMO_INFINITE itself is passed on to the
        // channel.
        if (value > VI_TMO_INFINITE) return VI_ERROR_NSUP_ATTR_STATE;
        instrument->channel->setTimeout(static_cast<ViUInt32>(value));
        return VI_SUCCESS;
    }

    ViStatus viWrite(ViSession vi, ViConstBuf buf, ViUInt32 count, ViUInt32* retCnt) override {
        // retCnt is zeroed first so it reads 0 on every early return.
        if (retCnt != nullptr) *retCnt = 0;
        Instrument* instrument = handles_.instrument(vi);
        if (instrument == nullptr) return VI_ERROR_INV_OBJECT;
        // A null buffer is accepted only with a count of 0.
        if (buf == nullptr && count != 0) return VI_ERROR_IO;
        // The channel's byte count and VISA status are handed back as they are.
        const IoResult result = instrument->channel->write({buf, count});
        if (retCnt != nullptr) *retCnt = result.count;
        return result.status;
    }

    ViStatus viRead(ViSession vi, ViBuf buf, ViUInt32 count, ViUInt32* retCnt) override {
        if (retCnt != nullptr) *retCnt = 0;
        Instrument* instrument = handles_.instrument(vi);
        if (instrument == nullptr) return VI_ERROR_INV_OBJECT;
        if (buf == nullptr && count != 0) return VI_ERROR_IO;
        const IoResult result = instrument->channel->read({buf, count});
        if (retCnt != nullptr) *retCnt = result.count;
        return result.status;
    }

    ViStatus viClear(ViSession vi) override {
        Instrument* instrument = handles_.instrument(vi);
        if (instrument == nullptr) return VI_ERROR_INV_OBJECT;
        return instrument->channel->clear();
    }

    ViStatus viLock(ViSession vi, ViAccessMode lockType, ViUInt32 timeout,
                    ViConstKeyId /*requestedKey*/, ViChar /*accessKey*/[]) override {
        Instrument* instrument = handles_.instrument(vi);
        if (instrument == nullptr) return VI_ERROR_INV_OBJECT;
        if (lockType != VI_EXCLUSIVE_LOCK) return VI_ERROR_INV_LOCK_TYPE;
        // Locks nest: a session that already holds the lock only counts up, and viUnlock must be
        // called as many times.
        if (instrument->lockCount > 0) {
            ++instrument->lockCount;
            return VI_SUCCESS;
        }
        // The lock file is keyed by the resource name the scan produced, so sessions opening the
        // same interface under the same lock directory meet the same file.
        const std::string path =
            options_.lockDirectory + "/" + lockFileName(handles_.resourceOf(vi));
        ViUInt32 waited = 0;
        for (;;) {
            switch (instrument->lock.tryLock(path)) {
                case FileLock::Outcome::Locked:
                    instrument->lockCount = 1;
                    return VI_SUCCESS;
                case FileLock::Outcome::Failed:
                    return VI_ERROR_SYSTEM_ERROR;
                case FileLock::Outcome::Busy:
                    break;
            }
            // Example with timeout 120: tries after 0, 50, 100 and 120 ms of sleep, then
            // VI_ERROR_RSRC_LOCKED; a timeout of 0 tries once; VI_TMO_INFINITE polls every 50 ms
            // without end.
            if (timeout != VI_TMO_INFINITE && waited >= timeout) return VI_ERROR_RSRC_LOCKED;
            const ViUInt32 step =
                timeout == VI_TMO_INFINITE ? kLockPollMs : std::min(kLockPollMs, timeout - waited);
            options_.sleeper->sleepMs(step);
            waited += step;
        }
    }

    ViStatus viUnlock(ViSession vi) override {
        Instrument* instrument = handles_.instrument(vi);
        if (instrument == nullptr) return VI_ERROR_INV_OBJECT;
        if (instrument->lockCount == 0) return VI_ERROR_SESN_NLOCKED;
        // The file lock is released only when the last nested lock is undone.
        if (--instrument->lockCount == 0) instrument->lock.unlock();
        return VI_SUCCESS;
    }

    ViStatus viClose(ViObject vi) override { return handles_.close(vi); }

  private:
    void scan(const std::function<bool(libusb_device*, const UsbtmcInterface&)>& visit) {
        std::vector<DeniedDevice> denied;
        forEachUsbtmcInterface(context_, visit, denied);
        for (const DeniedDevice& device : denied) {
            // tellOnce skips texts it has sent before; bus and device address are part of the
            // text, so a device that comes back under a new address is reported again.
            tellOnce(accessDeniedNotice(device));
        }
    }

    void tellOnce(const std::string& text) {
        // told_ keeps every text sent for the library's lifetime; set::insert reports whether the
        // text was new.
        if (told_.insert(text).second) options_.notice(text);
    }

    // Opens the device and claims the interface, taking it from a kernel driver if one holds it.
    ViStatus claim(libusb_device* device, const UsbtmcInterface& found, Instrument& instrument) {
        const int opened = libusb_open(device, &instrument.handle);
        if (opened != LIBUSB_SUCCESS) {
            instrument.handle = nullptr;
            // The handle is reset so the Instrument destructor skips libusb teardown; NO_DEVICE
            // means the device left after the scan, which VISA reports as not found.
            return opened == LIBUSB_ERROR_NO_DEVICE ? VI_ERROR_RSRC_NFOUND : VI_ERROR_SYSTEM_ERROR;
        }
        const std::uint8_t number = found.endpoints.interfaceNumber;
        instrument.interfaceNumber = number;
        // reattachDriver is set only after a successful detach, so the destructor never binds a
        // driver that was not bound before.
        if (libusb_kernel_driver_active(instrument.handle, number) == 1 &&
            libusb_detach_kernel_driver(instrument.handle, number) == LIBUSB_SUCCESS) {
            instrument.reattachDriver = true;
        }
        const int claimed = libusb_claim_interface(instrument.handle, number);
        if (claimed != LIBUSB_SUCCESS) {
            // BUSY means another program holds the interface; the user is told once per resource
            // name, and VISA sees the resource as locked.
            if (claimed == LIBUSB_ERROR_BUSY) tellOnce(inUseNotice(found.resourceName));
            // The destructor hands the interface back to its driver and closes the device; its
            // release of an interface we never claimed is harmless.
            return claimed == LIBUSB_ERROR_BUSY ? VI_ERROR_RSRC_LOCKED : VI_ERROR_SYSTEM_ERROR;
        }
        instrument.pipe =
            std::make_unique<LibusbPipe>(instrument.handle, found.endpoints, context_);
        instrument.channel = std::make_unique<UsbtmcChannel>(*instrument.pipe, *options_.sleeper);
        // New sessions start with VISA's default 2000 ms I/O timeout until viSetAttribute changes
        // it.
        instrument.channel->setTimeout(kDefaultTimeoutMs);
        return VI_SUCCESS;
    }

    libusb_context* context_;
    UsbBackendOptions options_;
    RealSleeper realSleeper_;
    VisaHandleTable<Instrument> handles_{0x2000};
    std::set<std::string> told_;
};

}  // namespace

std::unique_ptr<VisaLibrary> openUsbVisaLibrary(std::string& error) {
    return openUsbVisaLibrary(error, {});
}

// From here the library owns the context and ends it with libusb_exit in its destructor; when init
// fails, error gets libusb's code name and no library is made.
std::unique_ptr<VisaLibrary> openUsbVisaLibrary(std::string& error, UsbBackendOptions options) {
    libusb_context* context = nullptr;
    const int started = libusb_init(&context);
    if (started != LIBUSB_SUCCESS) {
        error = startFailure(started);
        return nullptr;
    }
    return std::make_unique<UsbVisaLibrary>(context, std::move(options));
}

}  // namespace kelvara::usbtmc
