// Board revisions from the current and previous revision records (see
// boardrev.h).
#include "boardrev.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "eisa.h"
#include "log.h"
#include "sinfo.h"
#include "stdeq.h"

namespace {

// Indexed by the low five bits of a revision byte. The position is the code, so the gaps in the
// alphabet must stay as they are.
const char *const kLetters[32] = {" ", "A", "B", "C", "D", "E", "F", "G", "H", "J", "K",
                                  "L", "M", "N", "P", "R", "T", "W", "X", "Y", "Z", "AA",
                                  "AB", "AC", "AD", "AE", "AF", "AG", "AH", "AJ", "AK", "AL"};
// Indexed by the top three bits of a revision byte; the digits do not rise with the index.
const char kDigits[8] = {'1', '5', '2', '6', '3', '7', '4', '8'};

constexpr char kNone[] = "N/A";
constexpr size_t kDateBytes = 4;   // length byte and the packed date

// The last numbers are offsets into the object's data. 8, 25 and 34 leave 17 bytes for the id and
// 9 for the current revision, so changing a length constant means moving the items behind it.
const agent_item kItems[] = {
    {BR_SLOT_INDEX, "vdnSiBoardRevSlotIndex", ITEM_SIGNED, ACCESS_RD, 4, 0, nullptr},
    {BR_INDEX, "vdnSiBoardRevIndex", ITEM_SIGNED, ACCESS_RD, 4, 4, nullptr},
    {BR_ID, "vdnSiBoardRevId", ITEM_STRING, ACCESS_RD, BOARDREV_NAME_LEN, 8, nullptr},
    {BR_CUR, "vdnSiBoardRevCur", ITEM_STRING, ACCESS_RD, BOARDREV_REV_LEN, 25, nullptr},
    {BR_PREV, "vdnSiBoardRevPrev", ITEM_STRING, ACCESS_RD, BOARDREV_REV_LEN, 34, nullptr},
};

// Both flags last as long as the process: each message is logged once, not once per record.
bool g_logged_short = false;
bool g_logged_no_date = false;

// The entries of a record, as far as they lie inside it: an entry reaches
// its byte 5, and its length moves on to the next one.
std::vector<boardrev_entry> entries_of(const boardrev_record &r)
{
    std::vector<boardrev_entry> out;
    // The record's own length byte and the count of bytes held may differ; the smaller one ends
    // the walk. With end 20 and entries of 8 bytes, the walk decodes at 4 and 12 and stops at 20.
    const size_t end = r.bytes[0] < r.count ? r.bytes[0] : r.count;
    size_t at = kDateBytes;
    while (at < end) {
        const size_t length = r.bytes[at];
        // The minimum length also guarantees progress, since a length of 0 would keep the loop on
        // one spot. The second test makes sure the bytes that the decoder reads are there. Entries
        // already decoded are kept.
        if (length < BOARDREV_ENTRY_MIN || at + BOARDREV_ENTRY_MIN > r.count) {
            if (!g_logged_short) {
                g_logged_short = true;
                agentlog_fprintf(stderr, "Board revisions: an entry is shorter than it must be or runs past "
                                         "its record; the rest left out\n");
            }
            break;
        }
        out.push_back(boardrev_decode_entry(r.bytes + at));
        at += length;
    }
    return out;
}

// Goes by the texts that boardrev_decode_entry writes, so the two must change together.
bool is_slot_entry(const boardrev_entry &e)
{
    return std::strncmp(e.name, "Slot ", 5) == 0 || std::strcmp(e.name, "System Board") == 0;
}

// The previous revision of an entry: the current revision of the previous
// record's entry with the same slot and name.
void find_previous(boardrev_entry &e, const std::vector<boardrev_entry> &previous)
{
    // The first match is used. Without one, prev keeps the "N/A" that decoding put there.
    for (const boardrev_entry &p : previous)
        if (p.slot == e.slot && std::strcmp(p.name, e.name) == 0) {
            std::memcpy(e.prev, p.cur, sizeof e.prev);
            return;
        }
}

void publish(boardrev_entry e, int board, const std::vector<boardrev_entry> &previous)
{
    // Has to come before the slot is replaced: the previous record's entries still carry raw slot
    // numbers, and a mapped index would be compared with the wrong kind of number.
    find_previous(e, previous);
    e.slot = eisa_map_index_of(e.slot);
    e.index = board;
    boardrev_object(true, e.slot, board, &e);
}

}  // namespace

void boardrev_revision_text(uint8_t revision, char out[BOARDREV_REV_LEN])
{
    // For 0x23 the low five bits are 3, giving "C", and the top three are 1, giving "5": the text
    // is "C ver 5".
    std::snprintf(out, BOARDREV_REV_LEN, "%.2s ver %c", kLetters[revision & 0x1F], kDigits[(revision >> 5) & 7]);
}

boardrev_entry boardrev_decode_entry(const uint8_t *entry)
{
    boardrev_entry e{};
    const char kind = static_cast<char>(entry[1]);
    const uint8_t number = entry[2];
    if (kind == 'S') {
        // The letter Y in the number byte marks the system board; any other value is itself the
        // slot number.
        if (number == 'Y') {
            e.slot = 0;
            std::snprintf(e.name, sizeof e.name, "System Board");
        } else {
            e.slot = number;
            std::snprintf(e.name, sizeof e.name, "Slot %d", number);
        }
    } else if (kind == 'R') {
        e.slot = 0;
        std::snprintf(e.name, sizeof e.name, "Riser Board");
    } else {
        // The slot is the upper half of byte 4, taken as signed: 0x35 is 53, and 53 / 16 gives 3.
        // A byte such as 0xF0 gives -1, which board_revisions never matches, so that board is not
        // published.
        e.slot = static_cast<int8_t>(entry[4]) / 16;
        // For other kinds the number byte may be a character or a plain number. Kind X with 0x41
        // is named "XA", with 3 it is named "X3"; the dividing line is the character "0".
        if (kind == 'P')
            std::snprintf(e.name, sizeof e.name, "Processor %d", number);
        else if (kind == 'M')
            std::snprintf(e.name, sizeof e.name, "Memory %d", number);
        else if (number >= '0')
            std::snprintf(e.name, sizeof e.name, "%c%c", kind, number);
        else
            std::snprintf(e.name, sizeof e.name, "%c%d", kind, number);
    }
    boardrev_revision_text(entry[5], e.cur);
    // The default until find_previous has a match; the copy includes the terminator.
    std::memcpy(e.prev, kNone, sizeof kNone);
    return e;
}

void boardrev_date_text(const boardrev_record &record, char out[BOARDREV_DATE_LEN])
{
    // Day and year are split across bytes, low bits first. Bytes 0xE0, 0x99, 0x18 give day 7 + 8 =
    // 15, month 6 and year 2 + 96 = 98, so "06/15/98". Year 101 is shown as 01. The record must
    // hold all four leading bytes; board_revisions checks that.
    const uint8_t b1 = record.bytes[1], b2 = record.bytes[2], b3 = record.bytes[3];
    const int day = (b1 >> 5) + ((b2 & 3) << 3);
    const int month = (b2 >> 2) & 0x0F;
    const int year = (b2 >> 6) + ((b3 & 0x1F) << 2);   // years from 1900, 0-127
    // Two digits whatever the century: "MM/DD/YY" fills the item exactly.
    std::snprintf(out, BOARDREV_DATE_LEN, "%02d/%02d/%02d", month, day, year % 100);
}

obj_rec *boardrev_object(bool create, int slot, int board, const boardrev_entry *e)
{
    const std::string name = agent_obj_name("boardrev", slot, board);
    obj_rec *obj = agent_obj(create, name, BOARDREV_DATA_SIZE, kItems);
    // The texts are set at once, so an object created without an entry reads "N/A".
    if (create && obj != nullptr) {
        agent_set_text(obj, BR_ID, kNone);
        agent_set_text(obj, BR_CUR, kNone);
        agent_set_text(obj, BR_PREV, kNone);
    }
    if (obj == nullptr) {
        agentlog_fprintf(stderr, "Board revisions: cannot %s object %s\n", create ? "create" : "find", name.c_str());
        return nullptr;
    }
    if (e != nullptr) {
        agent_set_int(obj, BR_SLOT_INDEX, e->slot);
        agent_set_int(obj, BR_INDEX, e->index);
        // Bounded by the array size, so the text is cut off there even if it had no terminator.
        agent_set_text(obj, BR_ID, std::string(e->name, strnlen(e->name, sizeof e->name)).c_str());
        agent_set_text(obj, BR_CUR, std::string(e->cur, strnlen(e->cur, sizeof e->cur)).c_str());
        agent_set_text(obj, BR_PREV, std::string(e->prev, strnlen(e->prev, sizeof e->prev)).c_str());
    }
    agent_obj_write(obj);
    return obj;
}

void board_revisions(const boardrev_record *current, const boardrev_record *previous)
{
    // Without this object nothing is done at all, and no boards are published either.
    obj_rec *sinfo = sinfo_obj();
    if (sinfo == nullptr)
        return;
    // A record whose length byte leaves out its date counts as missing
    // rather than dating the boards from bytes it does not hold.
    auto dated = [](const boardrev_record *r) -> const boardrev_record * {
        // A null record passes through unchanged, so a missing one causes no message.
        if (r == nullptr || r->count >= kDateBytes)
            return r;
        if (!g_logged_no_date) {
            g_logged_no_date = true;
            agentlog_fprintf(stderr, "Board revisions: a revision record is too short for its date; not used\n");
        }
        return nullptr;
    };
    current = dated(current);
    previous = dated(previous);

    char date[BOARDREV_DATE_LEN];
    if (current != nullptr) {
        boardrev_date_text(*current, date);
        agent_set_text(sinfo, SI_CUR_REV_DATE, date);
    }
    // Set independently of the current record: the previous date is stored even when there are no
    // current boards to publish.
    if (previous != nullptr) {
        boardrev_date_text(*previous, date);
        agent_set_text(sinfo, SI_PREV_REV_DATE, date);
    }
    if (current == nullptr)
        return;

    const std::vector<boardrev_entry> cur = entries_of(*current);
    const std::vector<boardrev_entry> prev = previous != nullptr ? entries_of(*previous) : std::vector<boardrev_entry>{};
    // Going by slot rather than by record order groups the boards. An entry whose slot is negative
    // or beyond the map is never reached.
    for (int s = 0; s < EISA_MAP_ENTRIES; ++s) {
        // cur.size() stands for "none found". A slot without an entry of its own is skipped
        // together with the boards in it.
        size_t first = cur.size();
        for (size_t i = 0; i < cur.size(); ++i)
            if (cur[i].slot == s && is_slot_entry(cur[i])) {
                first = i;
                break;
            }
        if (first == cur.size())
            continue;
        // The slot's own entry always gets board number 0, wherever it stands in the record.
        publish(cur[first], 0, prev);
        int board = 1;
        // The others follow from 1 in record order. With a riser, the system board and a processor
        // all in slot 0, the system board is 0, the riser 1 and the processor 2. A second entry
        // for the same slot is numbered here like any other board.
        for (size_t i = 0; i < cur.size(); ++i)
            if (i != first && cur[i].slot == s)
                publish(cur[i], board++, prev);
    }
}
