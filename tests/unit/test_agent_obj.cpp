// The agents' object layer: objects built from item tables in the agent's
// registry sub-directory, values by item id, and the file as the peer reads it.
#include "agent_obj.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "agent.h"

namespace fs = std::filesystem;

// The object list of the program: the layer keeps every object in it.
queue_node *obj_list = nullptr;

namespace {

enum : uint16_t { ID_COUNT = 1, ID_NAME = 2, ID_BLOB = 3, ID_STRAY = 4 };

// The last row lies past the data area, as a wrong offset in a table would.
const agent_item kItems[] = {
    {ID_COUNT, "vdnXraCount", ITEM_SIGNED, ACCESS_RD, 4, 0, nullptr},
    {ID_NAME, "vdnXraName", ITEM_STRING, ACCESS_RDWR, 8, 4, nullptr},
    {ID_BLOB, "vdnXraBlob", ITEM_RAW, ACCESS_RD, 6, 12, nullptr},
    {ID_STRAY, "vdnXraStray", ITEM_SIGNED, ACCESS_RD, 4, 16, nullptr},
};
constexpr uint32_t kDataSize = 18;

class AgentObj : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/agent_obj_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        agent_obj_set_dir((root_ / "reg/xra/").string());
    }
    void TearDown() override
    {
        delete_obj(&obj_list, nullptr, 0);
        agent_obj_set_dir("");
        fs::remove_all(root_);
    }

    fs::path root_;
};

TEST_F(AgentObj, BuildSetAndFindInTheSubDirectory)
{
    EXPECT_EQ(agent_obj_dir(), (root_ / "reg/xra").string());
    obj_rec *obj = agent_obj_create(agent_obj_name("ctlr", 3, 1), kDataSize, kItems);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(agent_obj_create("ctlr.3.1", kDataSize, kItems), nullptr);   // the name is taken
    EXPECT_EQ(agent_obj(false, "ctlr.3.1", kDataSize, kItems), obj);
    EXPECT_EQ(agent_obj_find("ctlr.3.2"), nullptr);
    EXPECT_EQ(obj->instance_count, 2);

    agent_set_int(obj, ID_COUNT, -7);
    agent_set_text(obj, ID_NAME, "ABCDEFGHIJ");
    const uint8_t blob[] = {1, 2, 3};
    agent_set_raw(obj, ID_BLOB, blob, sizeof blob);
    EXPECT_EQ(agent_get_int(obj, ID_COUNT), -7);
    EXPECT_STREQ(agent_get_text(obj, ID_NAME), "ABCDEFG");   // size 8: seven characters and the NUL
    EXPECT_EQ(agent_item_of(obj, ID_BLOB)->length, 3);
    EXPECT_EQ(agent_item_of(obj, ID_BLOB)->size, 6);

    // The stray row is left out: no item answers its id, the value after the
    // data area stays untouched.
    EXPECT_EQ(agent_item_of(obj, ID_STRAY), nullptr);
    agent_set_int(obj, ID_STRAY, 99);
    EXPECT_EQ(agent_get_int(obj, ID_STRAY), 0);
    EXPECT_STREQ(agent_get_text(obj, ID_STRAY), "");

    // The file, as the peer reads it, holds the key "<last component>/<name>"
    // and the values, and no trace of the stray row.
    ASSERT_EQ(agent_obj_write(obj), 0);
    std::unique_ptr<obj_rec, void (*)(obj_rec *)> file(
        read_obj_file((root_ / "reg/xra/ctlr.3.1").c_str()), free_obj);
    ASSERT_NE(file, nullptr);
    EXPECT_STREQ(file->name, "xra/ctlr.3.1");
    EXPECT_EQ(file->total_size, obj->total_size);
    EXPECT_EQ(std::memcmp(obj_data(file.get()), obj_data(obj), kDataSize), 0);
    EXPECT_EQ(agent_get_int(file.get(), ID_COUNT), -7);
    EXPECT_EQ(find_item("vdnXraStray", file.get()), -1);
    EXPECT_EQ(agent_obj_write(nullptr), -1);
}

}  // namespace
