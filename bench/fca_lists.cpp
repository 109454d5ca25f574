// bench_fca_lists: the fibre channel lists on the simulated vdnfc adapters.
// For the bundled server and for server-fibre-large cut to 1, 3, 6 and 12
// storage boxes: the time of CreateFcaLists and of a refresh (configuration
// probe and UpdateFcaLists), and the driver requests of each, read from the
// simulated server's request log; then the resident memory over 1,000
// refreshes of the bundled server, which must stay flat. (The simulated
// server reads its whole profile and state on every request, so the time
// of the larger machines is mostly the simulation's.)
//
// The machine's profile and state lie in a fresh directory under $TMPDIR
// (or /tmp), removed at the end.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "agent.h"
#include "fca.h"
#include "pci_slots.h"
#include "platform.h"
#include "sim_platform.h"

queue_node *obj_list = nullptr;

namespace {

using nlohmann::json;
using clock_type = std::chrono::steady_clock;

std::string g_dir;

size_t request_lines()
{
    std::ifstream in(g_dir + "/state/requests.log");
    size_t n = 0;
    std::string line;
    while (std::getline(in, line))
        n += line.find("] vdnfc ") != std::string::npos;
    return n;
}

long rss_kb()
{
    std::ifstream in("/proc/self/status");
    std::string key;
    while (in >> key) {
        if (key == "VmRSS:") {
            long kb = 0;
            in >> kb;
            return kb;
        }
        in.ignore(4096, '\n');
    }
    return -1;
}

json cut(json p, size_t boxes)
{
    json &f = p["fibre"];
    std::vector<std::string> keep;
    json kept = json::array();
    for (size_t i = 0; i < boxes && i < f["boxes"].size(); ++i) {
        kept.push_back(f["boxes"][i]);
        for (const json &c : f["boxes"][i]["controllers"])
            keep.push_back(c["node"]);
    }
    f["boxes"] = kept;
    for (json &h : f["hosts"]) {
        json nodes = json::array();
        for (const json &n : h["nodes"])
            if (std::find(keep.begin(), keep.end(), n.get<std::string>()) != keep.end())
                nodes.push_back(n);
        h["nodes"] = nodes;
    }
    return p;
}

double ms_since(clock_type::time_point t)
{
    return std::chrono::duration<double, std::milli>(clock_type::now() - t).count();
}

void run(const std::string &name, const json &profile, int memory_refreshes)
{
    std::system(("rm -rf '" + g_dir + "/state'").c_str());
    std::ofstream(g_dir + "/machine.json") << profile.dump();
    auto sim = vsx::sim::make_sim_platform(g_dir + "/machine.json");
    vsx::set_platform_for_tests(sim.get());
    pci_slot_clear();
    PCIBiosLoadSlotTable();
    std::FILE *keep_err = std::freopen("/dev/null", "w", stderr);
    (void)keep_err;
    scan_fca_devices();
    number_fca_hosts();
    fca_box_numbering_restart();
    fca_lists lists;
    size_t before = request_lines();
    auto t = clock_type::now();
    CreateFcaLists(lists);
    const double build_ms = ms_since(t);
    const size_t build_requests = request_lines() - before;
    constexpr int kRefreshes = 5;
    before = request_lines();
    t = clock_type::now();
    for (int i = 0; i < kRefreshes; ++i) {
        probe_fca_config(lists);
        UpdateFcaLists(lists);
        end_fca_pass(lists);
    }
    const double refresh_ms = ms_since(t) / kRefreshes;
    const size_t refresh_requests = (request_lines() - before) / kRefreshes;
    std::printf("%-22s boxes %2zu  build %8.2f ms %5zu requests  refresh %8.2f ms %5zu requests\n", name.c_str(),
                fca_boxes().size(), build_ms, build_requests, refresh_ms, refresh_requests);
    if (memory_refreshes > 0) {
        long at10 = 0;
        for (int i = 1; i <= memory_refreshes; ++i) {
            probe_fca_config(lists);
            UpdateFcaLists(lists);
            end_fca_pass(lists);
            if (i == 10)
                at10 = rss_kb();
        }
        std::printf("%-22s VmRSS after 10 refreshes %ld kB, after %d %ld kB\n", name.c_str(), at10, memory_refreshes,
                    rss_kb());
    }
    std::fflush(stdout);
    free_fca_lists(lists);
    fca_devices_close();
    vsx::set_platform_for_tests(nullptr);
}

}  // namespace

int main()
{
    const char *tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench_fca.XXXXXX";
    if (!::mkdtemp(tmpl.data()))
        return 1;
    g_dir = tmpl;
    ::setenv("VSX_SIM_STATE", (g_dir + "/state").c_str(), 1);
    const std::string profiles = VSX_SIM_PROFILES;
    const json bundled = json::parse(std::ifstream(profiles + "/server.json"));
    const json large = json::parse(std::ifstream(profiles + "/server-fibre-large.json"));
    for (size_t boxes : {1, 3, 6, 12})
        run("server-fibre-large/" + std::to_string(boxes), cut(large, boxes), 0);
    run("server", bundled, 1000);
    std::system(("rm -rf '" + g_dir + "'").c_str());
    return 0;
}
