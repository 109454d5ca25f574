// The board's request wrapper, SMIF handshake, time and reset.
#include "tqm.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "log.h"
#include "platform.h"

// Stays -1 while no board is open. set_smif, tqm_reset_board and set_smif_time work on this
// descriptor; the functions that take a descriptor of their own leave it alone.
int tqm_fd = -1;
// Rewritten by set_smif_on each time it recognises the board, which includes the recovery inside
// tqm_request, so a failed request can change it between two uses by a caller.
int tqm_class = TQM_CLASS_ZBK;
int tqm_debug = 0;

namespace {

// Counts total tries, not repeats after the first; no pause is made between them.
constexpr int kAttempts = 5;

// A block of low memory, released at the end of the scope.
class LowBuffer {
public:
    // A size of 0 allocates nothing and still counts as ok(), so a request without a reply area
    // needs no special case: addr() then gives 0, which reply_area reads as "none".
    explicit LowBuffer(size_t size) : p_(size ? vsx::low_alloc(size) : nullptr), size_(size) {}
    ~LowBuffer() {
        if (p_)
            vsx::low_free(p_);
    }
    // Two copies would both free the same block, so copying is ruled out.
    LowBuffer(const LowBuffer &) = delete;
    LowBuffer &operator=(const LowBuffer &) = delete;
    bool ok() const { return size_ == 0 || p_ != nullptr; }
    void *get() const { return p_; }
    uint32_t addr() const { return p_ ? vsx::low_addr(p_) : 0; }
    size_t size() const { return size_; }

private:
    void *p_;
    size_t size_;
};

// The reply area of a request block, or null when it has none or its
// address does not name low memory of its full length.
uint8_t *reply_area(const tqm_sendpkt_req *req, size_t len) {
    // The length is passed in rather than read from req->reply_len, because the driver may have
    // changed that field by the time this runs.
    if (!req || req->reply == 0 || len == 0 || !vsx::low_range_ok(req->reply, len))
        return nullptr;
    return static_cast<uint8_t *>(vsx::low_ptr(req->reply));
}

// Both code and error must match; an area too short for a reply header cannot match. The header is
// copied out because the area is plain bytes with no promised alignment.
bool reply_is_nic_quirk(const uint8_t *area, size_t len) {
    if (!area || len < TQM_REPLY_HDR_LEN)
        return false;
    tqm_reply_hdr h;
    std::memcpy(&h, area, sizeof h);
    return h.code == TQM_REPLY_NIC_QUIRK && h.error == TQM_ERROR_NIC_QUIRK;
}

// A null area is accepted, so callers can pass on what reply_area gave them without a test.
void zero_area(uint8_t *area, size_t len) {
    if (area)
        std::memset(area, 0, len);
}

}  // namespace

// Follows tqm_class at the moment of the call. Code that needs the same length before and after a
// request must keep the value, as the request may change the class.
size_t tqm_status_len() {
    return tqm_class == TQM_CLASS_YQP ? TQM_STATUS_LEN_YQP : TQM_STATUS_LEN_ZBK;
}

size_t tqm_server_info_len() {
    return tqm_class == TQM_CLASS_YQP ? TQM_SERVER_INFO_LEN_YQP : TQM_SERVER_INFO_LEN_ZBK;
}

// Issues the request, then judges the reply. TQM_FAILED means no usable reply, and any reply area
// that could be reached is zeroed; TQM_ERROR_REPLY means the board answered with an error, and the
// area is left for the caller to read. After a failed ioctl the board is recovered, but the
// request itself is not issued again.
int tqm_request(int descriptor, unsigned long request, tqm_sendpkt_req *req) {
    // What the reply is checked against is taken before the driver sees the
    // block: the driver may rewrite the lengths, and a caller may hand the
    // same buffer as request and reply.
    const size_t reply_len = req ? req->reply_len : 0;
    // Stays -1 when no packet header can be read, and the check of the reply code below then
    // refuses ordinary replies and error replies alike.
    int command = -1;
    if (request == TQM_SENDPKT && req && req->request_len >= TQM_PKT_HDR_LEN &&
        vsx::low_range_ok(req->request, TQM_PKT_HDR_LEN)) {
        tqm_pkt_hdr h;
        std::memcpy(&h, vsx::low_ptr(req->request), sizeof h);
        command = h.command;
    }

    int rc = -1;
    int err = 0;
    // Only EBUSY is worth another try. Two EBUSY results and then a success take three calls,
    // while any other errno ends the loop after the first.
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        rc = vsx::platform().ioctl(descriptor, request, req);
        if (rc >= 0)
            break;
        // Saved at once, since the logging and recovery calls below may overwrite errno.
        err = errno;
        if (err != EBUSY)
            break;
    }
    uint8_t *area = reply_area(req, reply_len);

    if (rc < 0) {
        // This particular reply counts as success even though the ioctl failed, so it must be
        // tested before the area is zeroed.
        if (reply_is_nic_quirk(area, reply_len))
            return TQM_OK;
        // The request never got through: its reply area holds nothing the
        // caller may read. The board is recovered for the next request.
        zero_area(area, reply_len);
        agentlog_fprintf(stderr, "vsxremoted : TQM request 0x%lx failed, errno %d\n", request, err);
        // set_smif_on calls the driver directly and not through tqm_request, so a failing recovery
        // cannot recurse. Its result 3, an unknown class, does not lead to a reset.
        if (set_smif_on(descriptor, 1) == TQM_FAILED)
            tqm_reset_board_on(descriptor);
        return TQM_FAILED;
    }

    // For requests other than TQM_SENDPKT the ioctl's own result is the whole answer.
    if (request != TQM_SENDPKT || !req || reply_len == 0 || req->reply == 0)
        return TQM_OK;  // nothing to look at

    if (!area || reply_len < TQM_REPLY_HDR_LEN) {
        zero_area(area, reply_len);
        agentlog_fprintf(stderr, "vsxremoted : TQM reply area of %zu bytes cannot hold a reply\n", reply_len);
        return TQM_FAILED;
    }
    tqm_reply_hdr h;
    std::memcpy(&h, area, sizeof h);
    if (h.code == TQM_REPLY_NIC_QUIRK && h.error == TQM_ERROR_NIC_QUIRK)
        return TQM_OK;
    // A reply must be the general error code or the base plus the command sent: command 5 is
    // answered by TQM_REPLY_BASE + 5. Anything else belongs to another request and is wiped so
    // that it cannot be taken for this one's data.
    if (command < 0 || (h.code != TQM_REPLY_ERROR && h.code != TQM_REPLY_BASE + command)) {
        agentlog_fprintf(stderr, "vsxremoted : TQM reply code 0x%x does not answer command %d\n", h.code, command);
        zero_area(area, reply_len);
        return TQM_FAILED;
    }
    if (h.code == TQM_REPLY_ERROR || h.error != 0) {
        agentlog_fprintf(stderr, "vsxremoted : TQM Error Response/error code received\n");
        return TQM_ERROR_REPLY;
    }
    return TQM_OK;
}

int set_smif(int mode) {
    return set_smif_on(tqm_fd, mode);
}

// Reads the SMIF block, sets tqm_class from it and, for mode 0 or 1, writes the control word back
// with the start or recover bit added. Any other mode only refreshes the class. Gives TQM_OK,
// TQM_FAILED, or 3 when neither class flag is set.
int set_smif_on(int descriptor, int mode) {
    LowBuffer block(sizeof(smif_block));
    LowBuffer control(sizeof(uint32_t));
    if (!block.ok() || !control.ok()) {
        agentlog_fprintf(stderr, "vsxremoted : TQM_GETSMIF ioctl failed \n");
        return TQM_FAILED;
    }

    tqm_sendpkt_req req{};
    req.reply = block.addr();
    req.reply_len = sizeof(smif_block);
    int rc = -1;
    // Unlike tqm_request, this repeats on any error, not just EBUSY.
    for (int attempt = 0; attempt < kAttempts && rc < 0; ++attempt)
        rc = vsx::platform().ioctl(descriptor, TQM_GETSMIF, &req);
    if (rc < 0) {
        agentlog_fprintf(stderr, "vsxremoted : TQM_GETSMIF ioctl failed \n");
        return TQM_FAILED;
    }
    // Copied out because the same block serves as the reply area of the TQM_SETSMIF request below.
    smif_block smif;
    std::memcpy(&smif, block.get(), sizeof smif);

    // With both flags set, class YQP wins.
    if (smif.flags & SMIF_FLAG_CLASS_YQP) {
        tqm_class = TQM_CLASS_YQP;
    } else if (smif.flags & SMIF_FLAG_CLASS_ZBK) {
        tqm_class = TQM_CLASS_ZBK;
    } else {
        // tqm_class keeps its earlier value here and no control word is written.
        agentlog_fprintf(stderr, "vsxremoted : set_smif : invalid f/w version\n");
        return 3;
    }

    // Starts from the word just read, so the bits already set in it are kept.
    uint32_t word = smif.control;
    if (mode == 0)
        word |= SMIF_CTL_START;
    else if (mode == 1)
        word |= SMIF_CTL_RECOVER;
    else
        return TQM_OK;

    std::memcpy(control.get(), &word, sizeof word);
    // The block is built afresh, leaving no lengths or addresses from the first request.
    req = tqm_sendpkt_req{};
    req.request = control.addr();
    req.request_len = sizeof word;
    req.reply = block.addr();
    req.reply_len = sizeof(smif_block);
    rc = -1;
    for (int attempt = 0; attempt < kAttempts && rc < 0; ++attempt)
        rc = vsx::platform().ioctl(descriptor, TQM_SETSMIF, &req);
    if (rc < 0) {
        agentlog_fprintf(stderr, "vsxremoted : TQM_SETSMIF ioctl failed\n");
        return TQM_FAILED;
    }
    return TQM_OK;
}

int tqm_reset_board() {
    return tqm_reset_board_on(tqm_fd);
}

// A single try with no request block. The debug line is written whether or not the reset
// succeeded.
int tqm_reset_board_on(int descriptor) {
    int rc = vsx::platform().ioctl(descriptor, TQM_RESET, nullptr);
    if (tqm_debug)
        agentlog_fprintf(stderr, "vsxremoted : Reset VTQM ioctl issued \n");
    return rc >= 0 ? TQM_OK : TQM_FAILED;
}

namespace {

// Copies the packet into low memory, hands issue a TQM_SENDPKT request block
// naming it and a zeroed reply area of reply_len bytes, and copies the reply
// area back into reply. False, with errno EINVAL or ENOMEM, when a length is
// out of bounds or no low memory is left; issue is then not called.
bool send_through_low_memory(int descriptor, const void *packet, size_t packet_len, void *reply, size_t reply_len,
                             int (*issue)(int, tqm_sendpkt_req *), int *result) {
    // The lengths travel in 16-bit fields, so a reply area of 65535 bytes passes and one of 65536
    // is refused rather than cut to 0. The packet must hold at least its header.
    if (!packet || packet_len < TQM_PKT_HDR_LEN || packet_len > TQM_PKT_MAX || reply_len > 0xFFFF ||
        (reply_len && !reply)) {
        errno = EINVAL;
        return false;
    }
    int saved = 0;
    {
        LowBuffer out(packet_len);
        LowBuffer in(reply_len);
        if (!out.ok() || !in.ok()) {
            errno = ENOMEM;
            return false;
        }
        std::memcpy(out.get(), packet, packet_len);
        tqm_sendpkt_req req{};
        req.request = out.addr();
        req.request_len = static_cast<uint16_t>(packet_len);
        req.reply = in.addr();
        req.reply_len = static_cast<uint16_t>(reply_len);
        *result = issue(descriptor, &req);
        // Taken before the buffers are released at the end of this block, as freeing them may
        // change errno.
        saved = errno;
        // Done whatever issue returned, so the caller's buffer is overwritten after a failure too.
        if (reply_len)
            std::memcpy(reply, in.get(), reply_len);
    }
    errno = saved;   // as the request left it, whatever freeing the buffers did
    return true;
}

int sendpkt_ioctl(int descriptor, tqm_sendpkt_req *req) {
    return vsx::platform().ioctl(descriptor, TQM_SENDPKT, req);
}

int sendpkt_request(int descriptor, tqm_sendpkt_req *req) {
    return tqm_request(descriptor, TQM_SENDPKT, req);
}

}  // namespace

// One plain ioctl: no repeat, no look at the reply and no recovery. The result is the driver's
// own, with errno to explain a -1; EINVAL or ENOMEM can also come from the checks made before the
// driver is called.
int tqm_sendpkt_once(int descriptor, const void *packet, size_t packet_len, void *reply, size_t reply_len) {
    int rc = -1;
    if (!send_through_low_memory(descriptor, packet, packet_len, reply, reply_len, sendpkt_ioctl, &rc))
        return -1;
    return rc;
}

int tqm_send(int descriptor, const void *packet, size_t packet_len, void *reply, size_t reply_len) {
    int result = TQM_FAILED;
    if (send_through_low_memory(descriptor, packet, packet_len, reply, reply_len, sendpkt_request, &result))
        return result;
    // errno is meaningful here because the helper sets it whenever it returns false.
    if (errno == ENOMEM)
        agentlog_fprintf(stderr, "vsxremoted : no low memory for a TQM packet\n");
    else
        agentlog_fprintf(stderr, "vsxremoted : TQM packet of %zu bytes with a reply of %zu bytes refused\n",
                         packet_len, reply_len);
    return TQM_FAILED;
}

int tqm_command(int descriptor, uint16_t command, const void *payload, size_t payload_len, void *reply,
                size_t reply_len) {
    // Comparing against the room left after the header avoids a sum that could wrap for a huge
    // payload_len.
    if (payload_len > TQM_PKT_MAX - TQM_PKT_HDR_LEN || (payload_len && !payload)) {
        agentlog_fprintf(stderr, "vsxremoted : TQM command %u with %zu bytes of payload refused\n", command,
                         payload_len);
        return TQM_FAILED;
    }
    uint8_t packet[TQM_PKT_MAX];
    // The length word counts the header as well: 4 bytes of payload give TQM_PKT_HDR_LEN + 4.
    tqm_pkt_hdr h{static_cast<uint16_t>(TQM_PKT_HDR_LEN + payload_len), 0, command, 0};
    std::memcpy(packet, &h, sizeof h);
    if (payload_len)
        std::memcpy(packet + sizeof h, payload, payload_len);
    return tqm_send(descriptor, packet, TQM_PKT_HDR_LEN + payload_len, reply, reply_len);
}

// Turns a status reply into the request that writes it back, changing only the low flags and the
// board time. The class is a parameter, not tqm_class, so that it can match the status in st.
// Returns the number of bytes of out to send.
size_t tqm_build_set_status(const tqm_status &st, int board_class, uint16_t flags_low, uint32_t board_time,
                            tqm_set_status &out) {
    const size_t len = board_class == TQM_CLASS_YQP ? TQM_STATUS_LEN_YQP : TQM_STATUS_LEN_ZBK;
    // Cleared first, so fields not filled in below, such as the YQP ones for a ZBK board, go out
    // as 0 if they are sent at all.
    out = tqm_set_status{};
    out.hdr = tqm_pkt_hdr{static_cast<uint16_t>(len), 0, TQM_CMD_SET_STATUS, 0};
    out.flags_low = flags_low;
    // The 32-bit flags are split in two: 0x00031234 gives a high half of 0x0003, while the low
    // half comes from the caller.
    out.flags_high = static_cast<uint16_t>(st.flags >> 16);
    // Keeps the low byte only: revision 0x0205 gives 0x05.
    out.rom_revision_low = static_cast<uint8_t>(st.rom_revision);
    out.rom_date = st.rom_date;
    out.self_test_errors = st.self_test_errors;
    out.board_time = board_time;
    // Addressed by offset from the start of st and sized by the destination, so the layouts of
    // both structs must stay in step here.
    std::memcpy(out.last_update, reinterpret_cast<const uint8_t *>(&st) + offsetof(tqm_status, last_update),
                sizeof out.last_update);
    std::memcpy(out.serial, st.serial, sizeof out.serial);
    out.battery = st.battery;
    out.carried_38 = st.carried_38;
    if (board_class == TQM_CLASS_YQP) {
        out.carried_3c = st.carried_3c;
        out.self_test_mask = st.self_test_mask;
        out.model_valid = st.model_valid;
        std::memcpy(out.status_46, st.carried_46, sizeof out.status_46);
    }
    return len;
}

// Sets the board's clock by reading the status and writing it back with the current local time.
// The read must come first, since the request carries the other settings too.
int set_smif_time() {
    tqm_status st{};
    const size_t status_len = tqm_status_len();
    int rc = tqm_command(tqm_fd, TQM_CMD_STATUS, nullptr, 0, &st, status_len);
    if (rc == TQM_FAILED) {
        agentlog_fprintf(stderr, "vsxremoted : set_smif_time failed\n");
        return TQM_FAILED;
    }
    if (rc == TQM_ERROR_REPLY) {
        agentlog_fprintf(stderr, "vsxremoted : set_smif_time :Error Respone Packet received\n");
        return TQM_ERROR_REPLY;
    }

    std::time_t now = vsx::platform().time();
    std::tm local{};
    localtime_r(&now, &local);
    tqm_set_status set;
    // The class may have changed under a recovery during the read; the
    // request follows the status that was read.
    const int cls = status_len == TQM_STATUS_LEN_YQP ? TQM_CLASS_YQP : TQM_CLASS_ZBK;
    // Flags as read; the log-clearing bit is a request, never part of them.
    const uint16_t flags_low = static_cast<uint16_t>(st.flags & 0xFFFF & ~TQM_STS_CLEAR_EVENT_LOG);
    // len may be shorter than set; only that many bytes are sent below.
    size_t len = tqm_build_set_status(st, cls, flags_low, tqm_time_from_tm(local), set);

    // Room for the header is enough: tqm_request needs only the code and error, and nothing else
    // of this reply is used.
    uint8_t reply[TQM_REPLY_HDR_LEN] = {};
    rc = tqm_send(tqm_fd, &set, len, reply, sizeof reply);
    if (rc == TQM_FAILED) {
        agentlog_fprintf(stderr, "vsxremoted : set_smif_time() ioctl failed\n");
        return TQM_FAILED;
    }
    if (rc == TQM_ERROR_REPLY) {
        agentlog_fprintf(stderr, "vsxremoted : set_smif_time : Error Respone Packet received\n");
        return TQM_ERROR_REPLY;
    }
    return TQM_OK;
}
