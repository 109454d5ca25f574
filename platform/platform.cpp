// The process's platform: the real one, or the simulated server when
// VSX_SIM is set and not empty.
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform.h"
#include "platform_internal.h"
#include "sim_platform.h"

// The runtime's log line, when the program links the runtime library.
int agentlog_fprintf(FILE *stream, const char *fmt, ...) __attribute__((weak, format(printf, 2, 3)));

namespace vsx {

namespace {

std::mutex choice_mutex;
Platform *current = nullptr;

Platform *choose() {
    const char *choice = std::getenv("VSX_SIM");
    if (!choice || !*choice)
        return make_linux_platform().release();
    Platform *p = sim::make_sim_platform(choice).release();
    sim::SimLocation loc = sim::locate_profile(choice);
    if (agentlog_fprintf)
        agentlog_fprintf(stderr, "simulated platform: profile %s, state %s\n", loc.profile_path.c_str(),
                         loc.state_dir.c_str());
    else
        std::fprintf(stderr, "simulated platform: profile %s, state %s\n", loc.profile_path.c_str(),
                     loc.state_dir.c_str());
    return p;
}

}  // namespace

Platform &platform() {
    std::lock_guard<std::mutex> g(choice_mutex);
    if (!current)
        current = choose();
    return *current;
}

bool platform_is_simulated() {
    return platform().name().rfind("sim:", 0) == 0;
}

Platform *set_platform_for_tests(Platform *replacement) {
    std::lock_guard<std::mutex> g(choice_mutex);
    Platform *previous = current;
    current = replacement;
    return previous;
}

}  // namespace vsx
