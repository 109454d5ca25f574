// The fibre channel array agent vsxfibred on the simulated server in an
// end-to-end test: the bundled box behind the vdnfc adapter, the storage
// stack (snmpd, vsxagentx, vsxdiskgated) around it, passes driven by
// SIGALRM, and the fca registry files.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "build_config.h"
#include "child.h"
#include "eventually.h"
#include "obj.h"
#include "sim_machine.h"
#include "stack.h"
#include "walk.h"

namespace fibred {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using nlohmann::json;

inline const std::string kFca = std::string(VSX_REGISTRY_ROOT) + "/fca";
inline const std::string kStsys = std::string(VSX_REGISTRY_ROOT) + "/stsys";
inline const std::string kAgentLog = Stack::log_path("vsxfibred");

// The bundled server without sleeps, edited, then the injections.
inline void install_fibre_machine(const std::function<void(json &)> &change = {},
                                  const std::vector<std::pair<std::string, std::string>> &inject = {})
{
    install_machine("test-fast", [&](json &profile) {
        profile["sleep_scale"] = 0;
        if (change)
            change(profile);
    });
    for (const auto &[key, value] : inject) {
        std::string out;
        ASSERT_EQ(sim_inject(key, value, &out), 0) << key << ": " << out;
    }
}

// The vdnfc requests of the simulated driver's log so far.
inline size_t vdnfc_requests()
{
    return count_of(read_file(kSimMachineState + "/requests.log"), "] vdnfc /dev/sd");
}

// A registry object of fca read back, null when missing.
struct object_file {
    obj_rec *obj = nullptr;
    explicit object_file(const std::string &name) : obj(read_obj_file((kFca + "/" + name).c_str())) {}
    ~object_file() { free_obj(obj); }
    object_file(const object_file &) = delete;
    object_file &operator=(const object_file &) = delete;
    explicit operator bool() const { return obj != nullptr; }
    // The 32-bit value of item position (-2 when missing).
    int64_t item(uint32_t position) const
    {
        if (!obj || position >= obj->item_count)
            return -2;
        uint32_t v;
        std::memcpy(&v, item_value(&obj_items(obj)[position]), 4);
        return v;
    }
    std::string text(uint32_t position) const
    {
        if (!obj || position >= obj->item_count)
            return "";
        const item_desc &d = obj_items(obj)[position];
        return std::string(reinterpret_cast<const char *>(item_value(&d)), strnlen(reinterpret_cast<const char *>(item_value(&d)), d.size));
    }
    // The data word at byte offset.
    int64_t word(uint32_t offset) const
    {
        if (!obj || offset + 4 > obj->data_size)
            return -2;
        uint32_t v;
        std::memcpy(&v, obj_data(obj) + offset, 4);
        return v;
    }
};

class Fibred : public ::testing::Test {
protected:
    Stack stack;
    Child agent;

    // The stack and the agent, ready once fca/misc exists.
    void start(const std::vector<std::string> &args = {"-p", "3600"})
    {
        std::string why;
        ASSERT_TRUE(stack.start_storage_agent(agent, "vsxfibred", args, sim_machine_env(),
                                              [] { return fs::exists(kFca + "/misc"); }, &why))
            << why;
    }
    // One pass: SIGALRM, then until the driver's request log stands still.
    void pass()
    {
        const size_t before = vdnfc_requests();
        ASSERT_TRUE(agent.signal(SIGALRM));
        ASSERT_TRUE(eventually([&] { return vdnfc_requests() > before || !agent.running(); }, 10s)) << logs();
        size_t last = 0;
        ASSERT_TRUE(eventually(
            [&] {
                const size_t now = vdnfc_requests();
                const bool still = now == last;
                last = now;
                return still;
            },
            10s, 100ms))
            << logs();
    }
    std::string logs()
    {
        return "--- agent:\n" + read_file(kAgentLog) + "--- peer:\n" + read_file(Stack::log_path("vsxdiskgated"));
    }
};

}  // namespace fibred
