// vsxfcprobe: finds the fibre channel array controllers behind the vdnfc
// driver, builds the controller and drive lists, probes the configuration
// and refreshes once, then prints the devices and the tree.
#include <cstdio>
#include <cstring>

#include "agent.h"
#include "array_common.h"
#include "fca.h"
#include "pci_slots.h"

// The probe publishes no objects; the shared clean-up code names the list.
queue_node *obj_list = nullptr;

namespace {

// Works from the filled record alone, so it must run before free_fca_lists drops the lists. The
// indentation follows ownership: box, then its power supplies, fan, temperatures, backplanes,
// controllers, logical drives, physical drives and spares.
void print_box(const fca_box_rec &b)
{
    std::printf("  box %u \"%s\" serial %s refs %u overall %u (power %u fan %u temperature %u controllers %u "
                "logical %u physical %u)\n",
                b.index, b.name.c_str(), b.serial.c_str(), b.refs, b.overall, b.psu_cond, b.fan_cond, b.temp_cond,
                b.ctlr_cond, b.ld_cond, b.pd_cond);
    for (const fca_psu &p : b.psu)
        std::printf("    power supply %u bay %u status %u condition %u serial %s firmware %s\n", p.index, p.bay,
                    p.status, p.condition, p.serial.c_str(), p.firmware.c_str());
    std::printf("    fan status %u condition %u location %u\n", b.fan.status, b.fan.condition, b.fan.location);
    for (const fca_temp &t : b.temp)
        std::printf("    temperature %u status %u condition %u value %u limit %u hysteresis %u\n", t.index, t.status,
                    t.condition, t.value, t.limit, t.hysteresis);
    for (const fca_backplane &bp : b.backplane)
        std::printf("    backplane %u bays %u firmware %s duplex %u\n", bp.index, bp.bays, bp.firmware.c_str(),
                    bp.duplex);
    // A box has two controller places and either may be empty. A null pointer is skipped, so a box
    // with one controller prints one line whichever place it holds.
    for (int i = 0; i < 2; ++i) {
        const fca_ctlr_rec *c = b.ctlr[i].get();
        if (!c)
            continue;
        std::printf("    controller slot %u wwn %s serial %s firmware %s status %u condition %u role %u standby %u "
                    "refs %u\n",
                    c->io_slot, c->wwn.c_str(), c->serial.c_str(), c->firmware.c_str(), c->status, c->condition,
                    c->role, c->standby, c->refs);
        const fca_accel_rec &a = c->accel;
        std::printf("      accelerator status %u battery %u condition %u memory %u\n", a.status, a.battery,
                    a.condition, a.total_memory);
    }
    for (const auto &ld : b.ldrives) {
        std::printf("    logical drive %u status %u condition %u fault tolerance %u size %u MB rebuild %u drives",
                    ld->index, ld->status, ld->condition, ld->fault_tolerance, ld->size, ld->percent_rebuild);
        // The drive numbers are bytes; passed to printf they are promoted to int and print as
        // numbers, not as characters.
        for (uint8_t d : ld->drives)
            std::printf(" %u", d);
        std::printf("\n");
    }
    for (const auto &d : b.pdrives)
        std::printf("    physical drive %u bus %u bay %u \"%s\" serial %s status %u condition %u\n", d->index, d->bus,
                    d->bay, d->model.c_str(), d->serial.c_str(), d->status, d->condition);
    for (const auto &s : b.spares)
        std::printf("    spare %u status %u condition %u\n", s->index, s->status, s->condition);
}

}  // namespace

// Runs one pass in a fixed order: driver check, slot table, device scan, host numbering, list
// building, configuration probe, refresh, end of pass, printing, clean-up. A failing step is
// reported but does not stop the later ones, so the output shows whatever was gathered.
int main()
{
    // A missing driver is a normal answer, not an error: the exit status is 0 and no device is
    // scanned.
    if (!driver_loaded("vdnfc")) {
        std::printf("Varden FCP-SCSI Driver not loaded\n");
        return 0;
    }
    PCIBiosLoadSlotTable();
    scan_fca_devices();
    number_fca_hosts();
    // Two parallel arrays: entry i holds the PCI position and row i the letter, host, node and
    // slot of the same device, so one index must serve both.
    const fca_dev_entry *entries = fca_device_entries();
    const fca_dev_row *rows = fca_device_rows();
    std::printf("devices %d, hosts %d\n", fca_device_count(), fca_host_count());
    for (int i = 0; i < fca_device_count(); ++i)
        std::printf("  /dev/sd%c %02x:%02x.%x host %u node %u slot %u\n", rows[i].letter, entries[i].bus,
                    entries[i].device, entries[i].function, rows[i].host, rows[i].node, rows[i].slot);
    fca_lists lists;
    int status = 0;
    if (const int r = CreateFcaLists(lists)) {
        std::printf("building the lists failed: %d\n", r);
        status = 1;
    }
    // Unlike a failed build or refresh, a failure here leaves the exit status as it is.
    if (const int r = probe_fca_config(lists))
        std::printf("configuration probe failed: %d\n", r);
    if (const int r = UpdateFcaLists(lists)) {
        std::printf("refresh failed: %d\n", r);
        status = 1;
    }
    end_fca_pass(lists);
    std::printf("overall condition %u, lists changed %d\n", lists.overall, lists.changed ? 1 : 0);
    for (const auto &h : lists.hosts) {
        std::printf("host %u index %u slot %u model %u condition %u overall %u\n", h->host, h->index, h->slot,
                    h->model, h->condition, h->overall);
        // A node without a storage box prints box 0.
        for (const auto &n : h->nodes)
            std::printf("  node %u position %u box %u\n", n->node, n->position, n->box ? n->box->index : 0);
    }
    for (const auto &b : fca_boxes())
        print_box(*b);
    // Flushed before the clean-up, so the report is already out if releasing the lists or devices
    // goes wrong.
    std::fflush(stdout);
    // The lists go first and the devices are closed after them, the same order as in the agent's
    // cleanup_agent.
    free_fca_lists(lists);
    fca_devices_close();
    return status;
}
