// A test fixture base for the simulated server: each test gets a scratch
// directory with its own profile file and state directory (VSX_SIM_STATE),
// removed afterwards.
#pragma once

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "platform.h"
#include "sim_platform.h"

inline std::string slurp(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class SimScratchTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vsxsimtest.XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        profile_path_ = dir_ + "/machine.json";
        state_dir_ = dir_ + "/state";
        ::setenv("VSX_SIM_STATE", state_dir_.c_str(), 1);
    }
    void TearDown() override {
        sim_.reset();
        std::string cmd = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }

    // The simulated server on profile_.
    void start() {
        write_profile();
        sim_ = vsx::sim::make_sim_platform(profile_path_);
    }
    void write_profile() { std::ofstream(profile_path_) << profile_.dump(2); }

    std::string dir_, profile_path_, state_dir_;
    nlohmann::json profile_;
    std::unique_ptr<vsx::Platform> sim_;
};
