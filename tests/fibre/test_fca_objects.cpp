// The fibre channel agent's object kinds against the storage peer's MIB
// table, the value rules of the images, update-if-changed and the sweep in
// a scratch registry directory, and the blink SET's refusals.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "agent.h"
#include "agent_obj.h"
#include "fca_objects.h"
#include "mib_tables.h"
#include "queue.h"

namespace {

namespace fs = std::filesystem;

// The item names the peer serves for "fca/<kind>", in its order.
std::vector<std::string> peer_names(const std::string &kind)
{
    std::vector<std::string> out;
    // Scans the whole table and keeps its order, which the caller compares along with the names.
    for (int i = 0; i < pairs_table_count; ++i)
        if (std::string(pairs_table[i].path) == "fca/" + kind)
            out.push_back(pairs_table[i].name);
    return out;
}

uint32_t u32(const uint8_t *p)
{
    // Copied bytewise because the data pointer need not be aligned for a 32-bit read.
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

TEST(FcaKinds, SizesOffsetsAndNames)
{
    // Expected layout of each kind, with offsets listed mainly around items wider than 4 bytes.
    // For spare, item 8 lies at 8 * 4 = 32 and ends at 36, and the 4-byte mark brings the data to
    // 40.
    const struct {
        fca_kind_id id;
        const char *kind;
        size_t items;
        uint32_t data;
        std::vector<std::pair<size_t, uint32_t>> offsets;   // item position, data offset
    } cases[] = {
        {FCA_MISC, "misc", 3, 20, {{2, 8}}},
        {FCA_HOST, "host", 9, 420, {{5, 20}, {6, 276}, {7, 348}, {8, 352}}},
        {FCA_ARRAY, "array", 12, 1060, {{3, 12}, {4, 268}, {6, 276}, {9, 1044}, {11, 1052}}},
        {FCA_ACCEL, "accel", 13, 308, {{11, 44}, {12, 300}}},
        {FCA_LOG, "log", 12, 556, {{7, 28}, {8, 284}, {9, 288}, {10, 544}, {11, 548}}},
        {FCA_PHY, "phy", 49, 956, {{2, 8}, {3, 264}, {4, 520}, {42, 672}, {43, 928}, {47, 944}, {48, 948}}},
        {FCA_THRESHOLD, "threshold", 12, 52, {{11, 44}}},
        {FCA_SPARE, "spare", 9, 40, {{8, 32}}},
        {FCA_CHASSIS, "chassis", 19, 2096, {{2, 8}, {9, 1800}, {10, 2056}, {18, 2088}}},
        {FCA_IOSLOT, "ioslot", 3, 16, {{2, 8}}},
        {FCA_PWRBAY, "pwrbay", 9, 796, {{6, 24}, {8, 536}}},
        {FCA_FAN, "fan", 7, 56, {{5, 20}, {6, 44}}},
        {FCA_TEMP, "temp", 8, 36, {{7, 28}}},
        {FCA_BACKPLANE, "backplane", 5, 276, {{2, 8}, {3, 264}, {4, 268}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        const fca_kind &k = fca_kind_of(c.id);
        EXPECT_STREQ(k.kind, c.kind);
        // Fatal, because the offsets and the name comparison below rely on the item count being
        // right.
        ASSERT_EQ(k.count, c.items);
        EXPECT_EQ(k.data_size, c.data);
        // The values, the 2 pad bytes of host, the poll word of misc, the mark.
        const uint32_t extra = c.id == FCA_HOST ? 2 : c.id == FCA_MISC ? 4 : 0;
        EXPECT_EQ(fca_item_offset(k, k.count) + extra + 4, k.data_size);
        for (const auto &[position, offset] : c.offsets)
            EXPECT_EQ(fca_item_offset(k, position), offset) << position;
        std::vector<std::string> names;
        for (size_t i = 0; i < k.count; ++i)
            names.push_back(k.rows[i].name);
        // Order matters as well as spelling: an item's position here has to be its position in the
        // peer's table.
        EXPECT_EQ(names, peer_names(c.kind));
    }
}

// Gives each test its own registry directory and an empty object list, since both the directory
// setting and obj_list are shared by the whole process.
class FcaObjects : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/fcaobj.XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = std::string(tmpl) + "/fca";
        fs::create_directories(dir_);
        agent_obj_set_dir(dir_);
    }
    void TearDown() override
    {
        // Each object is unlinked before it is freed, and the loop ends when the list returns
        // null. Objects left over would be found by the next test.
        while (void *d = queue_remove(&obj_list, QUEUE_HEAD))
            free_obj(static_cast<obj_rec *>(d));
        // dir_ is the fca directory inside the temporary one, so the parent is what has to be
        // removed.
        fs::remove_all(fs::path(dir_).parent_path());
    }
    // In nanoseconds, so that two writes within the same second can be told apart; -1 stands for a
    // missing file.
    int64_t mtime(const std::string &name)
    {
        struct stat st {};
        if (::stat((dir_ + "/" + name).c_str(), &st) != 0)
            return -1;
        return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    std::string dir_;
};

TEST_F(FcaObjects, FileSizesAndWriteOnChange)
{
    fca_spare_rec s;
    s.box_index = 1;
    s.index = 6;
    fca_image im(fca_kind_of(FCA_SPARE));
    fca_spare_image(im, s);
    ASSERT_EQ(fca_update_table("spare.1.6", &im, {}, 0), 0);
    ASSERT_TRUE(fs::exists(dir_ + "/spare.1.6"));
    // The size is 252 + 720 + 40 = 1012 bytes, growing by 80 for each item of the kind.
    EXPECT_EQ(fs::file_size(dir_ + "/spare.1.6"), 252u + 80u * 9 + 40);
    const int64_t first = mtime("spare.1.6");
    // Without the pause, a needless rewrite could get the same time stamp and go unnoticed.
    usleep(20000);
    ASSERT_EQ(fca_update_table("spare.1.6", &im, {}, 1), 0);
    EXPECT_EQ(mtime("spare.1.6"), first) << "equal data is not written; the mark does not count";
    s.status = 5;
    fca_image changed(fca_kind_of(FCA_SPARE));
    fca_spare_image(changed, s);
    ASSERT_EQ(fca_update_table("spare.1.6", &changed, {}, 0), 0);
    EXPECT_NE(mtime("spare.1.6"), first);
    obj_rec *obj = agent_obj_find("spare.1.6");
    ASSERT_NE(obj, nullptr);
    // Three updates were made but only the first and third wrote the file, and the count follows
    // the writes.
    EXPECT_EQ(obj->instance_count, 2);
    // Status is the third 4-byte value, hence offset 8. The next one was never set in the record
    // and still holds 255, which the image widens to a 32-bit -1.
    EXPECT_EQ(u32(obj_data(obj) + 8), 5u);
    EXPECT_EQ(u32(obj_data(obj) + 12), 0xFFFFFFFFu) << "replaced bay 255 as -1";
    // The mark occupies the last 4 of the 40 data bytes, behind the 36 bytes of values.
    EXPECT_EQ(u32(obj_data(obj) + 36) & FCA_MARK_REFRESHED, FCA_MARK_REFRESHED);
}

TEST_F(FcaObjects, SweepRemovesUnmarkedObjects)
{
    // Three distinct images, so that each object is created with data of its own. Created with a
    // last argument of 0, they do not survive a sweep; an update with 1 protects an object even
    // when its data is equal.
    fca_image a(fca_kind_of(FCA_TEMP)), b(fca_kind_of(FCA_TEMP)), c(fca_kind_of(FCA_TEMP));
    a.put(0, 1);
    b.put(0, 2);
    c.put(0, 3);
    ASSERT_EQ(fca_update_table("temp.1.1", &a, {}, 0), 0);
    ASSERT_EQ(fca_update_table("temp.1.2", &b, {}, 0), 0);
    ASSERT_EQ(fca_update_table("temp.1.3", &c, {}, 0), 0);
    // A rebuild pass that refreshes only the second.
    ASSERT_EQ(fca_update_table("temp.1.2", &b, {}, 1), 0);
    fca_sweep_stale();
    EXPECT_FALSE(fs::exists(dir_ + "/temp.1.1"));
    EXPECT_TRUE(fs::exists(dir_ + "/temp.1.2"));
    EXPECT_FALSE(fs::exists(dir_ + "/temp.1.3"));
    EXPECT_EQ(agent_obj_find("temp.1.1"), nullptr);
    obj_rec *kept = agent_obj_find("temp.1.2");
    ASSERT_NE(kept, nullptr);
    // The mark sits at 36 - 4 = 32. Since the sweep clears it on the survivors, an object has to
    // be refreshed again before every sweep, which is why the next one removes this object too.
    EXPECT_EQ(u32(obj_data(kept) + 32), 0u) << "the mark is cleared";
    // The next sweep without any refresh empties the list.
    fca_sweep_stale();
    EXPECT_EQ(obj_list, nullptr);
    EXPECT_FALSE(fs::exists(dir_ + "/temp.1.2"));
    fca_sweep_stale();   // an empty list stays empty
    EXPECT_EQ(obj_list, nullptr);
}

TEST_F(FcaObjects, LengthsOfTheListItems)
{
    fca_host_rec h;
    h.index = 6;
    h.boxes = {1, 2, 3};
    h.wwn = "200000E08B0001000123456789";   // longer than the 17 bytes kept
    fca_image im(fca_kind_of(FCA_HOST));
    fca_host_image(im, h);
    // Each pair is an item position and its length in bytes: three box numbers of 2 bytes make 6
    // for item 6, and item 8 has an empty list and so length 0.
    ASSERT_EQ(fca_update_table("host.6", &im, {{6, 6}, {8, 0}}, 0), 0);
    obj_rec *obj = agent_obj_find("host.6");
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj_items(obj)[6].length, 6);
    EXPECT_EQ(obj_items(obj)[8].length, 0);
    // The first 17 characters remain, and the value is still terminated, as it is read here as a C
    // string.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(item_value(&obj_items(obj)[5]))), "200000E08B0001000");
    // The box list starts at offset 276 with 2 bytes per entry, so the low byte of the third box
    // number is at 276 + 4.
    EXPECT_EQ(obj_data(obj)[276 + 4], 3);
}

TEST(FcaImages, MinusOneRulesOfTheDrive)
{
    fca_pdrive_rec d;
    d.status = 3;
    // The same 0xFFFF is treated differently by item: spin-up and time-outs turn it into a 32-bit
    // -1, while for hardware errors it is an ordinary count of 65535.
    d.stats.spinup = 0xFFFF;
    d.stats.w[0] = 0xFFFF;   // time-outs
    d.stats.w[5] = 0xFFFF;   // hardware errors
    d.stats.w[4] = 7;        // media errors
    d.test_percent[1] = 255;
    d.test_percent[2] = 40;
    fca_image im(fca_kind_of(FCA_PHY));
    // Null means nothing has been published for this drive yet, so all values come from the record
    // itself.
    fca_pdrive_image(im, d, nullptr);
    const fca_kind &k = fca_kind_of(FCA_PHY);
    // Reads an item by position through the offset table, as the strings in between make the
    // offsets uneven.
    auto at = [&](size_t position) { return u32(im.data() + fca_item_offset(k, position)); };
    EXPECT_EQ(at(20), 0xFFFFFFFFu) << "spin-up, wide -1";
    EXPECT_EQ(at(22), 0xFFFFFFFFu) << "test 2, 255 as -1";
    EXPECT_EQ(at(23), 40u);
    EXPECT_EQ(at(24), 0xFFFFFFFFu) << "time-outs, wide -1";
    EXPECT_EQ(at(32), 7u);
    EXPECT_EQ(at(33), 65535u) << "hardware errors stay 65535";
    EXPECT_EQ(at(25), 0xFFFFFFFFu) << "never read";

    // Failed with a published object: identity kept, reference hours -1.
    fca_image before(k);
    d.model = "OLD MODEL";
    d.serial = "OLD SERIAL";
    d.size = 100;
    d.blink = 9;
    // This image plays the part of the data already published while the drive was still in status
    // 3.
    fca_pdrive_image(before, d, nullptr);
    fca_pdrive_rec now = d;
    // Status 6 marks the drive as failed. The record now brings a different model, an empty serial
    // number and zero size and blink time, none of which may replace the published values.
    now.status = 6;
    now.model = "NEW";
    now.serial = "";
    now.size = 0;
    now.blink = 0;
    now.stats.ref_hours = 55;
    fca_image failed(k);
    fca_pdrive_image(failed, now, before.data());
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(failed.data() + fca_item_offset(k, 2))), "OLD MODEL");
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(failed.data() + fca_item_offset(k, 42))), "OLD SERIAL");
    EXPECT_EQ(u32(failed.data() + fca_item_offset(k, 37)), 100u);
    EXPECT_EQ(u32(failed.data() + fca_item_offset(k, 47)), 9u) << "blink time kept";
    // The reference hours come out as -1 although the record says 55, so they are neither kept
    // from the old image nor taken from the new record.
    EXPECT_EQ(u32(failed.data() + fca_item_offset(k, 7)), 0xFFFFFFFFu);
    // The status is taken from the new record, or the failure itself would stay hidden.
    EXPECT_EQ(u32(failed.data() + fca_item_offset(k, 5)), 6u);
}

TEST_F(FcaObjects, BlinkSetRefusals)
{
    fca_image im(fca_kind_of(FCA_PHY));
    ASSERT_EQ(fca_update_table("phy.1.3", &im, {}, 0), 0);
    obj_rec *obj = agent_obj_find("phy.1.3");
    ASSERT_NE(obj, nullptr);
    // Points into the published object's own item array, which is where the hook lookup and the
    // SET handler expect the item.
    item_desc *blink = &obj_items(obj)[FCA_PHY_BLINK_ITEM];
    EXPECT_EQ(blink->access, ACCESS_RDWR);
    EXPECT_EQ(obj_items(obj)[5].access, ACCESS_RD);
    // The hook belongs to the blink item; item 46 of the same object has none.
    EXPECT_EQ(item_set_hook(blink), &fca_blink_set);
    EXPECT_EQ(item_set_hook(&obj_items(obj)[46]), nullptr);
    // The value 30 as a 32-bit integer, low byte first.
    const uint8_t v[4] = {30, 0, 0, 0};
    // The check phase looks at the item and the length and passes here without a controller; only
    // the commit needs one.
    EXPECT_EQ(fca_blink_set(SET_OP_CHECK, obj, blink, v, 4), 0);
    EXPECT_EQ(fca_blink_set(SET_OP_CHECK, obj, blink, v, 1), -1) << "shorter than 4 bytes";
    EXPECT_EQ(fca_blink_set(SET_OP_CHECK, obj, &obj_items(obj)[46], v, 4), -1) << "another item";
    // No controller behind the lists here: the blink fails, nothing stored.
    EXPECT_EQ(fca_blink_set(SET_OP_COMMIT, obj, blink, v, 4), -1);
    // A failed commit must leave the published value at the 0 of the fresh image, so readers never
    // see a blink time that was not applied.
    EXPECT_EQ(u32(item_value(blink)), 0u);
}

}  // namespace
