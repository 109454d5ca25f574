// The rules of the lists and boxes over hand-written reply bytes at the
// controller's offsets.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fca.h"

namespace {

// Stores the low byte first and drops what lies above 16 bits: 512 becomes 00 02. Shifting binds
// tighter than masking, so v >> 8 & 0xFF is the second byte.
void put16(uint8_t *p, size_t at, unsigned v) { p[at] = v & 0xFF; p[at + 1] = v >> 8 & 0xFF; }
// Low half first, so the four bytes are little-endian as a whole: 4096000, which is 0x3E8000,
// becomes 00 80 3E 00.
void put32(uint8_t *p, size_t at, uint32_t v) { put16(p, at, v & 0xFFFF); put16(p, at + 2, v >> 16); }

TEST(FcaRules, Threshold)
{
    // With a the value, b the reference and c the threshold, the plain rows follow
    // (b-a)*640/(c-b)/32+100 with each division truncated toward zero: 98, 50, 100 gives -30720/50
    // = -614, then -19, then 81, where rounding down would give 80. The value 0xFFFF, a threshold
    // of 0 and e at 0 give 255 instead. A reference equal to the threshold would make the divisor
    // 0, so that row expects a plain 100.
    const struct { uint16_t a, b, c; int e, want; } cases[] = {
        {50, 50, 100, 1, 100}, {98, 50, 100, 1, 81}, {100, 50, 100, 1, 80}, {110, 50, 100, 1, 76},
        {0xFFFF, 50, 100, 1, 255}, {50, 50, 0, 1, 255}, {50, 50, 100, 0, 255},
        {10, 100, 100, 1, 100},   // reference equal to threshold
        {10, 150, 100, 1, 98},    // reference above threshold counts as 0: (0-10)*640/100/32+100
        {200, 50, 100, 1, 40},    // above the threshold
        {500, 50, 100, 1, 0},     // far above: clamped to 0
    };
    for (const auto &c : cases) {
        EXPECT_EQ(fca_threshold(c.a, c.b, c.c, c.e), c.want) << c.a << " " << c.b << " " << c.c << " " << c.e;
    }
}

TEST(FcaRules, BatteryAndAccelerator)
{
    // charged and failed are bit masks over the batteries. Failed bits outrank the charge: 0xF
    // with failed 0x3 is 4 although all four are charged. Without a failed bit the charged share
    // decides, so 2 of 4 is 3. No batteries at all is 6.
    const struct { unsigned n, charged, failed; uint8_t want; } batteries[] = {
        {0, 0, 0, 6}, {4, 0xF, 0x3, 4}, {4, 0x7, 0x1, 5}, {4, 0x3, 0, 3}, {4, 0xF, 0, 2}, {2, 0x3, 0, 2},
        {4, 0x7, 0, 2},  // 3 of 4 charged is 75 %, above 74
    };
    for (const auto &b : batteries) {
        // Zeroed for each row, so a field the row does not set reads as 0 and nothing carries
        // over.
        uint8_t pw[FCA_RET_POSTED_WRITE_STAT_LEN] = {};
        put16(pw, fca_accel::batteries, b.n);
        put16(pw, fca_accel::charged, b.charged);
        put16(pw, fca_accel::failed, b.failed);
        EXPECT_EQ(battery_status(pw), b.want) << b.n << " " << b.charged << " " << b.failed;
    }
    // The low status bits give a status of their own when one is set alone; pairs such as 0x3 and
    // 0x5 fall back to 1. Bit 0x10 makes bad_data 3 and lifts the condition of 0x11 from 2 to 3. A
    // nonzero error is translated by value, 5 to 12 and 20 to 17; with error 0 the code is 2, or 3
    // at status bits 2 and 4.
    const struct { uint8_t disabled; uint32_t status; unsigned error; uint8_t st, bad, err, cond; } accels[] = {
        {1, 0, 0, 2, 2, 2, 1}, {0, 1, 0, 3, 2, 2, 2}, {0, 2, 0, 4, 2, 3, 3}, {0, 4, 0, 5, 2, 3, 4},
        {0, 0, 0, 1, 2, 2, 1}, {0, 0x11, 0, 3, 3, 2, 3}, {0, 0x3, 5, 1, 2, 12, 1}, {0, 0x5, 19, 1, 2, 11, 1},
        {0, 0x3, 20, 1, 2, 17, 1}, {0, 0x3, 21, 1, 2, 1, 1}, {0, 0x3, 16, 1, 2, 8, 1}, {0, 0x12, 9, 4, 3, 16, 3},
    };
    for (const auto &a : accels) {
        uint8_t pw[FCA_RET_POSTED_WRITE_STAT_LEN] = {};
        pw[fca_accel::disabled] = a.disabled;
        put32(pw, fca_accel::status, a.status);
        put16(pw, fca_accel::error, a.error);
        // Two batteries, both charged, come out as battery status 2, so the conditions expected
        // here stem from the accelerator fields alone.
        put16(pw, fca_accel::batteries, 2);
        put16(pw, fca_accel::charged, 3);
        fca_accel_rec rec;
        fill_accel(rec, pw);
        EXPECT_EQ(rec.status, a.st) << a.status;
        EXPECT_EQ(rec.bad_data, a.bad) << a.status;
        EXPECT_EQ(rec.error_code, a.err) << a.status << " " << a.error;
        EXPECT_EQ(rec.condition, a.cond) << a.status;
    }
    // Status 3 with good batteries has condition 2 in the table above. Battery status 3 lifts it
    // to 3, and battery status 1 brings it to 1 in spite of the accelerator status.
    fca_accel_rec weak;
    weak.battery = 3;
    weak.status = 3;
    EXPECT_EQ(accel_condition(weak), 3);
    weak.battery = 1;
    EXPECT_EQ(accel_condition(weak), 1);
}

TEST(FcaRules, LogicalDriveStatusRebuildAndCondition)
{
    // The controller's 0 to 12 move up by two, and 13, the first value beyond them, becomes 1.
    for (uint8_t b = 0; b <= 13; ++b)
        EXPECT_EQ(ldrive_status(b), b <= 12 ? b + 2 : 1) << int(b);
    // Status 7 measures against the third argument: (1000-250)*100/1000 is 75, and the 5000 plays
    // no part.
    EXPECT_EQ(percent_rebuild(7, 250, 1000, 5000), 75);
    // Status 12 measures against the fourth argument instead, so a third argument of 0 does no
    // harm.
    EXPECT_EQ(percent_rebuild(12, 250, 0, 1000), 75);
    EXPECT_EQ(percent_rebuild(7, 250, 0, 1000), 255);   // no rebuild blocks
    EXPECT_EQ(percent_rebuild(12, 1, 1000, 0), 255);    // no total blocks
    EXPECT_EQ(percent_rebuild(7, 3000, 1000, 0), 0);    // remaining above the whole: clamped
    // Other statuses have no percentage, even with usable block counts.
    EXPECT_EQ(percent_rebuild(2, 250, 1000, 1000), 255);
    EXPECT_EQ(percent_rebuild(7, 1, 3, 0), 66);         // truncated toward zero
    // The statuses are those ldrive_status returns, so 14 is the controller's 12. A spare
    // condition of 3 lifts a drive at status 2 from 2 to 3, while spare conditions 0 and 2 leave
    // it at 2.
    const struct { uint8_t status, spare, want; } conds[] = {
        {3, 0, 4}, {11, 1, 4}, {5, 0, 3}, {14, 0, 3}, {2, 3, 3}, {1, 1, 1}, {1, 0, 2}, {2, 2, 2}, {2, 0, 2}};
    for (const auto &c : conds)
        EXPECT_EQ(ldrive_condition(c.status, c.spare), c.want) << int(c.status) << " " << int(c.spare);
}

TEST(FcaRules, SpareRefresh)
{
    std::vector<uint8_t> st(FCA_SENSE_LDRIVE_STAT_LEN, 0);
    // Spares in use are a bit mask by drive index, while stat_rebuilding holds one index and
    // stat_replaced one byte per drive.
    put32(st.data(), fca_ld::stat_spares_used, 1u << 6);
    st[fca_ld::stat_rebuilding] = 6;
    st[fca_ld::stat_replaced + 6] = 17;
    fca_spare_rec s;
    s.index = 6;
    refresh_spare(s, st.data(), 40);
    EXPECT_EQ(s.status, 4);
    EXPECT_EQ(s.percent, 40);
    // The replaced drive 17 is split by seven bays to a bus: 17/7 is 2, plus one is bus 3, and the
    // remainder is bay 3.
    EXPECT_EQ(s.replaced_bus, 3);
    EXPECT_EQ(s.replaced_bay, 3);
    EXPECT_EQ(s.condition, 2);
    // Refreshed in this pass at status 4: left as it is.
    std::vector<uint8_t> failed(FCA_SENSE_LDRIVE_STAT_LEN, 0);
    put32(failed.data(), fca_ld::stat_failed, 1u << 6);
    refresh_spare(s, failed.data(), 255);
    EXPECT_EQ(s.status, 4);
    // The first refresh set this flag. Until it is cleared, the failed bit cannot change a spare
    // at status 4.
    s.refreshed = false;
    refresh_spare(s, failed.data(), 255);
    EXPECT_EQ(s.status, 3);
    EXPECT_EQ(s.condition, 4);
    // The replaced byte is 0 here, which would read as bus 1; 255 shows that a spare out of use
    // names no replaced drive.
    EXPECT_EQ(s.replaced_bus, 255);
    s.refreshed = false;
    st[fca_ld::stat_rebuilding] = 5;  // in use, not the one rebuilding
    refresh_spare(s, st.data(), 40);
    EXPECT_EQ(s.status, 5);
    // The 40 passed in belongs to the spare that is rebuilding, so this one gets 255.
    EXPECT_EQ(s.percent, 255);
}

TEST(FcaRules, Pages)
{
    // One failed supply beside a good one makes the box 3, and both failed make it 4, the same
    // rule as pair_condition.
    const struct { uint8_t f0, f1, status0, cond0, box; } power[] = {
        {0x00, 0x00, 2, 1, 1}, {0x40, 0x40, 3, 2, 2}, {0xC0, 0x40, 4, 4, 3}, {0xC0, 0xC0, 4, 4, 4}};
    for (const auto &p : power) {
        // The texts are filled in beforehand so that the row with flags 0 can show them being
        // cleared.
        fca_box_rec box;
        box.psu[0].serial = "S";
        box.psu[0].revision = "01";
        box.psu[0].firmware = "1.05";
        uint8_t page[FCA_PAGE_LEN] = {};
        page[2] = p.f0;
        page[4] = p.f1;
        decode_power_page(&box, page);
        EXPECT_EQ(box.psu[0].status, p.status0) << int(p.f0);
        EXPECT_EQ(box.psu[0].condition, p.cond0) << int(p.f0);
        EXPECT_EQ(box.psu_cond, p.box) << int(p.f0) << " " << int(p.f1);
        EXPECT_EQ(box.psu[0].serial.empty(), p.f0 == 0) << int(p.f0);
        EXPECT_EQ(box.psu[0].firmware.empty(), p.f0 == 0);
    }
    // Bit 0x80 on top of 0x40 turns status 3 into 4, and 0x08 as well turns it into 5.
    const struct { uint8_t f, status, cond, location; } fans[] = {
        {0xC8, 5, 4, 1}, {0xC0, 4, 3, 1}, {0x47, 3, 2, 2}, {0x00, 2, 1, 1}};
    for (const auto &f : fans) {
        fca_box_rec box;
        uint8_t page[FCA_PAGE_LEN] = {};
        page[4] = f.f;
        decode_fan_page(&box, page);
        EXPECT_EQ(box.fan.status, f.status) << int(f.f);
        EXPECT_EQ(box.fan.condition, f.cond) << int(f.f);
        EXPECT_EQ(box.fan.location, f.location) << int(f.f);
        EXPECT_EQ(box.fan_cond, f.cond);
    }
    // Flags 0x40, limit 60, hysteresis 45, as the temperature trap check
    // reports its status between readings.
    const struct { uint8_t value, reported, want; } temps[] = {
        {40, 2, 2}, {45, 2, 3}, {31, 3, 3}, {30, 3, 2}, {46, 3, 3}};
    fca_box_rec box;
    for (const auto &t : temps) {
        uint8_t page[FCA_PAGE_LEN] = {};
        page[2] = 0x40; page[3] = t.value; page[4] = 60; page[5] = 45;
        box.temp[0].stored_status = t.reported;
        decode_temperature_page(&box, page);
        EXPECT_EQ(box.temp[0].status, t.want) << int(t.value) << " after " << int(t.reported);
    }
    // H 140 with L 20: 2H - L is 260, 4 in eight bits.
    uint8_t page[FCA_PAGE_LEN] = {};
    page[2] = 0x40; page[3] = 5; page[4] = 20; page[5] = 140;
    box.temp[0].stored_status = 3;
    decode_temperature_page(&box, page);
    EXPECT_EQ(box.temp[0].status, 3);
    page[3] = 4;
    decode_temperature_page(&box, page);
    EXPECT_EQ(box.temp[0].status, 2);
    // The reading is still 4, which gave status 2 a moment ago: the failed flag outranks it.
    page[2] = 0xC3;  // failed, location 3
    page[6] = 0x00;  // sensor 2 absent
    decode_temperature_page(&box, page);
    EXPECT_EQ(box.temp[0].status, 4);
    EXPECT_EQ(box.temp[0].location, 3);
    EXPECT_EQ(box.temp[1].status, 1);
    EXPECT_EQ(box.temp_cond, 4);
    // Without bit 0x40 the answer is 2 whatever else is set, as 0x0C shows. With it, 0x04 outranks
    // 0x08.
    const struct { uint8_t f, want; } duplex[] = {{0x00, 2}, {0x44, 3}, {0x4C, 3}, {0x48, 4}, {0x40, 1}, {0x0C, 2}};
    for (const auto &d : duplex)
        EXPECT_EQ(duplex_of(d.f), d.want) << int(d.f);
}

TEST(FcaRules, PhysicalDriveIdentityAndTexts)
{
    uint8_t id[FCA_ID_PDRIVE_LEN] = {};
    std::memset(id + fca_pdrive::model, 'M', fca_pdrive::model_len);     // full width, no NUL
    std::memset(id + fca_pdrive::serial, 'S', fca_pdrive::serial_len);   // runs into the firmware
    std::memcpy(id + fca_pdrive::firmware, "B016XYZW", 8);
    id[fca_pdrive::bus] = 1;
    id[fca_pdrive::bay] = 3;
    put16(id, fca_pdrive::block_size, 512);
    put32(id, fca_pdrive::blocks, 4096000);
    // Bit 0x01 makes the byte count: without it width and speed are 1 and the failure code stays
    // 0, though the buffer holds 9. Bit 0x04 raises the width to 3; 0x08 raises the speed to 3,
    // and 0x40 with it to 4.
    const struct { uint8_t transfer, monitoring, width, speed, failure, prefail; } cases[] = {
        {0x00, 0x00, 1, 1, 0, 2}, {0x01, 0x04, 2, 2, 9, 3}, {0x05, 0, 3, 2, 9, 2}, {0x09, 0, 2, 3, 9, 2},
        {0x4D, 0, 3, 4, 9, 2}};
    for (const auto &c : cases) {
        id[fca_pdrive::transfer] = c.transfer;
        id[fca_pdrive::monitoring] = c.monitoring;
        id[fca_pdrive::failure] = 9;
        fca_pdrive_rec d;
        // The index must be set before the call: bit 10 of the mask passed in stands for this
        // drive and gives placement 3.
        d.index = 10;
        fill_pdrive_identity(d, id, 1u << 10);
        EXPECT_EQ(d.width, c.width) << int(c.transfer);
        EXPECT_EQ(d.speed, c.speed) << int(c.transfer);
        EXPECT_EQ(d.failure, c.failure) << int(c.transfer);
        EXPECT_EQ(d.prefail_monitoring, c.prefail);
        EXPECT_EQ(d.model, std::string(40, 'M'));
        EXPECT_EQ(d.serial, std::string(40, 'S'));
        EXPECT_EQ(d.firmware, "B016XYZW");
        EXPECT_EQ(d.bus, 2);
        EXPECT_EQ(d.bay, 3);
        // 4096000 blocks of 512 bytes are 2000 units of 1048576 bytes.
        EXPECT_EQ(d.size, 2000u);
        EXPECT_EQ(d.placement, 3);
    }
    EXPECT_EQ(fca_text(reinterpret_cast<const uint8_t *>("AB\0CD"), 5), "AB");
    // Unlike fca_text, the hex form goes by the length, so the zero byte is printed too.
    EXPECT_EQ(fca_hex(reinterpret_cast<const uint8_t *>("\x01\xAB\x00"), 3), "01AB00");
    const struct { uint8_t s, want; } pd[] = {{6, 4}, {5, 3}, {4, 3}, {3, 2}, {2, 1}, {1, 1}};
    for (const auto &p : pd)
        EXPECT_EQ(pdrive_condition(p.s), p.want);
}

TEST(FcaRules, EventsAndRollUps)
{
    // Class 1 counts whatever its subclass and detail. Class 0 with subclass 1 counts at detail 0
    // but not at 1. Class 5 depends on b12 and b13 under subclass 0: a 2 in either counts, 1 with
    // 3 does not.
    const struct { unsigned cls, sub, detail; uint8_t b12, b13; bool change; } events[] = {
        {5, 0, 0, 2, 0, true}, {5, 0, 0, 0, 2, true}, {5, 0, 0, 1, 12, true}, {5, 0, 0, 7, 7, true},
        {5, 0, 0, 1, 3, false}, {5, 1, 0, 2, 2, false}, {1, 9, 9, 0, 0, true}, {0, 1, 0, 0, 0, true},
        {0, 1, 1, 0, 0, false}, {3, 0, 0, 0, 0, false}};
    for (const auto &e : events) {
        uint8_t r[FCA_READ_CTLR_EVENT_LEN] = {};
        put16(r, fca_event::cls, e.cls);
        put16(r, fca_event::subclass, e.sub);
        put16(r, fca_event::detail, e.detail);
        r[fca_event::b12] = e.b12;
        r[fca_event::b13] = e.b13;
        EXPECT_EQ(event_is_change(r), e.change) << e.cls << "/" << e.sub << "/" << e.detail << " " << int(e.b12)
                                                << " " << int(e.b13);
    }
    // Drive condition 4 is held down to 3 in the roll-up, while a controller condition of 4 passes
    // through in full.
    fca_box_rec b;
    b.pd_cond = 4;
    b.psu_cond = b.fan_cond = b.temp_cond = b.ctlr_cond = b.ld_cond = 2;
    EXPECT_EQ(box_overall(b), 3);  // a failed drive in a healthy box
    b.ctlr_cond = 4;
    EXPECT_EQ(box_overall(b), 4);
    b.ctlr_cond = 2;
    b.pd_cond = 3;
    EXPECT_EQ(box_overall(b), 3);
    EXPECT_EQ(pair_condition(4, 2), 3);
    EXPECT_EQ(pair_condition(4, 4), 4);
    EXPECT_EQ(pair_condition(3, 2), 3);
}

}  // namespace
