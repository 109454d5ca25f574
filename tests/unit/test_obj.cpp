/*
 * Takes registry records through their life: built in memory, kept on a list, written to a file,
 * read back, searched, dumped and deleted. The layout tests build the expected bytes from numeric
 * offsets instead of the struct, so a moved field shows as a mismatch. A fixture gives each of its
 * tests a temporary directory and an empty list; records on that list go in TearDown, while
 * records made without a list are freed by the test. Reader tests shorten or damage files and
 * expect null, and the instance tests work from file names alone.
 */
#include "obj.h"
#include "agentmsg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "queue.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Fills the slots behind the last arc in what next_obj_instance returns: the one-arc instance 3
// comes back as 3 followed by four of these.
constexpr int32_t NONE = 0x0FFFFFFF;

// Records keep addresses in 32-bit fields, so on a 64-bit build just the lower half can be
// compared.
uint32_t low32(const void *p)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

// memcpy works at offsets of any alignment and stores in the machine's own byte order, as the
// record does. The buffer must already reach past the written bytes.
void put16(Bytes &b, size_t at, uint16_t v)
{
    std::memcpy(&b[at], &v, sizeof v);
}
void put32(Bytes &b, size_t at, uint32_t v)
{
    std::memcpy(&b[at], &v, sizeof v);
}
// Writes no NUL; the images it is used on start out zeroed, which supplies one.
void put_text(Bytes &b, size_t at, const std::string &s)
{
    std::memcpy(&b[at], s.data(), s.size());
}
uint32_t get32(const Bytes &b, size_t at)
{
    uint32_t v;
    std::memcpy(&v, &b[at], sizeof v);
    return v;
}

Bytes file_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncates first, so a shortened image really gives a shorter file.
void write_bytes(const std::string &path, const Bytes &b)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Relies on a record being one block, with total_size covering the header, the descriptors and the
// values.
Bytes record_bytes(const obj_rec *obj)
{
    auto *p = reinterpret_cast<const uint8_t *>(obj);
    return Bytes(p, p + obj->total_size);
}

std::vector<obj_rec *> list_records(queue_node **list)
{
    std::vector<obj_rec *> out;
    queue_node *cursor = *list;
    // The limit of 100 ends the loop even if a broken list runs in a circle. queue_walk moves the
    // cursor on, which is why it gets the cursor's address.
    while (cursor != nullptr && out.size() < 100)
        out.push_back(static_cast<obj_rec *>(queue_walk(list, &cursor, QUEUE_WALK_NEXT)));
    return out;
}

// Exists for its address, which the tests store in a descriptor and compare.
int hook_accept(uint32_t, obj_rec *, item_desc *, const uint8_t *, uint32_t)
{
    return 0;
}

class ObjFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/objXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override
    {
        // A null record with number 0 deletes the whole list, so tests need not clean up the
        // records they put on it.
        delete_obj(&list_, nullptr, 0);
        // The mailbox number outlives a test. Putting it back gives later tests the 0xFFFFFFFF
        // that they expect in new records.
        set_obj_mbox(0xFFFFFFFFu);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string path(const std::string &rel) const { return dir_ + "/" + rel; }
    void touch(const std::string &rel)
    {
        fs::create_directories(fs::path(path(rel)).parent_path());
        std::ofstream(path(rel)).put('x');
    }

    // The record the layout tests share: a counter, a 16-byte text and six
    // raw bytes with a set hook, placed one after another in the value area.
    obj_rec *make_sample(queue_node **list, const std::string &rel)
    {
        // The value area is exactly 4 + 16 + 6 = 26 bytes, so the values start at 0, 4 and 20 with
        // no gap.
        obj_rec *obj = create_obj(list, 7, path(rel).c_str(), 1, 4 + 16 + 6, 3);
        if (obj == nullptr)
            return nullptr;
        item_desc *items = obj_items(obj);
        uint8_t *data = obj_data(obj);
        init_item(11, &items[0], "vsxCtlrErrors", 4, ITEM_UNSIGNED, ACCESS_RD, STATUS_ENABLED, data, nullptr);
        init_item(12, &items[1], "vsxCtlrName", 16, ITEM_STRING, ACCESS_RDWR, STATUS_ENABLED, data + 4, nullptr);
        init_item(13, &items[2], "vsxCtlrSerial", 6, ITEM_RAW, ACCESS_WR, STATUS_DISABLED, data + 20,
                  hook_accept);
        const uint32_t counter = 0xA1B2C3D4u;
        std::memcpy(data, &counter, 4);
        // "disk0" and its NUL take 6 of the 16 bytes. The other ten stay zero from creation, which
        // the expected image relies on.
        std::strcpy(reinterpret_cast<char *>(data + 4), "disk0");
        const uint8_t raw[6] = {0xDE, 0xAD, 0x00, 0x01, 0xFF, 0x7F};
        std::memcpy(data + 20, raw, 6);
        return obj;
    }

    std::string dir_;
    queue_node *list_ = nullptr;
};

// ---- Byte layout of a record and its file ----------------------------------

TEST_F(ObjFiles, FileHoldsTheRecordByteForByte)
{
    // Has to come before make_sample: a new record takes the number in force at that moment and
    // carries it in its first four bytes.
    set_obj_mbox(0x12345678u);
    obj_rec *obj = make_sample(&list_, "xra/ctlr.4");
    ASSERT_NE(obj, nullptr);

    // The expected image, built from the field offsets alone.
    const size_t items_at = 0xFC, data_at = 0xFC + 3 * 80, total = data_at + 26;
    // Starting from zeros means that padding and unused slots must be zero too. The header is 252
    // bytes and three descriptors take 240, so values begin at 492 and the record ends at 518.
    Bytes want(total, 0);
    put32(want, 0x00, 0x12345678u);
    put_text(want, 0x04, path("xra/ctlr.4"));
    // The name is the last directory and the file name, without the path in front of them.
    put_text(want, 0x68, "xra/ctlr.4");
    put32(want, 0xA4, 7);
    put32(want, 0xA8, 4);        // instance {4}
    // The instance count follows fifteen slots of 4 bytes: 0xA8 + 60 = 0xE4.
    put32(want, 0xE4, 1);
    put32(want, 0xE8, static_cast<uint32_t>(total));
    put32(want, 0xEC, 3);
    put32(want, 0xF0, 26);
    const auto *base = reinterpret_cast<const uint8_t *>(obj);
    // The image contains the addresses of the descriptors and of the values, so these two fields
    // are taken from the live record.
    put32(want, 0xF4, low32(base + items_at));
    put32(want, 0xF8, low32(base + data_at));
    struct Desc {
        const char *name;
        uint16_t size, id;
        uint8_t type, access, status;
        size_t value_at;   // in the value area
        uint32_t hook;
    };
    const Desc descs[] = {
        {"vsxCtlrErrors", 4, 11, ITEM_UNSIGNED, ACCESS_RD, STATUS_ENABLED, 0, 0},
        {"vsxCtlrName", 16, 12, ITEM_STRING, ACCESS_RDWR, STATUS_ENABLED, 4, 0},
        {"vsxCtlrSerial", 6, 13, ITEM_RAW, ACCESS_WR, STATUS_DISABLED, 20,
         low32(reinterpret_cast<const void *>(&hook_accept))},
    };
    for (size_t i = 0; i < 3; ++i) {
        const size_t d = items_at + 80 * i;
        put_text(want, d, descs[i].name);
        // init_item sets both the size of the field and its current length to the given size; the
        // length may be lowered afterwards.
        put16(want, d + 0x3C, descs[i].size);
        put16(want, d + 0x3E, descs[i].size);
        want[d + 0x40] = descs[i].type;
        want[d + 0x41] = descs[i].access;
        want[d + 0x42] = descs[i].status;
        put32(want, d + 0x44, descs[i].hook);
        // A value is located by its distance from its own descriptor. The third descriptor is at
        // 252 + 160 = 412 and its value at 492 + 20 = 512, so the field holds 100.
        put32(want, d + 0x48, static_cast<uint32_t>(data_at + descs[i].value_at - d));
        put16(want, d + 0x4C, descs[i].id);
    }
    // The counter 0xA1B2C3D4 appears with its lowest byte first, so this image fits a
    // little-endian machine.
    const uint8_t values[26] = {0xD4, 0xC3, 0xB2, 0xA1, 'd', 'i', 's', 'k', '0', 0, 0, 0, 0,
                                0,    0,    0,    0,    0,   0,   0,   0xDE, 0xAD, 0x00, 0x01, 0xFF, 0x7F};
    std::memcpy(&want[data_at], values, sizeof values);

    EXPECT_EQ(record_bytes(obj), want);
    // The descriptor has just 4 bytes for the hook, yet the whole pointer must come back for the
    // record that set it.
    EXPECT_EQ(item_set_hook(&obj_items(obj)[2]), &hook_accept);
    EXPECT_EQ(item_set_hook(&obj_items(obj)[0]), nullptr);

    // An older, longer file with other permissions: rewritten in place, never
    // truncated, and its mode set.
    const std::string file = path("xra/ctlr.4");
    Bytes old(total + 10, 0xEE);
    write_bytes(file, old);
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);

    ASSERT_EQ(log_data(obj), 0);
    Bytes got = file_bytes(file);
    ASSERT_EQ(got.size(), total + 10);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + static_cast<long>(total)), want);
    EXPECT_EQ(Bytes(got.begin() + static_cast<long>(total), got.end()), Bytes(10, 0xEE));
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // The mask 07777 includes the setgid bit, which 0777 would hide. The mode is setgid, read and
    // write for the owner, read for the group.
    EXPECT_EQ(st.st_mode & 07777, 02640u);

    // A new file gets the same mode whatever the process's umask.
    fs::remove(file);
    // A mask of 077 takes the group's read bit from a mode given to open, so the right mode shows
    // that it is set separately. The mask belongs to the whole process and is restored straight
    // after the call.
    mode_t old_mask = umask(077);
    EXPECT_EQ(log_data(obj), 0);
    umask(old_mask);
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 02640u);
    EXPECT_EQ(file_bytes(file), want);
}

TEST_F(ObjFiles, LogDataFailsWhenThePathCannotBeOpened)
{
    obj_rec *obj = create_obj(nullptr, 1, path("xra/ctlr.1").c_str(), 0, 4, 1);
    ASSERT_NE(obj, nullptr);
    // Putting a plain file in place of the directory makes the open fail even for root, which
    // permission bits alone would not do.
    fs::remove_all(path("xra"));
    std::ofstream(path("xra")).put('x');   // a file where the directory was
    EXPECT_EQ(log_data(obj), -1);
    free_obj(obj);
}

TEST_F(ObjFiles, CreateTakesNameAndInstanceFromThePath)
{
    struct Case {
        const char *rel;      // under the temporary directory; "" for none
        const char *path;     // used as given when rel is ""
        uint32_t flag;
        const char *name;
        std::vector<int32_t> instance;
        uint32_t item_count, data_size, total_size;
    };
    // total_size is 252 plus 80 for each item plus the data: 252 + 3 * 80 + 12 = 504. Flag 0
    // leaves the instance empty although the name keeps its number. A suffix such as ".x" is no
    // number, so the record is still made, without an instance.
    const Case cases[] = {
        {"ide/cntrl.2", nullptr, 1, "ide/cntrl.2", {2}, 3, 12, 504},
        {"ide/cntrl.2", nullptr, 0, "ide/cntrl.2", {}, 3, 12, 504},
        {"fca/array.3.1", nullptr, 1, "fca/array.3.1", {3, 1}, 1, 4, 336},
        {"ide/disk.-1.0", nullptr, 1, "ide/disk.-1.0", {-1, 0}, 0, 0, 252},
        {"sys/sysinfo", nullptr, 1, "sys/sysinfo", {}, 2, 100, 512},
        {"sys/v.x", nullptr, 1, "sys/v.x", {}, 0, 1, 253},
        {"", "solo.5", 1, "solo.5", {5}, 0, 0, 252},
    };
    for (const Case &c : cases) {
        const std::string p = c.path != nullptr ? c.path : path(c.rel);
        SCOPED_TRACE(p + " flag " + std::to_string(c.flag));
        obj_rec *obj = create_obj(nullptr, 3, p.c_str(), c.flag, c.data_size, c.item_count);
        ASSERT_NE(obj, nullptr);
        EXPECT_STREQ(obj->path, p.c_str());
        EXPECT_STREQ(obj->name, c.name);
        EXPECT_EQ(obj->mbox, 0xFFFFFFFFu);
        EXPECT_EQ(obj->number, 3u);
        ASSERT_EQ(obj->instance_count, static_cast<int32_t>(c.instance.size()));
        // The slots behind the count must be zero, so the whole array is checked and not just its
        // used part.
        for (size_t i = 0; i < OBJ_INSTANCE_MAX; ++i)
            EXPECT_EQ(obj->instance[i], i < c.instance.size() ? c.instance[i] : 0) << "arc " << i;
        EXPECT_EQ(obj->total_size, c.total_size);
        EXPECT_EQ(obj->item_count, c.item_count);
        EXPECT_EQ(obj->data_size, c.data_size);
        // Zeroed past the header; the directory made, the file not yet.
        Bytes body = record_bytes(obj);
        EXPECT_EQ(Bytes(body.begin() + 252, body.end()), Bytes(c.total_size - 252, 0));
        // A bare name has no directory part, so there is no directory to look for.
        if (c.path == nullptr) {
            EXPECT_TRUE(fs::is_directory(fs::path(p).parent_path()));
            EXPECT_FALSE(fs::exists(p));
        }
        free_obj(obj);
    }
}

TEST_F(ObjFiles, ListKeepsUniqueNamesInNumberOrder)
{
    struct Add {
        uint32_t number;
        std::string path;
        bool kept;
    };
    const Add adds[] = {
        {5, path("xra/ctlr.1"), true},
        {2, path("xra/ctlr.2"), true},
        {5, path("xra/ctlr.3"), true},
        {1, path("xra/ctlr.1"), false},        // same path
        {9, path("other/xra/ctlr.2"), false},  // same name, other directory
    };
    std::vector<obj_rec *> made;
    for (const Add &a : adds) {
        obj_rec *obj = create_obj(&list_, a.number, a.path.c_str(), 1, 4, 1);
        EXPECT_EQ(obj != nullptr, a.kept) << a.path;
        made.push_back(obj);
    }
    // Number 2 goes in front, and the two records with number 5 keep the order in which they were
    // added.
    EXPECT_EQ(list_records(&list_), (std::vector<obj_rec *>{made[1], made[0], made[2]}));

    // A given name is compared whole, so "xra/ctlr" does not find "xra/ctlr.3". A null name
    // searches by number and returns the first match.
    EXPECT_EQ(find_obj(&list_, 0, "xra/ctlr.3"), made[2]);
    EXPECT_EQ(find_obj(&list_, 0, "xra/ctlr"), nullptr);
    EXPECT_EQ(find_obj(&list_, 5, nullptr), made[0]);
    EXPECT_EQ(find_obj(&list_, 4, nullptr), nullptr);
}

TEST_F(ObjFiles, DeleteCases)
{
    // Three records in the list (numbers 1, 2, 2) and one outside it
    // (number 7), every one with its file written.
    struct Case {
        const char *name;
        bool use_list;
        int record;          // index of the record passed, -1 for none
        uint32_t number;
        int rc;
        std::vector<int> left;   // records still in the list, in order
    };
    // With a list, a given record merely supplies its number: passing record 2 removes record 1,
    // the first with number 2. Without a list the given record itself goes, together with its
    // file.
    const Case cases[] = {
        {"number not in the list", true, -1, 9, -1, {0, 1, 2}},
        {"by number removes the first of that number", true, -1, 2, 0, {0, 2}},
        {"by record removes the first of its number", true, 2, 0, 0, {0, 2}},
        {"record whose number is not in the list", true, 3, 0, -1, {0, 1, 2}},
        {"whole list", true, -1, 0, 0, {}},
        {"record without list", false, 3, 0, 0, {0, 1, 2}},
    };
    const char *rels[] = {"a/obj.1", "a/obj.2", "a/obj.3", "b/obj.4"};
    const uint32_t nums[] = {1, 2, 2, 7};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        obj_rec *recs[4];
        for (int i = 0; i < 4; ++i) {
            // The fourth record stays off the list. The records are built anew for each case,
            // since the deletion under test frees some of them.
            recs[i] = create_obj(i < 3 ? &list_ : nullptr, nums[i], path(rels[i]).c_str(), 1, 4, 1);
            ASSERT_NE(recs[i], nullptr);
            ASSERT_EQ(log_data(recs[i]), 0);
        }

        obj_rec *given = c.record >= 0 ? recs[c.record] : nullptr;
        EXPECT_EQ(delete_obj(c.use_list ? &list_ : nullptr, given, c.number), c.rc);

        std::vector<obj_rec *> want;
        for (int i : c.left)
            want.push_back(recs[i]);
        EXPECT_EQ(list_records(&list_), want);
        // Exactly the files of the records that went are gone.
        for (int i = 0; i < 3; ++i) {
            // A removed record is already freed here, so its pointer is only compared and not
            // followed.
            bool kept = std::find(want.begin(), want.end(), recs[i]) != want.end();
            EXPECT_EQ(fs::exists(path(rels[i])), kept) << rels[i];
        }
        const bool outside_freed = !c.use_list;
        EXPECT_EQ(fs::exists(path(rels[3])), !outside_freed);

        // Empties the list for the next case, whose records have the same paths and would
        // otherwise be refused as duplicates.
        delete_obj(&list_, nullptr, 0);
        EXPECT_EQ(list_, nullptr);
        // When delete_obj has already freed this record, a second free would be an error.
        if (!outside_freed)
            free_obj(recs[3]);
        std::error_code ec;
        fs::remove_all(path("a"), ec);
        fs::remove_all(path("b"), ec);
    }
}

// ---- Reading a registry file --------------------------------------------------

// Counts the opens of one file, to see how often a reader tried.
class OpenCounter {
public:
    explicit OpenCounter(const std::string &path)
    {
        // Nonblocking, so that opens() returns once the queued events are used up instead of
        // waiting for another.
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        // The kernel merges identical events that follow one another. Watching the closes as well
        // puts a different event between two opens, so they are counted separately.
        if (fd_ >= 0)
            inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_CLOSE_NOWRITE);
    }
    ~OpenCounter()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    // Where inotify cannot be started the tests skip the count and still check the result.
    bool ok() const { return fd_ >= 0; }
    // Takes the events off the queue, so a second call counts only what came after the first.
    int opens()
    {
        int n = 0;
        // The events are read in place, so the buffer needs the alignment of inotify_event.
        alignas(inotify_event) char buf[4096];
        ssize_t got;
        // One read may return several events. Each is followed by len bytes of name, so the step
        // is the header plus len and not a fixed size.
        while ((got = read(fd_, buf, sizeof buf)) > 0)
            for (char *p = buf; p < buf + got; p += sizeof(inotify_event) + reinterpret_cast<inotify_event *>(p)->len)
                if (reinterpret_cast<inotify_event *>(p)->mask & IN_OPEN)
                    ++n;
        return n;
    }

private:
    int fd_ = -1;
};

TEST_F(ObjFiles, ReadGivesBackTheFileWithFreshAddresses)
{
    obj_rec *obj = make_sample(&list_, "xra/ctlr.4");
    ASSERT_NE(obj, nullptr);
    ASSERT_EQ(log_data(obj), 0);
    // Trailing bytes after the record are not part of it.
    {
        std::ofstream(path("xra/ctlr.4"), std::ios::binary | std::ios::app) << "trailing";
    }
    // Starts after the file is written, so that the writer's opens are not counted.
    OpenCounter counter(path("xra/ctlr.4"));

    obj_rec *copy = read_obj_file(path("xra/ctlr.4").c_str());
    ASSERT_NE(copy, nullptr);
    if (counter.ok()) {
        // A complete file is accepted at the first attempt.
        EXPECT_EQ(counter.opens(), 1);
    }
    ASSERT_EQ(copy->total_size, obj->total_size);
    Bytes want = record_bytes(obj);
    Bytes got = record_bytes(copy);
    const auto *base = reinterpret_cast<const uint8_t *>(copy);
    // Both addresses must point into the copy: the descriptors after the 252 header bytes, the
    // values another 240 bytes on.
    EXPECT_EQ(get32(got, 0xF4), low32(base + 252));
    EXPECT_EQ(get32(got, 0xF8), low32(base + 252 + 240));
    // The two addresses rightly differ between the records, so they are blanked on both sides
    // before the rest is compared.
    put32(want, 0xF4, 0);
    put32(want, 0xF8, 0);
    put32(got, 0xF4, 0);
    put32(got, 0xF8, 0);
    // The comparison includes the hook field, so the copy keeps those bytes from the file. The
    // null hook checked next is therefore not the result of a cleared field.
    EXPECT_EQ(got, want);
    // A copy has no hooks, and its values are reached through its own offsets.
    EXPECT_EQ(item_set_hook(&obj_items(copy)[2]), nullptr);
    EXPECT_STREQ(reinterpret_cast<const char *>(item_value(&obj_items(copy)[1])), "disk0");
    std::free(copy);
}

TEST_F(ObjFiles, ReadOfMissingFileGivesNull)
{
    EXPECT_EQ(read_obj_file(path("xra/none.1").c_str()), nullptr);
    EXPECT_EQ(read_obj_file(dir_.c_str()), nullptr);   // a directory reads as nothing
}

TEST_F(ObjFiles, ShortFileGivesNullAfterEveryAttempt)
{
    obj_rec *obj = make_sample(&list_, "xra/ctlr.4");
    ASSERT_NE(obj, nullptr);
    ASSERT_EQ(log_data(obj), 0);
    const std::string file = path("xra/ctlr.4");
    Bytes whole = file_bytes(file);
    struct Case {
        const char *name;
        size_t keep;
    };
    // The lengths end before, inside and right behind the header and, at 517 of 518 bytes, just
    // short of the end.
    const Case cases[] = {
        {"empty", 0},
        {"part of the header", 100},
        {"header only", 252},
        {"one value byte missing", whole.size() - 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(file, Bytes(whole.begin(), whole.begin() + static_cast<long>(c.keep)));
        // A new counter for each case starts at zero, and creating it after write_bytes leaves the
        // writer's open out.
        OpenCounter counter(file);
        EXPECT_EQ(read_obj_file(file.c_str()), nullptr);
        if (counter.ok()) {
            EXPECT_EQ(counter.opens(), 21);   // every attempt, then no more
        }
    }
}

// Records around the size the reader takes in its first read (4 KB): each
// reads back byte for byte, a longer one through the rest of its file; one
// that lacks its last byte, or everything past those 4 KB, reads as nothing.
TEST_F(ObjFiles, RecordsOfEverySizeReadWhole)
{
    const std::string file = path("xra/big.1");
    // The first three sizes lie just below, at and just above the first read; the other two need
    // much more than one.
    for (const uint32_t total : {4095u, 4096u, 4097u, 9000u, 70000u}) {
        SCOPED_TRACE(total);
        queue_node *list = nullptr;
        // What remains after the header and one descriptor: for 4097 that is 4097 - 252 - 80 =
        // 3765 bytes.
        const uint32_t data_size = total - OBJ_HEADER_SIZE - 80;
        obj_rec *obj = create_obj(&list, 1, file.c_str(), 1, data_size, 1);
        ASSERT_NE(obj, nullptr);
        // An item's size has 16 bits. At 70000 the value area holds 69668 bytes, so the item
        // covers the first 65535 and the byte comparison below covers the rest.
        init_item(1, &obj_items(obj)[0], "vsxBlob", static_cast<uint16_t>(std::min<uint32_t>(data_size, 65535)),
                  ITEM_RAW, ACCESS_RD, STATUS_ENABLED, obj_data(obj), nullptr);
        // The pattern repeats only after 256 bytes, so data shifted by a few bytes does not
        // compare equal.
        for (uint32_t i = 0; i < data_size; ++i)
            obj_data(obj)[i] = static_cast<uint8_t>(i * 7 + 1);
        std::filesystem::remove(file);
        ASSERT_EQ(log_data(obj), 0);
        const Bytes whole = file_bytes(file);
        ASSERT_EQ(whole.size(), total);

        obj_rec *copy = read_obj_file(file.c_str());
        ASSERT_NE(copy, nullptr);
        Bytes got = record_bytes(copy), want = record_bytes(obj);
        for (Bytes *b : {&got, &want}) {
            put32(*b, 0xF4, 0);
            put32(*b, 0xF8, 0);
        }
        EXPECT_EQ(got, want);
        std::free(copy);

        // For 70000 the lengths are 69999 and 4096, so the second file ends exactly where the
        // first read does. For the three small sizes both lengths are the same, one byte short.
        for (const size_t keep : {static_cast<size_t>(total - 1), std::min<size_t>(4096, total - 1)}) {
            write_bytes(file, Bytes(whole.begin(), whole.begin() + static_cast<long>(keep)));
            EXPECT_EQ(read_obj_file(file.c_str()), nullptr) << keep << " bytes";
        }
        delete_obj(&list, nullptr, 0);
    }
}

TEST_F(ObjFiles, InconsistentRecordGivesNull)
{
    obj_rec *obj = make_sample(&list_, "xra/ctlr.4");
    ASSERT_NE(obj, nullptr);
    const Bytes good = record_bytes(obj);
    const size_t total = good.size();
    // 252 + 160 = 412. The value of this descriptor is the last six bytes of the record, from 512
    // to 517.
    const size_t d2 = 0xFC + 2 * 80;   // the last descriptor
    struct Case {
        const char *name;
        size_t at;
        int width;   // 2 or 4
        uint32_t value;
    };
    // Each row damages one field of a good record. 0x40000000 descriptors of 80 bytes come to 0 in
    // 32-bit arithmetic, so the size check has to be done wider. From descriptor 412, offset -80
    // lands at 332 among the descriptors, and 518 - 412 - 2 = 104 leaves two bytes for a value of
    // six.
    const Case cases[] = {
        {"total_size below the header", 0xE8, 4, 100},
        {"total_size zero", 0xE8, 4, 0},
        {"total_size huge", 0xE8, 4, 0xFFFFFFF0u},
        {"total_size smaller than its parts", 0xE8, 4, static_cast<uint32_t>(total - 8)},
        {"item_count beyond the file", 0xEC, 4, 1000},
        {"item_count overflowing", 0xEC, 4, 0x40000000u},
        {"data_size beyond the file", 0xF0, 4, 4096},
        {"value offset past the end", d2 + 0x48, 4, 100000},
        {"value offset before the record", d2 + 0x48, 4, static_cast<uint32_t>(-1000)},
        {"value offset into the header", d2 + 0x48, 4, static_cast<uint32_t>(-80)},
        {"value runs past the end", d2 + 0x48, 4, static_cast<uint32_t>(total - d2 - 2)},
        {"size runs past the end", d2 + 0x3C, 2, 4000},
        {"length above size", d2 + 0x3E, 2, 7},
    };
    const std::string file = path("xra/ctlr.4");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bad = good;
        if (c.width == 2)
            put16(bad, c.at, static_cast<uint16_t>(c.value));
        else
            put32(bad, c.at, c.value);
        write_bytes(file, bad);
        obj_rec *copy = read_obj_file(file.c_str());
        EXPECT_EQ(copy, nullptr);
        // Runs only if a damaged record was accepted. The volatile sink keeps the compiler from
        // dropping the reads that the sanitizer is to check.
        if (copy != nullptr) {
            // Whatever was accepted must hold its values (checked by ASan).
            volatile uint8_t sink = 0;
            for (uint32_t i = 0; i < copy->item_count; ++i) {
                const item_desc *item = &obj_items(copy)[i];
                for (uint16_t b = 0; b < item->size; ++b)
                    sink = item_value(item)[b];
            }
            (void)sink;
            std::free(copy);
        }
    }
    // The untouched record reads back.
    write_bytes(file, good);
    obj_rec *copy = read_obj_file(file.c_str());
    EXPECT_NE(copy, nullptr);
    std::free(copy);
}

// ---- Instance parts of names -------------------------------------------------

TEST(ObjNames, InstancePart)
{
    struct Case {
        const char *name;
        const char *base;
        const char *suffix;   // null when the name has none
        std::vector<int32_t> arcs;
    };
    // The instance is the longest run of dotted integers at the end, minus signs allowed: "a.b.1"
    // has just 1, because "b" ends the run. A trailing dot or a letter after the last dot means
    // that there is none, and the base is then the whole name.
    const Case cases[] = {
        {"fca/array.3.1", "fca/array", "3.1", {3, 1}},
        {"a.b.1", "a.b", "1", {1}},
        {"ide/cntrl.2", "ide/cntrl", "2", {2}},
        {"ide/cntrl.-1", "ide/cntrl", "-1", {-1}},
        {"log.-1.-2.7", "log", "-1.-2.7", {-1, -2, 7}},
        {"ctlr.0", "ctlr", "0", {0}},
        {"sys/sysinfo", "sys/sysinfo", nullptr, {}},
        {"sys/info.", "sys/info.", nullptr, {}},
        {"sys/info.x", "sys/info.x", nullptr, {}},
        {"ctlr", "ctlr", nullptr, {}},
        {"", "", nullptr, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(obj_base_name(c.name), c.base);
        const char *suffix = instance_suffix(c.name);
        if (c.suffix == nullptr) {
            EXPECT_EQ(suffix, nullptr);
        } else {
            ASSERT_NE(suffix, nullptr);
            EXPECT_STREQ(suffix, c.suffix);
            EXPECT_EQ(suffix, c.name + std::strlen(c.base) + 1);   // points into the name
        }
        char text[64];
        // parse_instance takes a writable buffer, so the literal is copied first.
        std::snprintf(text, sizeof text, "%s", c.name);
        int32_t arcs[OBJ_INSTANCE_MAX] = {};
        // 42 is a marker: a failed parse must leave the caller's count unchanged.
        int32_t count = 42;
        int rc = parse_instance(arcs, text, &count);
        if (c.suffix == nullptr) {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(count, 42);
        } else {
            EXPECT_EQ(rc, 0);
            ASSERT_EQ(count, static_cast<int32_t>(c.arcs.size()));
            EXPECT_EQ(std::vector<int32_t>(arcs, arcs + count), c.arcs);
        }
    }
}

TEST(ObjNames, ParseStaysWithinFifteenArcs)
{
    // Arrays sized exactly as a record's instance field (ASan sees an overrun).
    std::string name = "t";
    for (int i = 1; i <= 15; ++i)
        name += "." + std::to_string(i);
    auto arcs = std::make_unique<int32_t[]>(OBJ_INSTANCE_MAX);
    int32_t count = 0;
    EXPECT_EQ(parse_instance(arcs.get(), name.data(), &count), 0);
    EXPECT_EQ(count, 15);
    EXPECT_EQ(arcs[14], 15);

    name = "t";
    for (int i = 1; i <= 20; ++i)
        name += "." + std::to_string(i);
    count = 0;
    int rc = parse_instance(arcs.get(), name.data(), &count);
    // With twenty arcs both a refusal and a shortened result are accepted; what must hold is that
    // at most fifteen are stored and reported.
    if (rc == 0) {
        EXPECT_LE(count, 15);
    }
}

// ---- Walking the instances of a table ---------------------------------------

TEST_F(ObjFiles, NextInstance)
{
    struct Case {
        const char *name;
        std::vector<std::string> files;   // in the kind's directory
        const char *kind;
        std::vector<int32_t> current;
        std::vector<int32_t> want;        // the five slots; empty for null
        int32_t want_count;
    };
    // The answer is the smallest instance above the current one, compared arc by arc: after {1, 2}
    // comes {2, 1}. A current instance need not exist, so {-5} leads to 4. Names with more than
    // five arcs or another kind are passed over. When nothing follows, the count stays as it was
    // passed in, here 1 for {3} and 2 for {2, 1}.
    const Case cases[] = {
        {"gap is skipped", {"ctlr.1", "ctlr.3"}, "ctlr", {1}, {3, NONE, NONE, NONE, NONE}, 1},
        {"none above the last", {"ctlr.1", "ctlr.3"}, "ctlr", {3}, {}, 1},
        {"count 0 gives the smallest", {"ctlr.2", "ctlr.1"}, "ctlr", {}, {1, NONE, NONE, NONE, NONE}, 1},
        {"next file exists", {"ctlr.1", "ctlr.2"}, "ctlr", {1}, {2, NONE, NONE, NONE, NONE}, 1},
        {"below the first", {"ctlr.4", "ctlr.9"}, "ctlr", {-5}, {4, NONE, NONE, NONE, NONE}, 1},
        {"two arcs, next row", {"log.1.1", "log.1.2", "log.2.1"}, "log", {1, 2}, {2, 1, NONE, NONE, NONE}, 2},
        {"two arcs, dense", {"log.1.1", "log.1.2", "log.2.1"}, "log", {1, 1}, {1, 2, NONE, NONE, NONE}, 2},
        {"two arcs from the start", {"log.2.1", "log.1.2", "log.1.1"}, "log", {}, {1, 1, NONE, NONE, NONE}, 2},
        {"two arcs past the end", {"log.1.1", "log.2.1"}, "log", {2, 1}, {}, 2},
        {"five arcs", {"t.1.2.3.4.5", "t.1.2.3.4.9"}, "t", {1, 2, 3, 4, 5}, {1, 2, 3, 4, 9}, 5},
        {"other kinds ignored", {"ctlrx.5", "ctlr", "ctlr.x", "xctlr.1", "ctl.2", "ctlr.7"}, "ctlr", {},
         {7, NONE, NONE, NONE, NONE}, 1},
        {"only other kinds", {"ctlrx.5", "ctlr", "xctlr.1"}, "ctlr", {}, {}, 0},
        {"more than five arcs ignored", {"ctlr.1.1.1.1.1.1", "ctlr.4"}, "ctlr", {}, {4, NONE, NONE, NONE, NONE}, 1},
        {"many arcs ignored", {"ctlr.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1", "ctlr.4"}, "ctlr", {},
         {4, NONE, NONE, NONE, NONE}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        // Files of the previous case would otherwise count as instances of this one.
        fs::remove_all(path("xra"), ec);
        fs::create_directories(path("xra"));
        for (const std::string &f : c.files)
            touch("xra/" + f);
        const std::string name = path(std::string("xra/") + c.kind);
        // The count goes in as the number of current arcs, with 0 asking for the first instance,
        // and comes back as the number of arcs found.
        int32_t count = static_cast<int32_t>(c.current.size());
        int32_t *got = next_obj_instance(name.c_str(), c.current.data(), &count);
        if (c.want.empty()) {
            EXPECT_EQ(got, nullptr);
        } else {
            ASSERT_NE(got, nullptr);
            // Five slots are compared whatever the count, so the filling behind the last arc is
            // checked as well.
            EXPECT_EQ(std::vector<int32_t>(got, got + 5), c.want);
        }
        EXPECT_EQ(count, c.want_count);
    }
    int32_t count = 0;
    EXPECT_EQ(next_obj_instance(path("nodir/ctlr").c_str(), nullptr, &count), nullptr);
}

// A directory read once is not read again until it changes: every file
// added, removed or renamed after that is seen by the very next call, also
// when the directory had long been unchanged before (its listing was kept),
// in a sparse table and in a dense one.
TEST_F(ObjFiles, NextInstanceSeesEveryChangeAtOnce)
{
    struct Step {
        const char *name;
        std::vector<std::string> add, remove;
        std::vector<std::pair<std::string, std::string>> rename;
        std::vector<int32_t> current;
        std::vector<int32_t> want;   // the instance; empty for null
    };
    // The steps share one directory and build on each other, so their order matters. Once
    // ctlr.1000 and ctlr.990 are gone nothing follows 980, and ctlr.3 has to exist before it can
    // be renamed to ctlr.7. In the last step {7, 5} follows {7}, since a longer instance sorts
    // behind its own prefix.
    const Step steps[] = {
        {"a file added in a gap", {"ctlr.15"}, {}, {}, {10}, {15}},
        {"the file removed again", {}, {"ctlr.15"}, {}, {10}, {20}},
        {"a file added past the end", {"ctlr.1000"}, {}, {}, {990}, {1000}},
        {"the last file removed", {}, {"ctlr.1000", "ctlr.990"}, {}, {980}, {}},
        {"the first file removed", {}, {"ctlr.10"}, {}, {}, {20}},
        {"a file added before the first", {"ctlr.3"}, {}, {}, {}, {3}},
        {"a file renamed", {}, {}, {{"ctlr.3", "ctlr.7"}}, {}, {7}},
        {"a file of another kind", {"ctlrx.8", "xctlr.8"}, {}, {}, {7}, {20}},
        {"a longer instance", {"ctlr.7.5"}, {}, {}, {7}, {7, 5}},
    };
    std::error_code ec;
    fs::remove_all(path("xra"), ec);
    fs::create_directories(path("xra"));
    // Makes 99 files, from ctlr.10 to ctlr.990 in tens, which leaves gaps for the steps to fill.
    for (int i = 10; i < 1000; i += 10)
        touch("xra/ctlr." + std::to_string(i));
    const std::string name = path("xra/ctlr");
    // Copies just the arcs counted, without the filling, so a step can state the bare instance. A
    // null result becomes an empty vector.
    auto next = [&name](std::vector<int32_t> current) {
        int32_t count = static_cast<int32_t>(current.size());
        const int32_t *got = next_obj_instance(name.c_str(), current.data(), &count);
        return got == nullptr ? std::vector<int32_t>{} : std::vector<int32_t>(got, got + count);
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        // The directory settles and is read: its listing is kept.
        usleep(300 * 1000);
        // The answer is dropped on purpose: this call has the listing read before the change, so
        // that an outdated one would give a wrong result below.
        next(s.current);
        for (const std::string &f : s.add)
            touch("xra/" + f);
        for (const std::string &f : s.remove)
            ASSERT_TRUE(fs::remove(path("xra/" + f)));
        for (const auto &[from, to] : s.rename)
            fs::rename(path("xra/" + from), path("xra/" + to));
        EXPECT_EQ(next(s.current), s.want);
    }
    // A directory removed and made again is read again.
    fs::remove_all(path("xra"));
    // The directory is gone, so an answer from a kept listing would be wrong here.
    EXPECT_EQ(next({}), std::vector<int32_t>{});
    fs::create_directories(path("xra"));
    touch("xra/ctlr.42");
    EXPECT_EQ(next({}), std::vector<int32_t>{42});
}

// ---- Items: lookup and dump ---------------------------------------------------

const char kLongName[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ01234567";   // 60
// Sixty characters and the literal's NUL. The name field of a descriptor is also sixty bytes, up
// to the size at 0x3C.
static_assert(sizeof kLongName == 61);

TEST_F(ObjFiles, FindItemComparesWholeNames)
{
    obj_rec *obj = create_obj(nullptr, 1, path("xra/ctlr.1").c_str(), 0, 16, 4);
    ASSERT_NE(obj, nullptr);
    item_desc *items = obj_items(obj);
    uint8_t *data = obj_data(obj);
    init_item(1, &items[0], "ifNumber", 4, ITEM_UNSIGNED, ACCESS_RD, STATUS_ENABLED, data, nullptr);
    init_item(2, &items[1], "ifNumberX", 4, ITEM_UNSIGNED, ACCESS_RD, STATUS_ENABLED, data + 4, nullptr);
    init_item(3, &items[2], kLongName, 4, ITEM_UNSIGNED, ACCESS_RD, STATUS_ENABLED, data + 8, nullptr);
    init_item(4, &items[3], "ifNumber", 4, ITEM_UNSIGNED, ACCESS_RD, STATUS_ENABLED, data + 12, nullptr);
    // A 60-character name fills the field with no terminator.
    EXPECT_EQ(std::memcmp(items[2].name, kLongName, 60), 0);
    // The size lies directly behind the name, so a terminator written past the sixty bytes would
    // have changed it.
    EXPECT_EQ(items[2].size, 4);

    struct Case {
        std::string name;
        int index;
    };
    // A name that fills the field has no NUL to stop at, so the lookup must tell 59, 60 and 61
    // characters apart by itself. Letter case counts, and a shorter beginning of a name is no
    // match.
    const Case cases[] = {
        {"ifNumber", 0},   // the first of two
        {"ifNumberX", 1},
        {kLongName, 2},
        {"ifNum", -1},
        {"ifnumber", -1},
        {"ifNumberXY", -1},
        {std::string(kLongName) + "Z", -1},
        {std::string(kLongName, 59), -1},
        {"", -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(find_item(c.name.c_str(), obj), c.index) << c.name;
    free_obj(obj);
}

std::string captured(FILE *f)
{
    std::fflush(f);
    std::rewind(f);
    std::string s;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, n);
    return s;
}

// Pads on the left to 20 characters and leaves longer names whole: "errors" gets 14 spaces. The
// size test is needed because 20 - 60 would wrap to a huge unsigned count.
std::string quoted20(const std::string &name)
{
    return "\"" + std::string(name.size() < 20 ? 20 - name.size() : 0, ' ') + name + "\"";
}

TEST_F(ObjFiles, DumpPrintsEachType)
{
    obj_rec *obj = create_obj(nullptr, 1, path("xra/ctlr.4").c_str(), 1, 72, 7);
    ASSERT_NE(obj, nullptr);
    item_desc *it = obj_items(obj);
    uint8_t *d = obj_data(obj);
    const uint32_t big = 4294967295u;
    const int32_t minus = -5;
    const uint8_t ip[4] = {10, 0, 0, 1};
    const uint8_t raw[4] = {0xDE, 0xAD, 0x00, 0x0B};
    std::memcpy(d, &big, 4);
    std::memcpy(d + 4, &minus, 4);
    std::memset(d + 8, 'q', 16);   // a text that fills its field, unterminated
    std::strcpy(reinterpret_cast<char *>(d + 24), "1.3.6.1.4.1");
    std::memcpy(d + 56, raw, 4);
    std::memcpy(d + 60, ip, 4);
    std::memcpy(d + 64, &big, 4);
    init_item(1, &it[0], "errors", 4, ITEM_UNSIGNED, ACCESS_RD, STATUS_ENABLED, d, nullptr);
    init_item(2, &it[1], "temperature", 4, ITEM_SIGNED, ACCESS_RDWR, STATUS_DISABLED, d + 4, nullptr);
    init_item(3, &it[2], "label", 16, ITEM_STRING, ACCESS_WR, STATUS_ENABLED, d + 8, nullptr);
    init_item(4, &it[3], "vendorOid", 32, ITEM_OID, ACCESS_RD, STATUS_ENABLED, d + 24, nullptr);
    init_item(5, &it[4], "serial", 4, ITEM_RAW, ACCESS_RD, STATUS_ENABLED, d + 56, nullptr);
    it[4].length = 3;   // only the first three bytes are current
    init_item(6, &it[5], "address", 4, ITEM_IPADDR, ACCESS_RD, STATUS_ENABLED, d + 60, nullptr);
    init_item(7, &it[6], kLongName, 4, 7, 9, 9, d + 64, nullptr);   // unknown codes

    FILE *out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(dump_obj(out, obj, 1), 0);
    const std::string text = captured(out);
    std::fclose(out);

    // The address is printed as one number: the bytes 10, 0, 0, 1 read from the lowest up give 10
    // + 16777216 = 16777226. Raw bytes have no leading zero, so 0x00 prints as "0", and the
    // lowered length stops after three. The unknown codes leave their columns blank, and that
    // value prints as signed, so 4294967295 becomes -1.
    const std::string lines[] = {
        "\n*** xra/ctlr.4 - " + path("xra/ctlr.4") + "\n",
        quoted20("errors") + "  UNSIGNED ENABLED    RD: 4294967295\n",
        quoted20("temperature") + "    SIGNED DISABLED RD/WR: -5\n",
        quoted20("label") + "    STRING ENABLED    WR: \n" + std::string(16, 'q') + "\n",
        quoted20("vendorOid") + "       OID ENABLED    RD: \n1.3.6.1.4.1\n",
        quoted20("serial") + "       RAW ENABLED    RD: \nDE AD 0 \n",
        quoted20("address") + "           ENABLED    RD: 16777226\n",
        "\"" + std::string(kLongName) + "\"" + std::string(1 + 9 + 1 + 7 + 1 + 5, ' ') + ": -1\n",
    };
    size_t at = 0;
    // Each search starts behind the previous match, so the lines must come in this order while
    // other text may stand between them.
    for (const std::string &line : lines) {
        size_t found = text.find(line, at);
        EXPECT_NE(found, std::string::npos) << "missing, in order: " << line << "\nin:\n" << text;
        if (found != std::string::npos)
            at = found + line.size();
    }

    out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    // With flag 0 the heading is printed and the items are left out.
    EXPECT_EQ(dump_obj(out, obj, 0), 0);
    const std::string header_only = captured(out);
    std::fclose(out);
    EXPECT_NE(header_only.find(lines[0]), std::string::npos);
    EXPECT_EQ(header_only.find("errors"), std::string::npos);
    free_obj(obj);
}

}  // namespace

// Sequence numbers run 1 .. 2147483647 and start again at 1: never 0 or
// negative, so an answer can always be told from "no sequence".
TEST(MailboxSequence, WrapsFromMaximumToOne)
{
    // The seed counts as the number used last, so the first call gives 2147483647. One more would
    // not fit a signed 32-bit integer, and the count restarts at 1.
    vipc_seed_seq(2147483646);
    EXPECT_EQ(vipc_next_seq(), 2147483647);
    EXPECT_EQ(vipc_next_seq(), 1);
    EXPECT_EQ(vipc_next_seq(), 2);
}
