// The descriptions of the firmware event log's entries: every message of
// every class, code and variant, each chassis type and memory location form,
// the memory module chain, the value formatters, the fallback for entries
// without a message, and entries too short for the bytes their message
// reads. The expected texts are written out here, not taken from the code's
// tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "event_text.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Takes the left side by value and appends to that copy, so the rows can chain a fixed part and a
// string. A bare braced list can't be an operand, which is why the rows spell out Bytes{...}
// before a plus.
Bytes operator+(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A string with its NUL.
Bytes S(const std::string &text) {
    // S("") is one byte, the NUL: a string that is there but empty. That is not the same as no
    // string at all. With S("") a message falls back to the chassis number or drops the name,
    // whereas an entry that ends before the string gives the "Unknown Event" text if the message
    // needs it.
    Bytes b(text.begin(), text.end());
    b.push_back(0);
    return b;
}

// An entry of a class and code whose free-form data (from byte 28) are the
// given bytes; its length field holds its size.
Bytes ev(uint16_t cls, uint16_t code, const Bytes &free = {}) {
    // The header is 28 zero bytes in which only the fields set below differ, so the first byte of
    // the free argument lands at offset 28. The offsets named in the comments of the tests count
    // from the start of the entry: the fourth free byte, for example, is byte 31.
    Bytes e(28, 0);
    e[2] = 7;   // entry number
    e[7] = 9;   // severity
    // Class and code are little-endian 16-bit values. Class 260 is 0x0104, so byte 8 becomes 4 and
    // byte 9 becomes 1; ShortEntriesGiveTheFallback relies on this when it cuts off the upper
    // byte.
    e[8] = uint8_t(cls);
    e[9] = uint8_t(cls >> 8);
    e[10] = uint8_t(code);
    e[11] = uint8_t(code >> 8);
    e = e + free;
    // Filled in after the data is appended, since it is the size of the whole entry. 28 header
    // bytes and a 301-byte string are 329, or 0x0149, stored as 49 01. Tests that shorten an entry
    // later leave this field as it is and pass the shorter length to the formatter.
    e[0] = uint8_t(e.size());
    e[1] = uint8_t(e.size() >> 8);
    return e;
}

// Formats an entry and returns the text, checking on the way that the whole field was written. The
// length is a separate argument so that a test can hand over fewer bytes than the vector holds;
// the overload below passes the full size.
std::string text_of(const Bytes &entry, size_t length) {
    char text[health::kEventTextSize];
    // Filled with a visible character first, so a byte the formatter does not write shows up as Z
    // in the loop below. On a zeroed buffer such a byte would pass unnoticed.
    std::memset(text, 'Z', sizeof text);
    health::event_entry_text(entry.data(), length, text, sizeof text);
    // The field is cleared: everything after the text is NUL.
    const size_t n = strnlen(text, sizeof text);
    // strnlen stops at the end of the field, so a text without a NUL gives n equal to the size.
    // That fails here, and the loop after it then has nothing to visit.
    EXPECT_LT(n, sizeof text);
    for (size_t i = n; i < sizeof text; ++i) EXPECT_EQ(text[i], 0) << "byte " << i;
    return std::string(text, n);
}

std::string text_of(const Bytes &entry) { return text_of(entry, entry.size()); }

// An entry and the text expected for it. The text is a bare pointer, so the string behind it must
// outlive the call of check. Literals do, and so do the temporaries whose c_str() is taken inside
// the argument list, because they live until the full expression with the call has ended. A table
// of rows kept in a variable could not use such temporaries.
struct Row {
    Bytes entry;
    const char *text;
};

// Runs each row through text_of. The trace gives the row's index, counted from 0 within this call,
// and the expected text, because the failing expectation has the same source location for every
// row.
void check(const std::vector<Row> &rows) {
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i) + ": " + rows[i].text);
        EXPECT_EQ(text_of(rows[i].entry), rows[i].text);
    }
}

TEST(EventText, EmptyReservedAndEntriesWithoutAMessage) {
    // Class 0 and class 1 give their text whatever the code is. The other rows have a class
    // without messages, or a known class with a code it does not list. Several of the latter carry
    // data that would do for a listed code, so the fallback comes from the code and not from
    // missing bytes. Class and code 65535 show that both are printed as full unsigned 16-bit
    // numbers, with no "Unknown" for the highest value as the number formatter has it.
    check({
        {ev(0, 99), "Empty"},
        {ev(0, 0), "Empty"},
        {ev(1, 5), "Reserved"},
        {ev(12, 3), "Unknown Event (Class 12, Code 3)"},
        {ev(12, 0), "Unknown Event (Class 12, Code 0)"},
        {ev(15, 1, {0, 0, 0, 0}), "Unknown Event (Class 15, Code 1)"},
        {ev(16, 1), "Unknown Event (Class 16, Code 1)"},
        {ev(21, 1), "Unknown Event (Class 21, Code 1)"},
        {ev(32, 1), "Unknown Event (Class 32, Code 1)"},
        {ev(34, 1), "Unknown Event (Class 34, Code 1)"},
        {ev(65535, 65535), "Unknown Event (Class 65535, Code 65535)"},
        // Codes not listed under a class.
        {ev(2, 7, {1, 0, 0, 0, 0, 0, 0}), "Unknown Event (Class 2, Code 7)"},
        {ev(3, 10, {0, 0, 0, 0}), "Unknown Event (Class 3, Code 10)"},
        {ev(4, 2, {1}), "Unknown Event (Class 4, Code 2)"},
        {ev(9, 10, {0, 0, 0, 1}), "Unknown Event (Class 9, Code 10)"},
        {ev(10, 2, {0, 0}), "Unknown Event (Class 10, Code 2)"},
        {ev(11, 17, {1, 0, 0, 1, 0, 0}), "Unknown Event (Class 11, Code 17)"},
        {ev(13, 4), "Unknown Event (Class 13, Code 4)"},
        {ev(14, 5), "Unknown Event (Class 14, Code 5)"},
        {ev(17, 5, {0, 0, 1, 1, 0}), "Unknown Event (Class 17, Code 5)"},
        {ev(20, 3), "Unknown Event (Class 20, Code 3)"},
        {ev(33, 3, S("x")), "Unknown Event (Class 33, Code 3)"},
    });
}

// Class 2: byte 28 the enclosure type, 29 its number or slot, the name
// string at 34 (code 1), 33 (codes 2 to 5) or 32 (code 6).
TEST(EventText, EnvironmentByChassisType) {
    // Type 1 has two forms: number 0 is the system itself and any other number an external
    // chassis. Types 2 and 3 are external and internal storage, where byte 29 is a slot. Traced
    // for {1, 3, 0, 2, 8, 45}: type 1, chassis 3, zone 2, location 8 (Ambient), 45C. A name takes
    // the place of the chassis number for type 1, but for types 2 and 3 it is put in front of the
    // slot. The second row has no name string and still gets its message, because the system form
    // does not read one.
    check({
        // code 1: zone 31, location 32, temperature 33
        {ev(2, 1, Bytes{1, 0, 0, 2, 8, 45} + S("")), "System Overheating (Zone 2, Location Ambient, Temperature 45C)"},
        {ev(2, 1, Bytes{1, 0, 0, 2, 8, 45}), "System Overheating (Zone 2, Location Ambient, Temperature 45C)"},
        {ev(2, 1, Bytes{1, 3, 0, 2, 8, 45} + S("")),
         "External Chassis Overheating (Chassis 3, Zone 2, Location Ambient, Temperature 45C)"},
        {ev(2, 1, Bytes{1, 3, 0, 2, 8, 45} + S("Rack A")),
         "External Chassis Overheating (Chassis Rack A, Zone 2, Location Ambient, Temperature 45C)"},
        {ev(2, 1, Bytes{2, 4, 0, 2, 8, 45} + S("")),
         "External Storage System Overheating (Slot 4, Zone 2, Location Ambient, Temperature 45C)"},
        {ev(2, 1, Bytes{2, 4, 0, 2, 8, 45} + S("B")),
         "External Storage System Overheating (Chassis B, Slot 4, Zone 2, Location Ambient, Temperature 45C)"},
        {ev(2, 1, Bytes{3, 5, 0, 1, 4, 30} + S("Tower")),
         "Internal Storage System Overheating (Chassis Tower, Slot 5, Zone 1, Location Memory, Temperature 30C)"},
        {ev(2, 1, Bytes{3, 255, 0, 255, 0, 0} + S("")),
         "Internal Storage System Overheating (Slot Unknown, Zone Unknown, Location System, Temperature 0C)"},
        {ev(2, 1, Bytes{1, 0, 0, 2, 11, 255} + S("")),
         "System Overheating (Zone 2, Location Unknown, Temperature Unknown)"},
        {ev(2, 1, Bytes{1, 3, 0, 2, 11, 255} + S("")),
         "External Chassis Overheating (Chassis 3, Zone 2, Location Unknown, Temperature Unknown)"},
        // types other than 1 to 3
        {ev(2, 1, Bytes{0, 0, 0, 2, 8, 45} + S("")), "Unknown Event (Class 2, Code 1)"},
        {ev(2, 1, Bytes{4, 1, 0, 2, 8, 45} + S("")), "Unknown Event (Class 2, Code 1)"},
        {ev(2, 1, Bytes{255, 1, 0, 2, 8, 45} + S("")), "Unknown Event (Class 2, Code 1)"},
        // code 2: fan 31, location 32
        {ev(2, 2, Bytes{1, 0, 0, 3, 3} + S("")), "System Fan Failure (Fan 3, Location CPU)"},
        {ev(2, 2, Bytes{1, 2, 0, 3, 3} + S("Top")), "External Chassis Fan Failure (Chassis Top, Fan 3, Location CPU)"},
        {ev(2, 2, Bytes{2, 2, 0, 3, 3} + S("")), "External Storage System Fan Failure (Slot 2, Fan 3, Location CPU)"},
        {ev(2, 2, Bytes{3, 2, 0, 3, 3} + S("Top")),
         "Internal Storage System Fan Failure (Chassis Top, Slot 2, Fan 3, Location CPU)"},
        // code 3
        {ev(2, 3, Bytes{1, 0, 0, 0, 0} + S("")), "Side panel removed or improperly installed"},
        {ev(2, 3, Bytes{1, 6, 0, 0, 0} + S("")),
         "External Chassis side panel removed or improperly installed (Chassis 6)"},
        {ev(2, 3, Bytes{1, 6, 0, 0, 0} + S("Left")),
         "External Chassis side panel removed or improperly installed (Chassis Left)"},
        {ev(2, 3, Bytes{2, 6, 0, 0, 0} + S("")),
         "External Storage System side panel removed or improperly installed (Slot 6)"},
        {ev(2, 3, Bytes{3, 6, 0, 0, 0} + S("Left")),
         "Internal Storage System side panel removed or improperly installed (Chassis Left, Slot 6)"},
        // code 4
        {ev(2, 4, Bytes{1, 0, 0, 1, 9} + S("")), "System Fan Removed (Fan 1, Location Chassis)"},
        {ev(2, 4, Bytes{1, 2, 0, 1, 9} + S("")), "External Chassis Fan Removed (Chassis 2, Fan 1, Location Chassis)"},
        {ev(2, 4, Bytes{2, 2, 0, 1, 9} + S("E")),
         "External Storage System Fan Removed (Chassis E, Slot 2, Fan 1, Location Chassis)"},
        {ev(2, 4, Bytes{3, 2, 0, 1, 9} + S("")), "Internal Storage System Fan Removed (Slot 2, Fan 1, Location Chassis)"},
        // code 5
        {ev(2, 5, Bytes{1, 0, 0, 4, 7} + S("")), "System Fan Inserted (Fan 4, Location Power Supply)"},
        {ev(2, 5, Bytes{1, 2, 0, 4, 7} + S("")),
         "External Chassis Fan Inserted (Chassis 2, Fan 4, Location Power Supply)"},
        {ev(2, 5, Bytes{2, 2, 0, 4, 7} + S("")),
         "External Storage System Fan Inserted (Slot 2, Fan 4, Location Power Supply)"},
        {ev(2, 5, Bytes{3, 2, 0, 4, 7} + S("I")),
         "Internal Storage System Fan Inserted (Chassis I, Slot 2, Fan 4, Location Power Supply)"},
        // code 6: location 31
        {ev(2, 6, Bytes{1, 0, 0, 10} + S("")), "System Fans Not Redundant (Location Bridge Board)"},
        {ev(2, 6, Bytes{1, 8, 0, 10} + S("Far")), "External Chassis Fans Not Redundant (Chassis Far, Location Bridge Board)"},
        {ev(2, 6, Bytes{2, 8, 0, 10} + S("")), "External Storage System Fans Not Redundant (Slot 8, Location Bridge Board)"},
        {ev(2, 6, Bytes{3, 8, 0, 10} + S("")), "Internal Storage System Fans Not Redundant (Slot 8, Location Bridge Board)"},
    });
}

// Uses code 6 with the system form because its message prints the location and no other value, so
// each row differs in byte 31 alone. Values 0 to 10 have names. 11 is the first without one and
// 255 the last possible value; both print Unknown and do not turn the whole message into the
// fallback.
TEST(EventText, LocationNames) {
    check({
        {ev(2, 6, Bytes{1, 0, 0, 0} + S("")), "System Fans Not Redundant (Location System)"},
        {ev(2, 6, Bytes{1, 0, 0, 1} + S("")), "System Fans Not Redundant (Location System Board)"},
        {ev(2, 6, Bytes{1, 0, 0, 2} + S("")), "System Fans Not Redundant (Location I/O Board)"},
        {ev(2, 6, Bytes{1, 0, 0, 3} + S("")), "System Fans Not Redundant (Location CPU)"},
        {ev(2, 6, Bytes{1, 0, 0, 4} + S("")), "System Fans Not Redundant (Location Memory)"},
        {ev(2, 6, Bytes{1, 0, 0, 5} + S("")), "System Fans Not Redundant (Location Storage)"},
        {ev(2, 6, Bytes{1, 0, 0, 6} + S("")), "System Fans Not Redundant (Location Removable Media)"},
        {ev(2, 6, Bytes{1, 0, 0, 7} + S("")), "System Fans Not Redundant (Location Power Supply)"},
        {ev(2, 6, Bytes{1, 0, 0, 8} + S("")), "System Fans Not Redundant (Location Ambient)"},
        {ev(2, 6, Bytes{1, 0, 0, 9} + S("")), "System Fans Not Redundant (Location Chassis)"},
        {ev(2, 6, Bytes{1, 0, 0, 10} + S("")), "System Fans Not Redundant (Location Bridge Board)"},
        {ev(2, 6, Bytes{1, 0, 0, 11} + S("")), "System Fans Not Redundant (Location Unknown)"},
        {ev(2, 6, Bytes{1, 0, 0, 255} + S("")), "System Fans Not Redundant (Location Unknown)"},
    });
}

// Codes 1 and 2: slot 28, module 29, serial number string at 30.
TEST(EventText, MemoryLocationForms) {
    // The pair decides the form. 255 and 255 is an unknown module, 0 and 255 is system memory as a
    // whole, 0 with a module number names both, and any other slot is printed as a slot. If just
    // one of the two is 255 in that last form, that part alone reads Unknown. Module 0 is an
    // ordinary number. The two codes word the unknown module differently: "Memory Module Unknown"
    // for code 1 and "Module Unknown" for code 2. An empty serial number drops its clause together
    // with the comma.
    check({
        {ev(3, 1, Bytes{255, 255} + S("")), "Corrected Memory Error threshold passed (Memory Module Unknown)"},
        {ev(3, 1, Bytes{255, 255} + S("SN1")),
         "Corrected Memory Error threshold passed (Memory Module Unknown, Serial Number SN1)"},
        {ev(3, 1, Bytes{0, 255} + S("")), "Corrected Memory Error threshold passed (System Memory)"},
        {ev(3, 1, Bytes{0, 255} + S("SN1")),
         "Corrected Memory Error threshold passed (System Memory, Serial Number SN1)"},
        {ev(3, 1, Bytes{0, 4} + S("")), "Corrected Memory Error threshold passed (System Memory, Memory Module 4)"},
        {ev(3, 1, Bytes{0, 4} + S("SN1")),
         "Corrected Memory Error threshold passed (System Memory, Memory Module 4, Serial Number SN1)"},
        {ev(3, 1, Bytes{3, 4} + S("")), "Corrected Memory Error threshold passed (Slot 3, Memory Module 4)"},
        {ev(3, 1, Bytes{3, 4} + S("SN1")),
         "Corrected Memory Error threshold passed (Slot 3, Memory Module 4, Serial Number SN1)"},
        {ev(3, 1, Bytes{255, 4} + S("")), "Corrected Memory Error threshold passed (Slot Unknown, Memory Module 4)"},
        {ev(3, 1, Bytes{3, 255} + S("")), "Corrected Memory Error threshold passed (Slot 3, Memory Module Unknown)"},
        {ev(3, 1, Bytes{0, 0} + S("")), "Corrected Memory Error threshold passed (System Memory, Memory Module 0)"},
        {ev(3, 2, Bytes{255, 255} + S("")), "Uncorrectable Memory Error (Module Unknown)"},
        {ev(3, 2, Bytes{255, 255} + S("Z9")), "Uncorrectable Memory Error (Module Unknown, Serial Number Z9)"},
        {ev(3, 2, Bytes{0, 255} + S("")), "Uncorrectable Memory Error (System Memory)"},
        {ev(3, 2, Bytes{0, 255} + S("Z9")), "Uncorrectable Memory Error (System Memory, Serial Number Z9)"},
        {ev(3, 2, Bytes{0, 1} + S("")), "Uncorrectable Memory Error (System Memory, Memory Module 1)"},
        {ev(3, 2, Bytes{0, 1} + S("Z9")),
         "Uncorrectable Memory Error (System Memory, Memory Module 1, Serial Number Z9)"},
        {ev(3, 2, Bytes{2, 1} + S("")), "Uncorrectable Memory Error (Slot 2, Memory Module 1)"},
        {ev(3, 2, Bytes{2, 1} + S("Z9")), "Uncorrectable Memory Error (Slot 2, Memory Module 1, Serial Number Z9)"},
        // the serial number as it is, blanks and all
        {ev(3, 2, Bytes{2, 1} + S(" Z  9 ")), "Uncorrectable Memory Error (Slot 2, Memory Module 1, Serial Number  Z  9 )"},
    });
}

// Code 3: count 28, module i at 29 + 2i (module) and 30 + 2i (slot), the
// serial numbers at 37 separated by commas.
TEST(EventText, MemoryModuleChain) {
    // Here the module comes before the slot, the reverse of codes 1 and 2. The pairs read: module
    // 1 in slot 2, system memory as a whole, module 3 of system memory, and an unknown module.
    // They fill bytes 29 to 36 whatever the count says, so the serial numbers start at 37 even for
    // a count of 1.
    const Bytes modules = {1, 2, 255, 0, 3, 0, 255, 255};
    const std::string one_part = "Uncorrectable Memory Error (Slot 2, Memory Module 1, Serial Number AB12)";
    // The text for "AB12, , X 9": the pieces are split at the commas and their outer blanks
    // removed, giving AB12, nothing and X 9. The middle module therefore has no serial number
    // clause, and the third keeps its inner blank.
    const std::string three_parts =
        one_part + " or (System Memory) or (System Memory, Memory Module 3, Serial Number X 9)";
    // Longer than the 79 characters a serial number may have in this message, so the last row can
    // show the cut and that the closing bracket still follows it.
    const std::string long_serial(100, 'S');
    // The first module is printed even for a count of 0, and counts above 4 are treated as 4,
    // because there are four pairs. Empty pieces keep their place: "a,,b," is a, nothing, b,
    // nothing, so b belongs to the third module. A splitter that skips empty pieces, as strtok
    // does, would give b to the second. Fewer pieces than modules leave the remaining modules
    // without a serial number. Runs of blanks inside a piece become one, so "  e   f  " is printed
    // as "e f", unlike the serial number of codes 1 and 2.
    check({
        {ev(3, 3, Bytes{3} + modules + S("AB12, , X 9")), three_parts.c_str()},
        {ev(3, 3, Bytes{0} + modules + S("AB12, , X 9")), one_part.c_str()},
        {ev(3, 3, Bytes{1} + modules + S("AB12, , X 9")), one_part.c_str()},
        {ev(3, 3, Bytes{2} + modules + S("AB12, , X 9")), (one_part + " or (System Memory)").c_str()},
        {ev(3, 3, Bytes{4} + modules + S("AB12, , X 9,Q")), (three_parts + " or (Module Unknown, Serial Number Q)").c_str()},
        {ev(3, 3, Bytes{6} + modules + S("AB12, , X 9")), (three_parts + " or (Module Unknown)").c_str()},
        {ev(3, 3, Bytes{255} + modules + S("AB12, , X 9")), (three_parts + " or (Module Unknown)").c_str()},
        // pieces beyond the fourth are not used
        {ev(3, 3, Bytes{4} + modules + S("AB12,,X 9,Q,R")),
         "Uncorrectable Memory Error (Slot 2, Memory Module 1, Serial Number AB12) or (System Memory) or "
         "(System Memory, Memory Module 3, Serial Number X 9) or (Module Unknown, Serial Number Q)"},
        // each form of the or-parts
        {ev(3, 3, Bytes{4, 1, 2, 255, 255, 255, 255, 255, 0} + S("a,,b,")),
         "Uncorrectable Memory Error (Slot 2, Memory Module 1, Serial Number a) or (Module Unknown) or "
         "(Module Unknown, Serial Number b) or (System Memory)"},
        {ev(3, 3, Bytes{4, 255, 255, 255, 0, 7, 0, 7, 0} + S(",c,,d")),
         "Uncorrectable Memory Error (Module Unknown) or (System Memory, Serial Number c) or "
         "(System Memory, Memory Module 7) or (System Memory, Memory Module 7, Serial Number d)"},
        {ev(3, 3, Bytes{3, 255, 0, 5, 6, 5, 6, 0, 0} + S(",,  e   f  ")),
         "Uncorrectable Memory Error (System Memory) or (Slot 6, Memory Module 5) or "
         "(Slot 6, Memory Module 5, Serial Number e f)"},
        {ev(3, 3, Bytes{2, 255, 255, 255, 255, 0, 0, 0, 0} + S(" \t ,")),
         "Uncorrectable Memory Error (Module Unknown) or (Module Unknown)"},
        // a serial number is cut to 79 characters
        {ev(3, 3, Bytes{1} + modules + S(long_serial)),
         ("Uncorrectable Memory Error (Slot 2, Memory Module 1, Serial Number " + std::string(79, 'S') + ")").c_str()},
    });
}

TEST(EventText, MemoryCartridgesAndSizes) {
    // For codes 4 and 5 byte 28 is the slot and byte 29 picks the message; a value without a
    // message gives the fallback for the whole entry. For code 7 byte 29 picks added or removed,
    // and the size is a little-endian 16-bit number at byte 30: 00 04 is 0x0400 = 1024. FF 00 is
    // 255 and is printed as a number, since for a 16-bit value only 65535 means unknown. The unit
    // stays even then, which gives "Unknown MB".
    check({
        {ev(3, 4, {2, 0}), "Memory Cartridge Removed (Slot 2)"},
        {ev(3, 4, {2, 1}), "Memory Cartridge Inserted (Slot 2)"},
        {ev(3, 4, {2, 2}), "Memory Cartridge Unlocked (Slot 2)"},
        {ev(3, 4, {255, 3}), "Memory Cartridge Locked (Slot Unknown)"},
        {ev(3, 4, {2, 4}), "Unknown Event (Class 3, Code 4)"},
        {ev(3, 5, {1, 0}), "Memory Cartridge Bus Fault (Slot 1)"},
        {ev(3, 5, {1, 1}), "Memory Cartridge Power Fault (Slot 1)"},
        {ev(3, 5, {1, 2}), "Memory Cartridge Not Redundant (Slot 1)"},
        {ev(3, 5, {1, 3}), "Memory Cartridge Online (Slot 1)"},
        {ev(3, 5, {1, 255}), "Unknown Event (Class 3, Code 5)"},
        {ev(3, 6, {1, 2}), "Memory Cartridge Configuration Error (Slot 1, Memory Module 2)"},
        {ev(3, 7, {0, 0, 0x00, 0x04}), "Memory Added (Size 1024 MB)"},
        {ev(3, 7, {0, 1, 0x00, 0x02}), "Memory Removed (Size 512 MB)"},
        {ev(3, 7, {0, 0, 0xFF, 0xFF}), "Memory Added (Size Unknown MB)"},
        {ev(3, 7, {0, 0, 0xFF, 0x00}), "Memory Added (Size 255 MB)"},
        {ev(3, 7, {0, 2, 0x00, 0x04}), "Unknown Event (Class 3, Code 7)"},
        {ev(3, 8, {4, 5}), "Online Spare Memory Engaged for Faulty Module (Slot 4, Memory Module 5)"},
        {ev(3, 9, {4, 255}), "Mirrored Memory Engaged for Faulty Module (Slot 4, Memory Module Unknown)"},
    });
}

TEST(EventText, ProcessorBusAndSlotEvents) {
    // The order of the bytes is not the order of the text. Class 5 holds the socket at byte 28 and
    // the slot at 29 but prints the slot first, so {1, 2} is slot 2, socket 1. Class 8 holds the
    // chassis at 29, then slot, bus, device and function from 31. For classes 8 and 9 a chassis of
    // 0 drops the chassis clause, whereas 255 keeps it and prints Unknown. The text of class 10
    // starts at byte 29, after one byte that is not printed, and has its blanks collapsed.
    check({
        {ev(4, 1, {3}), "Accelerator Cache Memory Parity Error (Socket 3)"},
        {ev(5, 1, {1, 2}), "Processor Correctable error threshold passed (Slot 2, Socket 1)"},
        {ev(5, 2, {1, 2}), "Processor Uncorrectable internal error (Slot 2, Socket 1)"},
        {ev(6, 1, {0}), "Unrecoverable Host Bus Address Parity error"},
        {ev(6, 1, {1}), "Unrecoverable Host Bus Data Parity error"},
        {ev(6, 1, {2}), "Unknown Event (Class 6, Code 1)"},
        {ev(7, 1, {4}), "EISA Expansion Bus Master Timeout (Slot 4)"},
        {ev(7, 2), "EISA Expansion Bus Slave Timeout"},
        {ev(7, 3, {5}), "EISA Expansion Board Error (Slot 5)"},
        {ev(7, 4), "EISA Expansion Bus Arbitration Error"},
        {ev(8, 1, {0, 0, 0, 3, 1, 4, 2}), "PCI Bus Error (Slot 3, Bus 1, Device 4, Function 2)"},
        {ev(8, 1, {0, 2, 0, 3, 1, 4, 2}), "PCI Bus Error (Chassis 2, Slot 3, Bus 1, Device 4, Function 2)"},
        {ev(8, 1, {0, 255, 0, 3, 1, 4, 255}), "PCI Bus Error (Chassis Unknown, Slot 3, Bus 1, Device 4, Function Unknown)"},
        {ev(9, 1, {0, 0, 0, 6}), "Slot Release Lever Opened (Slot 6)"},
        {ev(9, 1, {0, 2, 0, 6}), "Slot Release Lever Opened (Chassis 2, Slot 6)"},
        {ev(9, 2, {0, 0, 0, 6}), "Slot Release Lever Closed (Slot 6)"},
        {ev(9, 2, {0, 2, 0, 6}), "Slot Release Lever Closed (Chassis 2, Slot 6)"},
        {ev(9, 3, {0, 0, 0, 6}), "Slot Power On (Slot 6)"},
        {ev(9, 3, {0, 2, 0, 6}), "Slot Power On (Chassis 2, Slot 6)"},
        {ev(9, 4, {0, 0, 0, 6}), "Slot Power Off (Slot 6)"},
        {ev(9, 4, {0, 2, 0, 6}), "Slot Power Off (Chassis 2, Slot 6)"},
        {ev(9, 5, {0, 0, 0, 6}), "Slot Power Fault (Slot 6)"},
        {ev(9, 5, {0, 2, 0, 6}), "Slot Power Fault (Chassis 2, Slot 6)"},
        {ev(9, 6, {0, 0, 0, 6}), "Slot Power Up Fault (Slot 6)"},
        {ev(9, 6, {0, 2, 0, 6}), "Slot Power Up Fault (Chassis 2, Slot 6)"},
        {ev(9, 7, {0, 0, 0, 6}), "Unexpected Slot Power Loss (Slot 6)"},
        {ev(9, 7, {0, 2, 0, 6}), "Unexpected Slot Power Loss (Chassis 2, Slot 6)"},
        {ev(9, 8, {0, 0, 0, 6}), "Adapter Initialization Failure (Slot 6)"},
        {ev(9, 8, {0, 2, 0, 6}), "Adapter Initialization Failure (Chassis 2, Slot 6)"},
        {ev(9, 9, {0, 0, 0, 6}), "Adapter Failure (Slot 6)"},
        {ev(9, 9, {0, 2, 0, 255}), "Adapter Failure (Chassis 2, Slot Unknown)"},
        {ev(10, 1, Bytes{0} + S("  I/O   Error\t 3  ")), "POST Error: I/O Error 3"},
        {ev(10, 1, Bytes{0} + S("101-ROM Error")), "POST Error: 101-ROM Error"},
    });
}

// Power: byte 28 type, 29 number or slot, 31 the power supply or module,
// name strings at the byte of each code.
TEST(EventText, PowerByChassisType) {
    // The four types follow the same forms as in class 2. The name string starts at a different
    // byte depending on the code, and each code has at least one row with a name: a formatter that
    // looked for it at the wrong offset would lose the name or its first letters. Codes 6, 7 and
    // 15 print no supply or module number, and the 2 at byte 31 in the rows of code 7 must not
    // show up. The external chassis texts of codes 10 and 11 say "External Chassis System Power
    // Supply", which the other codes do not, so the texts can't be built from one common prefix.
    check({
        // code 1: failure 32, name 33
        {ev(11, 1, Bytes{1, 0, 0, 2, 1} + S("")), "System Power Supply: BIST Failure (Power Supply 2)"},
        {ev(11, 1, Bytes{1, 3, 0, 2, 2} + S("")),
         "External Chassis Power Supply: Fan Failure (Chassis 3, Power Supply 2)"},
        {ev(11, 1, Bytes{2, 4, 0, 2, 5} + S("R")),
         "External Storage System Power Supply: EPROM Failure (Chassis R, Slot 4, Power Supply 2)"},
        {ev(11, 1, Bytes{3, 4, 0, 2, 3} + S("")),
         "Internal Storage System Power Supply: Unknown Failure (Slot 4, Power Supply 2)"},
        {ev(11, 1, Bytes{5, 4, 0, 2, 3} + S("")), "Unknown Event (Class 11, Code 1)"},
        // code 4: name 32
        {ev(11, 4, Bytes{1, 0, 0, 2} + S("")), "System Power Supply Removed (Power Supply 2)"},
        {ev(11, 4, Bytes{1, 3, 0, 2} + S("")), "External Chassis Power Supply Removed (Chassis 3, Power Supply 2)"},
        {ev(11, 4, Bytes{2, 4, 0, 2} + S("")), "External Storage System Power Supply Removed (Slot 4, Power Supply 2)"},
        {ev(11, 4, Bytes{3, 4, 0, 2} + S("Box")),
         "Internal Storage System Power Supply Removed (Chassis Box, Slot 4, Power Supply 2)"},
        // code 5: name 32
        {ev(11, 5, Bytes{1, 0, 0, 2} + S("")), "System Power Supply Inserted (Power Supply 2)"},
        {ev(11, 5, Bytes{1, 3, 0, 2} + S("Rack")), "External Chassis Power Supply Inserted (Chassis Rack, Power Supply 2)"},
        {ev(11, 5, Bytes{2, 4, 0, 2} + S("Box")),
         "External Storage System Power Supply Inserted (Chassis Box, Slot 4, Power Supply 2)"},
        {ev(11, 5, Bytes{3, 4, 0, 2} + S("")), "Internal Storage System Power Supply Inserted (Slot 4, Power Supply 2)"},
        // code 6: name 31
        {ev(11, 6, Bytes{1, 0, 0} + S("")), "System Power Supplies Not Redundant"},
        {ev(11, 6, Bytes{1, 3, 0} + S("Rack")), "External Chassis Power Supplies Not Redundant (Chassis Rack)"},
        {ev(11, 6, Bytes{2, 4, 0} + S("")), "External Storage System Power Supplies Not Redundant (Slot 4)"},
        {ev(11, 6, Bytes{3, 4, 0} + S("Box")), "Internal Storage System Power Supplies Not Redundant (Chassis Box, Slot 4)"},
        // code 7: name 34
        {ev(11, 7, Bytes{1, 0, 0, 2, 0, 0} + S("")), "System Power Modules Not Redundant"},
        {ev(11, 7, Bytes{1, 3, 0, 2, 0, 0} + S("")), "External Chassis Power Modules Not Redundant (Chassis 3)"},
        {ev(11, 7, Bytes{2, 4, 0, 2, 0, 0} + S("Box")),
         "External Storage System Power Modules Not Redundant (Chassis Box, Slot 4)"},
        {ev(11, 7, Bytes{3, 4, 0, 2, 0, 0} + S("")), "Internal Storage System Power Modules Not Redundant (Slot 4)"},
        // code 8: name 33
        {ev(11, 8, Bytes{1, 0, 0, 2, 0} + S("")), "System AC Power Problem (Power Supply 2)"},
        {ev(11, 8, Bytes{1, 3, 0, 2, 0} + S("")), "External Chassis AC Power Problem (Chassis 3, Power Supply 2)"},
        {ev(11, 8, Bytes{2, 4, 0, 2, 0} + S("")), "External Storage System AC Power Problem (Slot 4, Power Supply 2)"},
        {ev(11, 8, Bytes{3, 4, 0, 2, 0} + S("Box")),
         "Internal Storage System AC Power Problem (Chassis Box, Slot 4, Power Supply 2)"},
        // code 9: name 33
        {ev(11, 9, Bytes{1, 0, 0, 2, 0} + S("")), "System AC Power Overload (Power Supply 2)"},
        {ev(11, 9, Bytes{1, 3, 0, 2, 0} + S("Rack")), "External Chassis AC Power Overload (Chassis Rack, Power Supply 2)"},
        {ev(11, 9, Bytes{2, 4, 0, 2, 0} + S("Box")),
         "External Storage System AC Power Overload (Chassis Box, Slot 4, Power Supply 2)"},
        {ev(11, 9, Bytes{3, 4, 0, 2, 0} + S("")), "Internal Storage System AC Power Overload (Slot 4, Power Supply 2)"},
        // code 10: name 32
        {ev(11, 10, Bytes{1, 0, 0, 2} + S("")), "System Power Supply Powered Up (Power Supply 2)"},
        {ev(11, 10, Bytes{1, 3, 0, 2} + S("")),
         "External Chassis System Power Supply Powered Up (Chassis 3, Power Supply 2)"},
        {ev(11, 10, Bytes{2, 4, 0, 2} + S("")),
         "External Storage System Power Supply Powered Up (Slot 4, Power Supply 2)"},
        {ev(11, 10, Bytes{3, 4, 0, 2} + S("Box")),
         "Internal Storage System Power Supply Powered Up (Chassis Box, Slot 4, Power Supply 2)"},
        // code 11: name 32
        {ev(11, 11, Bytes{1, 0, 0, 2} + S("")), "System Power Supply Powered Down (Power Supply 2)"},
        {ev(11, 11, Bytes{1, 3, 0, 2} + S("Rack")),
         "External Chassis System Power Supply Powered Down (Chassis Rack, Power Supply 2)"},
        {ev(11, 11, Bytes{2, 4, 0, 2} + S("Box")),
         "External Storage System Power Supply Powered Down (Chassis Box, Slot 4, Power Supply 2)"},
        {ev(11, 11, Bytes{3, 4, 0, 2} + S("")),
         "Internal Storage System Power Supply Powered Down (Slot 4, Power Supply 2)"},
        // code 12: name 33
        {ev(11, 12, Bytes{1, 0, 0, 2, 0} + S("")), "System Power Module Failure (Power Module 2)"},
        {ev(11, 12, Bytes{1, 3, 0, 2, 0} + S("")), "External Chassis Power Module Failure (Chassis 3, Power Module 2)"},
        {ev(11, 12, Bytes{2, 4, 0, 2, 0} + S("")),
         "External Storage System Power Module Failure (Slot 4, Power Module 2)"},
        {ev(11, 12, Bytes{3, 4, 0, 2, 0} + S("Box")),
         "Internal Storage System Power Module Failure (Chassis Box, Slot 4, Power Module 2)"},
        // code 13: name 32
        {ev(11, 13, Bytes{1, 0, 0, 2} + S("")), "System Power Module Removed (Power Module 2)"},
        {ev(11, 13, Bytes{1, 3, 0, 2} + S("")), "External Chassis Power Module Removed (Chassis 3, Power Module 2)"},
        {ev(11, 13, Bytes{2, 4, 0, 2} + S("Box")),
         "External Storage System Power Module Removed (Chassis Box, Slot 4, Power Module 2)"},
        {ev(11, 13, Bytes{3, 4, 0, 2} + S("")), "Internal Storage System Power Module Removed (Slot 4, Power Module 2)"},
        // code 14: name 32
        {ev(11, 14, Bytes{1, 0, 0, 2} + S("")), "System Power Module Inserted (Power Module 2)"},
        {ev(11, 14, Bytes{1, 3, 0, 2} + S("Rack")),
         "External Chassis Power Module Inserted (Chassis Rack, Power Module 2)"},
        {ev(11, 14, Bytes{2, 4, 0, 2} + S("")),
         "External Storage System Power Module Inserted (Slot 4, Power Module 2)"},
        {ev(11, 14, Bytes{3, 4, 0, 2} + S("Box")),
         "Internal Storage System Power Module Inserted (Chassis Box, Slot 4, Power Module 2)"},
        // code 15: the messages of code 7, name 31
        {ev(11, 15, Bytes{1, 0, 0} + S("")), "System Power Modules Not Redundant"},
        {ev(11, 15, Bytes{1, 3, 0} + S("Rack")), "External Chassis Power Modules Not Redundant (Chassis Rack)"},
        {ev(11, 15, Bytes{2, 4, 0} + S("")), "External Storage System Power Modules Not Redundant (Slot 4)"},
        {ev(11, 15, Bytes{3, 4, 0} + S("Box")), "Internal Storage System Power Modules Not Redundant (Chassis Box, Slot 4)"},
        // code 16: name 33
        {ev(11, 16, Bytes{1, 0, 0, 2, 0} + S("")), "System Power Module Overload (Power Module 2)"},
        {ev(11, 16, Bytes{1, 3, 0, 2, 0} + S("")), "External Chassis Power Module Overload (Chassis 3, Power Module 2)"},
        {ev(11, 16, Bytes{2, 4, 0, 2, 0} + S("")),
         "External Storage System Power Module Overload (Slot 4, Power Module 2)"},
        {ev(11, 16, Bytes{3, 4, 0, 2, 0} + S("Box")),
         "Internal Storage System Power Module Overload (Chassis Box, Slot 4, Power Module 2)"},
    });
}

TEST(EventText, PowerSupplyFailureNames) {
    // Builds the system form of code 1 with supply 1, so that the rows differ in nothing but the
    // failure byte at 32.
    const auto supply = [](uint8_t failure) { return ev(11, 1, Bytes{1, 0, 0, 1, failure} + S("")); };
    // The names have gaps: 3, 4, 10, 11 and everything tested above 14 except 255 read Unknown
    // Failure. 255 is a value of its own here and means No Error, although the number formatters
    // turn the same byte into Unknown.
    check({
        {supply(0), "System Power Supply: General Failure (Power Supply 1)"},
        {supply(1), "System Power Supply: BIST Failure (Power Supply 1)"},
        {supply(2), "System Power Supply: Fan Failure (Power Supply 1)"},
        {supply(3), "System Power Supply: Unknown Failure (Power Supply 1)"},
        {supply(4), "System Power Supply: Unknown Failure (Power Supply 1)"},
        {supply(5), "System Power Supply: EPROM Failure (Power Supply 1)"},
        {supply(6), "System Power Supply: VREF Failure (Power Supply 1)"},
        {supply(7), "System Power Supply: DAC Failure (Power Supply 1)"},
        {supply(8), "System Power Supply: RAM Test Failed (Power Supply 1)"},
        {supply(9), "System Power Supply: Voltage Channel Failure (Power Supply 1)"},
        {supply(10), "System Power Supply: Unknown Failure (Power Supply 1)"},
        {supply(11), "System Power Supply: Unknown Failure (Power Supply 1)"},
        {supply(12), "System Power Supply: Give Up On Startup (Power Supply 1)"},
        {supply(13), "System Power Supply: NVRAM Invalid (Power Supply 1)"},
        {supply(14), "System Power Supply: Calibration Table Invalid (Power Supply 1)"},
        {supply(15), "System Power Supply: Unknown Failure (Power Supply 1)"},
        {supply(254), "System Power Supply: Unknown Failure (Power Supply 1)"},
        {supply(255), "System Power Supply: No Error (Power Supply 1)"},
    });
}

// Code 2: chassis 29. Code 3: where 28, chassis 29, slot 31, socket 32,
// module 33.
TEST(EventText, BatteryAndPowerModules) {
    // For code 3 the first byte chooses the form. With 1 and chassis 0 the module is on the system
    // board, and the slot is left out of the text even though the entry holds 9. With 1 and
    // another chassis, or with 2 or 3, chassis and slot are printed, and chassis 0 then appears as
    // a number. The last byte picks CPU, PCI or I/O; another value just leaves the kind out. An
    // unlisted first byte, in contrast, gives the fallback.
    check({
        {ev(11, 2, {0, 0}), "Real-Time Clock Battery Failing"},
        {ev(11, 2, {0, 5}), "Real-Time Clock Battery Failing (Chassis 5)"},
        {ev(11, 3, {1, 0, 0, 9, 2, 1}), "A CPU Power Module has Failed (System Board, Socket 2)"},
        {ev(11, 3, {1, 4, 0, 9, 2, 2}), "A PCI Power Module has Failed (Chassis 4, Slot 9, Socket 2)"},
        {ev(11, 3, {2, 4, 0, 9, 2, 3}), "An I/O Power Module has Failed (Chassis 4, Slot 9, Socket 2)"},
        {ev(11, 3, {3, 0, 0, 9, 255, 0}), "A Power Module has Failed (Chassis 0, Slot 9, Socket Unknown)"},
        {ev(11, 3, {1, 0, 0, 9, 2, 4}), "A Power Module has Failed (System Board, Socket 2)"},
        {ev(11, 3, {0, 0, 0, 9, 2, 1}), "Unknown Event (Class 11, Code 3)"},
        {ev(11, 3, {4, 0, 0, 9, 2, 1}), "Unknown Event (Class 11, Code 3)"},
    });
}

TEST(EventText, RecoveryAndSoftwareEvents) {
    // For class 14 code 2 the byte at 28 selects a complete sentence. The known values are 1, 2,
    // 129 to 131, 133 and 134, so 132 is a hole in the middle of the range and a check of the two
    // ends would not be enough. The rows with 0, 3, 128 and 135 test the values next to the known
    // ones. Class 14 code 3 has the number at byte 28 and the cause string at 29. The free text of
    // class 33 is printed as it is, with its double and trailing blanks, unlike the POST error
    // text of class 10.
    check({
        {ev(13, 1), "ASR Detected by System ROM"},
        {ev(13, 2, S("Watchdog")), "ASR Lockup Detected: Watchdog"},
        {ev(13, 3), "ASR Reset Limit Detected by System ROM"},
        {ev(14, 1, S("app.exe")), "Abnormal Program Termination (app.exe)"},
        {ev(14, 2, {1}), "Automatic Operating System Shutdown Initiated Due to Fan Failure"},
        {ev(14, 2, {2}), "Automatic Operating System Shutdown Initiated Due to Overheat Condition"},
        {ev(14, 2, {129}), "Automatic Operating System Shutdown Aborted"},
        {ev(14, 2, {130}), "Automatic Operating System Shutdown Due to Fan Failure Aborted"},
        {ev(14, 2, {131}), "Automatic Operating System Shutdown Due to Overheat Aborted"},
        {ev(14, 2, {133}), "Automatic Operating System Shutdown Initiated by a Soft Power Down"},
        {ev(14, 2, {134}), "Automatic Operating System Shutdown Initiated by a software"},
        {ev(14, 2, {132}), "Unknown Event (Class 14, Code 2)"},
        {ev(14, 2, {0}), "Unknown Event (Class 14, Code 2)"},
        {ev(14, 2, {3}), "Unknown Event (Class 14, Code 2)"},
        {ev(14, 2, {128}), "Unknown Event (Class 14, Code 2)"},
        {ev(14, 2, {135}), "Unknown Event (Class 14, Code 2)"},
        {ev(14, 3, Bytes{7} + S("Divide")), "Fatal Exception (Number 7, Cause Divide)"},
        {ev(14, 4), "User Initiated Abnormal Program Termination"},
        {ev(20, 1), "An Unrecoverable System Error (NMI) has occurred"},
        {ev(20, 2), "An Unrecoverable System Error (BINIT) has occurred"},
        {ev(33, 1, S("by user")), "QEV Cleared (by user)"},
        {ev(33, 2, S("Free  text ")), "Free  text "},
        // an empty text leaves the field empty, hence the fallback
        {ev(33, 2, S("")), "Unknown Event (Class 33, Code 2)"},
    });
}

// Byte 29 the chassis number, 30 port or bus, 31 slot or bay, chassis name
// string at 32 (31 for the redundancy messages).
TEST(EventText, AdaptersAndStorageControllers) {
    // In the device failures, code 2 of classes 18 and 19, byte 29 is the slot and byte 31 the
    // bay. A 0 there is therefore printed as "Slot 0", while a chassis number of 0 drops its
    // clause in the other messages. A name replaces the chassis number where there is one and adds
    // a chassis clause to the device failures. The order of the text varies as well: the network
    // messages put the slot before the port, but the accelerator battery message puts the bus
    // before the slot.
    check({
        {ev(17, 1, Bytes{0, 0, 1, 3} + S("")), "Network Adapter Fault (Slot 3, Port 1)"},
        {ev(17, 1, Bytes{0, 2, 1, 3} + S("")), "Network Adapter Fault (Chassis 2, Slot 3, Port 1)"},
        {ev(17, 1, Bytes{0, 2, 1, 3} + S("Rack")), "Network Adapter Fault (Chassis Rack, Slot 3, Port 1)"},
        {ev(17, 2, Bytes{0, 0, 1, 3} + S("")), "Network Adapter Link Down (Slot 3, Port 1)"},
        {ev(17, 2, Bytes{0, 2, 1, 3} + S("Rack")), "Network Adapter Link Down (Chassis Rack, Slot 3, Port 1)"},
        {ev(17, 3, Bytes{0, 0, 1, 3} + S("")), "Network Adapter Transmit Timeout (Slot 3, Port 1)"},
        {ev(17, 3, Bytes{0, 2, 1, 3} + S("")), "Network Adapter Transmit Timeout (Chassis 2, Slot 3, Port 1)"},
        {ev(17, 4, Bytes{0, 0, 1, 3} + S("")), "Network Adapters No Longer Redundant (Slot 3, Port 1)"},
        {ev(17, 4, Bytes{0, 2, 255, 3} + S("")), "Network Adapters No Longer Redundant (Chassis 2, Slot 3, Port Unknown)"},
        {ev(18, 1, Bytes{0, 0, 0, 3} + S("")), "SCSI Controller Failure (Slot 3)"},
        {ev(18, 1, Bytes{0, 2, 0, 3} + S("Rack")), "SCSI Controller Failure (Chassis Rack, Slot 3)"},
        {ev(18, 2, Bytes{0, 4, 1, 5} + S("")), "SCSI Device Failure (Slot 4, Bus 1, Bay 5)"},
        {ev(18, 2, Bytes{0, 4, 1, 5} + S("Rack")), "SCSI Device Failure (Chassis Rack, Slot 4, Bus 1, Bay 5)"},
        {ev(18, 2, Bytes{0, 0, 1, 5} + S("")), "SCSI Device Failure (Slot 0, Bus 1, Bay 5)"},
        {ev(18, 3, Bytes{0, 0, 0} + S("")), "SCSI Controllers No Longer Redundant"},
        {ev(18, 3, Bytes{0, 6, 0} + S("")), "SCSI Controllers No Longer Redundant (Chassis 6)"},
        {ev(18, 3, Bytes{0, 6, 0} + S("Rack")), "SCSI Controllers No Longer Redundant (Chassis Rack)"},
        {ev(19, 1, Bytes{0, 0, 0, 3} + S("")), "Drive Array Controller Failure (Slot 3)"},
        {ev(19, 1, Bytes{0, 2, 0, 3} + S("")), "Drive Array Controller Failure (Chassis 2, Slot 3)"},
        {ev(19, 2, Bytes{0, 4, 1, 5} + S("")), "Drive Array Device Failure (Slot 4, Bus 1, Bay 5)"},
        {ev(19, 2, Bytes{0, 4, 1, 5} + S("Rack")), "Drive Array Device Failure (Chassis Rack, Slot 4, Bus 1, Bay 5)"},
        {ev(19, 3, Bytes{0, 0, 1, 3} + S("")), "Drive Array Accelerator Battery Failure (Bus 1, Slot 3)"},
        {ev(19, 3, Bytes{0, 2, 1, 3} + S("")), "Drive Array Accelerator Battery Failure (Chassis 2, Bus 1, Slot 3)"},
        {ev(19, 3, Bytes{0, 2, 1, 3} + S("Rack")),
         "Drive Array Accelerator Battery Failure (Chassis Rack, Bus 1, Slot 3)"},
        {ev(19, 4, Bytes{0, 0, 0} + S("")), "Drive Array Controllers No Longer Redundant"},
        {ev(19, 4, Bytes{0, 6, 0} + S("Rack")), "Drive Array Controllers No Longer Redundant (Chassis Rack)"},
    });
}

// A string without a NUL ends at the entry's end; the text is cut to 255
// characters, or to the field's size.
TEST(EventText, StringsEndAtTheEntryAndTextsAreCut) {
    // 28 header bytes and five letters, 33 in all, with no NUL anywhere in the string. Reading on
    // until a NUL would leave the entry.
    const Bytes watchdog = ev(13, 2, {'W', 'a', 't', 'c', 'h'});
    EXPECT_EQ(text_of(watchdog), "ASR Lockup Detected: Watch");
    // The bytes after the entry's length are not part of the string.
    EXPECT_EQ(text_of(watchdog + S("dog"), watchdog.size()), "ASR Lockup Detected: Watch");
    EXPECT_EQ(text_of(ev(2, 1, Bytes{1, 3, 0, 2, 8, 45, 'R', 'a', 'c', 'k'})),
              "External Chassis Overheating (Chassis Rack, Zone 2, Location Ambient, Temperature 45C)");

    const std::string long_text(300, 'x');
    // The field holds 255 characters and the NUL. In the next line the words before the name take
    // 30 of them, so 225 characters of the name fit and the closing bracket is lost.
    EXPECT_EQ(text_of(ev(33, 2, S(long_text))), std::string(255, 'x'));
    EXPECT_EQ(text_of(ev(14, 1, S(long_text))), "Abnormal Program Termination (" + std::string(225, 'x'));

    const Bytes slot = ev(9, 1, {0, 0, 0, 6});
    // A buffer smaller than the usual field: seven characters and the NUL of "Slot Release Lever
    // Opened (Slot 6)". The limit has to come from the size argument and not from kEventTextSize.
    // The prefill makes a missing NUL visible.
    char small[8];
    std::memset(small, 'Z', sizeof small);
    health::event_entry_text(slot.data(), slot.size(), small, sizeof small);
    EXPECT_EQ(std::string(small), "Slot Re");
    // With size 0 there is no room even for the NUL, so the one byte behind the pointer has to
    // stay as it was.
    char none = 'Z';
    health::event_entry_text(slot.data(), slot.size(), &none, 0);
    EXPECT_EQ(none, 'Z');
}

// A message whose bytes the entry does not hold gives the fallback; bytes
// a message does not read need not be there.
TEST(EventText, ShortEntriesGiveTheFallback) {
    // Copies the first bytes into a vector of exactly that size, so a read past the cut also
    // leaves the vector's contents and a memory checker can report it. The length must not exceed
    // the entry's size.
    const auto cut = [](const Bytes &entry, size_t length) { return Bytes(entry.begin(), entry.begin() + length); };
    // The temperature is byte 33 and the NUL of the empty name byte 34. Cut to 33 bytes the entry
    // loses the temperature, which the message prints, and gets the fallback.
    const Bytes overheating = ev(2, 1, Bytes{1, 0, 0, 2, 8, 45} + S(""));
    // The count is at 28, the pairs are at 29 to 36 and the string starts at 37. Cut to 33 bytes,
    // the entry keeps the pairs at 29 and 31 but not the one at 33, which the count of 3 requires.
    // Cut to 37, it has the pairs but not a single byte of the string.
    const Bytes chain = ev(3, 3, Bytes{3, 1, 2, 255, 0, 3, 0, 255, 255} + S("AB12"));
    // What counts is whether the bytes a message prints are there, not the size as such. Class 7
    // code 2 prints none and needs just the 12 bytes up to its code, while the two size bytes of
    // class 3 code 7 must both be present. When the class or code itself is cut, the bytes still
    // there are used for the fallback: class 260 cut to 9 bytes keeps the low byte and reads as
    // class 4. An entry too short for its class prints class 0 in the fallback and is not taken
    // for "Empty".
    check({
        {cut(overheating, 33), "Unknown Event (Class 2, Code 1)"},         // no temperature
        {cut(overheating, 29), "Unknown Event (Class 2, Code 1)"},         // no byte 29
        {cut(overheating, 28), "Unknown Event (Class 2, Code 1)"},         // no enclosure type
        {cut(ev(2, 1, Bytes{1, 3, 0, 2, 8, 45} + S("")), 34), "Unknown Event (Class 2, Code 1)"},  // no name
        {cut(ev(2, 3, Bytes{1, 0}), 30), "Side panel removed or improperly installed"},
        {cut(chain, 37), "Unknown Event (Class 3, Code 3)"},  // no serial string
        {cut(chain, 33), "Unknown Event (Class 3, Code 3)"},  // module 2 missing
        {cut(ev(3, 3, Bytes{1, 1, 2, 0, 0, 0, 0, 0, 0} + S("")), 38),
         "Uncorrectable Memory Error (Slot 2, Memory Module 1)"},
        {cut(ev(3, 7, {0, 0, 0x00, 0x04}), 31), "Unknown Event (Class 3, Code 7)"},  // half the size
        {cut(ev(3, 1, Bytes{0, 4} + S("")), 30), "Unknown Event (Class 3, Code 1)"},
        {cut(ev(13, 2, S("")), 28), "Unknown Event (Class 13, Code 2)"},
        {cut(ev(14, 2, {1}), 28), "Unknown Event (Class 14, Code 2)"},
        {ev(13, 1), "ASR Detected by System ROM"},
        {cut(ev(7, 2), 12), "EISA Expansion Bus Slave Timeout"},
        {cut(ev(0, 5), 12), "Empty"},
        // without its code, or its class: the missing bytes read as 0
        {cut(ev(4, 1, {3}), 11), "Unknown Event (Class 4, Code 1)"},
        {cut(ev(4, 1, {3}), 10), "Unknown Event (Class 4, Code 0)"},
        {cut(ev(260, 1, {3}), 9), "Unknown Event (Class 4, Code 0)"},
        {cut(ev(4, 1, {3}), 8), "Unknown Event (Class 0, Code 0)"},
        {Bytes{}, "Unknown Event (Class 0, Code 0)"},
    });
    // A null pointer with length 0 has to give the same text as the empty vector in the last row
    // above, so the length must be looked at before the pointer is used.
    char text[health::kEventTextSize];
    health::event_entry_text(nullptr, 0, text, sizeof text);
    EXPECT_STREQ(text, "Unknown Event (Class 0, Code 0)");
}

TEST(EventText, Formatters) {
    // The argument's type selects the width, and with it the value that means unknown: 255 for a
    // byte and 65535 for 16 bits. The types are written out because the same 255 gives "Unknown"
    // in one case and "255" in the other.
    EXPECT_EQ(health::number_text(uint8_t{0}), "0");
    EXPECT_EQ(health::number_text(uint8_t{254}), "254");
    EXPECT_EQ(health::number_text(uint8_t{255}), "Unknown");
    EXPECT_EQ(health::number_text(uint16_t{255}), "255");
    EXPECT_EQ(health::number_text(uint16_t{65534}), "65534");
    EXPECT_EQ(health::number_text(uint16_t{65535}), "Unknown");
    EXPECT_EQ(health::temperature_text(0), "0C");
    EXPECT_EQ(health::temperature_text(254), "254C");
    // Unknown comes without the C, so the unit belongs to the formatter and the messages do not
    // add it.
    EXPECT_EQ(health::temperature_text(255), "Unknown");
    EXPECT_EQ(health::chassis_text(4, ""), "4");
    EXPECT_EQ(health::chassis_text(255, ""), "Unknown");
    // A name wins over the number. The number is used when the name is empty, and then 255 reads
    // Unknown as with the other numbers.
    EXPECT_EQ(health::chassis_text(4, "Rack"), "Rack");
    EXPECT_EQ(health::chassis_prefix(""), "");
    // The prefix brings its own comma and blank so that a message can put it directly before
    // "Slot". With no name it is empty and leaves no stray separator.
    EXPECT_EQ(health::chassis_prefix("Rack"), "Chassis Rack, ");
    EXPECT_EQ(health::failure_name(14), "Calibration Table Invalid");
    EXPECT_EQ(health::locale_name(10), "Bridge Board");
    EXPECT_EQ(health::locale_name(11), "Unknown");
}

TEST(EventText, CollapseBlanks) {
    // Blanks at both ends go, and each run inside becomes one space, even if it consisted of tabs.
    // "  a  b\t\tc\n" thus becomes "a b c". Text made of blanks alone ends up empty, so a serial
    // number of just blanks is treated like a missing one. The third row covers tab, carriage
    // return, newline, vertical tab and form feed as well as the space.
    EXPECT_EQ(health::collapse_blanks(""), "");
    EXPECT_EQ(health::collapse_blanks(" "), "");
    EXPECT_EQ(health::collapse_blanks(" \t\r\n\v\f  "), "");
    EXPECT_EQ(health::collapse_blanks("a"), "a");
    EXPECT_EQ(health::collapse_blanks("  a  b\t\tc\n"), "a b c");
    EXPECT_EQ(health::collapse_blanks("ab \t cd "), "ab cd");
    EXPECT_EQ(health::collapse_blanks("\tx"), "x");
}

}  // namespace
