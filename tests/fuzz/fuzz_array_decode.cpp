// libFuzzer target: the drive array agent's decoders of controller replies
// over arbitrary bytes. The input fills, in turn, a SENSE_BUS_PARM reply (the
// storage box decode), a RET_POSTED_WRITE_STAT reply (the accelerator's
// status, batteries, error and scaled memory) and the words of the
// controller and drive decoders; each reply lies in a buffer of exactly its
// length (missing bytes zero), so that a read past it is caught. Every
// decoded value must lie in its item's range.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "array_objects.h"
#include "sys/array_cmd.h"

namespace {

struct input {
    const uint8_t *data;
    size_t size;
    // The next n bytes of the input into a fresh buffer of n bytes.
    std::unique_ptr<uint8_t[]> take(size_t n)
    {
        std::unique_ptr<uint8_t[]> out(new uint8_t[n]);
        const size_t k = size < n ? size : n;
        std::memset(out.get(), 0, n);
        if (k) std::memcpy(out.get(), data, k);
        data += k;
        size -= k;
        return out;
    }
    uint16_t word()
    {
        const auto b = take(2);
        return static_cast<uint16_t>(b[0] | b[1] << 8);
    }
};

void check(bool ok)
{
    if (!ok) std::abort();
}

bool in(int v, int lo, int hi) { return v >= lo && v <= hi; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    input in_{data, size};

    const auto box = in_.take(SENSE_BUS_PARM_LEN);
    const box_values v = box_decode(box.get());
    check(in(v.fan, 2, 5) && v.fan_text != nullptr);
    check(in(v.temperature, 2, 5) && in(v.side_panel, 2, 4) && in(v.power_supply, 2, 5));
    check(in(v.bays, 0, 15) && in(v.placement, 1, 3) && in(v.duplex, 1, 4) && in(v.condition, 2, 4));

    const auto posted = in_.take(RET_POSTED_WRITE_STAT_LEN);
    const accel_status status = accelerator_status(posted.get());
    check(in(status.value, 2, 5) && status.text != nullptr);
    const battery_status battery = accelerator_battery(posted.get());
    check(in(battery.value, 2, 6) && battery.text != nullptr);
    check(in(accelerator_error(posted.get()), 1, 12));
    check(in(accelerator_condition(status.value, battery.value, 2), 1, 4));
    check(in(accelerator_condition(status.value, battery.value, 3), 1, 4));
    (void)accelerator_scaled(posted.get(), PW_MEMORY);
    (void)accelerator_scaled(posted.get(), PW_READ_MEMORY);
    (void)accelerator_scaled(posted.get(), PW_TOTAL_MEMORY);

    const uint32_t key = static_cast<uint32_t>(in_.word()) << 16 | in_.word();
    const uint16_t hw_rev = in_.word(), interface_code = in_.word(), bytes = in_.word();
    const int model = controller_model(key, static_cast<char>(hw_rev));
    check(model >= 1);
    check(in(controller_standard_interface(key, interface_code), 1, 5));
    check(in(access_module_status(model, static_cast<uint8_t>(bytes), static_cast<uint8_t>(bytes >> 8)), 2, 7));
    check(in(daughter_board_type(model, static_cast<uint8_t>(bytes)), 1, 5));
    const int type = redundancy_type(static_cast<int16_t>(hw_rev));
    check(in(type, 1, 5));
    check(in(redundancy_error_value(static_cast<int16_t>(interface_code), type), 1, 10));
    check(board_status_text(static_cast<int16_t>(bytes)) != nullptr);

    const uint16_t control = in_.word(), a = in_.word(), b = in_.word();
    const int test = functional_test(control, a, b);
    check(test == -1 || in(test, 80, 100));
    return 0;
}
