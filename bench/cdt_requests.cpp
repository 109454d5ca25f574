// The simulated data-table node's cost per request: cdt request 69 for the
// temperature-sensor commands (251, 253, 254, 256) on the machine VSX_SIM
// names, each asked N times (argument; 1000 by default) for instance 0. It
// prints the mean time of one request in microseconds, per command and over
// all of them, in CPU time of this process (what the requests cost the
// agent that makes them, the simulated devices running in it) and in wall
// time, so that a poll's share in the simulated devices can be told from
// its request count.
#include <fcntl.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <sys/cdt.h>
#include <sys/cdt_temperature.h>

#include "platform.h"

int main(int argc, char **argv)
{
    const long n = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000;
    if (n <= 0 || n > 1000000) {
        std::fprintf(stderr, "usage: bench_cdt_requests [N, 1 to 1000000]\n");
        return 2;
    }
    const int fd = vsx::platform().open(CDT_DEVICE, O_RDONLY);
    void *area = vsx::low_alloc(64);
    if (fd < 0 || area == nullptr) {
        std::fprintf(stderr, "bench_cdt_requests: no cdt node (VSX_SIM unset?)\n");
        return 1;
    }
    const struct {
        uint16_t command;
        uint32_t length;
    } commands[] = {{CDT_TEMPERATURE_TABLE, CDT_TEMPERATURE_TABLE_LEN},
                    {CDT_TEMP_OVER, CDT_TEMP_OVER_LEN},
                    {CDT_TEMP_READING, CDT_TEMP_READING_LEN},
                    {CDT_TEMP_DETAILS, CDT_TEMP_DETAILS_LEN}};
    auto cpu_us = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
    };
    double total = 0, total_cpu = 0;
    for (const auto &c : commands) {
        cdt_request block{c.length, c.command, 0, 0, 0, 0, {0, 0}, vsx::low_addr(area)};
        const double c0 = cpu_us();
        const auto t0 = std::chrono::steady_clock::now();
        for (long i = 0; i < n; ++i)
            if (vsx::platform().ioctl(fd, CDT_READ_TABLE, &block) == -1) {
                std::fprintf(stderr, "bench_cdt_requests: command %u failed\n", c.command);
                return 1;
            }
        const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
        const double cpu = cpu_us() - c0;
        std::printf("command %u: %.1f us CPU, %.1f us wall a request\n", c.command, cpu / n, us / n);
        total += us;
        total_cpu += cpu;
    }
    std::printf("mean: %.1f us CPU, %.1f us wall a request\n", total_cpu / (n * 4.0), total / (n * 4.0));
    vsx::low_free(area);
    vsx::platform().close(fd);
    return 0;
}
