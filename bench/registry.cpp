// bench_registry: the cost of writing and reading one registry object file,
// against the least the kernel needs for the same bytes.
//
//   log_data            vs  open(O_RDWR|O_CREAT) + pwrite + close
//                           (and the same with the fchmod log_data does)
//   read_obj_file+free  vs  open(O_RDONLY) + read + close
//
// The object is a 40-item record of about 5 KB (15 strings of 100 bytes and
// 25 four-byte values), the size of a large agent object. Files live in a
// fresh directory under $TMPDIR (or /tmp), removed at the end. After the runs
// a summary line per pair gives the ratio of the median real times.
#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "lib.h"
#include "log.h"
#include "obj.h"

namespace {

constexpr uint32_t ITEMS = 40;
constexpr uint32_t STRINGS = 15;      // items 0..14 are 100-byte strings
constexpr uint16_t STRING_SIZE = 100;
constexpr uint32_t DATA_SIZE = STRINGS * STRING_SIZE + (ITEMS - STRINGS) * 4;

std::string g_dir;
obj_rec *g_obj = nullptr;             // the record log_data writes
std::string g_obj_path;               // written by log_data, read by read_obj_file
std::string g_bare_write_path;        // written by the bare write
std::string g_bare_read_path;         // a copy of the record's bytes, read bare
std::vector<uint8_t> g_bytes;         // the record's bytes, for the bare write

bool make_dir()
{
    const char *tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vsxbench.XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) {
        std::fprintf(stderr, "bench_registry: mkdtemp %s: %s\n", templ.c_str(), std::strerror(errno));
        return false;
    }
    g_dir = buf.data();
    return true;
}

bool make_record()
{
    g_obj_path = g_dir + "/bench/bigobj.1";
    g_bare_write_path = g_dir + "/bench/bare_write";
    g_bare_read_path = g_dir + "/bench/bare_read";
    g_obj = create_obj(nullptr, next_obj_number(), g_obj_path.c_str(), 1, DATA_SIZE, ITEMS);
    if (g_obj == nullptr) {
        std::fprintf(stderr, "bench_registry: create_obj %s failed\n", g_obj_path.c_str());
        return false;
    }
    item_desc *items = obj_items(g_obj);
    uint8_t *value = obj_data(g_obj);
    for (uint32_t i = 0; i < ITEMS; ++i) {
        char name[ITEM_NAME_MAX];
        std::snprintf(name, sizeof name, "vdnBenchItem%u", i);
        if (i < STRINGS) {
            init_item(static_cast<uint16_t>(i), &items[i], name, STRING_SIZE, ITEM_STRING, ACCESS_RD,
                      STATUS_ENABLED, value, nullptr);
            std::snprintf(reinterpret_cast<char *>(value), STRING_SIZE, "text value of item %u", i);
            value += STRING_SIZE;
        } else {
            init_item(static_cast<uint16_t>(i), &items[i], name, 4, ITEM_UNSIGNED, ACCESS_RD,
                      STATUS_ENABLED, value, nullptr);
            uint32_t v = i * 1000u;
            std::memcpy(value, &v, sizeof v);
            value += 4;
        }
    }
    const auto *raw = reinterpret_cast<const uint8_t *>(g_obj);
    g_bytes.assign(raw, raw + g_obj->total_size);

    if (log_data(g_obj) != 0)
        return false;
    int fd = open(g_bare_read_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0640);
    if (fd < 0 || pwrite(fd, g_bytes.data(), g_bytes.size(), 0) != static_cast<ssize_t>(g_bytes.size())) {
        std::fprintf(stderr, "bench_registry: cannot write %s\n", g_bare_read_path.c_str());
        if (fd >= 0)
            close(fd);
        return false;
    }
    close(fd);
    return true;
}

void BM_log_data(benchmark::State &state)
{
    for (auto _ : state) {
        if (log_data(g_obj) != 0) {
            state.SkipWithError("log_data failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * g_obj->total_size);
}

void BM_bare_write(benchmark::State &state)
{
    const char *path = g_bare_write_path.c_str();
    for (auto _ : state) {
        int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0640);
        if (fd < 0) {
            state.SkipWithError("open failed");
            break;
        }
        ssize_t n = pwrite(fd, g_bytes.data(), g_bytes.size(), 0);
        close(fd);
        if (n != static_cast<ssize_t>(g_bytes.size())) {
            state.SkipWithError("pwrite failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(g_bytes.size()));
}

// The bare write plus the fchmod that log_data does on every write: what is
// left between this and log_data is the library's own cost.
void BM_bare_write_fchmod(benchmark::State &state)
{
    const char *path = g_bare_write_path.c_str();
    for (auto _ : state) {
        int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 02640);
        if (fd < 0 || fchmod(fd, 02640) != 0) {
            if (fd >= 0)
                close(fd);
            state.SkipWithError("open or fchmod failed");
            break;
        }
        ssize_t n = pwrite(fd, g_bytes.data(), g_bytes.size(), 0);
        close(fd);
        if (n != static_cast<ssize_t>(g_bytes.size())) {
            state.SkipWithError("pwrite failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(g_bytes.size()));
}

void BM_read_obj_file(benchmark::State &state)
{
    const char *path = g_obj_path.c_str();
    for (auto _ : state) {
        obj_rec *obj = read_obj_file(path);
        if (obj == nullptr) {
            state.SkipWithError("read_obj_file failed");
            break;
        }
        benchmark::DoNotOptimize(obj);
        free_obj(obj);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(g_bytes.size()));
}

void BM_bare_read(benchmark::State &state)
{
    const char *path = g_bare_read_path.c_str();
    std::vector<uint8_t> buf(g_bytes.size());
    for (auto _ : state) {
        int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            state.SkipWithError("open failed");
            break;
        }
        ssize_t n = read(fd, buf.data(), buf.size());
        close(fd);
        if (n != static_cast<ssize_t>(buf.size())) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(g_bytes.size()));
}

// Prints as the console reporter does and keeps the median real time (ns) of
// every benchmark.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> median_ns;

    MedianReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                median_ns[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

void summary(const MedianReporter &rep, const char *label, const char *what, const char *floor)
{
    auto a = rep.median_ns.find(what);
    auto b = rep.median_ns.find(floor);
    if (a == rep.median_ns.end() || b == rep.median_ns.end() || b->second <= 0) {
        std::printf("%s = (not measured)\n", label);
        return;
    }
    std::printf("%s = %.2fx   (%.0f ns vs %.0f ns)\n", label, a->second / b->second, a->second, b->second);
}

}  // namespace

int main(int argc, char **argv)
{
    agentlog_init(argv[0]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    if (!make_dir())
        return 1;
    int status = 0;
    if (make_record()) {
        std::printf("object: %u items, %u bytes, file %s\n", g_obj->item_count, g_obj->total_size,
                    g_obj_path.c_str());
        // Each pair runs back to back, so both see the same state of the machine.
        auto setup = [](benchmark::internal::Benchmark *b) {
            b->Unit(benchmark::kNanosecond)->MinTime(0.3)->Repetitions(5)->ReportAggregatesOnly(true);
        };
        setup(benchmark::RegisterBenchmark("log_data", BM_log_data));
        setup(benchmark::RegisterBenchmark("bare_write", BM_bare_write));
        setup(benchmark::RegisterBenchmark("bare_write_fchmod", BM_bare_write_fchmod));
        setup(benchmark::RegisterBenchmark("read_obj_file", BM_read_obj_file));
        setup(benchmark::RegisterBenchmark("bare_read", BM_bare_read));

        MedianReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        std::printf("\n");
        summary(reporter, "log_data / bare write", "log_data", "bare_write");
        summary(reporter, "log_data / bare write + fchmod", "log_data", "bare_write_fchmod");
        summary(reporter, "read_obj_file / bare read", "read_obj_file", "bare_read");
    } else {
        status = 1;
    }
    free_obj(g_obj);
    remove_registry_entry(g_dir.c_str());
    benchmark::Shutdown();
    return status;
}
