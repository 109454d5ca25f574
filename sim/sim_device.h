// A simulated device node of the simulated server. The simulated platform
// routes open, ioctl, read, write and close of a node path to the device that
// serves it; a path no device serves, or one the profile leaves out, is absent.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>

#include <nlohmann/json.hpp>

namespace vsx::sim {

// Bytes written as hexadecimal text in a profile ("AB 01", "ab:01", ...;
// blanks, tabs, newlines, ':' and ',' between digits are ignored). False for
// any other character, an odd digit count, or more than limit bytes.
bool sim_decode_hex(const std::string &text, std::string &out, size_t limit = SIZE_MAX);
// Bytes as the profile's hexadecimal text: upper-case pairs, one blank apart.
std::string sim_encode_hex(const void *bytes, size_t n);

class SimState;

// What a device sees of the simulated server on each request.
struct SimContext {
    // The machine profile as last read (re-read when the file changed).
    const nlohmann::json &profile;
    // Mutable state shared by every process of the run, locked per request.
    SimState &state;
    // Appends a line to the driver request log.
    std::function<void(const std::string &)> log_request;
};

class SimDevice {
public:
    virtual ~SimDevice() = default;
    // -1 with errno to refuse the request; addresses inside arg are checked
    // with vsx::low_range_ok before the device reads or writes through them.
    virtual int ioctl(SimContext &ctx, unsigned long request, void *arg) = 0;
    virtual ssize_t read(SimContext &, void *, size_t) { errno = EINVAL; return -1; }
    virtual ssize_t write(SimContext &, const void *, size_t) { errno = EINVAL; return -1; }
    // Asked when the node is opened with the open flags: 0 hands the node
    // out, an errno refuses the open (ENXIO for a device gone, ENOMEDIUM for
    // an empty drive opened blocking).
    virtual int open_check(SimContext &, int /*flags*/) { return 0; }
    // Told when the handle is closed.
    virtual void on_close(SimContext &) {}
    // True for a request that may wait (a driver's blocking read of what a
    // device sends on its own): the platform then calls ioctl without its
    // process lock, so that the process's other threads get through, with a
    // context of its own (a copy of the profile). The device must then take
    // the state lock only for short looks, and end the wait with EINTR when
    // a signal arrives. The handle must stay open during the wait.
    virtual bool waits(unsigned long /*request*/) const { return false; }
};

// A device factory: given the profile, makes the device of a node, or null
// when the profile leaves the node out (the node is then absent).
using SimDeviceFactory = std::function<std::unique_ptr<SimDevice>(const nlohmann::json &profile)>;

// True when the profile's "health_driver" object lists node ("vtqd") in its
// "nodes" array: the health driver's devices exist only then.
inline bool health_node_listed(const nlohmann::json &profile, const std::string &node) {
    if (!profile.is_object())
        return false;
    auto driver = profile.find("health_driver");
    if (driver == profile.end() || !driver->is_object())
        return false;
    auto nodes = driver->find("nodes");
    if (nodes == driver->end() || !nodes->is_array())
        return false;
    for (const auto &n : *nodes)
        if (n.is_string() && n.get_ref<const std::string &>() == node)
            return true;
    return false;
}

// Registers the factory of a node path ("/dev/vdnhealth/vtqd"). Devices
// register once at start (see sim_devices.cpp): each file
// sim/devices/<name>.cpp defines vsx::sim::register_<name>_device(), which the
// build finds by the file name and calls before the first look-up.
void register_sim_device(const std::string &path, SimDeviceFactory factory);

// Simulated hardware other than device nodes. Each handler is asked before
// the profile's plain tables ("files", "commands", "ports", "memory"); none
// of them may touch the real machine or run anything.

// A platform file for read_file: true with its text, false with errno.
using SimFileHandler = std::function<bool(SimContext &, const std::string &path, std::string &out)>;
void register_sim_file(const std::string &path, SimFileHandler handler);

// A platform command by its program's base name ("mount", "lspci"): true
// when it answers, with the output and the exit status; false leaves the
// command to the profile.
using SimCommandHandler =
    std::function<bool(SimContext &, const std::string &command, std::string &output, int &status)>;
void register_sim_command(const std::string &program, SimCommandHandler handler);

// A register model behind a range of I/O ports (CMOS index and data, the
// maker's controller registers). One model per process, made on first access;
// a null model leaves the range to the profile's "ports" table.
class SimPorts {
public:
    virtual ~SimPorts() = default;
    virtual uint8_t inb(SimContext &ctx, uint16_t port) = 0;
    virtual void outb(SimContext &ctx, uint8_t value, uint16_t port) = 0;
};
using SimPortsFactory = std::function<std::unique_ptr<SimPorts>(const nlohmann::json &profile)>;
void register_sim_ports(uint16_t first, uint16_t count, SimPortsFactory factory);

// Physical memory: true when the handler filled buf, false to pass the read
// on to the next handler and then to the profile's "memory" regions.
using SimMemoryHandler = std::function<bool(SimContext &, uint64_t address, void *buf, size_t len)>;
void register_sim_memory(SimMemoryHandler handler);

// Mutable state of the simulated server: one JSON document in the run's
// state directory, read and written under an exclusive file lock, so every
// process of a run sees the same values.
class SimState {
public:
    explicit SimState(std::string directory);
    const std::string &directory() const { return dir_; }
    // Runs fn on the state document under the lock and writes it back.
    void update(const std::function<void(nlohmann::json &)> &fn);
    nlohmann::json read();
    // Appends a line to one of the run's logs (requests, commands, board...):
    // one write to the end of the file, seen at once by any reader.
    void append_log(const std::string &log, const std::string &line);

private:
    std::string dir_;
};

}  // namespace vsx::sim
