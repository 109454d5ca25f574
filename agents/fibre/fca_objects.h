// The fibre channel array agent's MIB objects: the 14 object kinds of the
// fca registry sub-directory (groups 16 and 8), their item tables, the row
// images built from the lists and boxes, update-if-changed, the refresh mark
// and the sweep of objects whose hardware vanished, and the blink SET.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fca.h"
#include "obj.h"

struct fca_item_row {
    const char *name;
    uint16_t size;
    uint8_t type;   // item_type
};

struct fca_kind {
    const char *kind;           // "phy": the object name is "phy.B.P"
    const fca_item_row *rows;
    size_t count;
    uint32_t data_size;         // values, padding and the 4-byte refresh mark
};

// The kinds in the order misc, host, array, accel, log, phy, threshold,
// spare, chassis, ioslot, pwrbay, fan, temp, backplane.
enum fca_kind_id {
    FCA_MISC, FCA_HOST, FCA_ARRAY, FCA_ACCEL, FCA_LOG, FCA_PHY, FCA_THRESHOLD, FCA_SPARE,
    FCA_CHASSIS, FCA_IOSLOT, FCA_PWRBAY, FCA_FAN, FCA_TEMP, FCA_BACKPLANE, FCA_KIND_COUNT
};
const fca_kind &fca_kind_of(fca_kind_id id);
// The data offset of item position in the kind's data area.
uint32_t fca_item_offset(const fca_kind &kind, size_t position);

// The item of phy.B.P that a SET may change.
constexpr uint16_t FCA_PHY_BLINK_ITEM = 47;
// Bit 0 of the last data word: refreshed during the current rebuild pass.
constexpr uint32_t FCA_MARK_REFRESHED = 1;

// A data area being filled in item order.
class fca_image {
public:
    explicit fca_image(const fca_kind &kind) : kind_(kind), bytes_(kind.data_size, 0) {}
    // A 32-bit value; 255 as -1 and wide (0xFFFF) -1 are the callers' part.
    void put(size_t position, int64_t value);
    // At most limit characters, never more than the item holds; zero after.
    void text(size_t position, const std::string &value, size_t limit);
    // At most the item's size; the rest zero.
    void raw(size_t position, const void *bytes, size_t length);
    // The word after the items (misc: the poll period).
    void word_at(uint32_t offset, uint32_t value);
    uint8_t *data() { return bytes_.data(); }
    const fca_kind &kind() const { return kind_; }

private:
    const fca_kind &kind_;
    std::vector<uint8_t> bytes_;
};

// Current lengths to set on a write: (item position, length in bytes).
using fca_lengths = std::vector<std::pair<size_t, size_t>>;

// One object: found (or created with its items) by name under the agent's
// sub-directory, marked when change is set, and written when image differs
// from the object's data in all but the mark word (a new object is always
// written). A null image only finds, creates and marks. 0 or -1.
int fca_update_table(const std::string &name, fca_image *image, const fca_lengths &lengths, int change);

// Misc (poll period hidden after the items) and every array object of every
// host, in list order. 0 or -1.
int do_update_fca_all(const fca_lists &lists, int change, uint32_t poll_seconds);
// The storage box objects of every box of the list. 0 or -1.
int do_update_fca_Ss_all(const std::list<std::unique_ptr<fca_box_rec>> &boxes, int change);
// Removes the objects without the refresh mark (their files too) and clears
// the mark of the others.
void fca_sweep_stale();

// The images, also for tests.
void fca_host_image(fca_image &im, const fca_host_rec &h);
void fca_ctlr_image(fca_image &im, const fca_ctlr_rec &c);
void fca_accel_image(fca_image &im, const fca_accel_rec &a);
void fca_ldrive_image(fca_image &im, const fca_ldrive_rec &ld);
// previous: the data of the drive's published phy object, or null.
void fca_pdrive_image(fca_image &im, const fca_pdrive_rec &d, const uint8_t *previous);
void fca_threshold_image(fca_image &im, const fca_pdrive_rec &d);
void fca_spare_image(fca_image &im, const fca_spare_rec &s);
void fca_chassis_image(fca_image &im, const fca_box_rec &b);

// The set hook of vdnFcaPhyDrvBlinkTime.
int fca_blink_set(uint32_t op, obj_rec *obj, item_desc *item, const uint8_t *value, uint32_t length);
