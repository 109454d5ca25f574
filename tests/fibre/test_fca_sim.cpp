// The device layer, the boxes and the lists on the simulated vdnfc adapters
// of the bundled server (edited per case), and vsxfcprobe as a program.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "fca.h"
#include "fca_sim_fixture.h"
#include "pci_slots.h"
#include "platform.h"
#include "sim_internal.h"
#include "sim_platform.h"

namespace {

using nlohmann::json;

using fca_test::FcaSim;


// Three adapters listed out of bus order, three nodes on one of them.
void three_hosts(json &p)
{
    // Replaces the bundled adapters. Node b keeps its controller and now sits on the last adapter
    // by address; d, e, f and g have none behind them, so the lists built from this have one box
    // with one path to it.
    p["fibre"]["hosts"] = json::array({
        {{"bdf", "00:0c.0"}, {"board_id", "0x588E7200"}, {"nodes", {"b"}}},
        {{"bdf", "00:0a.0"}, {"board_id", "0x588EA0FC"}, {"nodes", {"d", "e", "g"}}},
        {{"bdf", "00:0b.0"}, {"board_id", "0x12345678"}, {"nodes", {"f"}}},
    });
}

TEST_F(FcaSim, ScanSortNumberAndHostInformation)
{
    start(three_hosts);
    ASSERT_EQ(fca_device_count(), 5);
    EXPECT_EQ(fca_host_count(), 3);
    // Rows come sorted by PCI address, not in the order of the profile: 0a, 0b, 0c. Hosts are
    // numbered along that order and nodes start again at 0 on each host. Slot 255 stands for an
    // adapter whose slot is not known.
    const struct { char letter; int host, node, slot; } rows[] = {
        {'d', 0, 0, 6}, {'e', 0, 1, 6}, {'g', 0, 2, 6}, {'f', 1, 0, 255}, {'b', 2, 0, 255}};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(fca_device_rows()[i].letter, rows[i].letter);
        EXPECT_EQ(fca_device_rows()[i].host, rows[i].host);
        EXPECT_EQ(fca_device_rows()[i].node, rows[i].node);
        EXPECT_EQ(fca_device_rows()[i].slot, rows[i].slot);
        EXPECT_GE(fca_device_rows()[i].descriptor, 1000);
    }
    // Board ids: 0x588EA0FC -> 4, unknown -> 1 with its line, 0x588E7200 -> 3.
    const uint8_t models[] = {4, 1, 3};
    // The previous handle tells next_host_controller where to go on; null starts at the first
    // host. It is replaced after the next one has been found, so it is still alive during the
    // call.
    std::unique_ptr<fca_handle> prev;
    for (int host = 0; host < 3; ++host) {
        auto h = next_host_controller(prev.get());
        ASSERT_TRUE(h);
        fca_host_rec rec;
        // The driver version and the unknown board are reported on stderr while the record is
        // filled, so the capture has to surround this call alone.
        testing::internal::CaptureStderr();
        fill_host_info(*h, rec);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(rec.model, models[host]);
        EXPECT_EQ(rec.wwn, std::string(16, '0'));
        EXPECT_NE(err.find("Varden FCP-SCSI Driver version = 2.1.4\n"), std::string::npos);
        // Comparing the two truths checks both sides: the line must appear for host 1 and must be
        // absent for hosts 0 and 2.
        EXPECT_EQ(err.find("Unknown controller 0x12345678\n") != std::string::npos, host == 1) << err;
        prev = std::move(h);
    }
    EXPECT_FALSE(next_host_controller(prev.get()));
}

// Nodes without a controller behind them refuse SENSE_SUBSYS_INFO: they are
// skipped, and the build goes on. Two hosts without a routed slot share 255:
// the second takes the lowest free index above it, and keeps it when the
// hosts are found again by bus, device and function.
TEST_F(FcaSim, SkippedNodesAndHostIndexes)
{
    start(three_hosts);
    std::string err;
    ASSERT_EQ(pass(&err), 0) << err;
    // The first round looks at the fresh lists, the second at the rebuilt ones. Equal results show
    // that a rebuild neither renumbers a host nor adds a second box.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(lists_.hosts.size(), 3u);
        EXPECT_EQ(lists_.hosts[0]->index, 6);
        EXPECT_EQ(lists_.hosts[1]->index, 255);
        EXPECT_EQ(lists_.hosts[2]->index, 256);
        // The host stays in the list although its three nodes were all skipped.
        EXPECT_EQ(lists_.hosts[0]->nodes.size(), 0u);
        ASSERT_EQ(lists_.hosts[2]->nodes.size(), 1u);
        EXPECT_EQ(fca_boxes().size(), 1u);
        testing::internal::CaptureStderr();
        EXPECT_EQ(rebuild_fca_lists(lists_), 0);
        testing::internal::GetCapturedStderr();
    }
}

TEST_F(FcaSim, PciInformationFailing)
{
    fca_devices_close();
    json p;
    start([](json &pr) { three_hosts(pr); });
    // Drops the rows that start made, so the scan below asks for the PCI information again, this
    // time with the failure in place.
    fca_devices_close();
    inject("fibre.fail.f.getpciinfo", -1);
    testing::internal::CaptureStderr();
    // Numbering works on the rows as the scan sorted them, so it has to come second.
    scan_fca_devices();
    number_fca_hosts();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(err, "ioctl: "), 1u) << err;
    // /dev/sdf counts with bus, device and function 0: first after the sort.
    ASSERT_EQ(fca_device_count(), 5);
    EXPECT_EQ(fca_device_rows()[0].letter, 'f');
    // Without an address /dev/sdf forms a host of its own in place of 0b, so the count stays at
    // three.
    EXPECT_EQ(fca_host_count(), 3);
}

TEST_F(FcaSim, BundledBoxThroughTwoControllers)
{
    start();
    ASSERT_EQ(pass(), 0);
    ASSERT_EQ(lists_.hosts.size(), 1u);
    EXPECT_EQ(lists_.hosts[0]->index, 6);
    EXPECT_EQ(lists_.hosts[0]->nodes.size(), 2u);
    ASSERT_EQ(fca_boxes().size(), 1u);
    fca_box_rec *b = box(1);
    ASSERT_TRUE(b);
    // Both controllers report the same box, so it is held once and counts two references.
    EXPECT_EQ(b->refs, 2u);
    EXPECT_EQ(b->name, "Rack 1 storage");
    ASSERT_TRUE(b->ctlr[0] && b->ctlr[1]);
    EXPECT_EQ(b->ctlr[0]->standby, 0);
    EXPECT_EQ(b->ctlr[1]->standby, 1);
    EXPECT_EQ(b->ctlr[0]->wwn, "200000E08B000100");
    EXPECT_EQ(b->ldrives.size(), 2u);
    EXPECT_EQ(b->pdrives.size(), 8u);  // bays 0 to 7; bay 8 is not present
    EXPECT_EQ(b->spares.size(), 1u);
    EXPECT_EQ(b->overall, 2);
    EXPECT_EQ(lists_.overall, 2);
    const std::string log = requests();
    // Drives through the active controller only; no block refused.
    EXPECT_GT(count(log, "vdnfc /dev/sdb ID_PDRIVE"), 0u);
    EXPECT_EQ(count(log, "vdnfc /dev/sdc ID_PDRIVE"), 0u);
    EXPECT_EQ(count(log, "refused"), 0u) << log;
    // Each of these must reach the driver at least once in a full pass; unit and length are part
    // of the match where given, so a request with a changed size fails here.
    for (const char *cmd : {"ID_LDRIVE", "ID_CTLR", "SENSE_LDRIVE_STAT", "ID_PDRIVE unit 3 len 256", "SENSE_CONFIG",
                            "SENSE_CHASSIS_NAME", "SENSE_BUS_PARM", "SENSE_SUBSYS_INFO", "SENSE_LDRIVE_PARM unit 0 len 608",
                            "RET_PHYS_STAT unit 2 len 256", "RET_MP_THRESH unit 1 len 160", "RET_MP_CNTL unit 0 len 128",
                            "RET_POSTED_WRITE_STAT", "page 0x84 bus 1", "page 0x83 bus 1", "page 0x85 bus 1",
                            "page 0x87 bus 2"})
        EXPECT_GT(count(log, cmd), 0u) << cmd;
    // The log is emptied so that the count below covers the probe alone. An empty event ends a
    // stream, so a quiet probe costs one read for each of the two controllers, the standby one
    // included.
    clear_requests();
    ASSERT_EQ(probe_fca_config(lists_), 0);
    EXPECT_EQ(count(requests(), "READ_CTLR_EVENT unit 0 len 512 = 0"), 2u);
}

TEST_F(FcaSim, RepeatedFailuresSayOneLine)
{
    start();
    ASSERT_EQ(pass(), 0);
    // One command and the page requests fail on the active controller, while the fan turns bad
    // behind the refused page. The pass must report failure without taking over anything from that
    // page.
    inject("fibre.fail.b.0xc1", -1);
    inject("fibre.fail.b.page", -1);
    inject("fibre.boxes.0.fan.flags", 0xC8);
    std::string all;
    for (int i = 0; i < 3; ++i) {
        std::string err;
        EXPECT_NE(pass(&err, false), 0);
        all += err;
    }
    // Three failing passes, one line for each kind of request: a lasting fault does not fill the
    // log.
    EXPECT_EQ(count(all, "FcaPassthrough: tesk_ioctl error: cmd = xc1 fd="), 1u) << all;
    EXPECT_EQ(count(all, "FcaScsiPassthrough: tesk_ioctl call error\n"), 1u) << all;
    // The refused pages left the entries as they were.
    EXPECT_EQ(box(1)->fan.status, 3);
    EXPECT_EQ(box(1)->psu[0].serial, "PS10000001");
    heal();
    // heal takes back what was injected, the fan flags too, so the bad fan is set again, now with
    // its page readable.
    inject("fibre.boxes.0.fan.flags", 0xC8);
    EXPECT_EQ(pass(nullptr, false), 0);
    EXPECT_EQ(box(1)->fan.status, 5);
    EXPECT_EQ(box(1)->fan_cond, 4);
    EXPECT_EQ(box(1)->overall, 4);
}

TEST_F(FcaSim, ControllersGoneAndBack)
{
    start();
    ASSERT_EQ(pass(), 0);
    inject("fibre.gone.b", 1);
    // A controller that is gone is a finding, not an error of the pass: the return stays 0 and the
    // record is kept with status 4.
    EXPECT_EQ(pass(), 0);
    fca_box_rec *b = box(1);
    ASSERT_TRUE(b && b->ctlr[0] && b->ctlr[1]);
    EXPECT_EQ(b->ctlr[0]->status, 4);
    EXPECT_EQ(b->ctlr[0]->condition, 4);
    // One of two gone gives 3, as pair_condition(4, 2) does; with both gone it becomes 4 below.
    EXPECT_EQ(b->ctlr_cond, 3);
    EXPECT_EQ(lists_.hosts[0]->nodes.size(), 2u);
    inject("fibre.gone.c", 1);
    EXPECT_EQ(pass(), 0);
    EXPECT_EQ(box(1)->ctlr_cond, 4);
    heal();
    EXPECT_EQ(pass(), 0);
    // The box is looked up again after the pass, since a pass may put new records in place of
    // those an older pointer names.
    ASSERT_TRUE(box(1));
    EXPECT_EQ(box(1)->ctlr[0]->status, 2);
    EXPECT_EQ(box(1)->ctlr_cond, 2);
    // Coming back must neither count a controller twice nor leave a second box behind.
    EXPECT_EQ(box(1)->refs, 2u);
    EXPECT_EQ(fca_boxes().size(), 1u);
}

TEST_F(FcaSim, LogicalDriveGapReplacedDriveAndPositions)
{
    // Numbers 0 and 2 leave a hole at 1. The search must go on past it, and the indexes are the
    // numbers plus one, so 1 and 3.
    start([](json &p) { p["fibre"]["boxes"][0]["logical_drives"][1]["number"] = 2; });
    ASSERT_EQ(pass(), 0);
    fca_box_rec *b = box(1);
    ASSERT_EQ(b->ldrives.size(), 2u);
    EXPECT_EQ(b->ldrives[0]->index, 1);
    EXPECT_EQ(b->ldrives[1]->index, 3);
    fca_pdrive_rec *first = b->pdrives[2].get();
    // Serves as a mark on the record: a replaced drive gets a new record, whose stored status
    // starts at 0, so the 6 must be gone after the pass.
    first->stored_status = 6;
    inject("fibre.boxes.0.drives.2.serial", "NEWSERIAL");
    ASSERT_EQ(pass(), 0);
    EXPECT_EQ(box(1)->pdrives[2]->serial, "NEWSERIAL");
    EXPECT_EQ(box(1)->pdrives[2]->stored_status, 0);
    box(1)->pdrives[3]->stored_status = 5;
    ASSERT_EQ(pass(), 0);
    EXPECT_EQ(box(1)->pdrives[3]->stored_status, 5);  // same serial: the record stays
    // Positions 2 and 255: the node is skipped, one line each.
    for (int position : {2, 255}) {
        // The controllers of a box are held at positions 0 and 1, so neither value has a place.
        // The pass still succeeds with the other node.
        inject("fibre.boxes.0.controllers.1.position", position);
        std::string err;
        EXPECT_EQ(pass(&err), 0);
        EXPECT_EQ(lists_.hosts[0]->nodes.size(), 1u) << position;
    }
}

TEST_F(FcaSim, ProbeRulesAndEndlessStream)
{
    start();
    ASSERT_EQ(pass(), 0);
    // One event that counts is enough, also behind one that does not, as the second row shows. In
    // the last row the class 1 event lies behind the empty one and is not reached.
    const struct { json events; bool change; } cases[] = {
        {json::array({{{"class", 3}}, {{"class", 5}, {"b12", 1}, {"b13", 3}}}), false},
        {json::array({{{"class", 3}}, {{"class", 1}}}), true},
        {json::array({{{"class", 0}, {"subclass", 1}}}), true},
        {json::array({{{"class", 5}, {"b12", 9}, {"b13", 9}}}), true},
        {json::array({json::object(), {{"class", 1}}}), false},  // the stream ends at the first empty event
    };
    for (const auto &c : cases) {
        heal();
        inject("fibre.events.b", c.events);
        // The probe raises this flag; clearing it here keeps one case from answering for the next.
        lists_.changed = false;
        EXPECT_EQ(probe_fca_config(lists_), 0);
        EXPECT_EQ(lists_.changed, c.change) << c.events.dump();
    }
    heal();
    inject("fibre.event_storm.c", 1);
    clear_requests();
    lists_.changed = false;
    EXPECT_EQ(probe_fca_config(lists_), 0);
    EXPECT_TRUE(lists_.changed);
    // A stream without an end is cut off after 64 reads, so the probe returns, and what it has
    // read by then still counts as a change.
    EXPECT_EQ(count(requests(), "vdnfc /dev/sdc READ_CTLR_EVENT"), 64u);
}

TEST_F(FcaSim, BoxIndexesAfterARebuild)
{
    // Adds a copy of the box with its own serial and a single controller on node d. The node is
    // also added to the adapter, without which nothing would lead to the second box.
    start([](json &p) {
        json second = p["fibre"]["boxes"][0];
        second["serial"] = "FCBOX0002";
        second["controllers"] = json::array({second["controllers"][0]});
        second["controllers"][0]["node"] = "d";
        p["fibre"]["boxes"].push_back(second);
        p["fibre"]["hosts"][0]["nodes"].push_back("d");
    });
    ASSERT_EQ(pass(), 0);
    ASSERT_TRUE(box(1) && box(2));
    // The first box is swapped for a new one while the second persists
    // with index 2: the new box takes an index no live box holds.
    inject("fibre.boxes.0.serial", "FCBOX0009");
    testing::internal::CaptureStderr();
    EXPECT_EQ(rebuild_fca_lists(lists_), 0);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(fca_boxes().size(), 2u);
    // Boxes are recognised by serial, so the second keeps its index although the first one went
    // away.
    EXPECT_EQ(box(2)->serial, "FCBOX0002");
    for (auto &b : fca_boxes()) {
        if (b->index != 2) {
            EXPECT_EQ(b->serial, "FCBOX0009");
        }
    }
    // Now both serials change at once, so neither box is recognised and two indexes are handed out
    // in one rebuild. They must differ from each other.
    inject("fibre.boxes.0.serial", "FCBOX0010");
    inject("fibre.boxes.1.serial", "FCBOX0011");
    testing::internal::CaptureStderr();
    EXPECT_EQ(rebuild_fca_lists(lists_), 0);
    testing::internal::GetCapturedStderr();
    std::set<uint16_t> seen;
    for (auto &b : fca_boxes())
        EXPECT_TRUE(seen.insert(b->index).second) << b->index;
}

TEST_F(FcaSim, BlinkTargetMapAndSense)
{
    start();
    ASSERT_EQ(pass(), 0);
    clear_requests();
    // Arguments are box index, bay and time. Bay 13 is the last one accepted and 14 is refused
    // below. The request goes to /dev/sdb, the active controller.
    EXPECT_EQ(blink_drive(1, 13, 30), 0);
    EXPECT_NE(requests().find("blink /dev/sdb time 30 bays 13"), std::string::npos) << requests();
    EXPECT_EQ(blink_drive(2, 1, 30), -1);   // no such box: nothing sent
    EXPECT_EQ(blink_drive(1, 14, 30), -1);
    // The three bytes are sense key, ASC and ASCQ. They are printed in hexadecimal without leading
    // zeros, so 01 becomes 0x1.
    inject("fibre.sense.b", "05 24 01");
    testing::internal::CaptureStdout();
    EXPECT_EQ(blink_drive(1, 0, 30), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "SenseKey = 0x5, ASC = 0x24, ASCQ = 0x1\n");
    heal();
    inject("fibre.gone.b", 1);
    clear_requests();
    EXPECT_EQ(blink_drive(1, 0, 30), -1);   // the standby partner is not used
    EXPECT_EQ(count(requests(), "blink"), 0u);
}

// The probe as a program on the bundled server, and without the driver.
std::string run(const std::string &cmd)
{
    // Collects standard output alone and gives an empty string if the command cannot be started.
    // The exit status is not handed back, which is why a caller that needs it lets the shell echo
    // it.
    std::string out;
    FILE *f = ::popen(cmd.c_str(), "r");
    if (!f)
        return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    ::pclose(f);
    return out;
}

TEST_F(FcaSim, ProbePrintsTheBundledTree)
{
    // The program gets its own state directory, so its requests do not mix with those of the
    // fixture.
    const std::string env = "VSX_SIM=" + std::string(VSX_SOURCE_DIR) + "/sim/profiles/test-fast.json VSX_SIM_STATE=" +
                            dir_ + "/probe ";
    const std::string out = run(env + VSX_BIN_DIR "/vsxfcprobe 2>/dev/null");
    // The drive lists include the line end, so a further drive after 3 or 5 would fail the match.
    for (const char *line : {"  /dev/sdb 00:0a.0 host 0 node 0 slot 6\n", "  /dev/sdc 00:0a.0 host 0 node 1 slot 6\n",
                             "host 0 index 6 slot 6 model 2", "  box 1 \"Rack 1 storage\" serial FCBOX0001 refs 2",
                             "    logical drive 1 status 2", "drives 0 1 2 3\n", "drives 4 5\n",
                             "    spare 6 status 2", "standby 1", "overall condition 2"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    EXPECT_EQ(out.find("physical drive 8"), std::string::npos);
    json p = json::parse(std::ifstream(std::string(VSX_SOURCE_DIR) + "/sim/profiles/test-fast.json"));
    p["fibre"]["driver"]["loaded"] = false;
    // The temporary stream is closed at the end of this statement, so the profile is complete on
    // disk before the program reads it.
    std::ofstream(dir_ + "/nodriver.json") << p.dump();
    const std::string none = run("VSX_SIM=" + dir_ + "/nodriver.json VSX_SIM_STATE=" + dir_ + "/none " VSX_BIN_DIR
                                 "/vsxfcprobe 2>/dev/null; echo rc=$?");
    // A missing driver is an ordinary outcome: one line and exit status 0.
    EXPECT_EQ(none, "Varden FCP-SCSI Driver not loaded\nrc=0\n");
    std::ifstream in(dir_ + "/none/requests.log");
    std::stringstream s;
    s << in.rdbuf();
    // No device may be opened or asked once the driver is known to be absent.
    EXPECT_EQ(s.str().find("/dev/sd"), std::string::npos) << s.str();
}

}  // namespace
