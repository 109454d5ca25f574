// The bundled server's fibre channel part as a test fixture: a private
// state directory, the profile edited per case, the scan, injected faults,
// the simulated requests log and one build-and-refresh pass.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "fca.h"
#include "pci_slots.h"
#include "platform.h"
#include "sim_internal.h"
#include "sim_platform.h"

namespace fca_test {

using nlohmann::json;

// Runs the fibre channel code against a simulated machine whose profile and state live in a
// temporary directory of the test's own. A case calls start first, which writes the edited
// profile, installs the simulator as the process-wide platform and then scans and numbers the
// devices. After that, inject and heal change the simulator's state document between calls to
// pass, and requests shows what was logged. The lists filled by pass stay in lists_ across passes
// until TearDown frees them.
class FcaSim : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so this must be a writable array.
        char tmpl[] = "/tmp/fcasim.XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        ::setenv("VSX_SIM_STATE", (dir_ + "/state").c_str(), 1);
        // The slot table and box numbering outlive a test case, so they are reset to keep one
        // case's indices independent of the cases before it.
        pci_slot_clear();
        fca_box_numbering_restart();
    }
    void TearDown() override
    {
        // The lists and devices go while the platform is still installed, and the global pointer
        // is cleared before the object behind it is destroyed.
        free_fca_lists(lists_);
        fca_devices_close();
        vsx::set_platform_for_tests(nullptr);
        sim_.reset();
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }
    // The bundled server, edited; the slot table, the scan and the numbering.
    void start(const std::function<void(json &)> &edit = {}, const char *profile = "test-fast")
    {
        json p = json::parse(std::ifstream(std::string(VSX_SOURCE_DIR) + "/sim/profiles/" + profile + ".json"));
        if (edit)
            edit(p);
        profile_path_ = dir_ + "/machine.json";
        std::ofstream(profile_path_) << p.dump();
        sim_ = vsx::sim::make_sim_platform(profile_path_);
        // Installed ahead of the slot table and the scan so that both see the simulated machine.
        // Ownership stays with sim_.
        vsx::set_platform_for_tests(sim_.get());
        PCIBiosLoadSlotTable();
        scan_fca_devices();
        number_fca_hosts();
    }
    void inject(const std::string &key, const json &value)
    {
        vsx::sim::SimState state(dir_ + "/state");
        std::string error;
        // A rejected key fails the test, but the assertion leaves only the lambda; inject still
        // returns normally to its caller.
        state.update([&](json &doc) { ASSERT_TRUE(vsx::sim::set_dotted(doc, key, value, error)) << error; });
    }
    void heal()
    {
        vsx::sim::SimState state(dir_ + "/state");
        state.update([](json &doc) { doc = json::object(); });
    }
    std::string requests() const
    {
        // A log that does not exist yet reads as an empty string.
        std::ifstream in(dir_ + "/state/requests.log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void clear_requests() const { std::ofstream(dir_ + "/state/requests.log", std::ios::trunc); }
    static size_t count(const std::string &text, const std::string &what)
    {
        size_t n = 0;
        // Moves on by one character, so overlapping matches count: "aa" occurs twice in "aaa".
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
    // The record stays owned by fca_boxes(); null means no box has this index.
    fca_box_rec *box(uint16_t index)
    {
        for (auto &b : fca_boxes())
            if (b->index == index)
                return b.get();
        return nullptr;
    }
    // Build, probe and refresh as one pass, stderr captured into *err.
    int pass(std::string *err = nullptr, bool build = true)
    {
        testing::internal::CaptureStderr();
        int r = build ? CreateFcaLists(lists_) : 0;
        // The refresh and the end of the pass run even if the build failed, and the build's error
        // then takes precedence in the result.
        const int u = UpdateFcaLists(lists_);
        end_fca_pass(lists_);
        const std::string e = testing::internal::GetCapturedStderr();
        if (err)
            *err = e;
        return r ? r : u;
    }
    std::string dir_, profile_path_;
    std::unique_ptr<vsx::Platform> sim_;
    fca_lists lists_;
};

}  // namespace fca_test
