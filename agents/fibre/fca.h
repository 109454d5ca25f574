// The fibre channel array agent's picture of the hardware: the device layer
// over the vdnfc driver (devices, hosts, handles, commands), the storage
// boxes, and the tree of host controllers, array controllers, controller
// records, logical drives, physical drives and spares.
#pragma once

#include <sys/array_cmd.h>
#include <sys/vdnfc.h>

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

// ---- Device layer --------------------------------------------------------

struct fca_dev_entry {
    int descriptor;
    uint8_t bus, device, function;
    char letter;
    uint8_t reply[FCA_REQ_5387_LEN];
};

struct fca_dev_row {
    int descriptor;
    uint8_t host, node, slot;
    char letter;
};

struct fca_handle {
    int descriptor;
    uint32_t host, node, slot;
    uint8_t bus, device, function;  // the host adapter
};

struct __attribute__((packed)) fca_cmd_req {
    uint8_t command;
    uint8_t logical_drive;
    uint8_t write;
    uint8_t param[4];   // request bytes 3 to 6
    uint32_t length;
};
static_assert(sizeof(fca_cmd_req) == 11, "command request is 11 bytes");

// A SENSE_CONFIG whose logical drive status says "not configured".
constexpr int FCA_NOT_CONFIGURED = -2;

int scan_fca_devices();
int number_fca_hosts();
int fca_device_count();
const fca_dev_entry *fca_device_entries();
const fca_dev_row *fca_device_rows();
int fca_host_count();
void fca_set_rescan();
// Closes every node and forgets every table (agent end, tests).
void fca_devices_close();

std::unique_ptr<fca_handle> get_host_handle(int host);
std::unique_ptr<fca_handle> get_device_handle(int host, int node);
// The next host after previous (from the first when null), or null.
std::unique_ptr<fca_handle> next_host_controller(const fca_handle *previous);
// The next answering array controller of host after previous, its
// SENSE_SUBSYS_INFO reply in subsys (512 bytes); null when none is left,
// with *result 0 or the last failure.
std::unique_ptr<fca_handle> next_array_controller(const fca_handle &host, const fca_handle *previous, uint8_t *subsys,
                                                  int *result);
int fca_device_present(const fca_handle *handle);

int FcaPassthrough(const fca_handle *handle, const fca_cmd_req &req, void *reply);
int FcaScsiPassthrough(const fca_handle *handle, const uint8_t cdb[17], uint32_t length, void *reply);
int read_box_page(const fca_handle *handle, int bus, uint8_t page, uint32_t length, void *reply);

int fca_id_ldrive(const fca_handle *h, int ld, void *reply);
int fca_id_ctlr(const fca_handle *h, void *reply);
int fca_sense_ldrive_stat(const fca_handle *h, int ld, void *reply);
int fca_id_pdrive(const fca_handle *h, int drive, void *reply);
int fca_sense_config(const fca_handle *h, int ld, void *reply);
int fca_sense_chassis_name(const fca_handle *h, void *reply);
int fca_sense_bus_parm(const fca_handle *h, int bus, void *reply);
int fca_sense_subsys_info(const fca_handle *h, void *reply);
int fca_sense_ldrive_parm(const fca_handle *h, int ld, void *reply);
int fca_ret_phys_stat(const fca_handle *h, int drive, int set, void *reply);
int fca_ret_mp_thresh(const fca_handle *h, int drive, void *reply);
int fca_ret_mp_cntl(const fca_handle *h, int drive, void *reply);
int fca_ret_posted_write_stat(const fca_handle *h, void *reply);
int fca_read_ctlr_event(const fca_handle *h, void *reply);
// Whether the last ID_PDRIVE was refused (its reply then reads as zeros).
bool fca_pdrive_refused();
// The blink of bay drive on the controller open on descriptor.
int fca_blink_bytes(int descriptor, int drive, uint32_t time);

// Host record fields from the driver.
struct fca_host_rec;
void fill_host_info(const fca_handle &host, fca_host_rec &rec);

// ---- Records -------------------------------------------------------------

struct fca_box_rec;

struct fca_accel_rec {
    uint16_t box_index = 0;
    uint8_t io_slot = 0, status = 1, stored_status = 0, stored_bad_data = 0, stored_battery = 0;
    uint8_t bad_data = 2, error_code = 2, battery = 1, condition = 1;
    uint32_t read_errors = 0, write_errors = 0, write_cache = 0, read_cache = 0, total_memory = 0, time = 0;
    std::string serial, box_name;
};

struct fca_ctlr_rec {
    uint16_t box_index = 0;
    uint8_t io_slot = 0, model = 1, condition = 1;
    std::string firmware, product_rev;
    uint8_t stored_status = 0, status = 2;
    std::string wwn, serial, box_name;
    uint32_t time = 0;
    uint8_t redundancy_type = 2, redundancy_error = 1, role = 3, standby = 0;
    uint32_t refs = 0;
    fca_accel_rec accel;
};

struct fca_ldrive_rec {
    uint16_t box_index = 0;
    uint8_t index = 0, fault_tolerance = 1, status = 1, stored_status = 0, percent_rebuild = 255;
    uint8_t has_accel = 4, condition = 1;
    int auto_reliability = -1;
    uint32_t size = 0;
    std::vector<uint8_t> spares_available;  // at most 1
    std::vector<uint8_t> drives;            // at most 32
    uint32_t stripe = 0, drive_map = 0, spare_map = 0, identity = 0;
    uint8_t drive_count = 0;
    uint32_t total_blocks = 0, rebuild_blocks = 0;
    uint16_t block_size = 0;
    uint8_t saved_state = 255;
    uint32_t time = 0;
    std::string box_name;
    // This pass's SENSE_LDRIVE_STAT reply (between steps 4 and 7).
    std::vector<uint8_t> stat;
};

struct fca_pdrive_stats {
    int64_t used_reallocs = -1, ref_hours = -1;
    int64_t v[12];  // high reads .. seek errors, in the record's order
    int64_t not_ready = -1, hot_plugs = -1, bus_faults = -1;
    int64_t w[9];   // time-outs .. bad target errors
    int64_t spinup = -1;
    fca_pdrive_stats() { for (auto &x : v) x = -1; for (auto &x : w) x = -1; }
};

struct fca_pdrive_rec {
    uint16_t box_index = 0;
    uint8_t index = 0;
    std::string model, firmware, serial;
    uint8_t bay = 0, bus = 0, status = 2, stored_status = 0;
    uint32_t size = 0;
    uint8_t has_monitor = 1, hot_plug = 2, placement = 2, prefail_monitoring = 2, width = 1, speed = 1, failure = 0;
    fca_pdrive_stats stats;
    int thresholds[3] = {255, 255, 255};
    int64_t thr_spinup = -1, thr_reallocs = -1, thr_tests[3] = {-1, -1, -1};
    uint8_t violation[5] = {3, 3, 3, 3, 3};
    uint8_t test_percent[3] = {255, 255, 255};
    uint8_t condition = 1;
    uint32_t blink = 0, time = 0;
    std::string box_name;
    bool stats_read = false;  // cleared at the end of each pass
};

struct fca_spare_rec {
    uint16_t box_index = 0;
    uint8_t index = 0, status = 1, replaced_bay = 255, percent = 255, condition = 1, bus = 0, bay = 0;
    uint8_t replaced_bus = 255, stored_status = 0;
    bool refreshed = false;
    uint32_t time = 0;
    std::string box_name;
};

struct fca_psu { uint16_t chassis = 0; uint8_t index = 0, bay = 1; std::string serial, revision, box_name;
    uint8_t condition = 1, status = 1, ups = 1, stored_status = 0, stored_ups = 0; uint32_t traps = 0, ups_traps = 0;
    std::string firmware; uint32_t time = 0; };
struct fca_fan { uint16_t chassis = 0; uint8_t index = 1, stored_status = 0; uint32_t traps = 0;
    std::string serial, revision, box_name; uint8_t condition = 1, location = 1, status = 1; uint32_t time = 0; };
struct fca_temp { uint16_t chassis = 0; uint8_t index = 0, stored_status = 0, condition = 1, location = 1;
    uint8_t value = 0, limit = 0, hysteresis = 0; std::string box_name; uint32_t traps = 0; uint8_t status = 1;
    uint32_t time = 0; };
struct fca_backplane { uint16_t chassis = 0; uint8_t index = 0, bays = 0; std::string firmware; uint8_t duplex = 1; };
struct fca_io_slot { uint16_t chassis = 0; uint8_t index = 0, type = 2; };

constexpr int FCA_BAYS = 14;
constexpr int FCA_MAX_LDRIVES = 32;

struct fca_box_rec {
    uint16_t index = 0;
    uint8_t connection = 1, overall = 1;
    std::string serial, name, system_serial, system_rev, power_serial, power_rev, scsi_serial, scsi_rev;
    uint32_t time = 0;
    uint8_t psu_cond = 1, fan_cond = 1, temp_cond = 1, ctlr_cond = 1, ld_cond = 1, pd_cond = 1;
    uint8_t model = 0;
    fca_io_slot io[2];
    fca_psu psu[2];
    fca_fan fan;
    fca_temp temp[3];
    fca_backplane backplane[2];
    uint32_t refs = 0;
    std::unique_ptr<fca_ctlr_rec> ctlr[2];
    std::vector<std::unique_ptr<fca_ldrive_rec>> ldrives;
    std::vector<std::unique_ptr<fca_pdrive_rec>> pdrives;
    std::vector<std::unique_ptr<fca_spare_rec>> spares;
    uint32_t accel_map = 0, drive_map = 0;
};

struct fca_ctlr_node {
    std::unique_ptr<fca_handle> handle;
    fca_box_rec *box = nullptr;
    uint32_t node = 0;
    uint8_t position = 0;
};

struct fca_host_rec {
    std::unique_ptr<fca_handle> handle;
    uint32_t host = 0;
    std::vector<std::unique_ptr<fca_ctlr_node>> nodes;
    uint16_t index = 0;
    uint8_t slot = 0, model = 1, condition = 2;
    std::vector<uint16_t> boxes;  // at most 36
    std::string wwn;
    uint8_t overall = 2, status = 2;
};

struct fca_lists {
    std::vector<std::unique_ptr<fca_host_rec>> hosts;
    uint8_t overall = 1;
    bool changed = false;
};

// ---- Storage boxes -------------------------------------------------------

std::list<std::unique_ptr<fca_box_rec>> &fca_boxes();
void fca_box_numbering_restart();
fca_box_rec *find_box(const uint8_t *subsys);
fca_box_rec *new_box();
void remove_box(fca_box_rec *box);
int fill_box(const fca_handle *h, fca_box_rec *box, const uint8_t *subsys, bool standby);
int refresh_power_supplies(const fca_handle *h, fca_box_rec *box);
int refresh_fan(const fca_handle *h, fca_box_rec *box);
int refresh_temperature(const fca_handle *h, fca_box_rec *box);
// Page decoders (also for tests).
void decode_power_page(fca_box_rec *box, const uint8_t *page);
void decode_fan_page(fca_box_rec *box, const uint8_t *page);
void decode_temperature_page(fca_box_rec *box, const uint8_t *page);
uint8_t duplex_of(uint8_t flags);
// A text field of a reply: at most n bytes, to the first NUL.
std::string fca_text(const uint8_t *p, size_t n);
std::string fca_hex(const uint8_t *p, size_t n);

// ---- Lists ---------------------------------------------------------------

int CreateFcaLists(fca_lists &lists);
int UpdateFcaLists(fca_lists &lists);
int probe_fca_config(fca_lists &lists);
// The rebuild after a configuration change: rescan flag, box numbering, build.
int rebuild_fca_lists(fca_lists &lists);
// The end of a refresh pass: clears the per-pass flags of drives and spares.
void end_fca_pass(fca_lists &lists);
void free_fca_lists(fca_lists &lists);
int blink_drive(int box_index, int drive, uint32_t time);

// Rules (also for tests).
int fca_threshold(uint16_t a, uint16_t b, uint16_t c, int e);
uint8_t battery_status(const uint8_t *pw);
uint8_t accel_condition(const fca_accel_rec &a);
void fill_accel(fca_accel_rec &a, const uint8_t *pw);
uint8_t ldrive_status(uint8_t b0);
uint8_t percent_rebuild(uint8_t status, uint32_t remaining, uint32_t rebuild_blocks, uint32_t total_blocks);
uint8_t ldrive_condition(uint8_t status, uint8_t spare_condition);
void fill_pdrive_identity(fca_pdrive_rec &d, const uint8_t *id, uint32_t placement_map);
uint8_t pdrive_condition(uint8_t status);
void refresh_spare(fca_spare_rec &s, const uint8_t *stat, uint8_t percent);
bool event_is_change(const uint8_t *event);
uint8_t box_overall(const fca_box_rec &b);
uint8_t pair_condition(uint8_t a, uint8_t b);

uint16_t fca_get16(const uint8_t *p, size_t at);
uint32_t fca_get32(const uint8_t *p, size_t at);
