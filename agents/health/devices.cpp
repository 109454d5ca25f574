// The health driver's nodes: opening, the start-up values, the data-table
// probe, closing.
#include "health_devices.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <sys/casr.h>
#include <sys/ccsm.h>
#include <sys/cdt.h>
#include <sys/cecc.h>
#include <sys/cevt.h>
#include <sys/crom.h>

#include "envmond.h"
#include "health_hw.h"
#include "log.h"
#include "platform.h"

// Opens the health driver's nodes through the platform layer and keeps their descriptors in
// g_health_dev. Only the crom node is required; an optional node that fails to open stays at -1,
// which health_request and cdt_read turn into an EBADF failure. Table reads run from health_probe
// through cdt_table_count to cdt_read, which passes the reply through low memory.
// get_driver_variables fills g_driver_vars from these requests, so it has to run after
// open_health_devices.
health_devices g_health_dev;
driver_variables g_driver_vars;

namespace {

// The optional nodes in the order they are opened.
struct optional_node {
    const char *path;
    // A pointer to member, so one loop can both open a node and store its descriptor in the
    // matching field.
    int health_devices::*fd;
};
constexpr optional_node OPTIONAL_NODES[] = {
    {CCSM_DEVICE, &health_devices::ccsm}, {CECC_DEVICE, &health_devices::cecc},
    {CASR_DEVICE, &health_devices::casr}, {CEVT_DEVICE, &health_devices::cevt},
    {CDT_DEVICE, &health_devices::cdt},
};

}  // namespace

int health_request(int fd, unsigned long request, void *arg)
{
    // A node that did not open fails here like a failed ioctl, so callers need no separate test
    // for it.
    if (fd < 0) {
        errno = EBADF;
        return -1;
    }
    return vsx::platform().ioctl(fd, request, arg);
}

int open_health_devices()
{
    if (health::open_file(CROM_DEVICE, O_RDONLY, &g_health_dev.crom) != 0) {
        agentlog_fprintf(stderr, "ERROR: Failed to open /dev/vdnhealth/crom.\n");
        return -1;
    }
    for (const optional_node &node : OPTIONAL_NODES) {
        int &fd = g_health_dev.*node.fd;
        fd = vsx::platform().open(node.path, O_RDONLY);
        // Any negative result is stored as exactly -1, and the loop goes on: a missing optional
        // node does not fail start-up.
        if (fd < 0) {
            fd = -1;
            agentlog_fprintf(stderr, "WARNING: Cannot open %s.\n", node.path);
        }
    }
    return 0;
}

void close_health_devices()
{
    // Every descriptor the opens gave is closed, 0 included: the platform
    // may hand out any handle from 0 up.
    for (int *fd : {&g_health_dev.crom, &g_health_dev.ccsm, &g_health_dev.cecc, &g_health_dev.casr,
                    &g_health_dev.cevt, &g_health_dev.cdt}) {
        if (*fd >= 0)
            vsx::platform().close(*fd);
        *fd = -1;
    }
}

int cdt_read(uint16_t command, uint8_t instance, void *reply, uint32_t reply_length, uint8_t param1, uint8_t param2)
{
    if (g_health_dev.cdt < 0) {
        errno = EBADF;
        return -1;
    }
    // The driver writes the reply at the block's 32-bit address: low memory.
    void *area = vsx::low_alloc(reply_length == 0 ? 1 : reply_length);
    // Nothing has been allocated yet on this path, so there is nothing to free.
    if (area == nullptr) {
        errno = ENOMEM;
        return -1;
    }
    cdt_request block{};
    block.reply_length = reply_length;
    block.command = command;
    block.instance = instance;
    block.param1 = param1;
    block.param2 = param2;
    block.reply = vsx::low_addr(area);
    const int rc = health_request(g_health_dev.cdt, CDT_READ_TABLE, &block);
    // On failure the caller's buffer is left untouched; the low area is freed either way.
    if (rc != -1 && reply_length != 0)
        std::memcpy(reply, area, reply_length);
    vsx::low_free(area);
    return rc;
}

int cdt_table_count(uint16_t command, uint32_t reply_length)
{
    // Room for the two header bytes whatever the length asked; the driver
    // gets the length as given.
    std::vector<uint8_t> reply(reply_length < sizeof(cdt_table_header) ? sizeof(cdt_table_header) : reply_length);
    // A table counts as missing when the read fails or its supported byte is 0; a supported table
    // with no entries still returns 0.
    if (cdt_read(command, 0, reply.data(), reply_length) == -1 || reply[offsetof(cdt_table_header, supported)] == 0)
        return -1;
    return reply[offsetof(cdt_table_header, count)];
}

int health_probe(uint16_t command, uint32_t reply_length)
{
    return cdt_table_count(command, reply_length) >= 0 ? 0 : -1;
}

void get_driver_variables()
{
    driver_variables &v = g_driver_vars;
    const int ccsm = g_health_dev.ccsm;

    health_request(ccsm, CSM_GET_CONFIG, &v.config);

    const int rc = health_request(ccsm, CSM_GET_CSM_STATUS, &v.csm_status);
    if (rc < 0) {
        // errno is saved first because the logging calls below may change it.
        const int e = errno;
        static constexpr char line[] =
            "##### get_driver_variables: ioctl dev_csm CSM_GET_CSM_STATUS failed. return code = %d, errno = %d\n";
        agentlog_fprintf(stderr, line, rc, e);
        std::printf(line, rc, e);
        std::fflush(stdout);
    }

    if (health_request(ccsm, CSM_GET_FLAG_54, &v.ccsm_flag_54) < 0)
        v.ccsm_flag_54 = 0;

    // Derived from csm_status, so it must follow the status request.
    v.csm_present = (v.csm_status & CSM_STATUS_PRESENT) != 0 ? 1 : 0;

    // Without the cevt node the request is skipped, so no second error follows the open warning.
    if (g_health_dev.cevt >= 0 && health_request(g_health_dev.cevt, EVT_PRESENT, &v.evt_present) != 0)
        agentlog_fprintf(stderr, "ERROR: ioctl dev_cevt EVT_PRESENT failed!\n");

    // Each probe gives 0 for a supported table, else -1.
    v.temperature_probe = health_probe(CDT_TEMPERATURE_TABLE, CDT_TEMPERATURE_TABLE_LEN);
    v.redundant_fan_probe = health_probe(CDT_FAN_TABLE, CDT_FAN_TABLE_LEN);
    v.power_supply_probe = health_probe(CDT_POWER_SUPPLY_TABLE, CDT_POWER_SUPPLY_TABLE_LEN);
}
