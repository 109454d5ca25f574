// The simulated server's registries: which device serves each node path, and
// the models of files, commands, ports and memory. Every file
// sim/devices/<name>.cpp defines register_<name>_device(); the build lists
// them in sim_device_list.inc and they all run once, before the first look-up.
#include <map>
#include <mutex>

#include "sim_internal.h"

namespace vsx::sim {

#define VSX_SIM_DEVICE(name) void register_##name##_device();
#include "sim_device_list.inc"
#undef VSX_SIM_DEVICE

namespace {

struct Registry {
    std::recursive_mutex mutex;
    std::map<std::string, SimDeviceFactory> devices;
    std::map<std::string, SimFileHandler> files;
    std::map<std::string, SimCommandHandler> commands;
    std::vector<SimPortsRange> ports;
    std::vector<SimMemoryHandler> memory;
};

Registry &registry() {
    static Registry r;
    return r;
}

void register_builtin() {
    static std::once_flag once;
    std::call_once(once, [] {
#define VSX_SIM_DEVICE(name) register_##name##_device();
#include "sim_device_list.inc"
#undef VSX_SIM_DEVICE
    });
}

// Look-ups: the built-in models first, then the registry under its lock.
template <typename Fn>
auto locked(Fn fn) {
    register_builtin();
    Registry &r = registry();
    std::lock_guard<std::recursive_mutex> g(r.mutex);
    return fn(r);
}

// Registration: under the lock only (the built-in ones register from inside
// register_builtin).
template <typename Fn>
void registering(Fn fn) {
    Registry &r = registry();
    std::lock_guard<std::recursive_mutex> g(r.mutex);
    fn(r);
}

}  // namespace

void register_sim_device(const std::string &path, SimDeviceFactory factory) {
    registering([&](Registry &r) { r.devices[path] = std::move(factory); });
}

void register_sim_file(const std::string &path, SimFileHandler handler) {
    registering([&](Registry &r) { r.files[path] = std::move(handler); });
}

void register_sim_command(const std::string &program, SimCommandHandler handler) {
    registering([&](Registry &r) { r.commands[program] = std::move(handler); });
}

void register_sim_ports(uint16_t first, uint16_t count, SimPortsFactory factory) {
    registering([&](Registry &r) { r.ports.push_back({first, count, std::move(factory)}); });
}

void register_sim_memory(SimMemoryHandler handler) {
    registering([&](Registry &r) { r.memory.push_back(std::move(handler)); });
}

SimDeviceFactory find_sim_device(const std::string &path) {
    return locked([&](Registry &r) {
        auto it = r.devices.find(path);
        return it == r.devices.end() ? SimDeviceFactory() : it->second;
    });
}

std::vector<std::string> sim_device_paths() {
    return locked([](Registry &r) {
        std::vector<std::string> paths;
        for (auto &[path, factory] : r.devices)
            paths.push_back(path);
        return paths;
    });
}

SimFileHandler find_sim_file(const std::string &path) {
    return locked([&](Registry &r) {
        auto it = r.files.find(path);
        return it == r.files.end() ? SimFileHandler() : it->second;
    });
}

SimCommandHandler find_sim_command(const std::string &program) {
    return locked([&](Registry &r) {
        auto it = r.commands.find(program);
        return it == r.commands.end() ? SimCommandHandler() : it->second;
    });
}

std::vector<SimPortsRange> sim_port_ranges() {
    return locked([](Registry &r) { return r.ports; });
}

std::vector<SimMemoryHandler> sim_memory_handlers() {
    return locked([](Registry &r) { return r.memory; });
}

}  // namespace vsx::sim
