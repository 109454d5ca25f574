/*
 * Gets a memory error log from the system ROM in two steps that build their registers the same
 * way: a size probe that yields a number of entries, then a read of that many entries through a
 * buffer in low memory. The probe has to come first, since the read takes its count as given and
 * refuses 0 or more than ROM_LOG_ENTRIES_MAX.
 */
#include "memlog_rom.h"

#include <cstring>

#include <sys/crom.h>

#include "envmond.h"
#include "health_devices.h"
#include "log.h"
#include "platform.h"
#include "rom.h"
#include "romlog.h"

namespace {

rom_regs log_call(uint8_t log, uint16_t length)
{
    rom_regs regs;
    rom_regs_clear(&regs);
    rom_set_word(regs.eax, ROM_MEMORY_ERROR_LOG);
    rom_set_low(regs.ebx, log);
    rom_set_word(regs.ecx, length);
    return regs;
}

}  // namespace

uint32_t rom_log_probe(uint8_t log, const char *who)
{
    rom_regs regs = log_call(log, 0);
    if (health_request(g_health_dev.crom, CROM_INT15_CALL, &regs) != 0 || rom_carry(regs) || rom_ah(regs) != 0)
        return 0;
    const uint8_t entry_size = rom_high(regs.edx);
    if (entry_size == 0) {
        agentlog_fprintf(stderr, "%s: the ROM gives an entry size of 0: no log\n", who);
        return 0;
    }
    uint32_t count = rom_word(regs.ecx) / entry_size;
    // The cap is 65535 / 8 = 8191 entries, which keeps count * 8 in rom_log_read within 16 bits
    // (65528). Entries under 8 bytes can exceed it: 65535 / 4 gives 16383.
    if (count > ROM_LOG_ENTRIES_MAX) {
        agentlog_fprintf(stderr, "%s: %u entries, the first %u taken\n", who, count, ROM_LOG_ENTRIES_MAX);
        count = ROM_LOG_ENTRIES_MAX;
    }
    return count;
}

int rom_log_read(uint8_t log, uint32_t count, uint8_t *out, uint8_t *walk_start)
{
    if (count == 0 || count > ROM_LOG_ENTRIES_MAX)
        return -1;
    const auto length = static_cast<uint16_t>(count * health::kRomLogEntrySize);
    // The ROM writes into zeroed low memory: entries it does not return read
    // as empty.
    void *low = vsx::low_alloc(length);
    if (low == nullptr)
        return -1;
    rom_regs regs = log_call(log, length);
    rom_set_buffer(regs.esi, low, length);
    const bool ok = health_request(g_health_dev.crom, CROM_INT15_CALL, &regs) == 0 && !rom_carry(regs);
    if (ok) {
        std::memcpy(out, low, length);
        *walk_start = rom_low(regs.edx);
    }
    vsx::low_free(low);
    return ok ? 0 : -1;
}
