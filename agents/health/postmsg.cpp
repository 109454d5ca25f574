// health/postmsg_cond, health/postmsg.n and the clear of the POST codes.
#include "postmsg.h"

#include <cstring>

#include "agent.h"
#include "agent_obj.h"
#include "envmond.h"
#include "health_condition.h"
#include "rom.h"

namespace {

constexpr char POST_COND[] = "postmsg_cond";
constexpr char POST_MESSAGE_KIND[] = "postmsg";
constexpr uint16_t ITEM_CONDITION = 0;
constexpr uint16_t ITEM_CODES = 1;

// Conditions of health/postmsg_cond.
constexpr int32_t POST_NO_INFORMATION = 1;
constexpr int32_t POST_NO_ERRORS = 2;
constexpr int32_t POST_ERRORS = 3;

constexpr agent_item COND_ITEMS[] = {
    {ITEM_CONDITION, "vdnHePostMsgCondition", ITEM_SIGNED, ACCESS_RD, 4, 0, nullptr},
    {ITEM_CODES, "vdnHePostMsgEv", ITEM_RAW, ACCESS_RDWR, POST_CODES, 4, postmsg_clear_set},
};

constexpr uint32_t MESSAGE_DATA_SIZE = 264;
constexpr agent_item MESSAGE_ITEMS[] = {
    {0, "vdnHePostMsgIndex", ITEM_SIGNED, ACCESS_RD, 4, 0, nullptr},
    {1, "vdnHePostMsgCode", ITEM_SIGNED, ACCESS_RD, 4, 4, nullptr},
    {2, "vdnHePostMsgDesc", ITEM_STRING, ACCESS_RD, 256, 8, nullptr},
};

constexpr char TRAP_TEXT[] = "Power on Self-Test (POST) errors occurred during the\nserver restart process.\n";

condition_latch g_latch;

// Creation and clearing both take the name from here, so they agree on it. It follows the position
// and not the code: position 0 is message 1.
std::string message_name(size_t position)
{
    return agent_obj_name(POST_MESSAGE_KIND, static_cast<int>(position + 1));
}

// One message object for the code at position (from 0); 0 / -1.
int create_message(size_t position, uint8_t code)
{
    obj_rec *obj = agent_obj_create(message_name(position), MESSAGE_DATA_SIZE, MESSAGE_ITEMS);
    if (obj == nullptr)
        return -1;
    agent_set_int(obj, 0, static_cast<int64_t>(position + 1));
    agent_set_int(obj, 1, code);
    agent_set_text(obj, 2, post_message_text(code));
    agent_obj_write(obj);
    return 0;
}

}  // namespace

int init_postmsg()
{
    // The two items take 4 + 9 = 13 of the 16 bytes.
    obj_rec *obj = agent_obj_create(POST_COND, 16, COND_ITEMS);
    if (obj == nullptr)
        return -1;

    uint8_t codes[POST_CODES] = {};
    int32_t condition = POST_NO_INFORMATION;
    // The variable is read only when evt_present is 0. Otherwise the condition stays at "no
    // information" and the codes stay zero.
    if (g_driver_vars.evt_present == 0) {
        uint32_t length = sizeof codes;
        if (ev_read(POST_NVRAM_NAME, codes, &length) != 0) {
            // A failed read may have changed part of the buffer; clearing it keeps stray codes out
            // of an item whose condition says that nothing is known.
            std::memset(codes, 0, sizeof codes);
        } else {
            bool any = false;
            for (uint8_t code : codes)
                any = any || code != 0;
            // One non-zero byte at any of the nine positions makes the condition 3; nine zero
            // bytes make it 2.
            condition = any ? POST_ERRORS : POST_NO_ERRORS;
        }
    }
    agent_set_int(obj, ITEM_CONDITION, condition);
    // All nine bytes: a code after a zero byte stays visible in the item.
    agent_set_raw(obj, ITEM_CODES, codes, sizeof codes);
    agent_obj_write(obj);

    // Reported before the early return, so the slot hears of all three conditions and not of
    // errors alone.
    report_condition(g_latch, condition, SLOT_POST);
    if (condition != POST_ERRORS)
        return 0;

    // One trap stands for the whole set of codes and follows the first message object. With codes
    // 0, 11, 0, 27 and then zeros, messages 2 and 4 are made, and the trap goes out between them.
    bool trapped = false;
    for (size_t i = 0; i < POST_CODES; ++i) {
        if (codes[i] == 0)
            continue;
        if (create_message(i, codes[i]) != 0)
            return -1;
        if (!trapped) {
            send_trap(nullptr, nullptr, 0, TRAP_TEXT, POST_TRAP);
            trapped = true;
        }
    }
    return 0;
}

int postmsg_clear_set(uint32_t op, obj_rec *obj, item_desc *item, const uint8_t *, uint32_t)
{
    if (item == nullptr || item->id != ITEM_CODES)
        return -1;
    // The check accepts the request without touching NVRAM or the objects; all changes belong to
    // the commit.
    if (op == SET_OP_CHECK)
        return 0;
    if (op != SET_OP_COMMIT)
        return -1;
    const uint8_t zeros[POST_CODES] = {};
    uint32_t length = sizeof zeros;
    // NVRAM is cleared first: if the write fails, the objects still show the codes that remain
    // recorded.
    if (ev_write(POST_NVRAM_NAME, zeros, &length) != 0)
        return -1;
    agent_set_raw(obj, ITEM_CODES, zeros, sizeof zeros);
    // Every message object goes, also those after a position without one.
    for (size_t i = 0; i < POST_CODES; ++i)
        if (obj_rec *message = agent_obj_find(message_name(i)); message != nullptr)
            delete_obj(&obj_list, message, 0);
    agent_set_int(obj, ITEM_CONDITION, POST_NO_ERRORS);
    set_health_condition(COND_OK, SLOT_POST);
    // Written last, so that the zeroed codes and the new condition are published together.
    agent_obj_write(obj);
    return 0;
}
