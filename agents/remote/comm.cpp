// vtqm/comm.N: the board's serial port and modem settings. Class zbk
// boards give both rows in command 6; class yqp boards the one row their
// PCMCIA card names, in command 55.
#include <cstring>

#include "agent_obj.h"
#include "log.h"
#include "remoted.h"
#include "tqm.h"

namespace {

// Polls the board for its line settings and decodes the replies into the objects comm.1 and
// comm.2, which share one item table. do_comm and do_yqpcomm are the two entry points; both create
// their rows on an early call, then send a command, decode the reply into the row and write it. A
// row is written only after its decoding, so a failed command leaves that row as the last good
// poll had it. The flags and card data below carry what was settled on the first calls over to
// later ones.
constexpr uint32_t COMM_DATA_SIZE = 313;
// The four modem texts lie 43 bytes apart, at offsets 24, 67, 110 and 153, and the next number
// follows at 196.
constexpr uint16_t TEXT_SIZE = 43;
constexpr uint16_t MODEL_SIZE = 81;

// The order matters: set_line writes four consecutive ids from the one it is given, and
// decode_modem loops from M_DIALIN to M_PAGE_DELIVERY. A new id must not split those runs.
enum : uint16_t {
    M_PORT = 0,
    M_TYPE,
    M_BAUD,
    M_PARITY,
    M_DATA_BITS,
    M_STOP_BITS,
    M_RESET,
    M_INIT,
    M_DIAL_PREFIX,
    M_PORT_INIT,
    M_DIALIN,
    M_DIALBACK,
    M_NON_PPP,
    M_TRAP_DELIVERY,
    M_PAGE_DELIVERY,
    M_PAGER_BAUD,
    M_PAGER_PARITY,
    M_PAGER_DATA_BITS,
    M_PAGER_STOP_BITS,
    M_PCMCIA_MODEL,
};

// Offsets are packed without gaps. The last item ends at 232 + 81 = 313, which is COMM_DATA_SIZE,
// so a change of any size moves the offsets after it and the total.
constexpr agent_item COMM_ITEMS[] = {
    {M_PORT, "vdnRb2CommPort", ITEM_SIGNED, ACCESS_RD, 4, 0, nullptr},
    {M_TYPE, "vdnRb2CommType", ITEM_SIGNED, ACCESS_RD, 4, 4, nullptr},
    {M_BAUD, "vdnRb2CommBaudRate", ITEM_SIGNED, ACCESS_RD, 4, 8, nullptr},
    {M_PARITY, "vdnRb2CommParity", ITEM_SIGNED, ACCESS_RD, 4, 12, nullptr},
    {M_DATA_BITS, "vdnRb2CommDataBits", ITEM_SIGNED, ACCESS_RD, 4, 16, nullptr},
    {M_STOP_BITS, "vdnRb2CommStopBits", ITEM_SIGNED, ACCESS_RD, 4, 20, nullptr},
    {M_RESET, "vdnRb2CommModemReset", ITEM_STRING, ACCESS_RD, TEXT_SIZE, 24, nullptr},
    {M_INIT, "vdnRb2CommModemInit", ITEM_STRING, ACCESS_RD, TEXT_SIZE, 67, nullptr},
    {M_DIAL_PREFIX, "vdnRb2CommModemDialPrefix", ITEM_STRING, ACCESS_RD, TEXT_SIZE, 110, nullptr},
    {M_PORT_INIT, "vdnRb2CommPortInit", ITEM_STRING, ACCESS_RD, TEXT_SIZE, 153, nullptr},
    {M_DIALIN, "vdnRb2CommDialin", ITEM_SIGNED, ACCESS_RD, 4, 196, nullptr},
    {M_DIALBACK, "vdnRb2CommDialbackRequired", ITEM_SIGNED, ACCESS_RD, 4, 200, nullptr},
    {M_NON_PPP, "vdnRb2CommNonPppConnections", ITEM_SIGNED, ACCESS_RD, 4, 204, nullptr},
    {M_TRAP_DELIVERY, "vdnRb2CommSnmpTrapDelivery", ITEM_SIGNED, ACCESS_RD, 4, 208, nullptr},
    {M_PAGE_DELIVERY, "vdnRb2CommPageDelivery", ITEM_SIGNED, ACCESS_RD, 4, 212, nullptr},
    {M_PAGER_BAUD, "vdnRb2CommPagerBaudRate", ITEM_SIGNED, ACCESS_RD, 4, 216, nullptr},
    {M_PAGER_PARITY, "vdnRb2CommPagerParity", ITEM_SIGNED, ACCESS_RD, 4, 220, nullptr},
    {M_PAGER_DATA_BITS, "vdnRb2CommPagerDataBits", ITEM_SIGNED, ACCESS_RD, 4, 224, nullptr},
    {M_PAGER_STOP_BITS, "vdnRb2CommPagerStopBits", ITEM_SIGNED, ACCESS_RD, 4, 228, nullptr},
    {M_PCMCIA_MODEL, "vdnRb2CommPcmciaModel", ITEM_STRING, ACCESS_RD, MODEL_SIZE, 232, nullptr},
};

bool g_comm_first = true;       // class zbk: comm.1 and comm.2 still to be made
bool g_yqp_first = true;        // class yqp: the card still to be read
bool g_yqp_first_decode = true; // class yqp: PcmciaModel still to be put in
// Stays 0 until the card has been read. Types 2 and 3 stand for comm.1 and comm.2; other types
// have no row.
int g_card_type = 0;
char g_card_model[TQM_PCMCIA_MODEL_LEN + 1] = {};

std::string comm_name(int n)
{
    return agent_obj_name("comm", n);
}

// The reply fields have their own widths, so callers pass sizeof the field, and reply_text gets
// both that width and the item's.
void set_text(obj_rec *row, uint16_t id, const char *field, size_t field_len)
{
    agent_set_text(row, id, reply_text(field, field_len, TEXT_SIZE).c_str());
}

// Fills baud rate, parity, data bits and stop bits, in that order, from first on. It serves the
// port's run (M_BAUD) and the pager's (M_PAGER_BAUD) alike.
void set_line(obj_rec *row, uint16_t first, const serial_settings &s)
{
    agent_set_int(row, first, s.baud_rate);
    agent_set_int(row, first + 1, s.parity);
    agent_set_int(row, first + 2, s.data_bits);
    agent_set_int(row, first + 3, s.stop_bits);
}

// The caller names the item value for both states of the bit, because the same bit is reported
// with opposite values in the two rows.
int32_t bit(uint32_t word, uint32_t mask, int32_t set, int32_t clear)
{
    return (word & mask) ? set : clear;
}

// The row of port 1. Dial-in, trap delivery and paging are shared bits that belong to the modem
// when set, so here a set bit gives 3 and a clear one 2, the reverse of decode_modem.
void decode_serial_port(obj_rec *row, const tqm_comm_params &c)
{
    agent_set_int(row, M_PORT, 1);
    // Port type 0 gives 2, 1 gives 3, and anything else 1.
    agent_set_int(row, M_TYPE, c.port1_type == 0 ? 2 : c.port1_type == 1 ? 3 : 1);
    set_line(row, M_BAUD, decode_serial_word(c.port1_serial));
    set_text(row, M_RESET, c.port1_reset, sizeof c.port1_reset);
    set_text(row, M_INIT, c.port1_init, sizeof c.port1_init);
    set_text(row, M_DIAL_PREFIX, c.port1_dial_prefix, sizeof c.port1_dial_prefix);
    agent_set_text(row, M_PORT_INIT, "NULL");
    agent_set_int(row, M_DIALIN, bit(c.options, 0x1, 3, 2));
    agent_set_int(row, M_DIALBACK, bit(c.options, 0x2, 2, 3));
    // Non-PPP connections have a bit for each port: 0x8 here, 0x4 for the modem. The dial-back bit
    // 0x2 is common to both rows and reads the same in both.
    agent_set_int(row, M_NON_PPP, bit(c.options, 0x8, 2, 3));
    agent_set_int(row, M_TRAP_DELIVERY, bit(c.traps, 0x1, 3, 2));
    const bool paging = (c.paging & 0x1) != 0;
    agent_set_int(row, M_PAGE_DELIVERY, paging ? 3 : 2);
    // The pager line is decoded in one row at a time: here when the paging bit is clear, in the
    // modem's row when it is set. The other row gets the reset values.
    set_line(row, M_PAGER_BAUD, paging ? pager_reset() : decode_pager_word(c.pager));
    agent_set_text(row, M_PCMCIA_MODEL, "");
}

void decode_modem(obj_rec *row, const tqm_comm_params &c)
{
    static constexpr int32_t types[] = {2, 3, 4, 5};
    // The range test keeps an unlisted type from indexing past the table; such a type gives 1 and
    // is still decoded as a modem below.
    const int32_t type = c.port2_type < 4 ? types[c.port2_type] : 1;
    agent_set_int(row, M_PORT, 2);
    agent_set_int(row, M_TYPE, type);
    agent_set_text(row, M_PCMCIA_MODEL, "");
    if (type == 2) {
        // No modem: every setting reset.
        set_line(row, M_BAUD, pager_reset());
        for (uint16_t id : {M_RESET, M_INIT, M_DIAL_PREFIX, M_PORT_INIT})
            agent_set_text(row, id, "");
        // These five ids are consecutive, and 1 is put in each whatever the option bits say.
        for (uint16_t id = M_DIALIN; id <= M_PAGE_DELIVERY; ++id)
            agent_set_int(row, id, 1);
        set_line(row, M_PAGER_BAUD, pager_reset());
        return;
    }
    set_line(row, M_BAUD, decode_serial_word(c.port2_serial));
    set_text(row, M_RESET, c.port2_reset, sizeof c.port2_reset);
    set_text(row, M_INIT, c.port2_init, sizeof c.port2_init);
    set_text(row, M_DIAL_PREFIX, c.port2_dial_prefix, sizeof c.port2_dial_prefix);
    set_text(row, M_PORT_INIT, c.port2_port_init, sizeof c.port2_port_init);
    agent_set_int(row, M_DIALIN, bit(c.options, 0x1, 2, 3));
    agent_set_int(row, M_DIALBACK, bit(c.options, 0x2, 2, 3));
    agent_set_int(row, M_NON_PPP, bit(c.options, 0x4, 2, 3));
    agent_set_int(row, M_TRAP_DELIVERY, bit(c.traps, 0x1, 2, 3));
    const bool paging = (c.paging & 0x1) != 0;
    agent_set_int(row, M_PAGE_DELIVERY, paging ? 2 : 3);
    set_line(row, M_PAGER_BAUD, paging ? decode_pager_word(c.pager) : pager_reset());
}

void decode_yqp_row(obj_rec *row, int n, const tqm_comm_params_yqp &c)
{
    if (n != 1 && n != 2) {
        agentlog_fprintf(stderr, "vsxremoted : yqp_comm_det : unknown card type\n");
        return;
    }
    agent_set_int(row, M_PORT, n);
    int32_t type = 1;
    switch (c.type) {
    // The codes differ from the port 2 table of the other class: 5 comes from code 4 here, not
    // from 3. Code 3 is logged and leaves the type at 1.
    case 0: type = 2; break;
    case 1: type = 3; break;
    case 2: type = 4; break;
    case 4: type = 5; break;
    default: agentlog_fprintf(stderr, "vsxremoted : yqp_comm_det : unable to det comm_type\n"); break;
    }
    agent_set_int(row, M_TYPE, type);
    set_line(row, M_BAUD, decode_serial_word(c.serial));
    set_text(row, M_RESET, c.reset, sizeof c.reset);
    set_text(row, M_INIT, c.init, sizeof c.init);
    set_text(row, M_DIAL_PREFIX, c.dial_prefix, sizeof c.dial_prefix);
    set_text(row, M_PORT_INIT, c.port_init, sizeof c.port_init);
    agent_set_int(row, M_DIALIN, 2);
    agent_set_int(row, M_DIALBACK, bit(c.options, 0x2, 2, 3));
    agent_set_int(row, M_NON_PPP, 1);
    agent_set_int(row, M_TRAP_DELIVERY, 1);
    agent_set_int(row, M_PAGE_DELIVERY, 1);
    set_line(row, M_PAGER_BAUD, decode_pager_word(c.pager));
    // The model is put in once and stays in the row object. The flag falls only here, so if the
    // first settings command fails, a later poll still puts the model in.
    if (g_yqp_first_decode) {
        agent_set_text(row, M_PCMCIA_MODEL, g_card_model);
        g_yqp_first_decode = false;
    }
}

}  // namespace

int do_comm()
{
    if (tqm_debug)
        agentlog_fprintf(stderr, "vsxremoted : Updating Comunication parameter group\n");
    if (g_comm_first) {
        // Looking up before creating lets a later poll resume after a failure: if comm.1 was made
        // and comm.2 was not, only comm.2 is created next time. The flag falls once both exist.
        for (int n = 1; n <= 2; ++n)
            if (agent_obj_find(comm_name(n)) == nullptr &&
                agent_obj_create(comm_name(n), COMM_DATA_SIZE, COMM_ITEMS) == nullptr)
                return TQM_FAILED;
        g_comm_first = false;
    }
    for (int n = 1; n <= 2; ++n) {
        obj_rec *row = agent_obj_find(comm_name(n));
        if (row == nullptr)
            return TQM_FAILED;
        // Each row reads the settings afresh.
        tqm_comm_params c{};
        const int rc = tqm_command(tqm_fd, TQM_CMD_COMM_PARAMS, nullptr, 0, &c, sizeof c);
        if (rc == TQM_FAILED) {
            agentlog_fprintf(stderr, "vsxremoted : TQM_SENDPKT-Get Communication parameters ioctl failed\n");
            return TQM_FAILED;
        }
        if (rc == TQM_ERROR_REPLY) {
            agentlog_fprintf(stderr, "vsxremoted : TQM_SENDPKT - Error response received \n");
            return TQM_ERROR_REPLY;
        }
        if (n == 1)
            decode_serial_port(row, c);
        else
            decode_modem(row, c);
        // Rows are written one by one, so a failure while reading for comm.2 leaves comm.1 already
        // updated.
        agent_obj_write(row);
    }
    return TQM_OK;
}

int do_yqpcomm()
{
    if (tqm_debug)
        agentlog_fprintf(stderr, "vsxremoted : do_yqpcomm : Updating Comunication parameter group\n");
    // The card is asked for until it has answered once. A failed command or an error reply leaves
    // the flag set, and the next poll asks again.
    if (g_yqp_first) {
        tqm_pcmcia_info card{};
        const int rc = tqm_command(tqm_fd, TQM_CMD_PCMCIA_INFO, nullptr, 0, &card, sizeof card);
        if (rc == TQM_FAILED) {
            agentlog_fprintf(stderr, "vsxremoted : TQM_SENDPKT-Get PCMCIA_INFO  ioctl failed\n");
            return TQM_FAILED;
        }
        if (rc == TQM_ERROR_REPLY) {
            agentlog_fprintf(stderr, "vsxremoted : do_yqpcomm : TQM_SENDPKT - Error response received \n");
            return TQM_ERROR_REPLY;
        }
        g_yqp_first = false;
        g_card_type = card.card_type;
        const std::string model = reply_text(card.model, sizeof card.model, sizeof g_card_model);
        // The extra byte carries the NUL; reply_text was given the buffer's full size as its
        // limit.
        std::memcpy(g_card_model, model.c_str(), model.size() + 1);
        if (g_card_type != 2 && g_card_type != 3) {
            // A card without a row is no error. Later polls stop at the same test further down and
            // send no command.
            agentlog_fprintf(stderr, "vsxremoted : do_yqpcomm : inst<%d>, not calling init_comm\n", g_card_type);
            return TQM_OK;
        }
        if (agent_obj_create(comm_name(g_card_type - 1), COMM_DATA_SIZE, COMM_ITEMS) == nullptr)
            return TQM_FAILED;
    }
    if (g_card_type != 2 && g_card_type != 3)
        return TQM_OK;
    // Card type 2 gives comm.1 and type 3 gives comm.2, matching the name used when the row was
    // created.
    const int n = g_card_type - 1;
    obj_rec *row = agent_obj_find(comm_name(n));
    if (row == nullptr)
        return TQM_FAILED;
    tqm_comm_params_yqp c{};
    const int rc = tqm_command(tqm_fd, TQM_CMD_COMM_PARAMS_YQP, nullptr, 0, &c, sizeof c);
    if (rc == TQM_FAILED) {
        agentlog_fprintf(stderr, "vsxremoted : upd_yqp_comm : TQM_SENDPKT parameters ioctl failed\n");
        return TQM_FAILED;
    }
    if (rc == TQM_ERROR_REPLY) {
        agentlog_fprintf(stderr, "vsxremoted : upd_yqp_comm : TQM_SENDPKT - Error response received\n");
        return TQM_ERROR_REPLY;
    }
    decode_yqp_row(row, n, c);
    agent_obj_write(row);
    return TQM_OK;
}
