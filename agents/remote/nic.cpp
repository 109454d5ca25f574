// The network interface of a class yqp board (always instance 2):
// vtqm/niccfg.2, its configuration from commands 50 and (model 4) 61, and
// vtqm/nicstat.2, its traffic counters from command 52, which also gives
// niccfg.2 its duplex state and speed. The interface's condition goes to
// the controller condition.
#include <cstddef>
#include <cstring>
#include <iterator>
#include <string>

#include "agent_obj.h"
#include "log.h"
#include "remoted.h"
#include "tqm.h"

namespace {

// Polls the network interface and publishes its answers in two agent objects. Both entry points
// create their object on the first call, look it up by name, send their commands and set items
// only once the replies are in. do_niccfg has to come first, because do_nicstat stores duplex and
// speed in the configuration object and fails without it. Both return TQM_OK, TQM_ERROR_REPLY or
// TQM_FAILED. The condition is left in the shared nic_condition, and comparing it with
// nic_condition_taken decides whether do_niccfg writes its object.
constexpr int NIC_INSTANCE = 2;
// Starting value for nic_condition_taken. It lies outside the values 0, 2, 3 and 4 that
// board_condition tests for, so the first such condition counts as a change and gets the
// configuration written.
constexpr int32_t NOT_TAKEN = 99;

constexpr char NICCFG[] = "niccfg";
constexpr uint32_t NICCFG_DATA_SIZE = 312;
enum : uint16_t {
    N_LOCATION = 0,
    N_MODEL,
    N_TYPE,
    N_MAC,
    N_IP,
    N_MASK,
    N_ENABLED,
    N_DUPLEX,
    N_SPEED,
    N_DHCP,
    N_CONDITION,
    N_MTU,
    N_GATEWAY,
    N_FQDN,
};
// Both sizes count a terminating zero: reply_text keeps at most 80 characters of the model, and
// 180 each of host and domain.
constexpr uint16_t MODEL_SIZE = 81;
constexpr uint16_t FQDN_SIZE = 181;
// The fields are packed: the 81-byte model at 4 puts the type at the odd offset 85, and the name
// at 131 ends at 312, which is NICCFG_DATA_SIZE. A changed size shifts every offset after it.
constexpr agent_item NICCFG_ITEMS[] = {
    {N_LOCATION, "vdnRb2NicLocation", ITEM_SIGNED, ACCESS_RD, 4, 0, nullptr},
    {N_MODEL, "vdnRb2NicModel", ITEM_STRING, ACCESS_RD, MODEL_SIZE, 4, nullptr},
    {N_TYPE, "vdnRb2NicType", ITEM_SIGNED, ACCESS_RD, 4, 85, nullptr},
    {N_MAC, "vdnRb2NicMacAddress", ITEM_RAW, ACCESS_RD, 6, 89, nullptr},
    {N_IP, "vdnRb2NicIpAddress", ITEM_IPADDR, ACCESS_RD, 4, 95, nullptr},
    {N_MASK, "vdnRb2NicIpSubnetMask", ITEM_IPADDR, ACCESS_RD, 4, 99, nullptr},
    {N_ENABLED, "vdnRb2NicEnabledStatus", ITEM_SIGNED, ACCESS_RD, 4, 103, nullptr},
    {N_DUPLEX, "vdnRb2NicDuplexState", ITEM_SIGNED, ACCESS_RD, 4, 107, nullptr},
    {N_SPEED, "vdnRb2NicSpeed", ITEM_SIGNED, ACCESS_RD, 4, 111, nullptr},
    {N_DHCP, "vdnRb2NicDhcpUse", ITEM_SIGNED, ACCESS_RD, 4, 115, nullptr},
    {N_CONDITION, "vdnRb2NicCondition", ITEM_SIGNED, ACCESS_RD, 4, 119, nullptr},
    {N_MTU, "vdnRb2NicMtu", ITEM_SIGNED, ACCESS_RD, 4, 123, nullptr},
    {N_GATEWAY, "vdnRb2NicGatewayIpAddress", ITEM_IPADDR, ACCESS_RD, 4, 127, nullptr},
    {N_FQDN, "vdnRb2NicTqmFullQualDnsName", ITEM_STRING, ACCESS_RD, FQDN_SIZE, 131, nullptr},
};

constexpr char NICSTAT[] = "nicstat";
constexpr uint32_t NICSTAT_DATA_SIZE = 60;
constexpr uint16_t S_LOCATION = 0;
// Fifteen 4-byte items fill the 60 bytes. The counters have plain numbers as ids because
// do_nicstat computes them from the index into TQM_NIC_COUNTERS, so the two tables must keep the
// same order.
constexpr agent_item NICSTAT_ITEMS[] = {
    {S_LOCATION, "vdnRb2NicStatsLocation", ITEM_SIGNED, ACCESS_RD, 4, 0, nullptr},
    {1, "vdnRb2NicXmitBytes", ITEM_UNSIGNED, ACCESS_RD, 4, 4, nullptr},
    {2, "vdnRb2NicXmitTotalPackets", ITEM_UNSIGNED, ACCESS_RD, 4, 8, nullptr},
    {3, "vdnRb2NicXmitUnicastPackets", ITEM_UNSIGNED, ACCESS_RD, 4, 12, nullptr},
    {4, "vdnRb2NicXmitNonUniPackets", ITEM_UNSIGNED, ACCESS_RD, 4, 16, nullptr},
    {5, "vdnRb2NicXmitDiscardPackets", ITEM_UNSIGNED, ACCESS_RD, 4, 20, nullptr},
    {6, "vdnRb2NicXmitErrorPackets", ITEM_UNSIGNED, ACCESS_RD, 4, 24, nullptr},
    {7, "vdnRb2NicXmitQueueLength", ITEM_UNSIGNED, ACCESS_RD, 4, 28, nullptr},
    {8, "vdnRb2NicRecvBytes", ITEM_UNSIGNED, ACCESS_RD, 4, 32, nullptr},
    {9, "vdnRb2NicRecvTotalPackets", ITEM_UNSIGNED, ACCESS_RD, 4, 36, nullptr},
    {10, "vdnRb2NicRecvUnicastPackets", ITEM_UNSIGNED, ACCESS_RD, 4, 40, nullptr},
    {11, "vdnRb2NicRecvNonUniPackets", ITEM_UNSIGNED, ACCESS_RD, 4, 44, nullptr},
    {12, "vdnRb2NicRecvDiscardPackets", ITEM_UNSIGNED, ACCESS_RD, 4, 48, nullptr},
    {13, "vdnRb2NicRecvErrorPackets", ITEM_UNSIGNED, ACCESS_RD, 4, 52, nullptr},
    {14, "vdnRb2NicRecvUnknownPackets", ITEM_UNSIGNED, ACCESS_RD, 4, 56, nullptr},
};
// Items 1 to 14 are the counters in their order.
static_assert(std::size(TQM_NIC_COUNTERS) + 1 == std::size(NICSTAT_ITEMS));

// Each flag is cleared before its object is created, so creation is tried once and later calls
// rely on the lookup by name alone.
bool g_cfg_first = true;
bool g_stat_first = true;

// An address word as the item holds it: the most significant byte first.
void set_address(obj_rec *obj, uint16_t id, uint32_t word)
{
    // Shifting the word gives the same order on any host: 0x01020304 becomes the bytes 1, 2, 3, 4.
    // A plain copy of the word would follow the host's byte order.
    const uint8_t bytes[4] = {static_cast<uint8_t>(word >> 24), static_cast<uint8_t>(word >> 16),
                              static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
    agent_set_raw(obj, id, bytes, sizeof bytes);
}

// Shared by both entry points, so that do_nicstat finds the very object do_niccfg made.
std::string config_name() { return agent_obj_name(NICCFG, NIC_INSTANCE); }

}  // namespace

int do_niccfg()
{
    if (tqm_debug)
        agentlog_fprintf(stderr, "vsxremoted : do_niccfg  : BEGIN \n");
    if (g_cfg_first) {
        g_cfg_first = false;
        nic_condition_taken = NOT_TAKEN;
        if (agent_obj_create(config_name(), NICCFG_DATA_SIZE, NICCFG_ITEMS) == nullptr)
            return TQM_FAILED;
    }
    obj_rec *cfg = agent_obj_find(config_name());
    if (cfg == nullptr)
        return TQM_FAILED;

    tqm_nic_config nic{};
    int rc = tqm_command(tqm_fd, TQM_CMD_NIC_CONFIG, nullptr, 0, &nic, sizeof nic);
    tqm_dns dns{};
    const char *error_line = "vsxremoted : upd_niccfg : TQM_SENDPKT - Error response received \n";
    // The DNS block is asked for only on model 4 and only after a good configuration reply. Both
    // commands share rc, and changing error_line here makes the message below tell which one was
    // refused. No item has been set yet, so a failure of either leaves the object as it was.
    if (rc == TQM_OK && model4_board) {
        rc = tqm_command(tqm_fd, TQM_CMD_DNS, nullptr, 0, &dns, sizeof dns);
        error_line = "vsxremoted : upd_niccfg : TQM_SENDPKT - Error response received (DNS )\n";
    }
    if (rc == TQM_FAILED) {
        agentlog_fprintf(stderr, "vsxremoted : upd_niccfg : TQM_SENDPKT ioctl failed\n");
        return TQM_FAILED;
    }
    if (rc == TQM_ERROR_REPLY) {
        agentlog_fprintf(stderr, "%s", error_line);
        return TQM_ERROR_REPLY;
    }

    agent_set_int(cfg, N_LOCATION, NIC_INSTANCE);
    agent_set_text(cfg, N_MODEL, reply_text(nic.model, sizeof nic.model, MODEL_SIZE).c_str());
    agent_set_int(cfg, N_TYPE, 2);
    agent_set_raw(cfg, N_MAC, nic.mac, sizeof nic.mac);
    set_address(cfg, N_IP, nic.ip);
    set_address(cfg, N_MASK, nic.mask);
    agent_set_int(cfg, N_ENABLED, (nic.flags & 0x1) ? 2 : 3);
    // Off model 4 a set flags bit 1 reads as DHCP in use, as the model-4
    // word and the enabled status read their set bits.
    const bool dhcp = model4_board ? (dns.dhcp & 0x1) != 0 : (nic.flags & 0x2) != 0;
    // As with the enabled status, 2 is yes and 3 is no. Off model 4, flags of 0x1 give enabled 2
    // and DHCP 3, while 0x3 gives 2 for both.
    agent_set_int(cfg, N_DHCP, dhcp ? 2 : 3);
    agent_set_int(cfg, N_CONDITION, nic.condition);
    agent_set_int(cfg, N_MTU, nic.mtu);
    set_address(cfg, N_GATEWAY, nic.gateway);
    // Stays empty off model 4, where no domain was read. With up to 180 characters from each part
    // and the dot, the joined name can reach 361, more than the item holds.
    std::string fqdn;
    if (model4_board)
        fqdn = reply_text(nic.host, sizeof nic.host, FQDN_SIZE) + "." +
               reply_text(dns.domain, sizeof dns.domain, FQDN_SIZE);
    agent_set_text(cfg, N_FQDN, fqdn.c_str());   // cut to the item

    // Writing depends on the condition alone: while it equals nic_condition_taken, other changed
    // items are set but not written here. nic_condition_taken is not advanced at this point, so
    // every call writes until the two agree.
    nic_condition = nic.condition;
    if (nic_condition != nic_condition_taken)
        agent_obj_write(cfg);
    return TQM_OK;
}

int do_nicstat()
{
    if (tqm_debug)
        agentlog_fprintf(stderr, "vsxremoted : do_nicstat  : BEGIN \n");
    const std::string name = agent_obj_name(NICSTAT, NIC_INSTANCE);
    if (g_stat_first) {
        g_stat_first = false;
        if (agent_obj_create(name, NICSTAT_DATA_SIZE, NICSTAT_ITEMS) == nullptr)
            return TQM_FAILED;
    }
    obj_rec *stat = agent_obj_find(name);
    if (stat == nullptr)
        return TQM_FAILED;

    tqm_nic_stats s{};
    // 0x8034 with error 62 is the board's good answer to this command.
    const int rc = tqm_command(tqm_fd, TQM_CMD_NIC_STATS, nullptr, 0, &s, sizeof s);
    if (rc == TQM_FAILED) {
        agentlog_fprintf(stderr, "vsxremoted : upd_nicstat: TQM_SENDPKT:Get NIC statistics ioctl faliled\n");
        return TQM_FAILED;
    }
    if (rc == TQM_ERROR_REPLY) {
        agentlog_fprintf(stderr, "vsxremoted : upd_nicstat : TQM_SENDPKT - Error response received \n");
        return TQM_ERROR_REPLY;
    }
    // Looked up before either object is changed, so without a configuration object the counters
    // just read are dropped as well.
    obj_rec *cfg = agent_obj_find(config_name());
    if (cfg == nullptr)
        return TQM_FAILED;
    // Duplex counts only as zero or not: 0 is stored as 2, and 1 or more as 3. Both values come
    // from the statistics reply, so the configuration object is written here whatever its
    // condition.
    agent_set_int(cfg, N_DUPLEX, s.duplex != 0 ? 3 : 2);
    agent_set_int(cfg, N_SPEED, s.speed);
    agent_obj_write(cfg);

    agent_set_int(stat, S_LOCATION, NIC_INSTANCE);
    for (size_t i = 0; i < std::size(TQM_NIC_COUNTERS); ++i) {
        uint32_t counter;
        // The table holds byte offsets into the reply, and copying the bytes avoids a misaligned
        // read. Index 0 fills item 1 and index 13 fills item 14, since item 0 is the location.
        std::memcpy(&counter, reinterpret_cast<const uint8_t *>(&s) + TQM_NIC_COUNTERS[i], sizeof counter);
        agent_set_int(stat, static_cast<uint16_t>(i + 1), counter);
    }
    agent_obj_write(stat);
    return TQM_OK;
}
