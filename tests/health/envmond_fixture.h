// A fixture for the health agent's modules on the simulated server: each
// test gets a scratch directory with a profile of its own (the bundled
// test-fast server, changed by the test before start()), the simulated
// server's state directory and the agent's registry directory. Teardown
// leaves the agent's process-wide state as it found it.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent.h"
#include "agent_obj.h"
#include "envmond.h"
#include "health_condition.h"
#include "health_devices.h"
#include "health_poll.h"
#include "memdecode.h"
#include "platform.h"
#include "rom.h"

#ifndef VSX_SOURCE_DIR
#error "VSX_SOURCE_DIR names the project's source directory"
#endif

namespace envmond_test {

namespace fs = std::filesystem;
using nlohmann::json;

inline std::string read_text(const fs::path &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline size_t count_lines_with(const std::string &text, const std::string &what)
{
    size_t n = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        n += line.find(what) != std::string::npos ? 1 : 0;
    return n;
}

class EnvmondTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/envmond_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        fs::create_directories(registry());
        agent_obj_set_dir(registry().string());
        profile_ = json::parse(read_text(fs::path(VSX_SOURCE_DIR) / "sim/profiles/test-fast.json"), nullptr, true,
                               true);
        ASSERT_TRUE(profile_.is_object());
        profile_["sleep_scale"] = 0;
        saved_poll_ = get_poll_time();
    }
    void TearDown() override
    {
        alarm(0);
        delete_obj(&obj_list, nullptr, 0);
        close_health_devices();
        g_driver_vars = driver_variables{};
        health_slots_reset();
        reset_poll_groups();
        health::memdecode_reset();
        ev_close_for_tests();
        set_poll_time(saved_poll_);
        set_trap_flag(0);
        delete vsx::set_platform_for_tests(nullptr);
        unsetenv("VSX_SIM");
        unsetenv("VSX_SIM_STATE");
        fs::remove_all(dir_);
    }

    // The simulated server on profile_ with state_ as the run's state; the
    // nodes opened and the start-up values read as the agent does.
    void start(bool open_devices = true)
    {
        std::ofstream(dir_ / "profile.json") << profile_.dump(2);
        fs::create_directories(dir_ / "state");
        if (!state_.is_null())
            std::ofstream(dir_ / "state/state.json") << state_.dump(2);
        setenv("VSX_SIM", (dir_ / "profile.json").c_str(), 1);
        setenv("VSX_SIM_STATE", (dir_ / "state").c_str(), 1);
        delete vsx::set_platform_for_tests(nullptr);
        if (open_devices) {
            ASSERT_EQ(open_health_devices(), 0);
            get_driver_variables();
        }
    }

    fs::path registry() const { return dir_ / "registry/health"; }
    // The simulated server's driver request log so far.
    std::string requests() const { return read_text(dir_ / "state/requests.log"); }
    // The run's state as the simulated server keeps it.
    json state() const { return json::parse(read_text(dir_ / "state/state.json"), nullptr, false); }
    // Changes the run's state between polls, as vsxsim inject does.
    void inject(const std::function<void(json &)> &change)
    {
        json doc = state();
        if (!doc.is_object())
            doc = json::object();
        change(doc);
        std::ofstream(dir_ / "state/state.json") << doc.dump(2);
    }

    // health/health's condition as its file holds it; -1 without the file.
    int32_t file_int(const char *name, uint16_t id) const
    {
        const fs::path path = registry() / name;
        obj_rec *obj = fs::exists(path) ? read_obj_file(path.c_str()) : nullptr;
        if (obj == nullptr)
            return -1;
        const int32_t value = agent_get_int(obj, id);
        free_obj(obj);
        return value;
    }

    // A SET as the peer manager's mail carries it, through the skeleton:
    // the check, then (when it passed) the commit. The commit's result, or
    // the check's refusal.
    static int apply_set(const std::string &key, uint32_t item, const std::vector<uint8_t> &value)
    {
        for (uint32_t op : {SET_OP_CHECK, SET_OP_COMMIT})
            if (const int rc = set_phase(op, key, item, value); rc != 0 || op == SET_OP_COMMIT)
                return rc;
        return -1;
    }
    // One phase of a SET (SET_OP_CHECK or SET_OP_COMMIT) through the
    // skeleton: 0 accepted, -1 refused.
    static int set_phase(uint32_t op, const std::string &key, uint32_t item, const std::vector<uint8_t> &value)
    {
        std::vector<uint8_t> mail(sizeof(set_req) + value.size() + 1, 0);
        auto *req = reinterpret_cast<set_req *>(mail.data());
        std::snprintf(req->name, sizeof req->name, "%s", key.c_str());
        req->set_op = op;
        req->item = item;
        req->length = static_cast<uint32_t>(value.size());
        req->total = static_cast<uint32_t>(mail.size());
        if (!value.empty())
            std::memcpy(req->value, value.data(), value.size());
        return do_set_obj(req, static_cast<uint32_t>(mail.size()));
    }
    static std::vector<uint8_t> int_bytes(int32_t v)
    {
        const auto u = static_cast<uint32_t>(v);
        return {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
                static_cast<uint8_t>(u >> 24)};
    }

    fs::path dir_;
    json profile_;
    json state_;   // null: no state before the start
    uint32_t saved_poll_ = 30;
};

}  // namespace envmond_test
