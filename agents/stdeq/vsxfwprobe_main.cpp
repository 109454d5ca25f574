// vsxfwprobe: prints what the standard equipment agent's firmware readers
// find on this machine: the SMBIOS tables, processors, caches and memory
// modules, the ROM information records, the ROM signature, CMOS, a few NVRAM
// variables, and the PCI BIOS's functions and routing table. For operators
// checking a machine, and for tests (VSX_SIM selects a simulated server).
// Every part that is missing is said so; nothing here writes to the machine.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bios32.h"
#include "hwlib.h"
#include "log.h"
#include "platform.h"
#include "rom.h"
#include "smbios.h"

namespace {

void section(const char *title)
{
    std::printf("\n[%s]\n", title);
}

// Runs the scan first and stops there if it finds no tables; the structure, processor and module
// readers are used only after a successful scan.
void probe_smbios()
{
    section("SMBIOS");
    if (smbios_scan() != 1) {
        std::printf("absent\n");
        return;
    }
    // The revision is packed one digit per nibble, so 0x23 prints as 2.3.
    const uint8_t rev = smbios_bcd_revision();
    std::printf("revision %x.%x, %u structures, table %u bytes\n", rev >> 4, rev & 0xF, smbios_structure_count(),
                smbios_table_length());
    std::string counts;
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    // For each type, instances are asked for until null comes back, and the index reached is the
    // count.
    for (int type = 0; type < 256; ++type) {
        int n = 0;
        while (smbios_structure(static_cast<uint8_t>(type), n) != nullptr)
            ++n;
        if (n > 0)
            counts += " " + std::to_string(type) + ":" + std::to_string(n);
    }
    std::printf("types (type:count):%s\n", counts.c_str());

    smbios_processors cpus;
    smbios_processor_records(cpus);
    for (const smbios_cpu_record &c : cpus.cpus)
        std::printf("processor %d: slot %d socket %d, %s, %d MHz (bus %d MHz), stepping %d, status %d\n", c.unit,
                    c.slot, c.socket, c.name, c.speed, c.ext_speed, c.stepping, c.status);
    for (const smbios_fpu_record &f : cpus.fpus)
        std::printf("coprocessor %d.%d: %s, %d MHz\n", f.unit, f.chip, f.name, f.speed);
    for (const smbios_cache_record &k : cpus.caches)
        std::printf("cache %d.%d: %d KB, write policy %d\n", k.unit, k.level, k.size_kb, k.write_policy);

    smbios_modules modules;
    smbios_module_records(modules);
    // order holds indexes into modules.modules, so the modules are printed in that order and not
    // as they are stored.
    for (size_t i : modules.order) {
        const smbios_module_record &m = modules.modules[i];
        std::printf("memory module %d.%d: %d KB, type %d, %d ns, technology %d\n", m.board, m.module, m.size_kb,
                    m.type, m.speed, m.technology);
    }
}

// Prints the table's records if there is one. The EISA check and the ROM signature search do not
// depend on the table, so they are reported in either case.
void probe_rom_info()
{
    section("ROM information table");
    if (rom_info_present() != 1) {
        std::printf("absent\n");
    } else {
        const rom_info_records &r = read_rom_info();
        std::printf("security record %u bytes, cache record %u, feature record %u, memory record %u\n",
                    r.security_len, r.cache_len, r.features_len, r.memory_len);
        char name[257] = {};
        // One byte is held back so that the zeroed buffer stays terminated. The precision in the
        // printout also limits the name to the length returned, at most 256 characters.
        uint32_t length = sizeof name - 1;
        if (get_rom_info(16, name, &length) == 0)
            std::printf("product name: %.*s\n", static_cast<int>(length < 256 ? length : 256), name);
        uint8_t date[4] = {};
        length = sizeof date;
        // The same record that rom_date_text reads as a struct, here taken byte by byte. The year
        // has its low byte first: CE 07 is 0x07CE, or 1998.
        if (get_rom_info(128, date, &length) == 0)
            std::printf("ROM date: %02u/%02u/%u\n", date[0], date[1], date[2] | (date[3] << 8));
    }
    std::printf("EISA: %s\n", eisa_check() == 0 ? "yes" : "no");
    int found = 0;
    uint16_t value = 0;
    rom_signature_scan(&found, &value);
    if (found)
        std::printf("ROM signature: found, value 0x%04X\n", value);
    else
        std::printf("ROM signature: not found\n");
}

// Prints 64 bytes in four rows of 16. A row appears only when its last byte has been read, so a
// failed read drops the row in progress and ends the section.
void probe_cmos()
{
    section("CMOS");
    std::string line;
    for (uint8_t index = 0; index < 0x40; ++index) {
        uint8_t byte = 0;
        if (read_cmos(index, &byte) != 0) {
            std::printf("not available\n");
            return;
        }
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X ", byte);
        line += hex;
        if (index % 16 == 15) {
            std::printf("%02X: %s\n", index - 15, line.c_str());
            line.clear();
        }
    }
}

void probe_rom_calls()
{
    section("ROM calls and NVRAM");
    char serial[32] = {};
    if (read_system_serial(serial, sizeof serial) == 0)
        std::printf("system serial number: %s\n", serial);
    else
        std::printf("system serial number: not available\n");
    for (const char *name : {"VXHCIM", "VXHCPF", "VXHCSM", "VXTBT1"}) {
        uint8_t value[64] = {};
        // Set anew for each variable, since ev_read takes the buffer size in length and returns
        // the data length in it.
        uint32_t length = sizeof value;
        if (ev_read(name, value, &length) != 0) {
            std::printf("NVRAM %s: not available\n", name);
            continue;
        }
        std::string hex;
        // Bounded by the buffer as well as by the returned length, so a length above 64 cannot
        // lead past the array.
        for (uint32_t i = 0; i < length && i < sizeof value; ++i) {
            char b[4];
            std::snprintf(b, sizeof b, "%02X", value[i]);
            hex += b;
        }
        std::printf("NVRAM %s: %u bytes %s\n", name, length, hex.c_str());
    }
    processor_table_answer table{};
    if (read_processor_table(&table) == 0)
        std::printf("processor table: %u bytes, %u entries\n", table.size, table.count);
    else
        std::printf("processor table: not available\n");
}

// Tries each bus, device and function number and prints those whose configuration header can be
// read, then the size of the interrupt routing table.
void probe_pci()
{
    section("PCI BIOS");
    if (pci_lib::PCIBiosDetect() == nullptr) {
        std::printf("absent\n");
        return;
    }
    int functions = 0;
    for (int bus = 0; bus < 256; ++bus)
        for (int device = 0; device < 32; ++device)
            for (int function = 0; function < 8; ++function) {
                uint32_t cfg[16];
                // Function 0 has to exist in every PCI device, so its absence rules out the other
                // seven. Higher functions may have gaps, so a missing one is only skipped.
                if (getRawPciCfg(bus, device, function, cfg) != 0) {
                    if (function == 0)
                        break;   // no device there
                    continue;
                }
                ++functions;
                // The first dword holds the vendor id in its low half and the device id in its
                // high half; the class code is the upper 24 bits of the third.
                std::printf("%02x:%02x.%x %04x:%04x class %06x\n", bus, device, function, cfg[0] & 0xFFFF,
                            cfg[0] >> 16, cfg[2] >> 8);
                // Bit 7 of the header type, in bits 16 to 23 of the fourth dword, marks a
                // multi-function device. Without it the scan stops after function 0, because some
                // single-function devices answer to all eight numbers and would be listed
                // repeatedly.
                const bool multi = function == 0 && ((cfg[3] >> 16) & 0x80) != 0;
                if (function == 0 && !multi)
                    break;
            }
    std::printf("%d functions\n", functions);
    int count = 0;
    // Only the number of entries is wanted, so no buffer is passed.
    getIRQRoutingTbl(nullptr, &count);
    std::printf("routing table: %d entries\n", count);
}

}  // namespace

// Starts the log before the probes, whose readers may write to it. The exit status is 0 even when
// parts are absent, so a caller has to read the printed text to learn what was found.
int main(int, char **argv)
{
    agentlog_init(argv[0]);
    std::printf("platform: %s\n", vsx::platform().name().c_str());
    probe_smbios();
    probe_rom_info();
    probe_cmos();
    probe_rom_calls();
    probe_pci();
    return 0;
}
