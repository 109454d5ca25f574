// The firmware probe against the bundled server and against damaged copies
// of it: it prints what the profile describes and reports what is missing
// without failing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#ifndef VSX_BIN_DIR
#error "VSX_BIN_DIR names the directory of the built programs"
#endif

namespace {

namespace fs = std::filesystem;

struct ProbeRun {
    int status = -1;
    std::string out;
};

// Runs the probe on a copy of the bundled server with the edits applied.
ProbeRun probe(const std::function<void(nlohmann::json &)> &edit)
{
    char pattern[] = "/tmp/vsxprobe.XXXXXX";
    const fs::path dir = mkdtemp(pattern);
    nlohmann::json profile = nlohmann::json::parse(std::ifstream(std::string(VSX_SOURCE_DIR) + "/sim/profiles/server.json"));
    profile["sleep_scale"] = 0.001;   // the open retries of absent nodes, shortened
    edit(profile);
    std::ofstream(dir / "machine.json") << profile.dump(2);
    const std::string cmd = "VSX_SIM=" + (dir / "machine.json").string() + " VSX_SIM_STATE=" + (dir / "state").string() +
                            " " + VSX_BIN_DIR + "/vsxfwprobe 2>&1";
    ProbeRun run;
    if (FILE *p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            run.out.append(buf, n);
        run.status = pclose(p);
    }
    fs::remove_all(dir);
    return run;
}

TEST(Probe, PrintsTheBundledServer)
{
    const ProbeRun run = probe([](nlohmann::json &) {});
    ASSERT_EQ(run.status, 0) << run.out;
    for (const char *line : {
             "platform: sim:server",
             "revision 2.3,",
             " 4:2 ",                                   // two processor structures
             "processor 0: slot 0 socket 2, Pentium III Xeon, 700 MHz",
             "processor 1: slot 0 socket 1, Pentium III Xeon, 700 MHz",
             "cache 0.2: 1024 KB",
             "memory module 0.1: 262144 KB",
             "memory module 0.4: 262144 KB",
             "product name: VarServer 5500",
             "EISA: no",
             "ROM signature: found, value 0x2C0B",
             "system serial number: 8049KRN1K321",
             "processor table: 36 bytes, 2 entries",
             "00:06.0 8086:0960 class 060400",          // the bridge
             "01:04.0 1000:000f class 010000",          // a device behind it
             "routing table: 11 entries",
         })
        EXPECT_NE(run.out.find(line), std::string::npos) << "missing \"" << line << "\" in\n" << run.out;
}

TEST(Probe, ReportsMissingPartsOfADamagedMachine)
{
    struct Case {
        const char *what;
        std::function<void(nlohmann::json &)> edit;
        const char *expect;   // whole lines of the output, in a row
        const char *log;      // the end of a log line ("" for none)
    };
    const Case cases[] = {
        // The table ends inside the strings of the second processor: the
        // structures before it are whole, the rest are left out and the
        // reader says why.
        {"truncated SMBIOS table", [](nlohmann::json &p) { p["smbios"]["damage"] = "truncate"; },
         "[SMBIOS]\n"
         "revision 2.3, 33 structures, table 240 bytes\n"
         "types (type:count): 0:1 1:1 3:1 4:1\n"
         "processor 0: slot 0 socket 1, Pentium III Xeon, 700 MHz (bus 100 MHz), stepping 131, status 2\n"
         "coprocessor 0.0: FPU, 700 MHz\n"
         "\n",
         "]: SMBIOS: structure strings run past the end of the table"},
        {"SMBIOS 2.0", [](nlohmann::json &p) { p["smbios"]["damage"] = "version_2_0"; }, "[SMBIOS]\nabsent\n\n", ""},
        {"no ROM information table", [](nlohmann::json &p) { p["firmware"]["sit"] = false; },
         "[ROM information table]\nabsent\n", ""},
        {"no PCI BIOS header", [](nlohmann::json &p) { p["firmware"]["bios32"] = false; }, "[PCI BIOS]\nabsent\n", ""},
        {"no health driver nodes", [](nlohmann::json &p) { p["health_driver"]["nodes"] = nlohmann::json::array(); },
         "system serial number: not available\n", ""},
    };
    for (const Case &c : cases) {
        const ProbeRun run = probe(c.edit);
        EXPECT_EQ(run.status, 0) << c.what << "\n" << run.out;
        const std::string out = "\n" + run.out;
        EXPECT_NE(out.find(std::string("\n") + c.expect), std::string::npos)
            << c.what << ": no lines\n" << c.expect << "in\n" << run.out;
        if (*c.log != '\0') {
            EXPECT_NE(out.find(std::string(c.log) + "\n"), std::string::npos)
                << c.what << ": no log line ending \"" << c.log << "\" in\n" << run.out;
        }
    }
}

}  // namespace
