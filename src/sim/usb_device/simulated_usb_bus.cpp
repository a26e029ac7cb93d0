// SPDX-License-Identifier: Apache-2.0
// The emulated bus answers usbdevfs ioctls for every simulated device node: URBs are submitted,
// held, completed and reaped here just as the kernel does, so libusb runs unchanged on top.
#include "sim/usb_device/simulated_usb_bus.h"

#include <dirent.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <thread>

#include "sim/simulated_meter.h"
#include "sim/usb_device/usb_descriptors.h"
#include "sim/usb_device/usbtmc_function.h"

namespace kelvara::sim {

namespace {

constexpr const char* kPortPath = "/devices/pci0000:00/0000:00:14.0/usb1/1-";
constexpr std::uint32_t kCapabilities = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION |
                                        USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
                                        USBDEVFS_CAP_BULK_SCATTER_GATHER;
constexpr std::uint8_t kDirectionIn = 0x80;
constexpr std::uint8_t kRequestTypeMask = 0x60;
constexpr std::uint8_t kStandardRequest = 0x00;
constexpr std::uint8_t kClassRequest = 0x20;
constexpr std::uint8_t kGetDescriptor = 6;
constexpr std::uint8_t kGetStatus = 0;
constexpr std::uint8_t kStringDescriptor = 3;
constexpr std::uint8_t kSerialNumberString = 3;

UMockdevIoctlData* resolve(UMockdevIoctlData* data, gsize offset, gsize length) {
    GError* error = nullptr;
    UMockdevIoctlData* resolved = umockdev_ioctl_data_resolve(data, offset, length, &error);
    if (error != nullptr) g_error_free(error);
    return resolved;
}

using Clock = BusTiming::Clock;

// One URB the host submitted and has not reaped yet; we hold a reference to its memory.
struct Urb {
    UMockdevIoctlData* urb = nullptr;
    UMockdevIoctlData* buffer = nullptr;
    Clock::time_point due;  // the host may reap it from then on (the bus's pace)

    [[nodiscard]] usbdevfs_urb& fields() const {
        return *reinterpret_cast<usbdevfs_urb*>(urb->data);
    }
    [[nodiscard]] std::span<std::uint8_t> bytes() const {
        if (buffer == nullptr) return {};
        return {buffer->data, static_cast<std::size_t>(fields().buffer_length)};
    }
    void finish(int status, std::size_t length) const {
        fields().status = status;
        fields().actual_length = static_cast<int>(length);
    }
    void release() {
        if (buffer != nullptr) g_object_unref(buffer);
        if (urb != nullptr) g_object_unref(urb);
        buffer = urb = nullptr;
    }
};

// One appearance of an instrument on the bus; the meter gets a new one each time it comes back.
struct Device {
    std::string resourceName;
    UsbIdentity identity;
    int port = 0;
    int number = 0;
    bool present = true;
    bool kernelDriver = false;             // the kernel driver holds the interface
    UMockdevIoctlClient* owner = nullptr;  // the client that claimed the interface
    std::unique_ptr<UsbtmcFunction> function;
    Clock::time_point replyReadyAt;  // the meter is busy until then (the bus's pace)

    [[nodiscard]] std::string devicePath() const { return kPortPath + std::to_string(port); }
    [[nodiscard]] std::string devnode() const {
        char node[32];
        std::snprintf(node, sizeof node, "/dev/bus/usb/001/%03d", number);
        return node;
    }
};

struct Client {
    Device* device = nullptr;
    pid_t process = 0;          // the program at the other end, when known
    std::deque<Urb> held;       // bulk-IN URBs waiting for the device to have data
    std::deque<Urb> completed;  // done (or due at their time), waiting for the host to reap them
};

// The process at the other end of each connected socket of ours that we have not met before:
// umockdev hands every client its own socket, and tells us nothing of its process.
std::vector<pid_t> newSocketPeers(std::set<ino_t>& known) {
    std::vector<pid_t> peers;
    DIR* directory = opendir("/proc/self/fd");
    if (directory == nullptr) return peers;
    const int own = dirfd(directory);
    while (const dirent* item = readdir(directory)) {
        const int fd = std::atoi(item->d_name);
        struct stat info {};
        if (fd == own || item->d_name[0] == '.' || fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode))
            continue;
        if (!known.insert(info.st_ino).second) continue;
        ucred peer{};
        socklen_t length = sizeof peer;
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.pid > 0 &&
            peer.pid != getpid())
            peers.push_back(peer.pid);
    }
    closedir(directory);
    return peers;
}

// A process that has ended, or ended and not been waited for yet.
bool processGone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const auto close = line.rfind(')');
    return close == std::string::npos || line.compare(close, 3, ") Z") == 0 ||
           line.compare(close, 3, ") X") == 0;
}

// The longest a reap waits for a transfer the bus reports later; beyond that the host hears
// "nothing yet" and asks again, so that its own timeouts still run.
constexpr auto kLongestReapWait = std::chrono::milliseconds(2);

UsbBusSpeed speedOf(const SimulatedMeter& meter, const UsbBusPace& pace) {
    if (pace.speed) return *pace.speed;
    return usbBusSpeedNamed(meter.config().timing.usbBus).value_or(UsbBusSpeed::Instant);
}

std::string hex(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    char two[3];
    for (const std::uint8_t byte : bytes) {
        std::snprintf(two, sizeof two, "%02x", byte);
        text += two;
    }
    return text;
}

}  // namespace

struct SimulatedUsbBus::State {
    State(SimulatedMeter& m, UsbBusOptions o, UsbBusPace p)
        : meter(m), options(o), meterTime(p.meterTime), timing(speedOf(m, p), Clock::now()) {}

    SimulatedMeter& meter;
    UsbBusOptions options;
    MeterTime* meterTime;
    BusTiming timing;
    mutable std::mutex mutex;
    UMockdevTestbed* testbed = nullptr;
    UMockdevIoctlBase* handler = nullptr;
    std::string error;
    std::string root;
    std::vector<std::unique_ptr<Device>> devices;  // every appearance so far, gone ones too
    std::map<std::string, Device*> byNode;
    std::map<UMockdevIoctlClient*, Client> clients;
    std::set<ino_t> knownSockets;
    std::map<std::string, UsbTraffic> traffic;
    std::uint32_t generation = 0;
    int nextNumber = 2;
    Device* meterDevice = nullptr;
    UMockdevIoctlClient* talking = nullptr;  // the client whose request is being handled
    std::function<bool(int, std::string_view)> pauseWhen;
    UMockdevIoctlClient* pausedClient = nullptr;  // its reads are held until resume()
    bool paused = false;
    std::condition_variable pausedChanged;

    // --- the bus -----------------------------------------------------------------------------

    Device* plug(const std::string& resourceName, int port, const std::string& product) {
        const auto identity = usbIdentityOf(resourceName);
        if (!identity) {
            error = "not a USB resource name: " + resourceName;
            return nullptr;
        }
        auto device = std::make_unique<Device>();
        device->resourceName = resourceName;
        device->identity = *identity;
        device->identity.manufacturer = "Kelvara Simulation";
        device->identity.product = product;
        device->port = port;
        device->number = nextNumber++;
        device->kernelDriver = options.kernelDriverBound;
        device->function = std::make_unique<UsbtmcFunction>(meter, resourceName);
        GError* failure = nullptr;
        // The handler goes on the node before the device appears, so no open can miss it.
        if (!umockdev_testbed_attach_ioctl(testbed, device->devnode().c_str(), handler, &failure) ||
            !umockdev_testbed_add_from_string(testbed, description(*device).c_str(), &failure)) {
            error = failure != nullptr ? failure->message : "umockdev refused the device";
            if (failure != nullptr) g_error_free(failure);
            return nullptr;
        }
        Device* plugged = device.get();
        byNode[plugged->devnode()] = plugged;
        devices.push_back(std::move(device));
        return plugged;
    }

    static std::string description(const Device& device) {
        const std::string number = std::to_string(device.number);
        char padded[8];
        std::snprintf(padded, sizeof padded, "%03d", device.number);
        char ids[32];
        std::snprintf(ids, sizeof ids, "%04x/%04x/100", device.identity.vendorId,
                      device.identity.productId);
        return "P: " + device.devicePath() + "\n" + "N: bus/usb/001/" + padded + "\n" +
               "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: BUSNUM=001\n" + "E: DEVNUM=" + padded +
               "\n" + "E: DEVNAME=" + device.devnode() + "\n" + "E: PRODUCT=" + ids + "\n" +
               "A: busnum=1\nA: devnum=" + number + "\nA: bConfigurationValue=1\nA: speed=480\n" +
               "A: serial=" + device.identity.serial + "\n" +
               "H: descriptors=" + hex(deviceAndConfigurationDescriptors(device.identity)) + "\n";
    }

    void unplug(Device& device) {
        device.present = false;
        for (auto& [client, state] : clients) {
            if (state.device != &device) continue;
            // Transfers in flight end as the kernel ends them when a device goes away.
            for (Urb& urb : state.held) {
                urb.finish(-ESHUTDOWN, 0);
                state.completed.push_back(urb);
            }
            state.held.clear();
        }
        const std::string path = "/sys" + device.devicePath();
        umockdev_testbed_uevent(testbed, path.c_str(), "remove");
        umockdev_testbed_remove_device(testbed, path.c_str());
    }

    // Follows the meter off and back onto the bus after anything that may have moved it.
    void follow() {
        if (meter.generation() == generation) return;
        generation = meter.generation();
        if (meterDevice != nullptr && meterDevice->present) unplug(*meterDevice);
        meterDevice = nullptr;
        if (meter.mode() == MeterMode::Absent) return;
        const char* product =
            meter.mode() == MeterMode::Bootloader ? "KDM-6500 update" : "KDM-6500";
        meterDevice = plug(meter.meterResourceName(), 1, product);
    }

    // --- usbdevfs ------------------------------------------------------------------------------

    static gboolean onIoctl(UMockdevIoctlBase* /*handler*/, UMockdevIoctlClient* client,
                            gpointer data) {
        auto* state = static_cast<State*>(data);
        std::unique_lock lock(state->mutex);
        // On a paced bus a reap waits here, as the kernel's would, until the bus reports the
        // transfer; the host then sleeps instead of asking again and again.
        if (const auto until = state->reapWait(client)) {
            lock.unlock();
            std::this_thread::sleep_until(*until);
            lock.lock();
        }
        state->ioctl(client);
        return TRUE;
    }

    // When a reap should be answered: the next transfer the bus reports, if that is soon and
    // nothing is reported yet.
    std::optional<Clock::time_point> reapWait(UMockdevIoctlClient* client) {
        const gulong request = umockdev_ioctl_client_get_request(client);
        if (!timing.enabled() || (request != USBDEVFS_REAPURB && request != USBDEVFS_REAPURBNDELAY))
            return std::nullopt;
        const auto found = clients.find(client);
        if (found == clients.end() || found->second.completed.empty()) return std::nullopt;
        const auto& completed = found->second.completed;
        const auto next =
            std::min_element(completed.begin(), completed.end(), [](const Urb& a, const Urb& b) {
                return a.due < b.due;
            })->due;
        const Clock::time_point now = Clock::now();
        if (next <= now || next - now > kLongestReapWait) return std::nullopt;
        return next;
    }

    static void onConnected(UMockdevIoctlBase* /*handler*/, UMockdevIoctlClient* client,
                            gpointer data) {
        auto* state = static_cast<State*>(data);
        const std::lock_guard lock(state->mutex);
        state->sweep();
        Client& known = state->clientFor(client);
        const std::vector<pid_t> peers = newSocketPeers(state->knownSockets);
        if (peers.size() == 1) known.process = peers.front();
    }

    static void onVanished(UMockdevIoctlBase* /*handler*/, UMockdevIoctlClient* client,
                           gpointer data) {
        auto* state = static_cast<State*>(data);
        const std::lock_guard lock(state->mutex);
        state->forget(client);
    }

    // Every client we know is held by a reference, so that its address is never handed to a new
    // one while we keep state for it; clients whose file is closed are swept away.
    Client& clientFor(UMockdevIoctlClient* client) {
        const auto [it, added] = clients.try_emplace(client);
        if (added) {
            g_object_ref(client);
            const auto node = byNode.find(umockdev_ioctl_client_get_devnode(client));
            it->second.device = node == byNode.end() ? nullptr : node->second;
        }
        return it->second;
    }

    void forget(UMockdevIoctlClient* client) {
        const auto it = clients.find(client);
        if (it == clients.end()) return;
        for (Urb& urb : it->second.held) urb.release();
        for (Urb& urb : it->second.completed) urb.release();
        if (client == pausedClient) pausedClient = nullptr;
        if (client == talking) talking = nullptr;
        // Closing the file gives up the interface, as the kernel does for a process that ends.
        if (it->second.device != nullptr && it->second.device->owner == client)
            it->second.device->owner = nullptr;
        clients.erase(it);
        g_object_unref(client);
    }

    // A program killed outright closes nothing itself and umockdev may not notice its socket
    // going: its process having ended is what tells, as the kernel knows for a real device.
    void sweep() {
        std::vector<UMockdevIoctlClient*> closed;
        for (const auto& entry : clients) {
            if (umockdev_ioctl_client_get_connected(entry.first) == FALSE ||
                (entry.second.process > 0 && processGone(entry.second.process)))
                closed.push_back(entry.first);
        }
        for (UMockdevIoctlClient* client : closed) forget(client);
    }

    static void answer(UMockdevIoctlClient* client, long result, int error = 0) {
        umockdev_ioctl_client_complete(client, result, error);
    }

    void ioctl(UMockdevIoctlClient* client) {
        talking = client;
        Client& state = clientFor(client);
        Device* device = state.device;
        const gulong request = umockdev_ioctl_client_get_request(client);
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        if (request == USBDEVFS_REAPURB || request == USBDEVFS_REAPURBNDELAY) {
            reap(client, state, arg);
            return;
        }
        if (device == nullptr || !device->present) {
            answer(client, -1, ENODEV);
            return;
        }
        switch (request) {
            case USBDEVFS_GET_CAPABILITIES:
                writeWord(arg, kCapabilities);
                answer(client, 0);
                return;
            case USBDEVFS_GETDRIVER:
                driverName(client, *device, arg);
                return;
            case USBDEVFS_IOCTL:
                driverControl(client, *device, arg);
                return;
            case USBDEVFS_CLAIMINTERFACE:
                if (device->owner != nullptr && device->owner != client) sweep();
                if ((device->owner != nullptr && device->owner != client) || device->kernelDriver) {
                    answer(client, -1, EBUSY);
                    return;
                }
                if (device->owner == nullptr) device->function->reset();
                device->owner = client;
                answer(client, 0);
                return;
            case USBDEVFS_RELEASEINTERFACE:
                if (device->owner == client) device->owner = nullptr;
                answer(client, 0);
                return;
            case USBDEVFS_RESET:
                device->function->reset();
                answer(client, 0);
                return;
            case USBDEVFS_CLEAR_HALT:
            case USBDEVFS_SETCONFIGURATION:
            case USBDEVFS_SETINTERFACE:
                answer(client, 0);
                return;
            case USBDEVFS_SUBMITURB:
                submit(client, state, *device, arg);
                return;
            case USBDEVFS_DISCARDURB:
                discard(client, state, arg);
                return;
            default:
                answer(client, -1, ENOTTY);
                return;
        }
    }

    // The driver that holds the interface: the kernel's, "usbfs" for a program's claim, or none.
    static void driverName(UMockdevIoctlClient* client, const Device& device,
                           UMockdevIoctlData* arg) {
        const char* name = device.kernelDriver       ? "usbtmc"
                           : device.owner != nullptr ? "usbfs"
                                                     : nullptr;
        if (name == nullptr) {
            answer(client, -1, ENODATA);
            return;
        }
        UMockdevIoctlData* request = resolve(arg, 0, sizeof(usbdevfs_getdriver));
        if (request == nullptr) {
            answer(client, -1, EFAULT);
            return;
        }
        auto* fields = reinterpret_cast<usbdevfs_getdriver*>(request->data);
        std::snprintf(fields->driver, sizeof fields->driver, "%s", name);
        g_object_unref(request);
        answer(client, 0);
    }

    // Detaching the kernel driver from the interface, or giving it back.
    static void driverControl(UMockdevIoctlClient* client, Device& device, UMockdevIoctlData* arg) {
        UMockdevIoctlData* request = resolve(arg, 0, sizeof(usbdevfs_ioctl));
        if (request == nullptr) {
            answer(client, -1, EFAULT);
            return;
        }
        const int code = reinterpret_cast<usbdevfs_ioctl*>(request->data)->ioctl_code;
        g_object_unref(request);
        if (code == static_cast<int>(USBDEVFS_DISCONNECT)) {
            if (!device.kernelDriver) {
                answer(client, -1, ENODATA);
                return;
            }
            device.kernelDriver = false;
            answer(client, 0);
        } else if (code == static_cast<int>(USBDEVFS_CONNECT)) {
            if (device.owner != nullptr) {
                answer(client, -1, EBUSY);
                return;
            }
            device.kernelDriver = true;
            answer(client, 0);
        } else {
            answer(client, -1, ENOTTY);
        }
    }

    static void writeWord(UMockdevIoctlData* arg, std::uint32_t value) {
        UMockdevIoctlData* word = resolve(arg, 0, sizeof value);
        if (word == nullptr) return;
        std::memcpy(word->data, &value, sizeof value);
        g_object_unref(word);
    }

    void submit(UMockdevIoctlClient* client, Client& state, Device& device,
                UMockdevIoctlData* arg) {
        Urb urb;
        urb.urb = resolve(arg, 0, sizeof(usbdevfs_urb));
        if (urb.urb == nullptr) {
            answer(client, -1, EFAULT);
            return;
        }
        const usbdevfs_urb& fields = urb.fields();
        if (fields.buffer_length > 0) {
            urb.buffer = resolve(urb.urb, offsetof(usbdevfs_urb, buffer),
                                 static_cast<gsize>(fields.buffer_length));
        }
        UsbTraffic& counts = traffic[device.resourceName];
        const Clock::time_point now = Clock::now();
        if (fields.type == USBDEVFS_URB_TYPE_CONTROL) {
            ++counts.control;
            control(device, urb);
            urb.due = timing.schedule(now, urb.bytes().size()).completes;
            state.completed.push_back(urb);
        } else if (fields.type == USBDEVFS_URB_TYPE_BULK && (fields.endpoint & kDirectionIn) != 0) {
            ++counts.bulkIn;
            state.held.push_back(urb);
        } else if (fields.type == USBDEVFS_URB_TYPE_BULK) {
            ++counts.bulkOut;
            const BusTiming::Slot slot = timing.schedule(now, urb.bytes().size());
            const auto result = takeBulkOut(device, urb.bytes(), slot);
            urb.finish(result == UsbtmcFunction::OutResult::DeviceLost ? -ESHUTDOWN : 0,
                       result == UsbtmcFunction::OutResult::DeviceLost ? 0 : urb.bytes().size());
            urb.due = slot.completes;
            state.completed.push_back(urb);
            follow();
        } else {
            urb.release();
            answer(client, -1, EINVAL);
            return;
        }
        serveHeldReads();
        answer(client, 0);
    }

    // The device takes a bulk-OUT transfer once it has crossed the wire; what the meter spends on
    // it (a flash write, an erase) keeps its next reply back, while the bus goes on.
    UsbtmcFunction::OutResult takeBulkOut(Device& device, std::span<const std::uint8_t> bytes,
                                          const BusTiming::Slot& slot) {
        MeterTime* owing = timing.enabled() ? meterTime : nullptr;
        if (owing != nullptr) (void)owing->takeOwedMs();
        const auto result = device.function->bulkOut(bytes);
        if (timing.enabled()) {
            const auto owed = std::chrono::milliseconds(owing ? owing->takeOwedMs() : 0);
            device.replyReadyAt = std::max(device.replyReadyAt, slot.crossed) + owed;
        }
        return result;
    }

    void control(Device& device, Urb& urb) {
        const std::span<std::uint8_t> bytes = urb.bytes();
        if (bytes.size() < 8) {
            urb.finish(-EINVAL, 0);
            return;
        }
        SetupPacket setup{bytes[0], bytes[1], static_cast<std::uint16_t>(bytes[2] | bytes[3] << 8),
                          static_cast<std::uint16_t>(bytes[4] | bytes[5] << 8),
                          static_cast<std::uint16_t>(bytes[6] | bytes[7] << 8)};
        const std::span<std::uint8_t> data =
            bytes.subspan(8, std::min<std::size_t>(setup.length, bytes.size() - 8));
        std::optional<std::size_t> length;
        if ((setup.requestType & kRequestTypeMask) == kClassRequest) {
            length = device.function->classRequest(setup, data);
        } else if ((setup.requestType & kRequestTypeMask) == kStandardRequest) {
            if (!settledAfterLook(device, setup)) {
                urb.finish(-EPIPE, 0);
                return;
            }
            length = standardRequest(device, setup, data);
        }
        if (!length) {
            urb.finish(-EPIPE, 0);  // stall
            return;
        }
        urb.finish(0, *length);
    }

    // A host's search opens every instrument and asks for its serial number, the last part of its
    // name: that request is the meter's look at the bus. Right after it re-enumerated, the meter
    // stalls it for as many looks as the meter model says it is still missing, so that the host
    // cannot name it yet and its search misses the meter, as it does in process.
    bool settledAfterLook(const Device& device, const SetupPacket& setup) {
        const bool serialRequest =
            (setup.requestType & kDirectionIn) != 0 && setup.request == kGetDescriptor &&
            (setup.value >> 8) == kStringDescriptor && (setup.value & 0xFF) == kSerialNumberString;
        if (!serialRequest || &device != meterDevice) return true;
        const std::vector<std::string> seen = meter.enumerate();
        return std::find(seen.begin(), seen.end(), meter.meterResourceName()) != seen.end();
    }

    static std::optional<std::size_t> standardRequest(const Device& device,
                                                      const SetupPacket& setup,
                                                      std::span<std::uint8_t> data) {
        if ((setup.requestType & kDirectionIn) == 0) return 0;  // configuration, features: accepted
        if (setup.request == kGetStatus) {
            std::fill(data.begin(), data.end(), std::uint8_t{0});
            return std::min<std::size_t>(2, data.size());
        }
        if (setup.request != kGetDescriptor) return std::nullopt;
        const auto descriptor =
            descriptorFor(device.identity, static_cast<std::uint8_t>(setup.value >> 8),
                          static_cast<std::uint8_t>(setup.value));
        if (!descriptor) return std::nullopt;
        const std::size_t length = std::min(descriptor->size(), data.size());
        std::copy_n(descriptor->begin(), length, data.begin());
        return length;
    }

    void serveHeldReads() {
        for (auto& [client, state] : clients) {
            if (paused && client == pausedClient) continue;
            Device* device = state.device;
            while (device != nullptr && device->present && !state.held.empty()) {
                Urb& urb = state.held.front();
                const auto count = device->function->bulkIn(urb.bytes());
                if (!count) break;
                urb.finish(0, *count);
                urb.due =
                    timing.schedule(std::max(Clock::now(), device->replyReadyAt), *count).completes;
                state.completed.push_back(urb);
                state.held.pop_front();
            }
        }
    }

    void discard(UMockdevIoctlClient* client, Client& state, UMockdevIoctlData* arg) {
        gulong address = 0;
        std::memcpy(&address, arg->data,
                    std::min<std::size_t>(sizeof address, static_cast<std::size_t>(arg->data_len)));
        for (auto it = state.held.begin(); it != state.held.end(); ++it) {
            if (it->urb->client_addr != address) continue;
            Urb urb = *it;
            state.held.erase(it);
            urb.finish(-ENOENT, 0);
            state.completed.push_back(urb);
            answer(client, 0);
            return;
        }
        answer(client, -1, EINVAL);
    }

    void reap(UMockdevIoctlClient* client, Client& state, UMockdevIoctlData* arg) {
        // The first transfer whose completion the bus has reported by now.
        const Clock::time_point now = Clock::now();
        const auto done = std::find_if(state.completed.begin(), state.completed.end(),
                                       [now](const Urb& urb) { return urb.due <= now; });
        if (done == state.completed.end()) {
            const bool gone = state.device == nullptr || !state.device->present;
            answer(client, -1, gone && state.completed.empty() ? ENODEV : EAGAIN);
            return;
        }
        Urb urb = *done;
        state.completed.erase(done);
        UMockdevIoctlData* slot = resolve(arg, 0, sizeof(void*));
        if (slot == nullptr) {
            urb.release();
            answer(client, -1, EFAULT);
            return;
        }
        // Points the host's slot at its own URB; the URB and its buffer travel back with it.
        umockdev_ioctl_data_set_ptr(slot, 0, urb.urb);
        g_object_unref(slot);
        urb.release();
        answer(client, 0);
    }
};

SimulatedUsbBus::SimulatedUsbBus(SimulatedMeter& meter, UsbBusOptions options, UsbBusPace pace)
    : state_(std::make_unique<State>(meter, options, pace)) {
    State& s = *state_;
    s.testbed = umockdev_testbed_new();
    s.handler = umockdev_ioctl_base_new();
    gchar* root = umockdev_testbed_get_root_dir(s.testbed);
    s.root = root;
    g_free(root);
    g_signal_connect(s.handler, "handle-ioctl", G_CALLBACK(&State::onIoctl), &s);
    g_signal_connect(s.handler, "client-connected", G_CALLBACK(&State::onConnected), &s);
    g_signal_connect(s.handler, "client-vanished", G_CALLBACK(&State::onVanished), &s);
    const std::lock_guard lock(s.mutex);
    s.generation = meter.generation();
    if (meter.mode() != MeterMode::Absent) {
        const char* product =
            meter.mode() == MeterMode::Bootloader ? "KDM-6500 update" : "KDM-6500";
        s.meterDevice = s.plug(meter.meterResourceName(), 1, product);
    }
    int port = 2;
    for (const OtherInstrument& other : meter.config().others)
        s.plug(other.resourceName, port++, "Instrument");
}

SimulatedUsbBus::~SimulatedUsbBus() {
    State& s = *state_;
    {
        const std::lock_guard lock(s.mutex);
        while (!s.clients.empty()) s.forget(s.clients.begin()->first);
        s.meter.setExchangeHook(nullptr);
    }
    g_signal_handlers_disconnect_by_data(s.handler, &s);
    g_object_unref(s.testbed);
    g_object_unref(s.handler);
}

bool SimulatedUsbBus::ready() const {
    const std::lock_guard lock(state_->mutex);
    return state_->error.empty();
}

std::string SimulatedUsbBus::error() const {
    const std::lock_guard lock(state_->mutex);
    return state_->error;
}

std::string SimulatedUsbBus::rootDirectory() const {
    return state_->root;
}

void SimulatedUsbBus::withMeter(const std::function<void(SimulatedMeter&)>& action) {
    const std::lock_guard lock(state_->mutex);
    action(state_->meter);
    state_->follow();
}

UsbTraffic SimulatedUsbBus::traffic(const std::string& resourceName) const {
    const std::lock_guard lock(state_->mutex);
    const auto it = state_->traffic.find(resourceName);
    return it == state_->traffic.end() ? UsbTraffic{} : it->second;
}

bool SimulatedUsbBus::kernelDriverBound(const std::string& resourceName) const {
    const std::lock_guard lock(state_->mutex);
    for (const auto& device : state_->devices) {
        if (device->present && device->resourceName == resourceName) return device->kernelDriver;
    }
    return false;
}

void SimulatedUsbBus::resetTraffic() {
    const std::lock_guard lock(state_->mutex);
    state_->traffic.clear();
}

void SimulatedUsbBus::pauseWhen(std::function<bool(int exchange, std::string_view message)> when) {
    State& s = *state_;
    const std::lock_guard lock(s.mutex);
    s.pauseWhen = std::move(when);
    // The hook runs on the bus's thread inside the ioctl of the program that sent the message.
    s.meter.setExchangeHook([&s](int exchange, std::string_view message) {
        if (s.paused || !s.pauseWhen || !s.pauseWhen(exchange, message)) return;
        s.pauseWhen = nullptr;
        s.paused = true;
        s.pausedClient = s.talking;
        s.pausedChanged.notify_all();
    });
}

bool SimulatedUsbBus::waitUntilPaused(std::chrono::milliseconds limit) {
    std::unique_lock lock(state_->mutex);
    return state_->pausedChanged.wait_for(lock, limit, [this] { return state_->paused; });
}

void SimulatedUsbBus::resume() {
    State& s = *state_;
    const std::lock_guard lock(s.mutex);
    s.paused = false;
    s.pausedClient = nullptr;
    s.serveHeldReads();
}

std::vector<std::string> SimulatedUsbBus::protocolFaults() const {
    const std::lock_guard lock(state_->mutex);
    std::vector<std::string> faults;
    for (const auto& device : state_->devices) {
        const auto& seen = device->function->protocolFaults();
        faults.insert(faults.end(), seen.begin(), seen.end());
    }
    return faults;
}

}  // namespace kelvara::sim
