// bench_getnext: the cost of next_obj_instance, the peer's GETNEXT step over a
// table, by table size.
//
// A table directory holds N instance files ctlr.<i> (empty files: only the
// names matter). One benchmark iteration walks the whole table as the peer
// does, from count 0 (the first instance) until next_obj_instance returns
// null, so an iteration is N + 1 calls.
//   dense:  instances 1..N; after the first call the "last arc + 1" file
//           exists and the fast path answers with one stat.
//   sparse: instances 1, 3, 5, ...; the fast path misses every time and the
//           call searches the directory's index (the directory is read
//           again only when it changed). Tables above 1,000 instances are
//           sampled rather than walked whole (see WALK_WHOLE_MAX).
//   scan:   a bare opendir/readdir/closedir of the sparse directory, what
//           a sparse call cost when it read the directory each time.
// After the runs a line per size and mode gives the cost per call and its
// growth against the next smaller table.
#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "lib.h"
#include "log.h"
#include "obj.h"

namespace {

const int SIZES[] = {10, 100, 1000, 10000};
std::string g_dir;

bool make_dir()
{
    const char *tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vsxbench.XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) {
        std::fprintf(stderr, "bench_getnext: mkdtemp %s: %s\n", templ.c_str(), std::strerror(errno));
        return false;
    }
    g_dir = buf.data();
    return true;
}

// The table's name for next_obj_instance: <dir>/<mode><N>/ctlr.
std::string table_name(bool sparse, int n)
{
    return g_dir + "/" + (sparse ? "sparse" : "dense") + std::to_string(n) + "/ctlr";
}

bool make_table(bool sparse, int n)
{
    std::string name = table_name(sparse, n);
    make_path(name.c_str(), 0);
    for (int i = 0; i < n; ++i) {
        int instance = sparse ? 2 * i + 1 : i + 1;
        std::string file = name + "." + std::to_string(instance);
        int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0640);
        if (fd < 0) {
            std::fprintf(stderr, "bench_getnext: cannot create %s: %s\n", file.c_str(), std::strerror(errno));
            return false;
        }
        close(fd);
    }
    return true;
}

// Sparse tables larger than this are not walked whole: every call reads the
// whole directory wherever it starts, so a walk grows with N squared (about a
// minute for 10,000 instances). Those tables get WALK_SAMPLES calls instead,
// spread evenly from the first instance to the last.
constexpr int WALK_WHOLE_MAX = 1000;
constexpr int WALK_SAMPLES = 1000;

// One call from current {arc} (count 1), or from count 0 when arc is 0.
// Returns the next instance's arc, 0 for none.
int32_t step(const char *name, int32_t arc)
{
    int32_t current[5] = {arc, 0, 0, 0, 0};
    int32_t count = arc == 0 ? 0 : 1;
    int32_t *next = next_obj_instance(name, current, &count);
    return next == nullptr ? 0 : next[0];
}

void BM_walk(benchmark::State &state, bool sparse)
{
    const int n = static_cast<int>(state.range(0));
    const std::string name = table_name(sparse, n);
    const bool sampled = sparse && n > WALK_WHOLE_MAX;
    int64_t calls = 0;
    for (auto _ : state) {
        bool right = true;
        if (!sampled) {
            // The peer's walk: from count 0 until null, carrying the result on.
            int32_t current[5] = {0, 0, 0, 0, 0};
            int32_t count = 0;
            int seen = 0;
            int32_t last = 0;
            for (;;) {
                ++calls;
                int32_t *next = next_obj_instance(name.c_str(), current, &count);
                if (next == nullptr)
                    break;
                std::memcpy(current, next, sizeof current);
                ++seen;
                last = current[0];
            }
            right = seen == n && last == (sparse ? 2 * n - 1 : n);
        } else {
            // The first call, then calls from instances spread over the table
            // up to the last one, whose answer is null.
            ++calls;
            right = step(name.c_str(), 0) == 1;
            for (int k = 0; k < WALK_SAMPLES && right; ++k) {
                int i = static_cast<int>(static_cast<int64_t>(k) * (n - 1) / (WALK_SAMPLES - 1));
                int32_t arc = 2 * i + 1;
                ++calls;
                right = step(name.c_str(), arc) == (i == n - 1 ? 0 : arc + 2);
            }
        }
        // A walk that misses instances would measure something else.
        if (!right) {
            state.SkipWithError("walk did not find the instances it should");
            break;
        }
    }
    state.counters["calls"] = benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kAvgIterations);
    // Seconds per call, printed with an SI prefix.
    state.counters["per_call"] = benchmark::Counter(static_cast<double>(calls),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The floor of a sparse call: opendir, readdir to the end, closedir of the
// same directory, nothing done with the names.
void BM_scan(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    const std::string name = table_name(true, n);
    const std::string dir = name.substr(0, name.rfind('/'));
    for (auto _ : state) {
        DIR *d = opendir(dir.c_str());
        if (d == nullptr) {
            state.SkipWithError("opendir failed");
            break;
        }
        int entries = 0;
        while (dirent *e = readdir(d)) {
            benchmark::DoNotOptimize(e);
            ++entries;
        }
        closedir(d);
        benchmark::DoNotOptimize(entries);
    }
    state.counters["calls"] = benchmark::Counter(1.0);
}

// Prints as the console reporter does and keeps the real time per iteration
// (ns) and the calls per iteration of every run.
class WalkReporter : public benchmark::ConsoleReporter {
public:
    // (mode, N) -> (ns per iteration, calls per iteration)
    std::map<std::pair<std::string, int>, std::pair<double, double>> walks;

    WalkReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            auto calls = run.counters.find("calls");
            if (calls == run.counters.end())
                continue;
            std::string mode = run.run_name.function_name;
            int n = std::atoi(run.run_name.args.c_str());
            walks[{mode, n}] = {run.GetAdjustedRealTime(), calls->second.value};
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char **argv)
{
    agentlog_init(argv[0]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    if (!make_dir())
        return 1;
    bool ok = true;
    for (int n : SIZES)
        ok = ok && make_table(false, n) && make_table(true, n);
    if (ok) {
        for (const char *mode : {"dense", "sparse"}) {
            bool sparse = std::strcmp(mode, "sparse") == 0;
            auto *b = benchmark::RegisterBenchmark(mode, [sparse](benchmark::State &s) { BM_walk(s, sparse); });
            b->Unit(benchmark::kMicrosecond)->MinTime(0.3)->UseRealTime();
            for (int n : SIZES)
                b->Arg(n);
        }
        auto *scan = benchmark::RegisterBenchmark("scan", BM_scan);
        scan->Unit(benchmark::kMicrosecond)->MinTime(0.3)->UseRealTime();
        for (int n : SIZES)
            scan->Arg(n);
        WalkReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);

        std::printf("\n");
        for (const char *mode : {"dense", "sparse"}) {
            bool sparse = std::strcmp(mode, "sparse") == 0;
            double previous = 0;
            for (int n : SIZES) {
                auto it = reporter.walks.find({mode, n});
                if (it == reporter.walks.end()) {
                    std::printf("%-6s N=%-5d (not measured)\n", mode, n);
                    continue;
                }
                // Real time is reported in the benchmark's unit (microseconds).
                double per_call = it->second.first * 1000.0 / it->second.second;
                std::printf("%-6s N=%-5d %10.0f ns/call", mode, n, per_call);
                if (previous > 0)
                    std::printf("   x%.1f for 10x the instances", per_call / previous);
                if (sparse && n > WALK_WHOLE_MAX)
                    std::printf("   (%d calls sampled over the table)", WALK_SAMPLES + 1);
                auto floor = reporter.walks.find({"scan", n});
                if (sparse && floor != reporter.walks.end() && floor->second.first > 0)
                    std::printf("   bare directory read %.0f ns, x%.2f", floor->second.first * 1000.0,
                                per_call / (floor->second.first * 1000.0));
                std::printf("\n");
                previous = per_call;
            }
        }
    }
    remove_registry_entry(g_dir.c_str());
    benchmark::Shutdown();
    return ok ? 0 : 1;
}
