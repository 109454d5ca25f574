// bench_redundant_fans: the cost of the health agent's redundant-fan poll
// by the number of fans, and the simulated data-table node's share of it.
//
// Machines: the bundled server (6 fans in 3 pairs) and derived ones with
// 10, 40 and 160 fans in groups of three that need two (every fan present,
// none faulty, so no trap is sent). For each:
//
//   BM_FanPoll/N      poll_redundant_fans: the table header, 353 and 356 for
//                     each fan, the group pass and every object written twice
//   BM_FanRequests/N  the same cdt requests alone (1 + 2N through the
//                     simulated node), the devices' share of the poll
//
// The machine's profile, state and the agent's registry directory lie in a
// fresh directory under $TMPDIR (or /tmp), removed at the end. Simulated
// waits are off. After the runs a summary line per machine gives the
// devices' share of the median poll.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <sys/cdt.h>
#include <sys/cdt_fan.h>

#include "agent.h"
#include "agent_obj.h"
#include "envmond.h"
#include "health_devices.h"
#include "obj.h"
#include "platform.h"
#include "redundant_fans.h"

#ifndef VSX_SOURCE_DIR
#error "VSX_SOURCE_DIR names the project's source directory"
#endif

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

fs::path g_dir;
std::map<int, double> g_poll_ns, g_request_ns;   // by fan count: the last run's time per iteration

// The bundled server, or one with count fans in groups of three.
bool use_machine(int count)
{
    json profile = json::parse(std::ifstream(std::string(VSX_SOURCE_DIR) + "/sim/profiles/server.json"), nullptr,
                               false, true);
    if (!profile.is_object())
        return false;
    profile["sleep_scale"] = 0;
    if (count != 6) {
        json list = json::array();
        for (int i = 0; i < count; ++i)
            list.push_back({{"location", i % 4}, {"present", true}, {"hot_plug", true}, {"type", 1}, {"speed", 1},
                            {"redundant", true}, {"member", true}, {"group", (i / 3) % 32}, {"needed", 2}});
        profile["fans"] = {{"supported", 1}, {"list", list}};
    }
    const fs::path machine = g_dir / ("fans" + std::to_string(count));
    fs::remove_all(machine);
    fs::create_directories(machine / "state");
    fs::create_directories(machine / "registry/health");
    std::ofstream(machine / "profile.json") << profile.dump();
    setenv("VSX_SIM", (machine / "profile.json").c_str(), 1);
    setenv("VSX_SIM_STATE", (machine / "state").c_str(), 1);
    delete vsx::set_platform_for_tests(nullptr);
    close_health_devices();
    delete_obj(&obj_list, nullptr, 0);
    agent_obj_set_dir((machine / "registry/health").string());
    redundant_fans_reset_for_tests();
    redundant_fans_set_trap_sender([](obj_rec *, const int32_t *, int32_t, const char *, int32_t) { return 0; });
    if (open_health_devices() != 0)
        return false;
    get_driver_variables();
    return g_driver_vars.redundant_fan_probe == 0;
}

void BM_FanPoll(benchmark::State &state)
{
    const int count = static_cast<int>(state.range(0));
    if (!use_machine(count)) {
        state.SkipWithError("the simulated machine did not start");
        return;
    }
    poll_redundant_fans();   // the first poll makes the objects
    for (auto _ : state)
        if (poll_redundant_fans() != 0) {
            state.SkipWithError("the poll failed");
            return;
        }
    state.counters["fans"] = count;
}

void BM_FanRequests(benchmark::State &state)
{
    const int count = static_cast<int>(state.range(0));
    if (!use_machine(count)) {
        state.SkipWithError("the simulated machine did not start");
        return;
    }
    uint8_t reply[CDT_FAN_OLD_LEN];
    for (auto _ : state) {
        cdt_read(CDT_FAN_TABLE, 0, reply, CDT_FAN_TABLE_LEN);
        for (int i = 0; i < count; ++i) {
            cdt_read(CDT_FAN_INFO, static_cast<uint8_t>(i), reply, CDT_FAN_INFO_LEN);
            cdt_read(CDT_FAN_STATUS, static_cast<uint8_t>(i), reply, CDT_FAN_STATUS_LEN);
        }
    }
    state.counters["requests"] = 1 + 2 * count;
}

// Each machine's poll, then its requests alone, so that both see the same
// state of the simulated node.
#define FAN_MACHINE(n)                                                  \
    BENCHMARK(BM_FanPoll)->Arg(n)->Unit(benchmark::kMicrosecond);     \
    BENCHMARK(BM_FanRequests)->Arg(n)->Unit(benchmark::kMicrosecond)
FAN_MACHINE(6);
FAN_MACHINE(10);
FAN_MACHINE(40);
FAN_MACHINE(160);

// Keeps each run's time per iteration for the summary.
class Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            const std::string name = run.benchmark_name();
            const size_t slash = name.find('/');
            const int count = slash == std::string::npos ? 0 : std::atoi(name.c_str() + slash + 1);
            const double ns = run.GetAdjustedRealTime() * 1e3;   // microseconds
            (name.rfind("BM_FanPoll", 0) == 0 ? g_poll_ns : g_request_ns)[count] = ns;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char **argv)
{
    const char *tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vsxbench_fans.XXXXXX";
    if (mkdtemp(templ.data()) == nullptr) {
        std::perror("bench_redundant_fans: mkdtemp");
        return 1;
    }
    g_dir = templ;
    benchmark::Initialize(&argc, argv);
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    close_health_devices();
    delete_obj(&obj_list, nullptr, 0);
    delete vsx::set_platform_for_tests(nullptr);
    fs::remove_all(g_dir);

    std::printf("\nredundant-fan poll by fan count (the simulated node's share: its requests alone):\n");
    for (const auto &[count, poll] : g_poll_ns) {
        const auto it = g_request_ns.find(count);
        if (it == g_request_ns.end() || poll <= 0)
            continue;
        std::printf("  %3d fans: %8.1f us a poll, %8.1f us of it in %d cdt requests (%.0f%%)%s\n", count, poll / 1e3,
                    it->second / 1e3, 1 + 2 * count, 100.0 * it->second / poll, count == 6 ? "  (bundled)" : "");
    }
    return 0;
}
