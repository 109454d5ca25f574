// Board revisions: the "OTH,CURREV" and "OTH,PREREV" free-form records of
// the EISA configuration list the revision of every board in the machine.
// They fill vdnSiCurRevDate and vdnSiPrevRevDate of the sinfo object and one
// stdeq/boardrev.S.B object per board.
//
// Record: byte 0 its length L; bytes 1-3 the revision date, packed; entries
// from byte 4 while the offset is below L. Entry: byte 0 its length, byte 1
// the kind letter, byte 2 a number or a second character, byte 4 the slot of
// kinds other than S and R (signed, divided by 16), byte 5 the revision
// (bits 0-4 letter index, bits 5-7 digit index).
#pragma once

#include <cstddef>
#include <cstdint>

#include "obj.h"

constexpr uint32_t BOARDREV_DATA_SIZE = 43;
constexpr size_t BOARDREV_NAME_LEN = 17, BOARDREV_REV_LEN = 9;
constexpr size_t BOARDREV_ENTRY_MIN = 6;   // an entry reaches its byte 5
constexpr size_t BOARDREV_DATE_LEN = 9;    // "MM/DD/YY" and the terminator

#pragma pack(push, 1)
// The 43-byte data area of a boardrev object.
struct boardrev_entry {
    int32_t slot;
    int32_t index;
    char name[BOARDREV_NAME_LEN];
    char cur[BOARDREV_REV_LEN];
    char prev[BOARDREV_REV_LEN];
};
#pragma pack(pop)
static_assert(sizeof(boardrev_entry) == BOARDREV_DATA_SIZE);
static_assert(offsetof(boardrev_entry, name) == 8 && offsetof(boardrev_entry, cur) == 25 &&
              offsetof(boardrev_entry, prev) == 34);

enum boardrev_item : uint16_t {
    BR_SLOT_INDEX = 0,
    BR_INDEX = 1,
    BR_ID = 2,
    BR_CUR = 3,
    BR_PREV = 4,
};

// A free-form record as the EISA step hands it over: at most the bytes the
// function record holds.
struct boardrev_record {
    uint8_t bytes[206];
    size_t count;   // bytes present, the length byte included
};

// Decodes one entry (at least BOARDREV_ENTRY_MIN bytes): slot (not yet
// mapped), name, current revision; index 0, previous "N/A".
boardrev_entry boardrev_decode_entry(const uint8_t *entry);
// "%.2s ver %c" of the revision byte's letter and digit.
void boardrev_revision_text(uint8_t revision, char out[BOARDREV_REV_LEN]);
// The record's packed date as "MM/DD/YY" (the year counts from 1900; years
// from 2000 on keep their last two digits).
void boardrev_date_text(const boardrev_record &record, char out[BOARDREV_DATE_LEN]);

// The builder: create makes stdeq/boardrev.S.B from e and writes it; without
// the flag it finds the object, copies e in and rewrites it. Null when it
// cannot be made or found.
obj_rec *boardrev_object(bool create, int slot, int board, const boardrev_entry *e);

// The board revisions of the current and previous records (either may be
// null): the two dates, then the boardrev objects of slots 0-15.
void board_revisions(const boardrev_record *current, const boardrev_record *previous);
