// The PCI slot table on the simulated server's firmware: the bundled
// server's slots, each failure step's line and exit status 255, two
// functions of one device, a miss, and routing tables of 0, 33 and 2048
// entries.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "capture_platform.h"
#include "pci_slots.h"
#include "platform.h"
#include "sim_platform.h"

namespace {

using nlohmann::json;

// Loads the PCI slot table from a simulated machine and checks the rows it leaves, or the message
// and exit status when loading fails. start() edits a copy of the bundled profile, writes it to a
// temporary directory and installs a platform made from it; the loader then runs and PCIBiosSlotOf
// answers lookups. Failures are run as death tests because the loader ends the process. The table
// and the installed platform are shared by the whole process, so the fixture clears the table
// before a test and uninstalls the platform after it.
json bundled()
{
    return json::parse(std::ifstream(std::string(VSX_SOURCE_DIR) + "/sim/profiles/test-fast.json"));
}

class PciSlots : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/pcislots.XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        ::setenv("VSX_SIM_STATE", (dir_ + "/state").c_str(), 1);
        pci_slot_clear();
    }
    void TearDown() override
    {
        // The installed pointer does not own the platform, so it is withdrawn before the object is
        // destroyed.
        vsx::set_platform_for_tests(nullptr);
        sim_.reset();
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }
    void start(const std::function<void(json &)> &edit = {})
    {
        // Parsed again at each start, so edits of an earlier loop round do not pile up.
        json profile = bundled();
        if (edit)
            edit(profile);
        const std::string path = dir_ + "/machine.json";
        // The stream is a temporary that closes at the end of this statement, which puts the whole
        // profile on disk before the platform reads it.
        std::ofstream(path) << profile.dump();
        // On a second start() this destroys the previous platform while it is still installed, so
        // nothing may use the platform before the next line.
        sim_ = vsx::sim::make_sim_platform(path);
        vsx::set_platform_for_tests(sim_.get());
    }
    std::string dir_;
    std::unique_ptr<vsx::Platform> sim_;
};

// Standard output into standard error, where the death test looks.
void load_with_stdout_on_stderr()
{
    ::dup2(2, 1);
    // If loading succeeds, the exit with 0 that follows makes a test expecting 255 fail.
    PCIBiosLoadSlotTable();
    std::exit(0);
}

TEST_F(PciSlots, BundledServer)
{
    start();
    PCIBiosLoadSlotTable();
    EXPECT_EQ(pci_slot_count(), 9);
    // Slot 0 is a real answer, as for devices 3 and 15; a miss is 255.
    const struct {
        int bus, device, slot;
    } cases[] = {{0, 3, 0}, {0, 5, 1}, {0, 7, 2}, {0, 6, 3}, {0, 8, 4}, {0, 9, 5}, {0, 10, 6}, {0, 15, 0},
                 {1, 4, 255}, {0, 1, 255}, {2, 5, 255}};
    for (const auto &c : cases)
        EXPECT_EQ(PCIBiosSlotOf(c.bus, c.device), c.slot) << c.bus << ":" << c.device;
}

TEST_F(PciSlots, TwoFunctionsOfOneDeviceGiveTheFirstSlot)
{
    start([](json &p) {
        // Both entries are bus 0, device 0x0a, which is 10. Lookup takes no function number, so
        // the entry listed first, with slot 6, answers for both.
        p["pci"]["routing"] = json::array({{{"bdf", "00:0a.1"}, {"slot", 6}}, {{"bdf", "00:0a.0"}, {"slot", 7}}});
    });
    PCIBiosLoadSlotTable();
    ASSERT_EQ(pci_slot_count(), 2);
    EXPECT_EQ(pci_slot_rows()[0].function, 1);
    EXPECT_EQ(PCIBiosSlotOf(0, 10), 6);
    EXPECT_EQ(PCIBiosSlotOf(0, 11), 255);
}

TEST_F(PciSlots, RoutingTableSizes)
{
    // The table is not cleared between cases, so the 33-entry case also shows that loading starts
    // afresh: a row kept from the case before would leave no room for device 31.
    const struct {
        int entries, rows;
    } cases[] = {{0, 0}, {1, 1}, {33, 32}, {2048, 32}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.entries);
        start([&](json &p) {
            json routing = json::array();
            for (int i = 0; i < c.entries; ++i) {
                char bdf[16];
                // Entry 31 is 00:1f with slot 32 and entry 32 is 01:00, the first one dropped. The
                // slot stays within 1 to 200, so it never equals the 255 of a miss.
                std::snprintf(bdf, sizeof bdf, "%02x:%02x", i / 32, i % 32);
                routing.push_back({{"bdf", bdf}, {"slot", i % 200 + 1}});
            }
            p["pci"]["routing"] = routing;
        });
        PCIBiosLoadSlotTable();
        EXPECT_EQ(pci_slot_count(), c.rows);
        if (c.rows > 0) {
            EXPECT_EQ(PCIBiosSlotOf(0, c.rows - 1), c.rows);
        }
        EXPECT_EQ(PCIBiosSlotOf(1, 0), 255) << "entry 33 is not kept";
    }
}

TEST_F(PciSlots, EachFailureEndsTheProcessWithItsLine)
{
    // The patterns are anchored at both ends, so an additional line of output fails the case too.
    // Entry 0xFF800 leaves 0x800 bytes below 1 MiB.
    const struct {
        const char *name;
        std::function<void(json &)> edit;
        const char *lines;
    } cases[] = {
        {"port access refused", [](json &p) { p["port_access"] = false; }, "^Unable to change the privilege level! \n$"},
        {"/dev/mem refused", [](json &p) { p["physical_memory"] = false; }, "^Unable to open /dev/mem device node \n$"},
        {"no header", [](json &p) { p["firmware"]["bios32"] = false; },
         "^PCIBiosDetect: Could not seek to memory address 10000 !\nCould not detect PCI Bios space in the memory!\n$"},
        {"header below 0xF0000", [](json &p) { p["firmware"]["bios32"] = {{"header", 0xE8000}}; },
         "^PCIBiosDetect: Could not seek to memory address 10000 !\nCould not detect PCI Bios space in the memory!\n$"},
        {"directory entry too near the end of memory",
         [](json &p) { p["firmware"]["bios32"] = {{"entry", 0xFF800}}; }, "^Could not read PCI BIOS32 code \n$"},
        {"no PCI service", [](json &p) { p.erase("pci"); }, "^Could not access PCI BIOS32 service \n$"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The platform is installed before the death test, so the child process starts with it.
        start(c.edit);
        EXPECT_EXIT(load_with_stdout_on_stderr(), ::testing::ExitedWithCode(255), c.lines);
    }
}

// A platform whose PCI configuration source is there when the directory is
// asked for the service and gone when the service is asked whether it is
// present.
class VanishingPci : public vsx::Platform {
public:
    explicit VanishingPci(vsx::Platform &sim) : sim_(sim) {}
    int pci_config_read(int bus, int device, int function, int offset, void *buf, size_t len) override
    {
        // Counts reads over all devices and functions together. The test relies on the directory
        // step making exactly one read, so that the presence check gets the failure.
        if (++calls_ > 1) {
            errno = ENOENT;
            return -1;
        }
        return sim_.pci_config_read(bus, device, function, offset, buf, len);
    }
    std::string name() const override { return "vanishing"; }
    int open(const char *p, int f) override { return sim_.open(p, f); }
    int close(int h) override { return sim_.close(h); }
    int ioctl(int h, unsigned long r, void *a) override { return sim_.ioctl(h, r, a); }
    ssize_t read(int h, void *b, size_t n) override { return sim_.read(h, b, n); }
    ssize_t write(int h, const void *b, size_t n) override { return sim_.write(h, b, n); }
    bool read_file(const char *p, std::string &o) override { return sim_.read_file(p, o); }
    int read_phys(uint64_t a, void *b, size_t n) override { return sim_.read_phys(a, b, n); }
    int pci_routing_table(std::string &b) override { return sim_.pci_routing_table(b); }
    int iopl(int l) override { return sim_.iopl(l); }
    int ioperm(unsigned long f, unsigned long c, int o) override { return sim_.ioperm(f, c, o); }
    uint8_t inb(uint16_t p) override { return sim_.inb(p); }
    void outb(uint8_t v, uint16_t p) override { sim_.outb(v, p); }
    int run_command(const std::string &c, std::string &o) override { return sim_.run_command(c, o); }
    unsigned sleep(unsigned s) override { return sim_.sleep(s); }
    std::time_t time() override { return sim_.time(); }

private:
    vsx::Platform &sim_;
    int calls_ = 0;
};

TEST_F(PciSlots, PciBiosNotPresent)
{
    start();
    // A local object installed by address: it is gone before TearDown withdraws the pointer, so
    // nothing may use the platform in between.
    VanishingPci vanishing(*sim_);
    vsx::set_platform_for_tests(&vanishing);
    EXPECT_EXIT(load_with_stdout_on_stderr(), ::testing::ExitedWithCode(255), "^PCI Bios 32 Service not present \n$");
}

TEST(PciSlotTable, ClearAndAppend)
{
    pci_slot_clear();
    EXPECT_EQ(PCIBiosSlotOf(0, 0), 255);
    // Device i gets slot i + 1, so the last row, device 31, answers 32.
    for (int i = 0; i < PCI_SLOT_ROWS; ++i)
        EXPECT_TRUE(pci_slot_append({0, static_cast<uint8_t>(i), 0, static_cast<uint8_t>(i + 1)}));
    // A refused row leaves the count as it was.
    EXPECT_FALSE(pci_slot_append({1, 0, 0, 9})) << "the table is full";
    EXPECT_EQ(pci_slot_count(), PCI_SLOT_ROWS);
    EXPECT_EQ(PCIBiosSlotOf(0, 31), 32);
    pci_slot_clear();
    EXPECT_EQ(pci_slot_count(), 0);
}

}  // namespace
