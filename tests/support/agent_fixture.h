// What the agents' end-to-end fixtures share: the simulated machine
// installed without waits and with its injections, the stack with one agent
// in it and the logs for a failure message, and the wait until a count
// (a driver's request log) stands still.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "child.h"
#include "eventually.h"
#include "sim_machine.h"
#include "stack.h"

// The bundled profile profile_name with no simulated waits, changed by
// change; then the state injected through vsxsim ("KEY VALUE" pairs), as an
// operator would.
inline void install_machine_without_waits(const std::string &profile_name,
                                          const std::function<void(nlohmann::json &)> &change,
                                          const std::vector<std::pair<std::string, std::string>> &inject)
{
    install_machine(profile_name, [&](nlohmann::json &profile) {
        profile["sleep_scale"] = 0;
        if (change)
            change(profile);
    });
    for (const auto &[key, value] : inject) {
        std::string out;
        ASSERT_EQ(sim_inject(key, value, &out), 0) << key << ": " << out;
    }
}

// Until count gives the same value twice, step apart: true when it did
// within timeout.
inline bool stands_still(const std::function<size_t()> &count, std::chrono::milliseconds timeout,
                         std::chrono::milliseconds step)
{
    size_t last = 0;
    return eventually(
        [&] {
            const size_t now = count();
            const bool still = now == last;
            last = now;
            return still;
        },
        timeout, step);
}

// The stack and one agent program in it, which talks to the peer manager
// peer; both log to Stack::log_path of their names.
class AgentFixture : public ::testing::Test {
protected:
    AgentFixture(std::string program, std::string peer) : program_(std::move(program)), peer_(std::move(peer)) {}

    Stack stack;
    Child agent;

    // The storage or server stack and the agent on the simulated machine
    // with args, until ready holds.
    void start_storage(const std::vector<std::string> &args, const std::function<bool()> &ready)
    {
        std::string why;
        ASSERT_TRUE(stack.start_storage_agent(agent, program_, args, sim_machine_env(), ready, &why)) << why;
    }
    void start_server(const std::vector<std::string> &args, const std::function<bool()> &ready)
    {
        std::string why;
        ASSERT_TRUE(stack.start_server_agent(agent, program_, args, sim_machine_env(), ready, &why)) << why;
    }
    std::string logs()
    {
        return "--- agent:\n" + read_file(Stack::log_path(program_)) + "--- peer:\n" +
               read_file(Stack::log_path(peer_));
    }

private:
    std::string program_;
    std::string peer_;
};
