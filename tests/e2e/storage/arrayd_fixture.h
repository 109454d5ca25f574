// The drive array agent's end-to-end fixtures: the simulated machine with
// its injections, the simulated driver's request log by pass, and the
// agent started beside vsxdiskgated, ticked pass by pass.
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

namespace arrayd_test {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using nlohmann::json;

inline const std::string kXra = std::string(VSX_REGISTRY_ROOT) + "/xra";
inline const std::string kStsys = std::string(VSX_REGISTRY_ROOT) + "/stsys";
inline const std::string kAgentLog = Stack::log_path("vsxarrayd");

inline void install_array_machine(const std::function<void(json &)> &change = {},
                                  const std::vector<std::pair<std::string, std::string>> &inject = {})
{
    install_machine_without_waits("test-fast", change, inject);
}

// The array requests of the simulated driver's log: "c0 xra ID_CTLR unit 0
// block 0x00000000 len 512 = 0".
inline std::vector<std::string> array_requests()
{
    std::vector<std::string> out;
    std::istringstream in(read_file(kSimMachineState + "/requests.log"));
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find("] array ");
        if (at != std::string::npos)
            out.push_back(line.substr(at + 8));
    }
    return out;
}

// Passes seen so far: identifications of the first controller.
inline size_t passes()
{
    size_t n = 0;
    for (const std::string &r : array_requests())
        n += r.rfind("c0 xra ID_CTLR ", 0) == 0;
    return n;
}

// The command names of one controller's requests in one pass (the n-th
// identification of that node, counted from 1).
inline std::vector<std::string> pass_commands(const std::string &node, size_t pass)
{
    std::vector<std::string> out;
    size_t seen = 0;
    for (const std::string &r : array_requests()) {
        if (r.rfind("c0 xra ID_CTLR ", 0) == 0 && ++seen > pass)
            break;
        if (seen == pass && r.rfind(node + " ", 0) == 0) {
            std::istringstream words(r.substr(node.size() + 1));
            std::string name, unit_word, unit, block_word, block;
            words >> name;
            if (name == "PCI" || name == "driver") {
                out.push_back(name);
                continue;
            }
            words >> unit_word >> unit >> block_word >> block;
            out.push_back(name + " " + unit + " " + block);
        }
    }
    return out;
}

inline int32_t misc_word(int word)
{
    obj_rec *obj = read_obj_file((kXra + "/misc").c_str());
    if (obj == nullptr)
        return -1;
    int32_t v = 0;
    std::memcpy(&v, obj_data(obj) + 4 * word, sizeof v);
    free_obj(obj);
    return v;
}

class Arrayd : public AgentFixture {
protected:
    Arrayd() : AgentFixture("vsxarrayd", "vsxdiskgated") {}

    void start(const std::vector<std::string> &args = {"-p", "3600"})
    {
        start_storage(args, [] { return fs::exists(kXra + "/misc"); });
    }
    // One tick; when it runs a pass, until the third controller's last
    // request of it is in the log.
    void tick(bool pass)
    {
        const size_t before = array_requests().size(), passes_before = passes();
        ASSERT_TRUE(agent.signal(SIGALRM));
        if (!pass) {
            std::this_thread::sleep_for(300ms);
            EXPECT_EQ(array_requests().size(), before) << "a tick without a pass sends nothing";
            return;
        }
        ASSERT_TRUE(eventually([&] { return passes() == passes_before + 1; }, 10s)) << logs();
        // Then until the log stands still: the pass is over.
        ASSERT_TRUE(stands_still([] { return array_requests().size(); }, 10s, 200ms)) << logs();
    }
};


// The traps of one number snmptrapd received.
inline size_t traps_of(long number) { return Stack::received_traps_of(number).size(); }

class ArraydObjects : public Arrayd {
protected:
    int ticks_ = 0;
    // Start and the passes until every family has written its objects.
    void start_and_settle(int passes = 3)
    {
        ASSERT_NO_FATAL_FAILURE(start());
        for (int i = 0; i < passes; ++i)
            ASSERT_NO_FATAL_FAILURE(full_pass());
    }
    // Alarms up to the next one that runs a pass (the first five do, then
    // every eighth), and that pass.
    void full_pass()
    {
        auto runs = [](int n) { return n <= 5 || (n - 1) % 8 == 0; };
        while (!runs(ticks_ + 1)) {
            ASSERT_TRUE(agent.signal(SIGALRM));
            ++ticks_;
            std::this_thread::sleep_for(100ms);
        }
        ++ticks_;
        ASSERT_NO_FATAL_FAILURE(tick(true));
    }
    void inject(const std::string &key, const std::string &value)
    {
        int status = -1;
        const std::string out = run_capture(
            "VSX_SIM=" + kSimMachine + " " + bin_dir() + "/vsxsim inject " + key + " '" + value + "' 2>&1", &status);
        ASSERT_EQ(status, 0) << key << ": " << out;
    }
};


}  // namespace arrayd_test
