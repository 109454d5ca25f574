// The board's settings words, ROM revision, battery word and the
// controller condition.
#include <cstdio>
#include <cstring>

#include "remoted.h"

serial_settings decode_serial_word(uint16_t w)
{
    serial_settings s{};
    s.baud_rate = static_cast<int32_t>(w >> 4) * 300;
    switch (w & 0xC) {
    case 0x0: s.parity = 2; break;
    case 0x4: s.parity = 3; break;
    case 0x8: s.parity = 4; break;
    default: s.parity = 1; break;
    }
    s.data_bits = (w & 0x2) ? 2 : 3;
    s.stop_bits = (w & 0x1) ? 3 : 2;
    return s;
}

serial_settings decode_pager_word(uint32_t w)
{
    serial_settings s{};
    s.baud_rate = static_cast<int32_t>((w & 0xFF0) >> 4) * 300;
    s.parity = (w & 0xC) == 0x4 ? 3 : (w & 0xC) == 0x8 ? 4 : 2;
    s.data_bits = (w & 0x2) ? 2 : 3;
    s.stop_bits = (w & 0x1) ? 3 : 2;
    return s;
}

serial_settings pager_reset()
{
    return serial_settings{0, 1, 1, 1};
}

std::string rom_revision_text(uint16_t revision, size_t size)
{
    const unsigned major = revision >> 8;
    const unsigned minor = revision & 0xFF;
    char text[16];
    std::snprintf(text, sizeof text, minor <= 9 ? "%u.0%u" : "%u.%u", major, minor);
    std::string out = text;
    if (size == 0)
        return "";
    if (out.size() > size - 1)
        out.resize(size - 1);
    return out;
}

uint32_t battery_status(uint16_t word)
{
    if (word & 0x4000)
        return 4;
    if (word & 0x8000)
        return 3;
    return 2;
}

int board_condition(uint32_t interface_status, uint32_t battery, uint32_t self_test_errors, int32_t nic)
{
    // The worst first: a board that does not answer is failed whatever its
    // last battery word said.
    if (interface_status == 3 || nic == 4)
        return 4;
    // No NIC read (class zbk) and the model-4 board's battery of 1 (none)
    // count as healthy.
    const bool battery_ok = battery == 2 || battery == 1;
    const bool nic_ok = nic == 2 || nic == 0;
    if (interface_status == 2 && battery_ok && self_test_errors == 0 && nic_ok)
        return 2;
    if ((interface_status == 2 && battery == 4) || battery == 3 || self_test_errors != 0 || nic == 3)
        return 3;
    return 0;
}

std::string reply_text(const char *field, size_t field_len, size_t item_size)
{
    if (item_size == 0)
        return "";
    size_t n = strnlen(field, field_len);
    if (n > item_size - 1)
        n = item_size - 1;
    return std::string(field, n);
}
