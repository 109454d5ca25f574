// The simulated IDE RAID driver: /dev/mr0 answering IOC_GET_CONTROLLER_INFO,
// IOC_GET_RAID_INFO and IOC_GET_SPAREPOOL. The block sizes are the driver's
// own (the size field of IOC_GET_RAID_INFO's number reads 7620, not the
// block's 40388); a failed request leaves the caller's block untouched.
//
// Profile, section "ide_raid":
//   present, controllers [{number, version}],
//   logical_drives [{level, status, stripe, capacity, array_id,
//     members [drive]}], spares [drive]
// where a drive is a position name ("hda") or {drive "hda", state,
// transfer, capacity, smart, serial (in place of the drive's)}. The position gives the code (hda 0x00 with
// controller id 0, hdb 0x01, hdc 0x10, hdd 0x11; hde-hdh alike with id 1)
// and, from the "ide" section's drive, model, serial and firmware.
//
// Faults, "mr0" of the run's state (vsxsim inject mr0.<key> <value>):
//   absent 1                   the driver is gone (opens fail, ENODEV)
//   fail.info|raid|spare N     the next N of that request fail with EIO
//   ld.<i>.status S            logical drive i's status from now on
//   member.<i>.<j>.state S     member j of logical drive i's state
//   count.ld|spares N, count.members.<i> N
//                              the counts reported, whatever the lists hold
// Every request is logged: "mr0 IOC_GET_RAID_INFO = R".
#include <algorithm>
#include <cstring>
#include <memory>

#include "sim_device.h"
#include "sim_internal.h"
#include "sys/ide_raid.h"

namespace vsx::sim {

namespace {

using nlohmann::json;

const json &section(const json &profile)
{
    return json_member_or_null(profile, "ide_raid");
}

void copy_text(char *to, size_t cap, const std::string &text)
{
    std::memset(to, 0, cap);
    std::memcpy(to, text.data(), std::min(cap - 1, text.size()));
}

mr_drive_entry entry_of(const json &profile, const json &given)
{
    mr_drive_entry e{};
    const std::string name = given.is_string() ? given.get<std::string>() : json_member_text(given, "drive");
    if (name.size() == 3 && name.rfind("hd", 0) == 0 && name[2] >= 'a' && name[2] <= 'h') {
        const int k = name[2] - 'a';
        static const uint8_t codes[] = {0x00, 0x01, 0x10, 0x11};
        e.position = codes[k % 4];
        e.controller = static_cast<uint8_t>(k / 4);
        const json *ide = json_member(profile, "ide");
        const json *drives = ide ? json_member(*ide, "drives") : nullptr;
        if (const json *d = drives ? json_member(*drives, name.c_str()) : nullptr) {
            copy_text(e.model, sizeof e.model, json_member_text(*d, "model"));
            copy_text(e.serial, sizeof e.serial, json_member_text(*d, "serial"));
            copy_text(e.firmware, sizeof e.firmware, json_member_text(*d, "firmware"));
            e.capacity = static_cast<uint32_t>(json_member_number(*d, "sectors", 0));
        }
    } else {
        e.position = 0xFF;
    }
    if (given.is_object()) {
        e.state = static_cast<uint32_t>(json_member_number(given, "state", 0));
        e.transfer_mode = static_cast<uint32_t>(json_member_number(given, "transfer", 0));
        e.capacity = static_cast<uint32_t>(json_member_number(given, "capacity", e.capacity));
        e.smart = json_member_flag(given, "smart", false) ? 1 : 0;
        if (json_member(given, "serial"))
            copy_text(e.serial, sizeof e.serial, json_member_text(given, "serial"));
    }
    return e;
}

const json &list_of(const json &v, const char *key)
{
    static const json empty = json::array();
    const json *l = json_member(v, key);
    return l && l->is_array() ? *l : empty;
}

class Mr0 final : public SimDevice {
public:
    int open_check(SimContext &ctx, int) override
    {
        const json state = ctx.state.read();
        const json *absent = find_dotted(state, "mr0.absent");
        return absent && json_number(*absent, 0) != 0 ? ENODEV : 0;
    }

    int ioctl(SimContext &ctx, unsigned long request, void *arg) override
    {
        const char *name = request == IOC_GET_CONTROLLER_INFO ? "info"
                           : request == IOC_GET_RAID_INFO     ? "raid"
                           : request == IOC_GET_SPAREPOOL     ? "spare"
                                                              : nullptr;
        if (name == nullptr || arg == nullptr) {
            errno = EINVAL;
            return -1;
        }
        bool fail = false;
        json state;
        ctx.state.update([&](json &s) {
            if (json *n = find_dotted(s, std::string("mr0.fail.") + name); n && json_number(*n, 0) > 0) {
                *n = json_number(*n, 0) - 1;
                fail = true;
            }
            state = s;
        });
        const std::string label = request == IOC_GET_CONTROLLER_INFO ? "IOC_GET_CONTROLLER_INFO"
                                  : request == IOC_GET_RAID_INFO     ? "IOC_GET_RAID_INFO"
                                                                     : "IOC_GET_SPAREPOOL";
        ctx.log_request("mr0 " + label + (fail ? " = -1" : " = 0"));
        if (fail) {
            errno = EIO;
            return -1;
        }
        const json &raid = section(ctx.profile);
        auto count = [&](const std::string &key, size_t fallback) {
            const json *n = find_dotted(state, "mr0.count." + key);
            return n ? static_cast<uint32_t>(json_number(*n, 0)) : static_cast<uint32_t>(fallback);
        };
        if (request == IOC_GET_CONTROLLER_INFO) {
            mr_controller_info info{};
            info.count = static_cast<mr_controller_info *>(arg)->count;
            const json &ctlrs = list_of(raid, "controllers");
            for (size_t i = 0; i < ctlrs.size() && i < MR_MAX_CONTROLLERS; ++i) {
                info.ctlr[i].number = static_cast<uint16_t>(json_member_number(ctlrs[i], "number", 0));
                info.ctlr[i].present = 1;
                info.ctlr[i].firmware = static_cast<uint16_t>(json_member_number(ctlrs[i], "version", 0));
            }
            std::memcpy(arg, &info, sizeof info);
        } else if (request == IOC_GET_RAID_INFO) {
            auto info = std::make_unique<mr_raid_info>();
            const json &lds = list_of(raid, "logical_drives");
            info->count = static_cast<uint8_t>(count("ld", lds.size()));
            for (size_t i = 0; i < lds.size() && i < MR_MAX_LOGICAL; ++i) {
                mr_logical_drive &ld = info->drive[i];
                const std::string at = std::to_string(i);
                ld.level = static_cast<uint32_t>(json_member_number(lds[i], "level", 0));
                ld.status = static_cast<uint32_t>(json_member_number(lds[i], "status", 0));
                if (const json *s = find_dotted(state, "mr0.ld." + at + ".status"))
                    ld.status = static_cast<uint32_t>(json_number(*s, ld.status));
                ld.stripe = static_cast<uint32_t>(json_member_number(lds[i], "stripe", 0));
                ld.capacity = static_cast<uint32_t>(json_member_number(lds[i], "capacity", 0));
                ld.array_id = static_cast<uint32_t>(json_member_number(lds[i], "array_id", 0));
                const json &members = list_of(lds[i], "members");
                ld.members = count("members." + at, members.size());
                for (size_t j = 0; j < members.size() && j < MR_MAX_MEMBERS; ++j) {
                    ld.member[j] = entry_of(ctx.profile, members[j]);
                    if (const json *s = find_dotted(state, "mr0.member." + at + "." + std::to_string(j) + ".state"))
                        ld.member[j].state = static_cast<uint32_t>(json_number(*s, ld.member[j].state));
                }
            }
            std::memcpy(arg, info.get(), sizeof *info);
        } else {
            mr_spare_pool pool{};
            const json &spares = list_of(raid, "spares");
            pool.count = static_cast<uint8_t>(count("spares", spares.size()));
            for (size_t i = 0; i < spares.size() && i < MR_MAX_SPARES; ++i)
                pool.spare[i] = entry_of(ctx.profile, spares[i]);
            std::memcpy(arg, &pool, sizeof pool);
        }
        return 0;
    }
};

}  // namespace

void register_ide_raid_device()
{
    register_sim_device("/dev/mr0", [](const json &profile) -> std::unique_ptr<SimDevice> {
        if (!json_member_flag(section(profile), "present", false))
            return nullptr;
        return std::make_unique<Mr0>();
    });
}

}  // namespace vsx::sim
