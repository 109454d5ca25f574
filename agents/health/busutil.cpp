// health/sysutil (the EISA bus, from ccsm request 50) and health/sysutilpci.n
// (each PCI bus, from ccsm request 52, the bus list from the shared segment).
#include "busutil.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include <sys/crom.h>

#include "agent.h"
#include "agent_obj.h"
#include "envmond.h"
#include "health_devices.h"
#include "health_groups.h"
#include "log.h"
#include "platform.h"
#include "rom.h"
#include "seheshm.h"

namespace health {

namespace {

constexpr uint32_t UNKNOWN = 0xFFFFFFFF;
constexpr size_t HISTORY = 60;   // ring slots of both groups
constexpr std::time_t MINUTE = 59;   // a minute has passed beyond this many seconds

// --- health/sysutil ----------------------------------------------------------

constexpr char EISA_OBJECT[] = "sysutil";
constexpr char NV_LIFETIME[] = "VXPHOB";
constexpr uint32_t EISA_DATA_SIZE = 20;
enum eisa_item : uint16_t { EISA_LIFETIME, EISA_MIN, EISA_FIVE, EISA_THIRTY, EISA_HOUR };
constexpr agent_item EISA_ITEMS[] = {
    {EISA_LIFETIME, "vdnHeSysUtilLifeTime", ITEM_UNSIGNED, ACCESS_RD, 4, 0, nullptr},
    {EISA_MIN, "vdnHeSysUtilEisaBusMin", ITEM_UNSIGNED, ACCESS_RD, 4, 4, nullptr},
    {EISA_FIVE, "vdnHeSysUtilEisaBusFiveMin", ITEM_UNSIGNED, ACCESS_RD, 4, 8, nullptr},
    {EISA_THIRTY, "vdnHeSysUtilEisaBusThirtyMin", ITEM_UNSIGNED, ACCESS_RD, 4, 12, nullptr},
    {EISA_HOUR, "vdnHeSysUtilEisaBusHour", ITEM_UNSIGNED, ACCESS_RD, 4, 16, nullptr},
};

// An average of the newest entries: its entry count, the entries it needs
// filled and the seconds since the first poll it waits for.
struct eisa_window {
    uint16_t item;
    uint32_t entries;
    // Must not exceed HISTORY, because filled stops there: a need of 61 would leave the hour
    // average at UNKNOWN for good. The two shorter windows ask for one entry more than they
    // average.
    uint32_t needs;
    std::time_t wait;
};
constexpr eisa_window EISA_WINDOWS[] = {
    {EISA_FIVE, 5, 6, 300},
    {EISA_THIRTY, 30, 31, 1800},
    {EISA_HOUR, 60, 60, 3600},
};

struct eisa_group {
    bool started = false;
    uint32_t eisa_supported = 0;
    uint32_t ring[HISTORY] = {};
    size_t next = 0;      // slot of the next percentage
    size_t filled = 0;    // slots filled, up to HISTORY
    // Start of the running minute. It moves when a minute has passed even if that poll then yields
    // no percentage, so the averages wait for the next minute.
    std::time_t last_update = 0;
    std::time_t first_poll = 0;
};
eisa_group g_eisa;

// Assembles the four bytes lowest first, whatever the host's byte order: 10 27 00 00 (hex) gives
// 0x2710, 10000. Bytes the read leaves untouched count as 0, and a failed read gives 0 too.
uint32_t read_lifetime()
{
    uint8_t bytes[4] = {};
    uint32_t length = sizeof bytes;
    if (ev_read(NV_LIFETIME, bytes, &length) != 0)
        return 0;
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// The sum of the `entries` newest ring entries.
uint64_t newest_sum(const eisa_group &g, uint32_t entries)
{
    uint64_t sum = 0;
    // g.next is the slot to be written next, so the walk steps back before it reads. With next at
    // 2 and five entries it sums slots 1, 0, 59, 58 and 57. The caller must ask for no more
    // entries than are filled, or zeros of unused slots would join the sum.
    size_t at = g.next;
    for (uint32_t i = 0; i < entries; ++i) {
        at = at == 0 ? HISTORY - 1 : at - 1;
        sum += g.ring[at];
    }
    return sum;
}

// Puts a percentage in the ring on every poll that gives one, but recomputes the averages only
// when a minute has passed. It changes only the object's items; poll_eisa_util writes the object
// afterwards. A failed or unusable block leaves ring and items as they were.
void eisa_sample(obj_rec *obj, std::time_t now)
{
    eisa_group &g = g_eisa;
    const bool minute = now - g.last_update > MINUTE;
    if (minute)
        g.last_update = now;
    eisa_util_block block{};
    if (health_request(g_health_dev.ccsm, CSM_GET_EISA_UTIL, &block) != 0 || block.samples != EISA_UTIL_SAMPLES)
        return;
    const std::optional<uint32_t> percent = eisa_percentage(block);
    if (!percent)
        return;
    g.ring[g.next] = *percent;
    g.next = (g.next + 1) % HISTORY;
    if (g.filled < HISTORY)
        ++g.filled;
    agent_set_int(obj, EISA_MIN, *percent);
    if (!minute)
        return;
    // A window needs both enough entries and enough time since the first poll; until then its item
    // says UNKNOWN. Adding half the entry count before the division rounds to the nearest: a sum
    // of 13 over 5 entries gives (13 + 2) / 5 = 3, a sum of 12 gives 14 / 5 = 2.
    for (const eisa_window &w : EISA_WINDOWS) {
        uint32_t value = UNKNOWN;
        if (g.filled >= w.needs && now - g.first_poll >= w.wait)
            value = static_cast<uint32_t>((newest_sum(g, w.entries) + w.entries / 2) / w.entries);
        agent_set_int(obj, w.item, value);
    }
}

// --- health/sysutilpci.n -------------------------------------------------------

constexpr char PCI_KIND[] = "sysutilpci";
constexpr uint32_t PCI_DATA_SIZE = 28;
constexpr uint32_t PCI_BLOCK_MAX = 10240;
enum pci_item : uint16_t { PCI_INDEX, PCI_BUS, PCI_DEVICE, PCI_MIN, PCI_FIVE, PCI_THIRTY, PCI_HOUR };
constexpr agent_item PCI_ITEMS[] = {
    {PCI_INDEX, "vdnHeSysUtilPciIndex", ITEM_UNSIGNED, ACCESS_RD, 4, 0, nullptr},
    {PCI_BUS, "vdnHeSysUtilPciBus", ITEM_UNSIGNED, ACCESS_RD, 4, 4, nullptr},
    {PCI_DEVICE, "vdnHeSysUtilPciDevice", ITEM_UNSIGNED, ACCESS_RD, 4, 8, nullptr},
    {PCI_MIN, "vdnHeSysUtilPciMin", ITEM_UNSIGNED, ACCESS_RD, 4, 12, nullptr},
    {PCI_FIVE, "vdnHeSysUtilPciFiveMin", ITEM_UNSIGNED, ACCESS_RD, 4, 16, nullptr},
    {PCI_THIRTY, "vdnHeSysUtilPciThirtyMin", ITEM_UNSIGNED, ACCESS_RD, 4, 20, nullptr},
    {PCI_HOUR, "vdnHeSysUtilPciHour", ITEM_UNSIGNED, ACCESS_RD, 4, 24, nullptr},
};
// The history averages: the item and the slots it covers.
constexpr struct {
    uint16_t item;
    // The rows must stay in ascending order: pci_sample goes through them with one pointer while
    // its slot count rises, so a smaller count after a larger one would never match.
    size_t slots;
} PCI_AVERAGES[] = {{PCI_FIVE, 5}, {PCI_THIRTY, 30}, {PCI_HOUR, 60}};

struct pci_group {
    std::vector<uint8_t> buffer;   // request 52's area, sized once
    bool objects_made = false;
    uint32_t objects = 0;
    std::vector<double> history;   // objects x HISTORY, -1.0 while empty
    size_t k = 0;                  // history slot of the next sample
    std::time_t last_sample = 0;
    bool misfit_logged = false;
};
pci_group g_pci;

// The first bus number in the segment's list above n: -2 when none lies
// above it, -1 when the segment is missing or not ready. The list holds
// bytes, so buses 128 to 253 come back as they are.
int next_bus(int n)
{
    const int bus = seheshm_bus_above(n);
    if (bus == 255)
        return -1;
    if (bus == 254)
        return -2;
    return bus;
}

// Request 52 into the area sized at the first call; the block's header and
// samples when they lie inside what the driver filled, else empty (skip
// this poll). -1 when the request fails.
int read_pci_block(std::vector<uint8_t> &copy)
{
    pci_group &g = g_pci;
    std::memset(g.buffer.data(), 0, g.buffer.size());
    const auto size = static_cast<uint32_t>(g.buffer.size());
    std::memcpy(g.buffer.data(), &size, sizeof size);
    if (health_request(g_health_dev.ccsm, CSM_GET_PCI_UTIL, g.buffer.data()) != 0) {
        agentlog_fprintf(stderr, "PCI BUS Util ioctl failed! err=%dh\n", errno);
        return -1;
    }
    pci_util_header header{};
    std::memcpy(&header, g.buffer.data(), sizeof header);
    // The driver's length counts only up to the size of the area, so the check below measures
    // against bytes the buffer really has. Two buses of 60 samples need 4 * 2 * 60 = 480 bytes
    // after the header.
    const uint64_t filled = header.length < size ? header.length : size;
    const uint64_t needed = sizeof header + 4ull * header.buses * header.samples;
    if (needed > filled) {
        if (!g.misfit_logged)
            agentlog_fprintf(stderr,
                             "PCI BUS Util block of %u bytes cannot hold %u buses of %u samples; skipped\n",
                             static_cast<unsigned>(filled), header.buses, header.samples);
        g.misfit_logged = true;
        copy.clear();
        return 0;
    }
    copy.assign(g.buffer.begin(), g.buffer.begin() + static_cast<std::ptrdiff_t>(needed));
    return 0;
}

// The first call's objects, one per bus of the segment's list while the
// block has buses for them. 1 when made, 0 when the segment is not ready
// yet (no object), -1 when an object cannot be made.
int make_pci_objects(uint32_t block_buses)
{
    pci_group &g = g_pci;
    uint32_t n = 0;
    int bus = 0;
    // Starting from -1 lets bus 0 be found. Objects are numbered 0, 1, 2 in list order, whatever
    // the bus numbers are, and pci_sample reads row n of the block for object n, so the two orders
    // have to agree.
    for (int previous = -1; n < block_buses; ++n) {
        bus = next_bus(previous);
        if (bus < 0)
            break;
        obj_rec *obj = agent_obj_create(agent_obj_name(PCI_KIND, static_cast<int>(n)), PCI_DATA_SIZE, PCI_ITEMS);
        if (obj == nullptr)
            return -1;
        agent_set_int(obj, PCI_INDEX, n);
        agent_set_int(obj, PCI_BUS, bus);
        for (uint16_t id = PCI_DEVICE; id <= PCI_HOUR; ++id)
            agent_set_int(obj, id, UNKNOWN);
        agent_obj_write(obj);
        previous = bus;
    }
    // Only a segment that is not ready and has given no bus yet is tried again at the next poll.
    // An empty list, a block without buses or a list that ends early settles the object count.
    if (n == 0 && bus == -1)
        return 0;
    g.objects = n;
    g.history.assign(static_cast<size_t>(n) * HISTORY, -1.0);
    g.objects_made = true;
    return 1;
}

// Records one sample per bus at most once a minute and derives the four percentages from it and
// the history. Returns 0 also when the sample is skipped, and -1 when an object is missing; k then
// stays, so the next sample reuses the same slot.
int pci_sample(const pci_util_header &header, const uint32_t *samples, std::time_t now)
{
    pci_group &g = g_pci;
    if (now - g.last_sample < 60)
        return 0;
    g.last_sample = now;
    if (header.interval == 0) {
        agentlog_fprintf(stderr, "Invalid PCI utilization information: sampling_interval is zero\n");
        return 0;
    }
    // A full minute of samples must be present, or the walk in pci_bus_utilisation would pass over
    // the same samples twice: an interval of 5 needs 12, so a block of 10 is skipped.
    if (60 / header.interval > header.samples)
        return 0;
    for (uint32_t n = 0; n < g.objects && n < header.buses; ++n) {
        obj_rec *obj = agent_obj_find(agent_obj_name(PCI_KIND, static_cast<int>(n)));
        if (obj == nullptr)
            return -1;
        double *history = &g.history[static_cast<size_t>(n) * HISTORY];
        const double u = pci_bus_utilisation(header, samples, n);
        history[g.k] = u;
        agent_set_int(obj, PCI_MIN, pci_percent(u));
        double sum = 0;
        size_t at = g.k;
        const auto *average = std::begin(PCI_AVERAGES);
        // One walk back from the newest slot serves all the averages: the running sum is divided
        // when it covers 5, 30 and 60 slots. A negative slot is still empty and ends the walk, so
        // after 7 samples only the five-slot item is set and the two longer ones stay UNKNOWN.
        for (size_t slots = 1; slots <= HISTORY && history[at] >= 0; ++slots) {
            sum += history[at];
            at = at == 0 ? HISTORY - 1 : at - 1;
            if (average != std::end(PCI_AVERAGES) && slots == average->slots) {
                agent_set_int(obj, average->item, pci_percent(sum / static_cast<double>(slots)));
                ++average;
            }
        }
        agent_obj_write(obj);
    }
    g.k = (g.k + 1) % HISTORY;
    return 0;
}

}  // namespace

std::optional<uint32_t> eisa_percentage(const eisa_util_block &block)
{
    float sa = 0;
    float sb = 0;
    for (uint32_t i = 0; i < EISA_UTIL_SAMPLES; ++i) {
        sa += static_cast<float>(block.sample_a[i]);
        sb += static_cast<float>(block.sample_b[i]);
    }
    float x = sb * static_cast<float>(block.factor_1);
    x = x / 1000000000.0f;
    x = x * static_cast<float>(block.factor_2);
    // Rules out a division by zero and a negative share, whose conversion to an unsigned number
    // could be undefined. With sa 1000 and x 250 the sum below is 75.5, cut to 75.
    if (!(sa > 0) || x > sa)
        return std::nullopt;
    const float percent = (sa - x) / sa * 100.0f + 0.5f;
    return static_cast<uint32_t>(percent);
}

double pci_bus_utilisation(const pci_util_header &header, const uint32_t *samples, uint32_t bus)
{
    if (header.interval == 0) {
        agentlog_fprintf(stderr, "Invalid PCI utilization information: sampling_interval is zero\n");
        return 0;
    }
    // Samples that make up one minute, 12 for an interval of 5. An interval above 60 gives 0 and
    // is answered with 0 below, before the division by count.
    const uint32_t count = 60 / header.interval;
    if (header.newest >= header.samples) {
        agentlog_fprintf(stderr,
                         "Invalid PCI utilization information: current index greater than number of samples\n");
        return 0;
    }
    if (count == 0)
        return 0;
    const double scale = header.time_factor * 0.000000001;
    const double interval = header.interval;
    const uint32_t *row = samples + static_cast<size_t>(bus) * header.samples;
    double sum = 0;
    uint32_t at = header.newest;
    for (uint32_t i = 0; i < count; ++i) {
        sum += (interval - row[at] * scale) / interval;
        at = at == 0 ? header.samples - 1 : at - 1;
    }
    const double u = sum / count;
    // A scaled sample longer than the interval makes its share negative, hence the clamp.
    // pci_sample also relies on it: a negative value in the history means an empty slot and would
    // cut the averages short.
    return u < 0 ? 0 : u > 1 ? 1 : u;
}

uint32_t pci_percent(double x)
{
    const double percent = x * 100;
    if (percent >= 100)
        return 100;
    // Written as a negated comparison so that a NaN also ends here and does not reach the
    // conversion.
    if (!(percent >= 0))
        return 0;
    return static_cast<uint32_t>(percent);
}

void busutil_reset()
{
    g_eisa = eisa_group{};
    g_pci = pci_group{};
}

}  // namespace health

using namespace health;

// The first poll only creates the object and fills it, with the percentages UNKNOWN; sampling can
// start with the second. If creation fails, started stays false and the next poll begins again,
// with new start times.
int poll_eisa_util()
{
    eisa_group &g = g_eisa;
    const std::time_t now = vsx::platform().time();
    if (!g.started) {
        g.last_update = g.first_poll = now;
        obj_rec *obj = agent_obj_create(EISA_OBJECT, EISA_DATA_SIZE, EISA_ITEMS);
        if (obj == nullptr)
            return -1;
        agent_set_int(obj, EISA_LIFETIME, read_lifetime());
        for (uint16_t id = EISA_MIN; id <= EISA_HOUR; ++id)
            agent_set_int(obj, id, UNKNOWN);
        agent_obj_write(obj);
        g.started = true;
        if (health_request(g_health_dev.crom, CROM_GET_EISA_SUPPORTED, &g.eisa_supported) != 0) {
            agentlog_fprintf(stderr, "Get EISA_SUPPORTED flag from crom failed!\n");
            g.eisa_supported = 0;
        }
        return 0;
    }
    obj_rec *obj = agent_obj_find(EISA_OBJECT);
    if (obj == nullptr)
        return -1;
    if ((g_driver_vars.csm_status & CSM_STATUS_PRESENT) != 0 && g.eisa_supported == 0)
        eisa_sample(obj, now);
    agent_set_int(obj, EISA_LIFETIME, read_lifetime());
    agent_obj_write(obj);
    return 0;
}

int poll_pci_util()
{
    pci_group &g = g_pci;
    if (g_driver_vars.csm_present == 0)
        return 0;
    // An empty buffer means the size is not known yet. A request with a zeroed header asks for it;
    // if that fails or the size is above PCI_BLOCK_MAX, the buffer stays empty and the next poll
    // asks again.
    if (g.buffer.empty()) {
        pci_util_header query{};
        if (health_request(g_health_dev.ccsm, CSM_GET_PCI_UTIL, &query) != 0) {
            agentlog_fprintf(stderr, "PCI BUS Util Size ioctl failed! err=%dh\n", errno);
            return -1;
        }
        if (query.length == 0) {
            g_driver_vars.csm_present = 0;
            return 0;
        }
        if (query.length > PCI_BLOCK_MAX) {
            agentlog_fprintf(stderr, "Can't get size for PCI BUS Util buffer!\n");
            return -1;
        }
        // An area below the header's size still takes the whole header, so
        // the driver's length word always has its place.
        g.buffer.assign(query.length < sizeof(pci_util_header) ? sizeof(pci_util_header) : query.length, 0);
    }
    std::vector<uint8_t> copy;
    if (read_pci_block(copy) != 0)
        return -1;
    if (copy.empty())
        return 0;
    pci_util_header header{};
    std::memcpy(&header, copy.data(), sizeof header);
    // read_pci_block cut the copy to the header plus buses x samples words, so this is the exact
    // word count.
    std::vector<uint32_t> samples((copy.size() - sizeof header) / 4);
    if (!samples.empty())
        std::memcpy(samples.data(), copy.data() + sizeof header, samples.size() * 4);
    if (!g.objects_made) {
        const int made = make_pci_objects(header.buses);
        if (made <= 0)
            return made;
    }
    return pci_sample(header, samples.data(), vsx::platform().time());
}
