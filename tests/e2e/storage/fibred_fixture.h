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
#include "agent_fixture.h"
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
    install_machine_without_waits("test-fast", change, inject);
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

class Fibred : public AgentFixture {
protected:
    Fibred() : AgentFixture("vsxfibred", "vsxdiskgated") {}

    // The stack and the agent, ready once fca/misc exists.
    void start(const std::vector<std::string> &args = {"-p", "3600"})
    {
        start_storage(args, [] { return fs::exists(kFca + "/misc"); });
    }
    // One pass: SIGALRM, then until the driver's request log stands still.
    void pass()
    {
        const size_t before = vdnfc_requests();
        ASSERT_TRUE(agent.signal(SIGALRM));
        ASSERT_TRUE(eventually([&] { return vdnfc_requests() > before || !agent.running(); }, 10s)) << logs();
        ASSERT_TRUE(stands_still(vdnfc_requests, 10s, 100ms)) << logs();
    }
};

}  // namespace fibred
