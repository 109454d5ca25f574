// libFuzzer target: the SMBIOS scan, look-ups and record decoders, the ROM
// signature scan and the ROM information table walk over a physical-memory
// image made from the input (see fuzz_image.h). A small Platform serves the
// image; nothing of the simulated server is used.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_image.h"
#include "hwlib.h"
#include "platform.h"
#include "smbios.h"

// What the look-ups give, kept so that none of them is optimised away.
size_t g_sink;

namespace {

using namespace fuzz_image;

// Serves physical-memory reads from three byte vectors and refuses nearly everything else with an
// errno, so the library under test sees only what the input put there. The vectors and flags are
// refilled for each input, while the object itself lives as long as the process.
class ImagePlatform final : public vsx::Platform {
public:
    std::vector<uint8_t> segment = std::vector<uint8_t>(kSegmentSize, 0xFF);
    std::vector<uint8_t> option_rom = std::vector<uint8_t>(kSegment - kOptionRom, 0xFF);
    // Sized to the input's table bytes, so a read that runs one byte past them fails instead of
    // returning filler.
    std::vector<uint8_t> table;
    uint8_t flags = 0;

    std::string name() const override { return "fuzz"; }
    int open(const char *, int) override { return fail(ENOENT); }
    int close(int) override { return fail(EBADF); }
    int ioctl(int, unsigned long, void *) override { return fail(EBADF); }
    ssize_t read(int, void *, size_t) override { return fail(EBADF); }
    ssize_t write(int, const void *, size_t) override { return fail(EBADF); }
    bool read_file(const char *, std::string &) override {
        errno = ENOENT;
        return false;
    }
    int pci_config_read(int, int, int, int, void *, size_t) override { return fail(ENODEV); }
    int pci_routing_table(std::string &) override { return fail(ENODEV); }
    int iopl(int) override { return fail(EPERM); }
    int ioperm(unsigned long, unsigned long, int) override { return fail(EPERM); }
    uint8_t inb(uint16_t) override { return 0xFF; }
    void outb(uint8_t, uint16_t) override {}
    int run_command(const std::string &, std::string &) override { return -1; }
    unsigned sleep(unsigned) override { return 0; }
    std::time_t time() override { return 0; }

    // A read is served when it lies wholly inside one area, else it fails.
    int read_phys(uint64_t address, void *buf, size_t len) override {
        const std::vector<uint8_t> *areas[] = {&segment, &option_rom, &table};
        const uint64_t bases[] = {kSegment, kOptionRom, kTableAddress};
        const uint8_t fails[] = {kFailSegment, kFailOptionRom, kFailTable};
        for (int i = 0; i < 3; ++i) {
            const std::vector<uint8_t> &area = *areas[i];
            // The order of the tests keeps the unsigned arithmetic from wrapping: the address is
            // known to be at or above the base before the subtraction, and the offset within the
            // area before it is taken from the size. With a table of 100 bytes, offset 96 and
            // length 4 pass, while length 5 fails.
            if (address >= bases[i] && address - bases[i] <= area.size() && len <= area.size() - (address - bases[i])) {
                // Leaving the loop here ends in EIO, as for an address outside the areas.
                if (flags & fails[i])
                    break;
                std::memcpy(buf, area.data() + (address - bases[i]), len);
                return 0;
            }
        }
        return fail(EIO);
    }

    // The option-ROM area: the F-segment's first bytes, then 0xFF.
    void refresh_option_rom() { std::copy(segment.begin(), segment.begin() + 256, option_rom.begin()); }

private:
    static int fail(int e) {
        errno = e;
        return -1;
    }
};

// Lays a well-formed SMBIOS entry point over the input's bytes, so that the scan can get as far as
// the table without the input having to guess signatures and checksums.
void write_entry(ImagePlatform &p, const header &h) {
    // Rounds down to a 16-byte boundary, where entry points are looked for, and keeps the whole
    // entry inside the segment: 0x1237 becomes 0x1230.
    size_t at = std::min<size_t>(h.entry_offset & ~15u, kSegmentSize - 0x20);
    uint8_t *e = &p.segment[at];
    // Also zeroes both checksum bytes, which must count as nothing while the sums below are taken.
    std::memset(e, 0, 0x1F);
    std::memcpy(e, "_SM_", 4);
    e[5] = 0x1F;
    e[6] = 2;
    e[7] = h.minor;
    std::memcpy(e + 0x10, "_DMI_", 5);
    // The announced length is independent of the bytes the table really has, so the walk may be
    // told of more than can be read.
    e[0x16] = static_cast<uint8_t>(h.table_length);
    e[0x17] = static_cast<uint8_t>(h.table_length >> 8);
    e[0x18] = static_cast<uint8_t>(kTableAddress);
    e[0x19] = static_cast<uint8_t>(kTableAddress >> 8);
    e[0x1A] = static_cast<uint8_t>(kTableAddress >> 16);
    e[0x1B] = static_cast<uint8_t>(kTableAddress >> 24);
    e[0x1C] = 0x40;
    // The revision in BCD: minor 4 gives 0x24.
    e[0x1E] = static_cast<uint8_t>(0x20 | (h.minor & 0xF));
    // The inner checksum comes first because its byte, 0x15, is covered by the outer sum. Each is
    // the negated sum modulo 256: a sum of 0xF0 stores 0x10.
    uint8_t sum = 0;
    for (int i = 0x10; i < 0x1F; ++i)
        sum = static_cast<uint8_t>(sum + e[i]);
    e[0x15] = static_cast<uint8_t>(-sum);
    sum = 0;
    for (int i = 0; i < 0x1F; ++i)
        sum = static_cast<uint8_t>(sum + e[i]);
    e[4] = static_cast<uint8_t>(-sum);
}

// Reads the string up to its terminator, so an unterminated one is noticed; null is accepted.
void touch(const char *s) {
    if (s)
        g_sink += std::strlen(s);
}

// Every look-up over every structure the walk found.
void look_up_everything() {
    static const uint8_t types[] = {0, 1, 3, 4, 7, 8, 9, 16, 17, 32, 127, 192, 193, 194, 195, 197, 198, 199, 202};
    for (uint8_t t : types) {
        for (int k = 0; k < 4; ++k) {
            const uint8_t *s = smbios_structure(t, k);
            if (!s)
                break;
            for (int n = 0; n < 8; ++n) {
                const char *text = smbios_string(s, n);
                touch(text);
                int v;
                g_sink += keyword_number(text, "SLOT", &v) + keyword_number(text, "DIMM", &v);
            }
            // The offsets run to 0x23 whatever the structure's own length, so short structures are
            // also asked for fields they lack.
            for (size_t off = 0; off < 0x24; ++off) {
                touch(smbios_string_at(s, off));
                g_sink += smbios_u8(s, off) + smbios_u16(s, off) + smbios_u32(s, off);
            }
            // The handle is little-endian in bytes 2 and 3: 0x34, 0x12 gives 0x1234.
            uint16_t handle = static_cast<uint16_t>(s[2] | s[3] << 8);
            g_sink += smbios_by_handle(handle) != nullptr;
            int a, b;
            g_sink += smbios_find_processor_extra(handle, &a, &b) + smbios_find_module_location(handle, &a, &b);
        }
    }
    for (int slot = 0; slot < 20; ++slot)
        g_sink += (smbios_find_system_slot(slot) != nullptr) + (smbios_find_extended_slot(slot) != nullptr);
    char serial[256], asset[256];
    g_sink += smbios_chassis_strings(serial, asset);
    smbios_processors p;
    g_sink += smbios_processor_records(p);
    smbios_modules m;
    g_sink += smbios_module_records(m);
}

void walk_rom_information() {
    static const uint8_t types[] = {5, 6, 7, 8, 12, 13, 15, 16, 18, 128, 129, 0xFF};
    uint8_t buf[300];
    for (uint8_t t : types)
        for (int occurrence = 1; occurrence <= 2; ++occurrence) {
            // Set anew for each call, which receives its address along with the buffer.
            uint32_t len = t == 16 ? sizeof buf : 64;
            g_sink += get_rom_info_record(t, occurrence, buf, &len) + len;
        }
    g_sink += read_rom_info().memory_len + rom_info_present() + eisa_check();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Installed once, on the first input; the platform it replaces is handed back and deleted.
    static ImagePlatform *image = [] {
        auto *p = new ImagePlatform;
        delete vsx::set_platform_for_tests(p);
        return p;
    }();
    // Zeroed first, so an input shorter than the header leaves the remaining fields zero.
    header h{};
    std::memcpy(&h, data, std::min(size, sizeof h));
    size_t at = std::min(size, sizeof h);
    // Clamped to what follows the header: with 100 bytes left and 300 asked for, the table takes
    // all 100 and the segment stays 0xFF.
    size_t table = std::min<size_t>(h.table_bytes, size - at);
    image->table.assign(data + at, data + at + table);
    at += table;
    // The image outlives each run, so the previous input's bytes must be cleared for a result to
    // depend on this input alone.
    std::fill(image->segment.begin(), image->segment.end(), 0xFF);
    std::copy(data + at, data + at + std::min(size - at, kSegmentSize), image->segment.begin());
    // Copied before the entry point is written, so a generated entry never appears in the
    // option-ROM area, even at an offset below 256.
    image->refresh_option_rom();
    image->flags = h.flags;
    if (h.flags & kWriteEntry)
        write_entry(*image, h);

    hwlib_reset();
    smbios_release();
    if (smbios_scan())
        look_up_everything();
    int found;
    uint16_t value = 0;
    g_sink += rom_signature_scan(&found, &value) + value;
    // Runs whether or not the SMBIOS scan succeeded, since it needs no result from it.
    walk_rom_information();
    smbios_release();
    return 0;
}
