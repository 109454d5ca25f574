// The two request forms of an array controller command and the vrqif result
// rules.
#include "array_pass.h"

#include <sys/array_cmd.h>
#include <sys/vrqif.h>
#include <sys/xra.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform.h"

namespace {

// Shared by every ArrayPassthrough call, so code that moves to a controller of another type must
// set it first; blink_time_set saves and restores it around its command.
int g_driver_type = ARRAY_DRIVER_XRA;

// Header and data share one block, so the bytes to send go in behind the header and the reply is
// read from the same place. It is copied out only when the ioctl returns 0, which leaves the
// caller's buffer unchanged on failure.
int xra_passthrough(int descriptor, uint8_t command, void *buffer, uint32_t length, uint8_t unit, uint32_t block)
{
    auto *req = static_cast<xra_passthru_block *>(vsx::low_alloc(length + XRA_BLOCK_EXTRA));
    if (req == nullptr)
        return -1;  // no memory for the block: a failed command
    req->command = command;
    req->unit = static_cast<uint8_t>(unit | 0x80);
    req->block = block;
    if (length > 0)
        std::memcpy(req->data, buffer, length);
    const int result = vsx::platform().ioctl(descriptor, XRAPASSTHRU, req);
    if (result == 0 && length > 0)
        std::memcpy(buffer, req->data, length);
    vsx::low_free(req);
    return result;
}

// Fills from the last byte back, lowest byte first: 0x00012345 in 4 bytes gives 00 01 23 45.
void put_be(uint8_t *p, uint32_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i, value >>= 8)
        p[i] = static_cast<uint8_t>(value);
}

// The request's result and the command status; the buffer is the driver's
// to write into directly (a low-memory copy of the caller's, copied back).
int vrqif_request(int descriptor, const vrqif_form &form, uint8_t command, void *buffer, uint32_t length,
                  uint8_t unit, uint32_t block, uint16_t *status)
{
    *status = 0;
    void *data = length > 0 ? vsx::low_alloc(length) : nullptr;
    if (length > 0 && data == nullptr)
        return -1;
    vrqif_passthru_req req{};
    req.cdb_length = ARRAY_CDB_LENGTH;
    req.request = vrqif_request_byte(form.direction);
    array_cmd_cdb cdb{};
    cdb.opcode = form.opcode;
    cdb.logical_drive = form.unit_in_cdb ? unit : 0;
    if (form.block_in_cdb)
        put_be(cdb.block, block, 4);
    cdb.command = command;
    put_be(cdb.length, length & 0xFFFF, 2);
    std::memcpy(req.cdb, &cdb, sizeof cdb);
    req.buffer_size = static_cast<uint16_t>(length);
    if (data != nullptr) {
        std::memcpy(data, buffer, length);
        // The request carries the address of the copy, so the copy may be freed only after the
        // ioctl has returned.
        req.buffer = vsx::low_addr(data);
    }
    const int result = vsx::platform().ioctl(descriptor, VRQIF_PASSTHRU, &req);
    if (data != nullptr) {
        // Copied back whatever the result, unlike on the vdnarray path, so after a failure the
        // caller's buffer can hold changed bytes.
        std::memcpy(buffer, data, length);
        vsx::low_free(data);
    }
    *status = req.status;
    return result;
}

// A field that does not fit in length reads as 0, which ArrayPassthrough treats as an empty reply:
// ID_LDRIVE with under 2 bytes gives 99, ID_PDRIVE with under 4 gives -1.
uint16_t le16_at(const void *buffer, uint32_t length, uint32_t offset)
{
    if (offset + 2 > length)
        return 0;
    const auto *p = static_cast<const uint8_t *>(buffer) + offset;
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

}  // namespace

void array_set_driver_type(int type) { g_driver_type = type; }
int array_driver_type() { return g_driver_type; }

// Opcode and direction are chosen separately and for some commands point opposite ways, so neither
// can be derived from the other. A new command needs a case here before it can be sent on vrqif.
bool vrqif_form_of(uint8_t command, vrqif_form *form)
{
    constexpr uint8_t from = VRQIF_DIR_FROM_CONTROLLER, to = VRQIF_DIR_TO_CONTROLLER;
    switch (command) {
    case ID_LDRIVE:
    case SENSE_LDRIVE_STAT:
    case SENSE_CONFIG:
        *form = {ARRAY_CDB_FROM_CONTROLLER, from, true, false};
        return true;
    case ID_PDRIVE:
    case SENSE_BUS_PARM:
    case RET_PHYS_STAT:
    case RET_MP_THRESH:
    case RET_MP_CNTL:
    case RET_ERR_LOG:
        *form = {ARRAY_CDB_FROM_CONTROLLER, from, false, true};
        return true;
    case ID_CTLR:
    case SENSE_SUBSYS_INFO:
    case SENSE_RED_CNTL_PARM:
    case RET_THRESH_VIOL:
    case RET_POSTED_WRITE_STAT:
    case RET_PERF_INFO:
        *form = {ARRAY_CDB_FROM_CONTROLLER, from, false, false};
        return true;
    case BLINK_PDRIVE:
        *form = {ARRAY_CDB_TO_CONTROLLER, to, false, false};
        return true;
    case SENSE_BLINK_PDRIVE:
        *form = {ARRAY_CDB_FROM_CONTROLLER, to, false, false};
        return true;
    case START_PERF_MON:
    case STOP_PERF_MON:
        *form = {ARRAY_CDB_TO_CONTROLLER, from, false, false};
        return true;
    default:
        return false;
    }
}

int ArrayPassthrough(int descriptor, uint8_t command, void *buffer, uint32_t length, uint8_t unit, uint32_t block)
{
    if (length > 0 && buffer == nullptr)
        return -1;
    if (g_driver_type != ARRAY_DRIVER_VRQIF)
        return xra_passthrough(descriptor, command, buffer, length, unit, block);

    vrqif_form form;
    if (!vrqif_form_of(command, &form)) {
        errno = EINVAL;
        return -1;
    }
    uint16_t status = 0;
    const int result = vrqif_request(descriptor, form, command, buffer, length, unit, block, &status);
    switch (command) {
    case ID_LDRIVE:
        if (result != 0) {
            std::fprintf(stderr, "status = %d\n", result);
            return result;
        }
        // The ioctl worked but the first word is 0; 99 is positive, so a caller testing for a
        // negative result does not take it as failure.
        return le16_at(buffer, length, 0) == 0 ? 99 : 0;
    case SENSE_LDRIVE_STAT:
        if (result != 0) {
            std::fprintf(stderr, "status = %d\n", result);
            return result;
        }
        return 0;
    case ID_PDRIVE:
        return result == 0 && le16_at(buffer, length, 2) != 0 ? 0 : -1;
    case BLINK_PDRIVE:
    case SENSE_BLINK_PDRIVE:
        return 0;
    case START_PERF_MON:
    case RET_PERF_INFO:
    case STOP_PERF_MON:
        // These also need a command status of 0: result 0 with status 1 gives -1.
        return result == 0 && status == 0 ? 0 : -1;
    case SENSE_CONFIG:
    case RET_PHYS_STAT:
    case RET_MP_THRESH:
    case RET_THRESH_VIOL:
    case RET_MP_CNTL:
    case RET_ERR_LOG:
        return result == 0 ? 0 : -1;
    // Reached by commands that have a form but no rule above, such as ID_CTLR and SENSE_BUS_PARM;
    // their ioctl result passes through and the command status is not looked at.
    default:
        return result;
    }
}
