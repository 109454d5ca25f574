// Drive blinking: a SET of vdnDaPhyDrvBlinkTime sends BLINK_PDRIVE to the
// drive's controller, the pass then runs on every tick and counts the time
// left down in the drive's object until it is 0. One drive blinks at a time.
#include <cstdio>
#include <cstring>

#include "agent.h"
#include "agent_obj.h"
#include "log.h"
#include "array_obj.h"
#include "array_objects.h"
#include "array_pass.h"

namespace {

constexpr uint16_t kBlinkItem = 55;
constexpr int P_OWNER = 0, P_INDEX = 1, P_BLINK = 55;
constexpr uint32_t kBlinkStep = 150;   // seconds per pass of the slow schedule

// The device entry that publishes objects of this owner slot: the active
// controller of a pair, or the controller itself.
const array_device *publisher_of(int owner)
{
    for (const array_device &e : array().devices)
        if (e.used && e.descriptor >= 0 && e.slot < ARRAY_SLOTS && owner_slot(e.slot) == owner && !is_standby(e.slot))
            return &e;
    return nullptr;
}

}  // namespace

int blink_time_set(uint32_t op, obj_rec *obj, item_desc *item, const uint8_t *value, uint32_t length)
{
    if (obj == nullptr || item == nullptr || item->id != kBlinkItem)
        return -1;
    if (value == nullptr || length < 4)
        return -1;
    if (op == SET_OP_CHECK)
        return 0;
    if (op != SET_OP_COMMIT)
        return -1;
    array_state &st = array();
    array_blink_state &blink = st.blink;
    const uint32_t time = static_cast<uint32_t>(set_value_int32(value));
    const int owner = array_get(obj, P_OWNER);
    const int32_t drive = array_get(obj, P_INDEX);
    const array_device *entry = publisher_of(owner);
    if (entry == nullptr || drive < 0 || drive >= static_cast<int32_t>(ARRAY_MAX_DRIVES) || owner < 0 ||
        owner >= ARRAY_SLOTS) {
        agentlog_fprintf(stderr, "vsxarrayd: no controller publishes %s; the blink is refused\n", obj->name);
        return -1;
    }

    // The command first: a refused one changes nothing.
    blink_buffer buffer{};
    buffer.time = time;
    buffer.drive[drive] = 1;
    const int previous_type = array_driver_type();
    array_set_driver_type(entry->driver_type);
    const int sent = ArrayPassthrough(entry->descriptor, BLINK_PDRIVE, &buffer, sizeof buffer, 0, 0);
    array_set_driver_type(previous_type);
    if (sent < 0) {
        agentlog_fprintf(stderr, "vsxarrayd: BLINK_PDRIVE failed on %s for drive %d\n", entry->name,
                         static_cast<int>(drive));
        return -1;
    }

    st.poll_divisor = 1;
    if (blink.descriptor != -1) {
        obj_rec *previous = find_obj(&obj_list, 0, blink.name);
        if (previous != nullptr && previous != obj && array_get(previous, P_BLINK) != 0) {
            array_set(previous, P_BLINK, 0);
            const int32_t o = array_get(previous, P_OWNER), d = array_get(previous, P_INDEX);
            if (o >= 0 && o < ARRAY_SLOTS && d >= 0 && d < static_cast<int32_t>(ARRAY_MAX_DRIVES))
                blink.clear_mark[o][d] = 1;
        }
    }
    blink.clear_mark[owner][drive] = 0;
    array_set(obj, P_BLINK, time);
    blink.buffer = buffer;
    const int result = array_obj_write(obj);
    if (time < 2) {
        blink.descriptor = -1;
        st.poll_divisor = 8;
    } else {
        blink.descriptor = entry->descriptor;
        blink.driver_type = entry->driver_type;
        blink.drive = static_cast<unsigned>(drive);
        std::snprintf(blink.name, sizeof blink.name, "%s", obj->name);
    }
    return result;
}

void array_blink_countdown()
{
    array_state &st = array();
    array_blink_state &blink = st.blink;
    const array_controller &c = st.current;
    if (!st.blink_countdown || blink.descriptor == -1 || c.descriptor != blink.descriptor)
        return;
    bool present = false;
    for (unsigned d = 0; d < c.drive_count && !present; ++d)
        present = drive_present(d) != 0;
    if (!present)
        return;
    if (ArrayPassthrough(c.descriptor, SENSE_BLINK_PDRIVE, &blink.buffer, sizeof blink.buffer, 0, 0) < 0)
        return;
    const uint32_t step = kBlinkStep * st.poll_divisor;
    if (blink.buffer.time >= step)
        blink.buffer.time -= step;
    if (obj_rec *obj = find_obj(&obj_list, 0, blink.name))
        array_set(obj, P_BLINK, blink.buffer.time);
    st.blink_countdown = false;
    if (blink.buffer.time == 0) {
        st.poll_divisor = 8;
        blink.descriptor = -1;
    }
}

// The blink-clear mark of a drive's object: written with BlinkTime 0 once.
bool array_blink_clear(obj_rec *obj, int owner, unsigned drive)
{
    array_blink_state &blink = array().blink;
    if (owner < 0 || owner >= ARRAY_SLOTS || drive >= ARRAY_MAX_DRIVES || blink.clear_mark[owner][drive] != 1)
        return false;
    array_set(obj, P_BLINK, 0);
    blink.clear_mark[owner][drive] = 2;
    return true;
}
