// The trap checks of the fibre channel agent over the lists built on the
// simulated bundled server: which change raises which trap, with which
// text, trap object file and variables, and what happens when the trap
// object cannot be made.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "agent.h"
#include "agent_obj.h"
#include "fca_sim_fixture.h"
#include "fca_trap_check.h"
#include "sent_traps.h"

namespace {

using envmond_test::record_sent_trap;
using envmond_test::SentTrap;
using envmond_test::sent_traps;
using fca_test::json;

// Prefixes for inject keys, which are paths into the server profile with array positions as
// numbers. Both end in a dot, so a field name can follow directly.
const std::string kAcc = "fibre.boxes.0.controllers.0.accelerator.";
const std::string kBox = "fibre.boxes.0.";

// Runs the trap checks with a recording sender in place of the real one and with trap objects
// written below the test's own directory. Traps, counters and published objects are global, so
// both ends of a test have to clear them.
class FcaTraps : public fca_test::FcaSim {
protected:
    void SetUp() override
    {
        // Comes first because it provides dir_, on which the path below is built.
        FcaSim::SetUp();
        fca_dir_ = dir_ + "/fca";
        ::mkdir(fca_dir_.c_str(), 0755);
        agent_obj_set_dir(fca_dir_);
        // Starts the trap counters again and forgets that a drive check has run; file names ending
        // in 0 and the first-pass rules depend on it.
        fca_traps_reset();
        fca_set_trap_sender(record_sent_trap);
        sent_traps().clear();
    }
    void TearDown() override
    {
        fca_set_trap_sender(nullptr);
        sent_traps().clear();
        // The list outlives the test, and an object such as phy.1.2 left on it would give a later
        // test the wrong drive identity.
        delete_obj(&obj_list, nullptr, 0);
        FcaSim::TearDown();
    }
    // One pass (build, refresh) and the two trap checks; the traps they sent
    // and what they printed.
    std::vector<SentTrap> check(std::string *out = nullptr)
    {
        // Cleared before the pass, so the result holds the traps of this call and none from
        // before.
        sent_traps().clear();
        EXPECT_EQ(pass(), 0);
        // The capture starts after the pass, so out holds what the two checks print and nothing
        // from building the lists.
        testing::internal::CaptureStdout();
        // Array traps come before storage traps in the result, an order the tests rely on when
        // they index it.
        fca_check_array_traps(fca_boxes());
        fca_check_storage_traps(fca_boxes());
        const std::string printed = testing::internal::GetCapturedStdout();
        if (out)
            *out = printed;
        // Returned by value: the caller's copy stays valid when the next call clears the shared
        // list.
        return sent_traps();
    }
    // The trap object file of a sent trap ("fca/trap16001.0").
    obj_rec *trap_file(const SentTrap &t) const
    {
        // The object name is relative to dir_. The caller owns the record and releases it with
        // free_obj; a file that cannot be read shows up as null, which the tests check first.
        return read_obj_file((dir_ + "/" + t.object).c_str());
    }
    std::string fca_dir_;
};

std::vector<std::string> item_names(const obj_rec *obj)
{
    std::vector<std::string> names;
    // A null object yields an empty list. The length is bounded because a name that fills its
    // field need not end in a NUL.
    for (uint32_t i = 0; obj && i < obj->item_count; ++i)
        names.emplace_back(obj_items(obj)[i].name, strnlen(obj_items(obj)[i].name, ITEM_NAME_MAX));
    return names;
}

int32_t value_of(obj_rec *obj, const char *name)
{
    const int i = find_item(name, obj);
    // A missing item gives -999, which no test expects, so it cannot pass for a real 0.
    return i < 0 ? -999 : static_cast<int32_t>(fca_get32(item_value(&obj_items(obj)[i]), 0));
}

std::string text_of(obj_rec *obj, const char *name)
{
    const int i = find_item(name, obj);
    if (i < 0)
        return "<none>";
    const char *p = reinterpret_cast<const char *>(item_value(&obj_items(obj)[i]));
    // Bounded by the size of the item, so a text that fills it completely is not read beyond its
    // end.
    return std::string(p, strnlen(p, obj_items(obj)[i].size));
}

TEST(FcaTrapRules, FireOnTheChangesThatMatter)
{
    using R = fca_trap_rule;
    // An old status of 0 means nothing was reported yet. degraded and failed also fire on
    // recovery, such as 4 to 2, but stay quiet on a healthy first status; failed lets a first 3
    // pass too. becomes_3 and becomes_4 fire on entering that status and not on leaving it. drive
    // depends on checked: before the first drive check a first status of 4 or 6 fires, but 2 does
    // not; afterwards it does.
    const struct { R rule; uint8_t old, now; bool checked, fires; } rows[] = {
        {R::degraded, 0, 2, false, false}, {R::degraded, 0, 3, false, true},  {R::degraded, 2, 2, false, false},
        {R::degraded, 4, 2, false, true},  {R::degraded, 3, 1, true, true},   {R::failed, 0, 3, false, false},
        {R::failed, 0, 4, false, true},    {R::failed, 3, 2, false, true},    {R::failed, 5, 5, false, false},
        {R::becomes_3, 0, 3, false, true}, {R::becomes_3, 2, 3, false, true}, {R::becomes_3, 3, 2, false, false},
        {R::becomes_3, 3, 3, false, false}, {R::becomes_4, 2, 4, false, true}, {R::becomes_4, 4, 2, false, false},
        {R::becomes_4, 0, 3, false, false}, {R::drive, 0, 3, false, false},   {R::drive, 0, 4, false, true},
        {R::drive, 0, 6, false, true},     {R::drive, 0, 2, true, true},      {R::drive, 3, 6, false, false},
        {R::drive, 3, 6, true, true},      {R::drive, 3, 3, true, false},
    };
    for (const auto &r : rows)
        EXPECT_EQ(fca_trap_due(r.rule, r.old, r.now, r.checked), r.fires)
            << static_cast<int>(r.rule) << " " << int(r.old) << "->" << int(r.now) << " checked " << r.checked;
}

TEST_F(FcaTraps, HealthyBoxSendsNothing)
{
    start();
    // The first check meets records that have reported nothing yet, the second meets records with
    // a stored status. A healthy box must be silent in both cases.
    EXPECT_TRUE(check().empty());
    EXPECT_TRUE(check().empty());
}

// Each fault of the bundled box raises its one trap, with its text, its
// file and its variables in order; staying in the state sends nothing more.
TEST_F(FcaTraps, EachFaultRaisesItsTrapOnce)
{
    // The data size is the sum of the items, 256 for a text and 4 for a number: the controller
    // trap has two texts and five numbers, 512+20 = 532. An empty items list means the names are
    // not compared in that row. The number in the file name belongs to the object and differs from
    // the trap number, as 16020 and trap16007 show.
    const struct {
        std::vector<std::pair<std::string, json>> inject;
        int number;
        std::string text, file;
        uint32_t data_size;
        std::vector<std::string> items;
        std::vector<std::pair<const char *, int32_t>> values;
    } rows[] = {
        {{{"fibre.gone.b", 1}}, 16020, "Array Controller Status Change. Status is now: 4\n", "trap16007.0", 532,
         {"vdnSsChassisName", "vdnSsChassisTime", "vdnFcaCntlrBoxIoSlot", "vdnFcaCntlrStatus", "vdnFcaCntlrModel",
          "vdnFcaCntlrSerialNumber", "vdnFcaAccelTotalMemory"},
         {{"vdnFcaCntlrBoxIoSlot", 1}, {"vdnFcaCntlrStatus", 4}, {"vdnFcaCntlrModel", 2},
          {"vdnFcaAccelTotalMemory", 64}, {"vdnSsChassisTime", 0}}},
        {{{kAcc + "state", 2}}, 16017, "Accelerator Board Status Change, Status is now 4\n", "trap16004.0", 536,
         {"vdnSsChassisName", "vdnSsChassisTime", "vdnFcaAccelBoxIoSlot", "vdnFcaAccelStatus", "vdnFcaCntlrModel",
          "vdnFcaAccelSerialNumber", "vdnFcaAccelTotalMemory", "vdnFcaAccelErrCode"},
         {{"vdnFcaAccelStatus", 4}, {"vdnFcaAccelBoxIoSlot", 1}, {"vdnSsChassisTime", 86401}}},
        {{{kAcc + "enabled", false}}, 16017, "Accelerator Board Status Change, Status is now 2\n", "trap16004.0", 536,
         {}, {{"vdnFcaAccelStatus", 2}}},
        {{{kAcc + "state", 0x11}}, 16018, "Accelerator lost battery power.  Data Loss possible.\n", "trap16005.0", 528,
         {"vdnSsChassisName", "vdnSsChassisTime", "vdnFcaAccelBoxIoSlot", "vdnFcaCntlrModel",
          "vdnFcaAccelSerialNumber", "vdnFcaAccelTotalMemory"},
         {{"vdnFcaCntlrModel", 2}}},
        {{{kAcc + "failed", 3}}, 16019, "Array Accelerator Battery Failed\n", "trap16006.0", 528,
         {"vdnSsChassisName", "vdnSsChassisTime", "vdnFcaAccelBoxIoSlot", "vdnFcaCntlrModel",
          "vdnFcaAccelSerialNumber", "vdnFcaAccelTotalMemory"},
         {}},
        {{{kBox + "logical_drives.0.status", 1}}, 16001, "Logical drive status changes. Status is now 3\n",
         "trap16001.0", 268, {"vdnSsChassisName", "vdnSsChassisTime", "vdnFcaLogDrvIndex", "vdnFcaLogDrvStatus"},
         {{"vdnFcaLogDrvIndex", 1}, {"vdnFcaLogDrvStatus", 3}}},
        {{{kBox + "logical_drives.0.failed", json::array({2})}}, 16016,
         "Physical Drive Status Change. Status is now 6 for physical drive on bus 1\n", "trap16003.0", 1044,
         {"vdnSsChassisName", "vdnSsChassisTime", "vdnFcaPhyDrvBusNumber", "vdnFcaPhyDrvBay", "vdnFcaPhyDrvStatus",
          "vdnFcaPhyDrvModel", "vdnFcaPhyDrvSerialNum", "vdnFcaPhyDrvFWRev", "vdnFcaPhyDrvFailureCode"},
         {{"vdnFcaPhyDrvStatus", 6}, {"vdnFcaPhyDrvBusNumber", 1}}},
        {{{kBox + "drives.3.prefail", true}}, 16016,
         "Physical Drive Status Change. Status is now 5 for physical drive on bus 1\n", "trap16003.0", 1044, {},
         {{"vdnFcaPhyDrvStatus", 5}}},
        {{{kBox + "drives.4.violation", true}}, 16016,
         "Physical Drive Status Change. Status is now 4 for physical drive on bus 1\n", "trap16003.0", 1044, {},
         {{"vdnFcaPhyDrvStatus", 4}}},
        {{{kBox + "logical_drives.0.spares_in_use", json::array({6})}}, 16002,
         "Spare Drive Status Change. Status is now 5\n", "trap16002.0", 272,
         {"vdnSsChassisName", "vdnSsChassisTime", "vdnFcaSpareBusNumber", "vdnFcaSpareBay", "vdnFcaSpareStatus"},
         {{"vdnFcaSpareStatus", 5}}},
        {{{kBox + "power_supplies.1.flags", 0xC0}}, 8021, "Storage system power supply status changed to 4.\n",
         "trap8017_0", 1036,
         {"vdnSsChassisName", "vdnSsChassisTime", "vdnSsPowerSupplyBay", "vdnSsPowerSupplyStatus",
          "vdnSsPowerSupplySerialNumber", "vdnSsPowerSupplyBoardRevision", "vdnSsPowerSupplyFirmwareRevision"},
         {{"vdnSsPowerSupplyStatus", 4}}},
        {{{kBox + "fan.flags", 0xC8}}, 8020, "Storage system fan status changed to 5.\n", "trap8016_0", 780,
         {"vdnSsChassisName", "vdnSsChassisTime", "vdnSsFanModuleLocation", "vdnSsFanModuleStatus",
          "vdnSsFanModuleSerialNumber", "vdnSsFanModuleBoardRevision"},
         {{"vdnSsFanModuleStatus", 5}}},
        {{{kBox + "temperatures.2.value", 45}}, 8019, "Storage system temperature sensor status changed to 3.\n",
         "trap8019_0", 272,
         {"vdnSsChassisName", "vdnSsChassisTime", "vdnSsTempSensorLocation", "vdnSsTempSensorStatus",
          "vdnSsTempSensorCurrentValue"},
         {{"vdnSsTempSensorStatus", 3}, {"vdnSsTempSensorCurrentValue", 45}, {"vdnSsTempSensorLocation", 1}}},
        {{{kBox + "temperatures.2.flags", 0xC0}}, 8019, "Storage system temperature sensor status changed to 4.\n",
         "trap8019_0", 272, {}, {{"vdnSsTempSensorStatus", 4}}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.text);
        start();
        // This check stores the healthy statuses, so what follows is a change from a known state
        // and not a first report.
        ASSERT_TRUE(check().empty());
        for (const auto &[key, value] : r.inject)
            inject(key, value);
        const std::vector<SentTrap> sent = check();
        // Exactly one, so a fault must not set off a related trap as well: state 0x11 changes the
        // accelerator status to 3 too, but raises the battery power trap alone.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].number, r.number);
        EXPECT_EQ(sent[0].text, r.text);
        EXPECT_EQ(sent[0].object, "fca/" + r.file);
        obj_rec *obj = trap_file(sent[0]);
        ASSERT_NE(obj, nullptr);
        EXPECT_EQ(obj->data_size, r.data_size);
        // The two families of trap objects differ here: those from 16000 up carry one instance,
        // the storage system ones none.
        EXPECT_EQ(obj->instance_count, r.number >= 16000 ? 1 : 0);
        EXPECT_EQ(text_of(obj, "vdnSsChassisName"), "Rack 1 storage");
        if (!r.items.empty()) {
            EXPECT_EQ(item_names(obj), r.items);
        }
        // Collects every position in order, since the trap must name all variables of its object,
        // from 0 up without a gap.
        std::vector<int32_t> all;
        for (uint32_t i = 0; i < obj->item_count; ++i) {
            all.push_back(static_cast<int32_t>(i));
            const item_desc &d = obj_items(obj)[i];
            EXPECT_EQ(d.id, i);
            // The type follows from the size in these objects: 256 bytes are text, 4 bytes a
            // signed number.
            EXPECT_EQ(d.type, d.size == 256 ? ITEM_STRING : ITEM_SIGNED) << d.name;
            EXPECT_TRUE(d.size == 256 || d.size == 4) << d.name;
        }
        EXPECT_EQ(sent[0].items, all);
        for (const auto &[name, v] : r.values)
            EXPECT_EQ(value_of(obj, name), v) << name;
        free_obj(obj);
        // The fault is still there, but its status has been stored as reported, so a further pass
        // stays silent.
        EXPECT_TRUE(check().empty());
        // Each row gets a fresh fixture, so the trap counter is at 0 again and the injected fault
        // is gone. The last SetUp is paired with the TearDown that the framework runs itself.
        TearDown();
        SetUp();
    }
}

TEST_F(FcaTraps, ControllerBackAndTheTrapCounter)
{
    start();
    ASSERT_TRUE(check().empty());
    // Losing the controller uses number 0 of the counter, so the trap for its return must be
    // written to a file of its own ending in 1.
    inject("fibre.gone.b", 1);
    ASSERT_EQ(check().size(), 1u);
    heal();
    const auto back = check();
    ASSERT_EQ(back.size(), 1u);
    // Recovery is reported like a fault, by the same trap with the new status in its text.
    EXPECT_EQ(back[0].text, "Array Controller Status Change. Status is now: 2\n");
    EXPECT_EQ(back[0].object, "fca/trap16007.1");
    obj_rec *obj = trap_file(back[0]);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(text_of(obj, "vdnFcaCntlrSerialNumber"), "FCC000010");
    // With the controller answering again the chassis time is filled in, where the trap for the
    // lost controller carries 0.
    EXPECT_EQ(value_of(obj, "vdnSsChassisTime"), 86401);
    free_obj(obj);
}

TEST_F(FcaTraps, ThreeAcceleratorTrapsShareOneCounter)
{
    start();
    ASSERT_TRUE(check().empty());
    // Three faults that one pass finds together: the disabled board changes the status, bit 0x10
    // in the state marks lost data, and two failed bits stand for the batteries.
    inject(kAcc + "enabled", false);
    inject(kAcc + "state", 0x12);
    inject(kAcc + "failed", 3);
    const auto sent = check();
    ASSERT_EQ(sent.size(), 3u);
    // The suffix counts on across the three kinds, so the second and third files do not start at 0
    // though their names are new.
    EXPECT_EQ(sent[0].object, "fca/trap16004.0");
    EXPECT_EQ(sent[1].object, "fca/trap16005.1");
    EXPECT_EQ(sent[2].object, "fca/trap16006.2");
    EXPECT_EQ(envmond_test::sent_trap_numbers(), (std::vector<int32_t>{16017, 16018, 16019}));
    // The later traps must leave the earlier files in place, since a sent trap refers to its file
    // by name.
    for (const char *f : {"trap16004.0", "trap16005.1", "trap16006.2"})
        EXPECT_EQ(::access((fca_dir_ + "/" + f).c_str(), F_OK), 0) << f;
}

TEST_F(FcaTraps, TwoTemperatureTrapsKeepTheirOwnValues)
{
    start();
    ASSERT_TRUE(check().empty());
    // Flags 0xC1 mark the first sensor as failed at location 3 and leave its reading at 30, while
    // the third is put into the warning range by its value.
    inject(kBox + "temperatures.0.flags", 0xC1);
    inject(kBox + "temperatures.2.value", 50);
    const auto sent = check();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].object, "fca/trap8019_0");
    EXPECT_EQ(sent[1].object, "fca/trap8019_1");
    // Both files are read after both traps were sent, so a shared object would show the values of
    // the second sensor twice.
    obj_rec *first = trap_file(sent[0]);
    obj_rec *second = trap_file(sent[1]);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(value_of(first, "vdnSsTempSensorStatus"), 4);
    EXPECT_EQ(value_of(first, "vdnSsTempSensorCurrentValue"), 30);
    EXPECT_EQ(value_of(first, "vdnSsTempSensorLocation"), 3);
    EXPECT_EQ(value_of(second, "vdnSsTempSensorStatus"), 3);
    EXPECT_EQ(value_of(second, "vdnSsTempSensorCurrentValue"), 50);
    EXPECT_EQ(value_of(second, "vdnSsTempSensorLocation"), 1);
    free_obj(first);
    free_obj(second);
    // Traps are counted per sensor as well, and the sensor without a fault stays at 0.
    EXPECT_EQ(box(1)->temp[0].traps, 1u);
    EXPECT_EQ(box(1)->temp[2].traps, 1u);
    EXPECT_EQ(box(1)->temp[1].traps, 0u);
}

// On the first pass a failed drive reports once, with the drive's own
// identity while its phy object is not published yet; once published, the
// identity of a failing drive comes from that object.
TEST_F(FcaTraps, FailedDriveIdentity)
{
    // The drive has failed before the first pass, so this is a change from 0 to 6, which the drive
    // rule reports even before any drive check has run.
    start([](json &p) { p["fibre"]["boxes"][0]["logical_drives"][0]["failed"] = json::array({2}); });
    std::string out;
    auto sent = check(&out);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].text, "Physical Drive Status Change. Status is now 6 for physical drive on bus 1\n");
    // The object is looked up as phy, bus, bay. Not finding it costs one line of output but not
    // the trap, which then takes the identity from the drive record.
    EXPECT_EQ(out, "can't find the object path = " + fca_dir_ + "/phy.1.2\n");
    obj_rec *obj = trap_file(sent[0]);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(text_of(obj, "vdnFcaPhyDrvSerialNum"), "FCD0000102");
    EXPECT_EQ(value_of(obj, "vdnFcaPhyDrvBay"), 2);
    free_obj(obj);
    EXPECT_TRUE(check().empty());

    // Another start, the drive healthy at first; its phy object, published
    // since, still names the drive that was in the bay.
    TearDown();
    SetUp();
    start();
    ASSERT_TRUE(check().empty());
    // Position, name, type, access, size and offset. The offsets follow each other without a gap,
    // 0, 256, 512, 516, 520 and 776, so the items end at 780, within the 784 bytes asked for
    // below.
    const agent_item items[] = {
        {0, "vdnFcaPhyDrvModel", ITEM_STRING, ACCESS_RD, 256, 0, nullptr},
        {1, "vdnFcaPhyDrvFWRev", ITEM_STRING, ACCESS_RD, 256, 256, nullptr},
        {2, "vdnFcaPhyDrvBay", ITEM_UNSIGNED, ACCESS_RD, 4, 512, nullptr},
        {3, "vdnFcaPhyDrvBusNumber", ITEM_UNSIGNED, ACCESS_RD, 4, 516, nullptr},
        {4, "vdnFcaPhyDrvSerialNum", ITEM_STRING, ACCESS_RD, 256, 520, nullptr},
        {5, "vdnFcaPhyDrvFailureCode", ITEM_UNSIGNED, ACCESS_RD, 4, 776, nullptr},
    };
    obj_rec *phy = agent_obj_create("phy.1.2", 784, items);
    ASSERT_NE(phy, nullptr);
    agent_set_text(phy, 0, "OLD MODEL");
    agent_set_text(phy, 1, "A001");
    // Bay 9 and bus 2 contradict the real place, bus 1 bay 2, so the checks can tell which source
    // the trap was filled from.
    agent_set_int(phy, 2, 9);
    agent_set_int(phy, 3, 2);
    agent_set_text(phy, 4, "OLDSERIAL");
    agent_set_int(phy, 5, 7);
    inject(kBox + "logical_drives.0.failed", json::array({2}));
    sent = check(&out);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(out, "");
    // The bus in the text comes from the object too, so text and variables agree.
    EXPECT_EQ(sent[0].text, "Physical Drive Status Change. Status is now 6 for physical drive on bus 2\n");
    obj = trap_file(sent[0]);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(text_of(obj, "vdnFcaPhyDrvModel"), "OLD MODEL");
    EXPECT_EQ(text_of(obj, "vdnFcaPhyDrvSerialNum"), "OLDSERIAL");
    EXPECT_EQ(text_of(obj, "vdnFcaPhyDrvFWRev"), "A001");
    EXPECT_EQ(value_of(obj, "vdnFcaPhyDrvBay"), 9);
    EXPECT_EQ(value_of(obj, "vdnFcaPhyDrvBusNumber"), 2);
    EXPECT_EQ(value_of(obj, "vdnFcaPhyDrvFailureCode"), 7);
    // The phy object has no status item; the status comes from the drive itself, while the
    // identity around it is the published one.
    EXPECT_EQ(value_of(obj, "vdnFcaPhyDrvStatus"), 6);
    free_obj(obj);
}

// After the first drive check every new drive reports its first status.
TEST_F(FcaTraps, InsertedDriveReports)
{
    start();
    ASSERT_TRUE(check().empty());
    inject(kBox + "drives.8.present", true);
    // Class 1 is an event that event_is_change accepts whatever its details, so the probe sees
    // that the configuration changed.
    inject("fibre.events.b", json::array({{{"class", 1}}}));
    const auto sent = check();
    // A healthy first status of 2 was silent for the drives of the first pass. For a drive that
    // joins later the same step from 0 to 2 is reported.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].number, 16016);
    EXPECT_EQ(sent[0].text, "Physical Drive Status Change. Status is now 2 for physical drive on bus 2\n");
    obj_rec *obj = trap_file(sent[0]);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(value_of(obj, "vdnFcaPhyDrvBay"), 1);   // bay 8 is the second bus's bay 1
    EXPECT_EQ(value_of(obj, "vdnFcaPhyDrvBusNumber"), 2);
    free_obj(obj);
    EXPECT_TRUE(check().empty());
}

// A trap object that cannot be made ends that kind's check; its records
// keep their last reported status, so the trap comes at the next pass.
TEST_F(FcaTraps, UnwritableTrapObjectIsRetried)
{
    start();
    ASSERT_TRUE(check().empty());
    inject(kBox + "logical_drives.0.status", 1);
    // Two records of one kind show that the walk stops at the first failure; the fan shows that
    // another kind is still tried.
    inject(kBox + "logical_drives.1.status", 1);
    inject(kBox + "fan.flags", 0xC8);
    // This directory is not created, so no trap object can be written into it.
    const std::string too_long = fca_dir_ + "/" + std::string(80, 'x');
    agent_obj_set_dir(too_long);
    std::string out;
    EXPECT_TRUE(check(&out).empty());
    EXPECT_NE(out.find("can't create trap obj  path=" + too_long + "/trap16001.0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("can't create trap obj  path=" + too_long + "/trap8016_0\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("trap16001.1"), std::string::npos) << "the walk ends at the first failure: " << out;
    // The faults stay injected. Changing the directory back is all it takes for the next pass to
    // send what was held back.
    agent_obj_set_dir(fca_dir_);
    const auto sent = check();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(envmond_test::sent_trap_numbers(), (std::vector<int32_t>{16001, 16001, 8020}));
    // The failed attempt used up number 0 of each counter, so the files now start at 1 and a gap
    // in the numbers is normal.
    EXPECT_EQ(sent[0].object, "fca/trap16001.1");
    EXPECT_EQ(sent[1].object, "fca/trap16001.2");
    EXPECT_EQ(sent[2].object, "fca/trap8016_1");
    // Having been sent, the three statuses are stored now, and the retry ends.
    EXPECT_TRUE(check().empty());
}

}  // namespace
