// The descriptions of the firmware event log's entries.
//
// Two tables: RULES says per class and code how the variant of the message
// is chosen from the entry's bytes, MESSAGES holds each message of a class,
// code and variant with the arguments that fill its "%s" placeholders in
// order. A message whose argument needs a byte beyond the entry, like a
// class, code or variant without a message, gives the fallback text.
#include "event_text.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>

namespace health {

namespace {

// What an argument is made of; `at` is an entry byte, `at2` a second one.
enum class Kind : uint8_t {
    // The default kind. Argument places a message row leaves out get it, and argument() turns it
    // into an empty string.
    none,
    num,        // number_text of byte at
    num16,      // number_text of the uint16 at byte at
    temp,       // temperature_text of byte at
    loc,        // locale_name of byte at
    fail,       // failure_name of byte at
    str,        // the string at byte at
    collapsed,  // collapse_blanks of the string at byte at
    chassis,    // chassis_text of byte at and the string at byte at2
    prefix,     // chassis_prefix of the string at byte at
    power_module,  // the power module text of byte at
    mem_slot,   // the memory module being described: n(slot)
    mem_module,  // n(module)
    mem_serial,  // its serial number text
};

// One argument of a message: how to make the text and which entry bytes it comes from. The offsets
// count from the start of the whole entry, not from its data part, so they compare directly with
// the byte numbers in the rules.
struct Arg {
    Kind kind = Kind::none;
    uint8_t at = 0;
    uint8_t at2 = 0;
};

// These short helpers keep the message rows readable. Each fixes the kind and takes the entry
// offset, so N(31) means the number text of entry byte 31.
constexpr Arg N(uint8_t at) { return {Kind::num, at, 0}; }
// Reads two bytes, at and at + 1, so both must lie inside the entry.
constexpr Arg N16(uint8_t at) { return {Kind::num16, at, 0}; }
constexpr Arg TEMP(uint8_t at) { return {Kind::temp, at, 0}; }
constexpr Arg LOC(uint8_t at) { return {Kind::loc, at, 0}; }
constexpr Arg FAIL(uint8_t at) { return {Kind::fail, at, 0}; }
constexpr Arg STR(uint8_t at) { return {Kind::str, at, 0}; }
constexpr Arg BLANKS(uint8_t at) { return {Kind::collapsed, at, 0}; }
// The only helper with two offsets: the chassis number first, then the start of the name that
// replaces the number when it is not empty.
constexpr Arg CHASSIS(uint8_t number_at, uint8_t name_at) { return {Kind::chassis, number_at, name_at}; }
constexpr Arg PREFIX(uint8_t name_at) { return {Kind::prefix, name_at, 0}; }
constexpr Arg MODULE_TEXT(uint8_t at) { return {Kind::power_module, at, 0}; }
// The memory arguments carry no offset. Their values come from the MemoryModule passed to fill,
// because in a chain the same message row is used for modules at different entry bytes.
constexpr Arg MS{Kind::mem_slot, 0, 0};
constexpr Arg MM{Kind::mem_module, 0, 0};
constexpr Arg MT{Kind::mem_serial, 0, 0};

// The widest messages, such as the PCI bus error with a chassis, take five arguments. A row with
// more does not compile, since the array has no room for it; raise this first when adding a longer
// message.
constexpr size_t kMaxArgs = 5;

// One message, found by class, code and variant together. The format is not a printf format: fill
// knows only "%s", and the order of args must follow the order of the placeholders. Nothing checks
// that the two counts agree, so a change to a format needs the same change to its arguments.
struct Message {
    uint16_t cls;
    uint16_t code;
    int variant;
    const char *format;
    std::array<Arg, kMaxArgs> args;
};

// How the variant is chosen.
enum class Rule : uint8_t {
    fixed,         // one message
    // The byte itself is the variant number. In class 14 code 2 a byte 28 of 129 picks the
    // "Aborted" message, while 128 has no row and ends in the fallback text.
    byte_value,    // the value of byte at
    nonzero,       // 0 when byte at is 0, else 1
    chassis_type,  // bytes 28 and 29: 0 System, 1 External Chassis, 2 External Storage System,
                   // 3 Internal Storage System
    memory,        // the location of the module at bytes 28 (slot) and 29 (module), serial at 30
    memory_chain,  // up to four modules (class 3 code 3)
    power_module,  // bytes 28 and 29 (class 11 code 3)
};

// Outside the range of a 16-bit code, so no code read from an entry can equal it. This is why
// RuleRow holds its code as an int.
constexpr int kAnyCode = -1;

// The column at is read only by the byte_value and nonzero rules. The other rules have their
// offsets in entry_text or memory_chain, and their 0 here is just a filler.
struct RuleRow {
    uint16_t cls;
    int code;
    Rule rule;
    uint8_t at;
};

// Searched from the top, and the first row that fits wins. A class or code without a row gives the
// fallback text even if MESSAGES has an entry for it, so a new event needs a row in both tables.
constexpr RuleRow RULES[] = {
    {0, kAnyCode, Rule::fixed, 0},
    {1, kAnyCode, Rule::fixed, 0},
    {2, 1, Rule::chassis_type, 0},
    {2, 2, Rule::chassis_type, 0},
    {2, 3, Rule::chassis_type, 0},
    {2, 4, Rule::chassis_type, 0},
    {2, 5, Rule::chassis_type, 0},
    {2, 6, Rule::chassis_type, 0},
    {3, 1, Rule::memory, 0},
    {3, 2, Rule::memory, 0},
    {3, 3, Rule::memory_chain, 0},
    {3, 4, Rule::byte_value, 29},
    {3, 5, Rule::byte_value, 29},
    {3, 6, Rule::fixed, 0},
    {3, 7, Rule::byte_value, 29},
    {3, 8, Rule::fixed, 0},
    {3, 9, Rule::fixed, 0},
    {4, 1, Rule::fixed, 0},
    {5, 1, Rule::fixed, 0},
    {5, 2, Rule::fixed, 0},
    {6, 1, Rule::byte_value, 28},
    {7, 1, Rule::fixed, 0},
    {7, 2, Rule::fixed, 0},
    {7, 3, Rule::fixed, 0},
    {7, 4, Rule::fixed, 0},
    {8, 1, Rule::nonzero, 29},
    {9, 1, Rule::nonzero, 29},
    {9, 2, Rule::nonzero, 29},
    {9, 3, Rule::nonzero, 29},
    {9, 4, Rule::nonzero, 29},
    {9, 5, Rule::nonzero, 29},
    {9, 6, Rule::nonzero, 29},
    {9, 7, Rule::nonzero, 29},
    {9, 8, Rule::nonzero, 29},
    {9, 9, Rule::nonzero, 29},
    {10, 1, Rule::fixed, 0},
    {11, 1, Rule::chassis_type, 0},
    {11, 2, Rule::nonzero, 29},
    {11, 3, Rule::power_module, 0},
    {11, 4, Rule::chassis_type, 0},
    {11, 5, Rule::chassis_type, 0},
    {11, 6, Rule::chassis_type, 0},
    {11, 7, Rule::chassis_type, 0},
    {11, 8, Rule::chassis_type, 0},
    {11, 9, Rule::chassis_type, 0},
    {11, 10, Rule::chassis_type, 0},
    {11, 11, Rule::chassis_type, 0},
    {11, 12, Rule::chassis_type, 0},
    {11, 13, Rule::chassis_type, 0},
    {11, 14, Rule::chassis_type, 0},
    {11, 15, Rule::chassis_type, 0},
    {11, 16, Rule::chassis_type, 0},
    {13, 1, Rule::fixed, 0},
    {13, 2, Rule::fixed, 0},
    {13, 3, Rule::fixed, 0},
    {14, 1, Rule::fixed, 0},
    {14, 2, Rule::byte_value, 28},
    {14, 3, Rule::fixed, 0},
    {14, 4, Rule::fixed, 0},
    {17, 1, Rule::nonzero, 29},
    {17, 2, Rule::nonzero, 29},
    {17, 3, Rule::nonzero, 29},
    {17, 4, Rule::nonzero, 29},
    {18, 1, Rule::nonzero, 29},
    {18, 2, Rule::fixed, 0},
    {18, 3, Rule::nonzero, 29},
    {19, 1, Rule::nonzero, 29},
    {19, 2, Rule::fixed, 0},
    {19, 3, Rule::nonzero, 29},
    {19, 4, Rule::nonzero, 29},
    {20, 1, Rule::fixed, 0},
    {20, 2, Rule::fixed, 0},
    {33, 1, Rule::fixed, 0},
    {33, 2, Rule::fixed, 0},
};

// Variants of the chassis-type rule.
constexpr int SYS = 0, EXT = 1, ESS = 2, ISS = 3;

// Variants of the memory location rule: the location form times 2, plus 1
// with a serial number.
constexpr int MEM_UNKNOWN = 0, MEM_UNKNOWN_SN = 1, MEM_SYSTEM = 2, MEM_SYSTEM_SN = 3, MEM_SYSTEM_MODULE = 4,
              MEM_SYSTEM_MODULE_SN = 5, MEM_SLOT = 6, MEM_SLOT_SN = 7;

// Variants of class 11 code 3.
constexpr int BOARD = 0, CHASSIS_SLOT = 1;

// An example of the whole path: class 2, code 2, with byte 28 = 1, byte 29 = 0, byte 31 = 3 and
// byte 32 = 3. The chassis_type rule gives SYS, the row found takes N(31) and LOC(32), and the
// text is "System Fan Failure (Fan 3, Location CPU)". Name strings start at different bytes from
// code to code, so offsets cannot be copied from a neighbouring row unchecked.
constexpr Message MESSAGES[] = {
    {0, 0, 0, "Empty", {}},
    {1, 0, 0, "Reserved", {}},

    // Class 2, environment: name strings at 34 (code 1), 33 (codes 2 to 5), 32 (code 6).
    {2, 1, SYS, "System Overheating (Zone %s, Location %s, Temperature %s)", {N(31), LOC(32), TEMP(33)}},
    {2, 1, EXT, "External Chassis Overheating (Chassis %s, Zone %s, Location %s, Temperature %s)",
     {CHASSIS(29, 34), N(31), LOC(32), TEMP(33)}},
    {2, 1, ESS, "External Storage System Overheating (%sSlot %s, Zone %s, Location %s, Temperature %s)",
     {PREFIX(34), N(29), N(31), LOC(32), TEMP(33)}},
    {2, 1, ISS, "Internal Storage System Overheating (%sSlot %s, Zone %s, Location %s, Temperature %s)",
     {PREFIX(34), N(29), N(31), LOC(32), TEMP(33)}},
    {2, 2, SYS, "System Fan Failure (Fan %s, Location %s)", {N(31), LOC(32)}},
    {2, 2, EXT, "External Chassis Fan Failure (Chassis %s, Fan %s, Location %s)", {CHASSIS(29, 33), N(31), LOC(32)}},
    {2, 2, ESS, "External Storage System Fan Failure (%sSlot %s, Fan %s, Location %s)",
     {PREFIX(33), N(29), N(31), LOC(32)}},
    {2, 2, ISS, "Internal Storage System Fan Failure (%sSlot %s, Fan %s, Location %s)",
     {PREFIX(33), N(29), N(31), LOC(32)}},
    {2, 3, SYS, "Side panel removed or improperly installed", {}},
    {2, 3, EXT, "External Chassis side panel removed or improperly installed (Chassis %s)", {CHASSIS(29, 33)}},
    {2, 3, ESS, "External Storage System side panel removed or improperly installed (%sSlot %s)", {PREFIX(33), N(29)}},
    {2, 3, ISS, "Internal Storage System side panel removed or improperly installed (%sSlot %s)", {PREFIX(33), N(29)}},
    {2, 4, SYS, "System Fan Removed (Fan %s, Location %s)", {N(31), LOC(32)}},
    {2, 4, EXT, "External Chassis Fan Removed (Chassis %s, Fan %s, Location %s)", {CHASSIS(29, 33), N(31), LOC(32)}},
    {2, 4, ESS, "External Storage System Fan Removed (%sSlot %s, Fan %s, Location %s)",
     {PREFIX(33), N(29), N(31), LOC(32)}},
    {2, 4, ISS, "Internal Storage System Fan Removed (%sSlot %s, Fan %s, Location %s)",
     {PREFIX(33), N(29), N(31), LOC(32)}},
    {2, 5, SYS, "System Fan Inserted (Fan %s, Location %s)", {N(31), LOC(32)}},
    {2, 5, EXT, "External Chassis Fan Inserted (Chassis %s, Fan %s, Location %s)", {CHASSIS(29, 33), N(31), LOC(32)}},
    {2, 5, ESS, "External Storage System Fan Inserted (%sSlot %s, Fan %s, Location %s)",
     {PREFIX(33), N(29), N(31), LOC(32)}},
    {2, 5, ISS, "Internal Storage System Fan Inserted (%sSlot %s, Fan %s, Location %s)",
     {PREFIX(33), N(29), N(31), LOC(32)}},
    {2, 6, SYS, "System Fans Not Redundant (Location %s)", {LOC(31)}},
    {2, 6, EXT, "External Chassis Fans Not Redundant (Chassis %s, Location %s)", {CHASSIS(29, 32), LOC(31)}},
    {2, 6, ESS, "External Storage System Fans Not Redundant (%sSlot %s, Location %s)", {PREFIX(32), N(29), LOC(31)}},
    {2, 6, ISS, "Internal Storage System Fans Not Redundant (%sSlot %s, Location %s)", {PREFIX(32), N(29), LOC(31)}},

    // Class 3, memory. Codes 1 and 2 by the memory location rule; code 3 is
    // the code-2 message of its first module followed by one of these
    // " or (...)" parts per further module.
    {3, 1, MEM_UNKNOWN, "Corrected Memory Error threshold passed (Memory Module Unknown)", {}},
    {3, 1, MEM_UNKNOWN_SN, "Corrected Memory Error threshold passed (Memory Module Unknown, Serial Number %s)", {MT}},
    {3, 1, MEM_SYSTEM, "Corrected Memory Error threshold passed (System Memory)", {}},
    {3, 1, MEM_SYSTEM_SN, "Corrected Memory Error threshold passed (System Memory, Serial Number %s)", {MT}},
    {3, 1, MEM_SYSTEM_MODULE, "Corrected Memory Error threshold passed (System Memory, Memory Module %s)", {MM}},
    {3, 1, MEM_SYSTEM_MODULE_SN,
     "Corrected Memory Error threshold passed (System Memory, Memory Module %s, Serial Number %s)",
     {MM, MT}},
    {3, 1, MEM_SLOT, "Corrected Memory Error threshold passed (Slot %s, Memory Module %s)", {MS, MM}},
    {3, 1, MEM_SLOT_SN, "Corrected Memory Error threshold passed (Slot %s, Memory Module %s, Serial Number %s)",
     {MS, MM, MT}},
    {3, 2, MEM_UNKNOWN, "Uncorrectable Memory Error (Module Unknown)", {}},
    {3, 2, MEM_UNKNOWN_SN, "Uncorrectable Memory Error (Module Unknown, Serial Number %s)", {MT}},
    {3, 2, MEM_SYSTEM, "Uncorrectable Memory Error (System Memory)", {}},
    {3, 2, MEM_SYSTEM_SN, "Uncorrectable Memory Error (System Memory, Serial Number %s)", {MT}},
    {3, 2, MEM_SYSTEM_MODULE, "Uncorrectable Memory Error (System Memory, Memory Module %s)", {MM}},
    {3, 2, MEM_SYSTEM_MODULE_SN, "Uncorrectable Memory Error (System Memory, Memory Module %s, Serial Number %s)",
     {MM, MT}},
    {3, 2, MEM_SLOT, "Uncorrectable Memory Error (Slot %s, Memory Module %s)", {MS, MM}},
    {3, 2, MEM_SLOT_SN, "Uncorrectable Memory Error (Slot %s, Memory Module %s, Serial Number %s)", {MS, MM, MT}},
    {3, 3, MEM_UNKNOWN, " or (Module Unknown)", {}},
    {3, 3, MEM_UNKNOWN_SN, " or (Module Unknown, Serial Number %s)", {MT}},
    {3, 3, MEM_SYSTEM, " or (System Memory)", {}},
    {3, 3, MEM_SYSTEM_SN, " or (System Memory, Serial Number %s)", {MT}},
    {3, 3, MEM_SYSTEM_MODULE, " or (System Memory, Memory Module %s)", {MM}},
    {3, 3, MEM_SYSTEM_MODULE_SN, " or (System Memory, Memory Module %s, Serial Number %s)", {MM, MT}},
    {3, 3, MEM_SLOT, " or (Slot %s, Memory Module %s)", {MS, MM}},
    {3, 3, MEM_SLOT_SN, " or (Slot %s, Memory Module %s, Serial Number %s)", {MS, MM, MT}},
    {3, 4, 0, "Memory Cartridge Removed (Slot %s)", {N(28)}},
    {3, 4, 1, "Memory Cartridge Inserted (Slot %s)", {N(28)}},
    {3, 4, 2, "Memory Cartridge Unlocked (Slot %s)", {N(28)}},
    {3, 4, 3, "Memory Cartridge Locked (Slot %s)", {N(28)}},
    {3, 5, 0, "Memory Cartridge Bus Fault (Slot %s)", {N(28)}},
    {3, 5, 1, "Memory Cartridge Power Fault (Slot %s)", {N(28)}},
    {3, 5, 2, "Memory Cartridge Not Redundant (Slot %s)", {N(28)}},
    {3, 5, 3, "Memory Cartridge Online (Slot %s)", {N(28)}},
    {3, 6, 0, "Memory Cartridge Configuration Error (Slot %s, Memory Module %s)", {N(28), N(29)}},
    {3, 7, 0, "Memory Added (Size %s MB)", {N16(30)}},
    {3, 7, 1, "Memory Removed (Size %s MB)", {N16(30)}},
    {3, 8, 0, "Online Spare Memory Engaged for Faulty Module (Slot %s, Memory Module %s)", {N(28), N(29)}},
    {3, 9, 0, "Mirrored Memory Engaged for Faulty Module (Slot %s, Memory Module %s)", {N(28), N(29)}},

    // Classes 4 to 8.
    {4, 1, 0, "Accelerator Cache Memory Parity Error (Socket %s)", {N(28)}},
    {5, 1, 0, "Processor Correctable error threshold passed (Slot %s, Socket %s)", {N(29), N(28)}},
    {5, 2, 0, "Processor Uncorrectable internal error (Slot %s, Socket %s)", {N(29), N(28)}},
    {6, 1, 0, "Unrecoverable Host Bus Address Parity error", {}},
    {6, 1, 1, "Unrecoverable Host Bus Data Parity error", {}},
    {7, 1, 0, "EISA Expansion Bus Master Timeout (Slot %s)", {N(28)}},
    {7, 2, 0, "EISA Expansion Bus Slave Timeout", {}},
    {7, 3, 0, "EISA Expansion Board Error (Slot %s)", {N(28)}},
    {7, 4, 0, "EISA Expansion Bus Arbitration Error", {}},
    {8, 1, 0, "PCI Bus Error (Slot %s, Bus %s, Device %s, Function %s)", {N(31), N(32), N(33), N(34)}},
    {8, 1, 1, "PCI Bus Error (Chassis %s, Slot %s, Bus %s, Device %s, Function %s)",
     {N(29), N(31), N(32), N(33), N(34)}},

    // Class 9, slots: 0 without a chassis (byte 29 = 0), 1 with one.
    {9, 1, 0, "Slot Release Lever Opened (Slot %s)", {N(31)}},
    {9, 1, 1, "Slot Release Lever Opened (Chassis %s, Slot %s)", {N(29), N(31)}},
    {9, 2, 0, "Slot Release Lever Closed (Slot %s)", {N(31)}},
    {9, 2, 1, "Slot Release Lever Closed (Chassis %s, Slot %s)", {N(29), N(31)}},
    {9, 3, 0, "Slot Power On (Slot %s)", {N(31)}},
    {9, 3, 1, "Slot Power On (Chassis %s, Slot %s)", {N(29), N(31)}},
    {9, 4, 0, "Slot Power Off (Slot %s)", {N(31)}},
    {9, 4, 1, "Slot Power Off (Chassis %s, Slot %s)", {N(29), N(31)}},
    {9, 5, 0, "Slot Power Fault (Slot %s)", {N(31)}},
    {9, 5, 1, "Slot Power Fault (Chassis %s, Slot %s)", {N(29), N(31)}},
    {9, 6, 0, "Slot Power Up Fault (Slot %s)", {N(31)}},
    {9, 6, 1, "Slot Power Up Fault (Chassis %s, Slot %s)", {N(29), N(31)}},
    {9, 7, 0, "Unexpected Slot Power Loss (Slot %s)", {N(31)}},
    {9, 7, 1, "Unexpected Slot Power Loss (Chassis %s, Slot %s)", {N(29), N(31)}},
    {9, 8, 0, "Adapter Initialization Failure (Slot %s)", {N(31)}},
    {9, 8, 1, "Adapter Initialization Failure (Chassis %s, Slot %s)", {N(29), N(31)}},
    {9, 9, 0, "Adapter Failure (Slot %s)", {N(31)}},
    {9, 9, 1, "Adapter Failure (Chassis %s, Slot %s)", {N(29), N(31)}},

    // Class 10.
    {10, 1, 0, "POST Error: %s", {BLANKS(29)}},

    // Class 11, power. Power supply and power module numbers at 31; name
    // strings per code.
    {11, 1, SYS, "System Power Supply: %s (Power Supply %s)", {FAIL(32), N(31)}},
    {11, 1, EXT, "External Chassis Power Supply: %s (Chassis %s, Power Supply %s)",
     {FAIL(32), CHASSIS(29, 33), N(31)}},
    {11, 1, ESS, "External Storage System Power Supply: %s (%sSlot %s, Power Supply %s)",
     {FAIL(32), PREFIX(33), N(29), N(31)}},
    {11, 1, ISS, "Internal Storage System Power Supply: %s (%sSlot %s, Power Supply %s)",
     {FAIL(32), PREFIX(33), N(29), N(31)}},
    {11, 2, 0, "Real-Time Clock Battery Failing", {}},
    {11, 2, 1, "Real-Time Clock Battery Failing (Chassis %s)", {N(29)}},
    {11, 3, BOARD, "%s (System Board, Socket %s)", {MODULE_TEXT(33), N(32)}},
    {11, 3, CHASSIS_SLOT, "%s (Chassis %s, Slot %s, Socket %s)", {MODULE_TEXT(33), N(29), N(31), N(32)}},
    {11, 4, SYS, "System Power Supply Removed (Power Supply %s)", {N(31)}},
    {11, 4, EXT, "External Chassis Power Supply Removed (Chassis %s, Power Supply %s)", {CHASSIS(29, 32), N(31)}},
    {11, 4, ESS, "External Storage System Power Supply Removed (%sSlot %s, Power Supply %s)",
     {PREFIX(32), N(29), N(31)}},
    {11, 4, ISS, "Internal Storage System Power Supply Removed (%sSlot %s, Power Supply %s)",
     {PREFIX(32), N(29), N(31)}},
    {11, 5, SYS, "System Power Supply Inserted (Power Supply %s)", {N(31)}},
    {11, 5, EXT, "External Chassis Power Supply Inserted (Chassis %s, Power Supply %s)", {CHASSIS(29, 32), N(31)}},
    {11, 5, ESS, "External Storage System Power Supply Inserted (%sSlot %s, Power Supply %s)",
     {PREFIX(32), N(29), N(31)}},
    {11, 5, ISS, "Internal Storage System Power Supply Inserted (%sSlot %s, Power Supply %s)",
     {PREFIX(32), N(29), N(31)}},
    {11, 6, SYS, "System Power Supplies Not Redundant", {}},
    {11, 6, EXT, "External Chassis Power Supplies Not Redundant (Chassis %s)", {CHASSIS(29, 31)}},
    {11, 6, ESS, "External Storage System Power Supplies Not Redundant (%sSlot %s)", {PREFIX(31), N(29)}},
    {11, 6, ISS, "Internal Storage System Power Supplies Not Redundant (%sSlot %s)", {PREFIX(31), N(29)}},
    {11, 7, SYS, "System Power Modules Not Redundant", {}},
    {11, 7, EXT, "External Chassis Power Modules Not Redundant (Chassis %s)", {CHASSIS(29, 34)}},
    {11, 7, ESS, "External Storage System Power Modules Not Redundant (%sSlot %s)", {PREFIX(34), N(29)}},
    {11, 7, ISS, "Internal Storage System Power Modules Not Redundant (%sSlot %s)", {PREFIX(34), N(29)}},
    {11, 8, SYS, "System AC Power Problem (Power Supply %s)", {N(31)}},
    {11, 8, EXT, "External Chassis AC Power Problem (Chassis %s, Power Supply %s)", {CHASSIS(29, 33), N(31)}},
    {11, 8, ESS, "External Storage System AC Power Problem (%sSlot %s, Power Supply %s)",
     {PREFIX(33), N(29), N(31)}},
    {11, 8, ISS, "Internal Storage System AC Power Problem (%sSlot %s, Power Supply %s)",
     {PREFIX(33), N(29), N(31)}},
    {11, 9, SYS, "System AC Power Overload (Power Supply %s)", {N(31)}},
    {11, 9, EXT, "External Chassis AC Power Overload (Chassis %s, Power Supply %s)", {CHASSIS(29, 33), N(31)}},
    {11, 9, ESS, "External Storage System AC Power Overload (%sSlot %s, Power Supply %s)",
     {PREFIX(33), N(29), N(31)}},
    {11, 9, ISS, "Internal Storage System AC Power Overload (%sSlot %s, Power Supply %s)",
     {PREFIX(33), N(29), N(31)}},
    {11, 10, SYS, "System Power Supply Powered Up (Power Supply %s)", {N(31)}},
    {11, 10, EXT, "External Chassis System Power Supply Powered Up (Chassis %s, Power Supply %s)",
     {CHASSIS(29, 32), N(31)}},
    {11, 10, ESS, "External Storage System Power Supply Powered Up (%sSlot %s, Power Supply %s)",
     {PREFIX(32), N(29), N(31)}},
    {11, 10, ISS, "Internal Storage System Power Supply Powered Up (%sSlot %s, Power Supply %s)",
     {PREFIX(32), N(29), N(31)}},
    {11, 11, SYS, "System Power Supply Powered Down (Power Supply %s)", {N(31)}},
    {11, 11, EXT, "External Chassis System Power Supply Powered Down (Chassis %s, Power Supply %s)",
     {CHASSIS(29, 32), N(31)}},
    {11, 11, ESS, "External Storage System Power Supply Powered Down (%sSlot %s, Power Supply %s)",
     {PREFIX(32), N(29), N(31)}},
    {11, 11, ISS, "Internal Storage System Power Supply Powered Down (%sSlot %s, Power Supply %s)",
     {PREFIX(32), N(29), N(31)}},
    {11, 12, SYS, "System Power Module Failure (Power Module %s)", {N(31)}},
    {11, 12, EXT, "External Chassis Power Module Failure (Chassis %s, Power Module %s)", {CHASSIS(29, 33), N(31)}},
    {11, 12, ESS, "External Storage System Power Module Failure (%sSlot %s, Power Module %s)",
     {PREFIX(33), N(29), N(31)}},
    {11, 12, ISS, "Internal Storage System Power Module Failure (%sSlot %s, Power Module %s)",
     {PREFIX(33), N(29), N(31)}},
    {11, 13, SYS, "System Power Module Removed (Power Module %s)", {N(31)}},
    {11, 13, EXT, "External Chassis Power Module Removed (Chassis %s, Power Module %s)", {CHASSIS(29, 32), N(31)}},
    {11, 13, ESS, "External Storage System Power Module Removed (%sSlot %s, Power Module %s)",
     {PREFIX(32), N(29), N(31)}},
    {11, 13, ISS, "Internal Storage System Power Module Removed (%sSlot %s, Power Module %s)",
     {PREFIX(32), N(29), N(31)}},
    {11, 14, SYS, "System Power Module Inserted (Power Module %s)", {N(31)}},
    {11, 14, EXT, "External Chassis Power Module Inserted (Chassis %s, Power Module %s)", {CHASSIS(29, 32), N(31)}},
    {11, 14, ESS, "External Storage System Power Module Inserted (%sSlot %s, Power Module %s)",
     {PREFIX(32), N(29), N(31)}},
    {11, 14, ISS, "Internal Storage System Power Module Inserted (%sSlot %s, Power Module %s)",
     {PREFIX(32), N(29), N(31)}},
    {11, 15, SYS, "System Power Modules Not Redundant", {}},
    {11, 15, EXT, "External Chassis Power Modules Not Redundant (Chassis %s)", {CHASSIS(29, 31)}},
    {11, 15, ESS, "External Storage System Power Modules Not Redundant (%sSlot %s)", {PREFIX(31), N(29)}},
    {11, 15, ISS, "Internal Storage System Power Modules Not Redundant (%sSlot %s)", {PREFIX(31), N(29)}},
    {11, 16, SYS, "System Power Module Overload (Power Module %s)", {N(31)}},
    {11, 16, EXT, "External Chassis Power Module Overload (Chassis %s, Power Module %s)", {CHASSIS(29, 33), N(31)}},
    {11, 16, ESS, "External Storage System Power Module Overload (%sSlot %s, Power Module %s)",
     {PREFIX(33), N(29), N(31)}},
    {11, 16, ISS, "Internal Storage System Power Module Overload (%sSlot %s, Power Module %s)",
     {PREFIX(33), N(29), N(31)}},

    // Classes 13, 14 and 20.
    {13, 1, 0, "ASR Detected by System ROM", {}},
    {13, 2, 0, "ASR Lockup Detected: %s", {STR(28)}},
    {13, 3, 0, "ASR Reset Limit Detected by System ROM", {}},
    {14, 1, 0, "Abnormal Program Termination (%s)", {STR(28)}},
    {14, 2, 1, "Automatic Operating System Shutdown Initiated Due to Fan Failure", {}},
    {14, 2, 2, "Automatic Operating System Shutdown Initiated Due to Overheat Condition", {}},
    {14, 2, 129, "Automatic Operating System Shutdown Aborted", {}},
    {14, 2, 130, "Automatic Operating System Shutdown Due to Fan Failure Aborted", {}},
    {14, 2, 131, "Automatic Operating System Shutdown Due to Overheat Aborted", {}},
    {14, 2, 133, "Automatic Operating System Shutdown Initiated by a Soft Power Down", {}},
    {14, 2, 134, "Automatic Operating System Shutdown Initiated by a software", {}},
    {14, 3, 0, "Fatal Exception (Number %s, Cause %s)", {N(28), STR(29)}},
    {14, 4, 0, "User Initiated Abnormal Program Termination", {}},
    {20, 1, 0, "An Unrecoverable System Error (NMI) has occurred", {}},
    {20, 2, 0, "An Unrecoverable System Error (BINIT) has occurred", {}},

    // Classes 17 to 19: 0 without a chassis (byte 29 = 0), 1 with one.
    {17, 1, 0, "Network Adapter Fault (Slot %s, Port %s)", {N(31), N(30)}},
    {17, 1, 1, "Network Adapter Fault (Chassis %s, Slot %s, Port %s)", {CHASSIS(29, 32), N(31), N(30)}},
    {17, 2, 0, "Network Adapter Link Down (Slot %s, Port %s)", {N(31), N(30)}},
    {17, 2, 1, "Network Adapter Link Down (Chassis %s, Slot %s, Port %s)", {CHASSIS(29, 32), N(31), N(30)}},
    {17, 3, 0, "Network Adapter Transmit Timeout (Slot %s, Port %s)", {N(31), N(30)}},
    {17, 3, 1, "Network Adapter Transmit Timeout (Chassis %s, Slot %s, Port %s)", {CHASSIS(29, 32), N(31), N(30)}},
    {17, 4, 0, "Network Adapters No Longer Redundant (Slot %s, Port %s)", {N(31), N(30)}},
    {17, 4, 1, "Network Adapters No Longer Redundant (Chassis %s, Slot %s, Port %s)",
     {CHASSIS(29, 32), N(31), N(30)}},
    {18, 1, 0, "SCSI Controller Failure (Slot %s)", {N(31)}},
    {18, 1, 1, "SCSI Controller Failure (Chassis %s, Slot %s)", {CHASSIS(29, 32), N(31)}},
    {18, 2, 0, "SCSI Device Failure (%sSlot %s, Bus %s, Bay %s)", {PREFIX(32), N(29), N(30), N(31)}},
    {18, 3, 0, "SCSI Controllers No Longer Redundant", {}},
    {18, 3, 1, "SCSI Controllers No Longer Redundant (Chassis %s)", {CHASSIS(29, 31)}},
    {19, 1, 0, "Drive Array Controller Failure (Slot %s)", {N(31)}},
    {19, 1, 1, "Drive Array Controller Failure (Chassis %s, Slot %s)", {CHASSIS(29, 32), N(31)}},
    {19, 2, 0, "Drive Array Device Failure (%sSlot %s, Bus %s, Bay %s)", {PREFIX(32), N(29), N(30), N(31)}},
    {19, 3, 0, "Drive Array Accelerator Battery Failure (Bus %s, Slot %s)", {N(30), N(31)}},
    {19, 3, 1, "Drive Array Accelerator Battery Failure (Chassis %s, Bus %s, Slot %s)",
     {CHASSIS(29, 32), N(30), N(31)}},
    {19, 4, 0, "Drive Array Controllers No Longer Redundant", {}},
    {19, 4, 1, "Drive Array Controllers No Longer Redundant (Chassis %s)", {CHASSIS(29, 31)}},

    // Class 33, the log itself.
    {33, 1, 0, "QEV Cleared (%s)", {STR(28)}},
    {33, 2, 0, "%s", {STR(28)}},
};

// A memory module as the location rule sees it.
struct MemoryModule {
    // 0 means system memory rather than a numbered slot; 255 prints as "Unknown".
    uint8_t slot = 0;
    // 255 means the module is not known.
    uint8_t module = 0;
    // Empty when the entry gives no serial number, which selects the message form without one.
    std::string serial;
};

// Turns a location into one of the eight MEM_ variants. The results rely on those constants being
// laid out in pairs, the odd one of each pair having the serial number. Slot 0, module 2 and
// serial "A1" give 4 + 1 = 5, MEM_SYSTEM_MODULE_SN.
int memory_variant(const MemoryModule &m) {
    const int serial = m.serial.empty() ? 0 : 1;
    // Both bytes must be 255 for an unknown module. Without this test such an entry would fall
    // through to the slot form and print "Slot Unknown, Memory Module Unknown".
    if (m.slot == 255 && m.module == 255) return MEM_UNKNOWN + serial;
    // In system memory an unknown module number is left out of the text instead of being printed
    // as "Unknown".
    if (m.slot == 0) return (m.module == 255 ? MEM_SYSTEM : MEM_SYSTEM_MODULE) + serial;
    // A half-known location lands here too: slot 5 with module 255 prints "Slot 5, Memory Module
    // Unknown".
    return MEM_SLOT + serial;
}

// The entry's bytes, read only inside its length; a read outside marks the
// entry short, and a short entry gives the fallback text.
class EntryBytes {
public:
    // A null pointer and a zero length are folded into the same empty state, in which any read
    // marks the entry short. length_ is worked out from bytes_, which works because bytes_ is
    // declared, and so initialised, first. The bytes are not copied: the caller's buffer must
    // outlive this object.
    EntryBytes(const uint8_t *bytes, size_t length) : bytes_(length == 0 ? nullptr : bytes), length_(bytes_ ? length : 0) {}

    // Callers may read several bytes in a row and ask once afterwards, instead of testing each
    // read.
    bool short_read() const { return short_; }

    uint8_t byte(size_t at) {
        // A missing byte reads as 0, which could also be a real value. The result is therefore
        // only good once short_read has been checked.
        if (at >= length_) {
            short_ = true;
            return 0;
        }
        return bytes_[at];
    }
    // Little-endian: bytes 0x34 0x12 give 0x1234. If only the second byte is missing, the low byte
    // is still returned and the entry is marked short.
    uint16_t word(size_t at) { return static_cast<uint16_t>(byte(at) | (byte(at + 1) << 8)); }
    // The string from byte at to its NUL or the entry's end; a string that
    // would start beyond the entry is a missing byte.
    std::string string(size_t at) {
        // A start exactly at the entry's length is already outside. A string that starts on a NUL
        // inside the entry is different: it is empty but not short.
        if (at >= length_) {
            short_ = true;
            return {};
        }
        // The search for the NUL is limited to the bytes left, so a string that fills the entry to
        // its end without a NUL is taken whole and nothing beyond is read.
        const auto *start = bytes_ + at;
        const auto *end = static_cast<const uint8_t *>(std::memchr(start, 0, length_ - at));
        return std::string(reinterpret_cast<const char *>(start), end ? size_t(end - start) : length_ - at);
    }

private:
    const uint8_t *bytes_;
    size_t length_;
    // Once set it stays set for the life of the object, so one missing byte anywhere spoils the
    // whole text. event_entry_text uses a new object for the fallback's header.
    bool short_ = false;
};

// The text opens the class 11 code 3 message. An unlisted code still gives a usable sentence, so
// it does not lead to the fallback text.
std::string power_module_text(uint8_t code) {
    switch (code) {
        case 1: return "A CPU Power Module has Failed";
        case 2: return "A PCI Power Module has Failed";
        case 3: return "An I/O Power Module has Failed";
        default: return "A Power Module has Failed";
    }
}

// Makes the text of one placeholder. Values are read from the entry only now, when the message is
// already chosen, so a byte missing here shows up in short_read after the fill; event_entry_text
// tests it once more for that reason.
std::string argument(EntryBytes &entry, const Arg &arg, const MemoryModule &module) {
    switch (arg.kind) {
        case Kind::none: return {};
        case Kind::num: return number_text(entry.byte(arg.at));
        // The word picks the 16-bit overload of number_text, where 0xFFFF and not 0xFF means
        // unknown.
        case Kind::num16: return number_text(entry.word(arg.at));
        case Kind::temp: return temperature_text(entry.byte(arg.at));
        case Kind::loc: return locale_name(entry.byte(arg.at));
        case Kind::fail: return failure_name(entry.byte(arg.at));
        case Kind::str: return entry.string(arg.at);
        case Kind::collapsed: return collapse_blanks(entry.string(arg.at));
        case Kind::chassis: {
            // The number is read even when the name will replace it, so both offsets must lie
            // inside the entry or the text is dropped for the fallback.
            const uint8_t number = entry.byte(arg.at);
            return chassis_text(number, entry.string(arg.at2));
        }
        case Kind::prefix: return chassis_prefix(entry.string(arg.at));
        case Kind::power_module: return power_module_text(entry.byte(arg.at));
        // The module was decoded by the caller. In messages outside class 3 it is a default one,
        // and their rows do not use these kinds.
        case Kind::mem_slot: return number_text(module.slot);
        case Kind::mem_module: return number_text(module.module);
        case Kind::mem_serial: return module.serial;
    }
    // Reached only by a value outside the enum. The switch has no default, which lets a compiler
    // warn when a new Kind has no case.
    return {};
}

// A plain walk over the table, with null when no row fits. Callers must test for null, since the
// byte_value rule can ask for variants that have no message.
const Message *find_message(uint16_t cls, uint16_t code, int variant) {
    for (const Message &m : MESSAGES)
        if (m.cls == cls && m.code == code && m.variant == variant) return &m;
    return nullptr;
}

// The message filled: each "%s" of the format in order takes the next
// argument.
std::string fill(EntryBytes &entry, const Message &message, const MemoryModule &module = {}) {
    // The text is built by hand instead of with printf, so each argument can have any length and
    // its content is not scanned again: a "%s" inside a string from the log is copied as it
    // stands.
    std::string out;
    size_t next = 0;
    for (const char *p = message.format; *p; ++p) {
        // Looking at p[1] is in bounds because p[0] is not the NUL, so at worst p[1] is.
        if (p[0] == '%' && p[1] == 's') {
            // The limit keeps a format with more than kMaxArgs placeholders from reading past the
            // array; the surplus ones print nothing.
            if (next < kMaxArgs) out += argument(entry, message.args[next++], module);
            // Steps over the "s"; the loop's own increment then moves past the placeholder.
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

// The serial numbers of class 3 code 3: the string split at its commas, the
// first four pieces, each with its blanks collapsed and cut to 79
// characters.
std::array<std::string, 4> serial_pieces(const std::string &list) {
    constexpr size_t kSerialMax = 79;
    // Pieces the list does not provide stay empty, and their modules are then described without a
    // serial number.
    std::array<std::string, 4> pieces;
    size_t start = 0;
    for (std::string &piece : pieces) {
        // After the last piece start is one past the list's size, which ends the loop. The test
        // also matters for substr, which throws when its start lies beyond the end. A list ending
        // in a comma gives one more, empty piece.
        if (start > list.size()) break;
        size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        // Blanks are collapsed before the cut, so the 79 characters count the cleaned text. An
        // empty piece keeps its place: "A1,,B2" gives "A1", "", "B2" and "", and B2 stays with the
        // third module.
        piece = collapse_blanks(std::string_view(list).substr(start, comma - start)).substr(0, kSerialMax);
        start = comma + 1;
    }
    return pieces;
}

// Up to four modules: the count at 28, module i at 29 + 2i (module) and
// 30 + 2i (slot), their serial numbers at 37. The first module's location
// in the code-2 message, then " or (...)" for each further one below the
// count.
std::string memory_chain(EntryBytes &entry) {
    // The four pairs of location bytes take up bytes 29 to 36, and the serial list starts right
    // after them at 37. More modules would run into the list.
    constexpr int kModules = 4;
    const uint8_t count = entry.byte(28);
    // The list is read whatever the count is, so an entry that ends before byte 37 is marked short
    // and gets the fallback text, even if its modules have no serial numbers.
    const std::array<std::string, 4> serials = serial_pieces(entry.string(37));
    std::string out;
    // The first module is described even with a count of 0, and a count above four stops at four.
    // A count of 2 gives the opening message and one " or (...)" part.
    for (int i = 0; i < kModules && (i == 0 || i < count); ++i) {
        MemoryModule module;
        // The module number comes before the slot here, the reverse of bytes 28 and 29 under the
        // plain memory rule.
        module.module = entry.byte(29 + 2 * i);
        module.slot = entry.byte(30 + 2 * i);
        module.serial = serials[i];
        // Code 2 supplies the full opening sentence and code 3 the parts that continue it. With
        // count 2, modules 1 and 2 in slot 0 and serials "A,B", the text is "Uncorrectable Memory
        // Error (System Memory, Memory Module 1, Serial Number A) or (System Memory, Memory Module
        // 2, Serial Number B)".
        const Message *message = find_message(3, i == 0 ? 2 : 3, memory_variant(module));
        if (message) out += fill(entry, *message, module);
    }
    return out;
}

// Chooses the rule, works out the variant and fills the message. An empty result tells
// event_entry_text to write the fallback. A text that is not empty may still be unusable if the
// fill ran out of bytes, so the caller has to look at short_read as well.
std::string entry_text(EntryBytes &entry) {
    const uint16_t cls = entry.word(8);
    const uint16_t code = entry.word(10);
    // Class and code take bytes 8 to 11, so an entry under 12 bytes stops here. Otherwise the
    // zeros of the missing bytes could pass for class 0 and print "Empty".
    if (entry.short_read()) return {};
    const RuleRow *rule = nullptr;
    for (const RuleRow &r : RULES)
        if (r.cls == cls && (r.code == kAnyCode || r.code == code)) {
            rule = &r;
            break;
        }
    if (!rule) return {};

    // Left without a value when a type byte is not one the rule knows, which is different from
    // variant 0, a real message.
    std::optional<int> variant;
    MemoryModule module;
    switch (rule->rule) {
        case Rule::fixed: variant = 0; break;
        case Rule::byte_value: variant = entry.byte(rule->at); break;
        // Byte 29 is the chassis number in these classes. For a PCI bus error, 0 gives the short
        // form and 2 the form that starts with "Chassis 2".
        case Rule::nonzero: variant = entry.byte(rule->at) != 0 ? 1 : 0; break;
        case Rule::chassis_type: {
            const uint8_t type = entry.byte(28);
            // Byte 28 is not the variant itself. Type 1 covers both the system and an external
            // chassis, told apart by the number in byte 29, while types 2 and 3 do not look at
            // byte 29 here. Any other type leaves the variant unset.
            if (type == 1) variant = entry.byte(29) == 0 ? SYS : EXT;
            else if (type == 2) variant = ESS;
            else if (type == 3) variant = ISS;
            break;
        }
        case Rule::memory:
            // The module is filled before the variant is chosen because the variant depends on all
            // three fields. It is then passed to fill, which takes the memory arguments from it.
            module.slot = entry.byte(28);
            module.module = entry.byte(29);
            module.serial = entry.string(30);
            variant = memory_variant(module);
            break;
        // The chain makes its own text from several messages, so it skips the common lookup below.
        // Any short read it causes is picked up by event_entry_text.
        case Rule::memory_chain: return memory_chain(entry);
        case Rule::power_module: {
            const uint8_t where = entry.byte(28);
            // Only place 1 needs byte 29 to decide between the system board and a chassis slot.
            // Places 2 and 3 use the chassis form even when byte 29 is 0, and then print "Chassis
            // 0".
            if (where == 1) variant = entry.byte(29) == 0 ? BOARD : CHASSIS_SLOT;
            else if (where == 2 || where == 3) variant = CHASSIS_SLOT;
            break;
        }
    }
    // Tested before the lookup, since a variant worked out from a missing byte would be that of a
    // 0 byte and could pick a wrong but believable message.
    if (!variant || entry.short_read()) return {};
    // Classes 0 and 1 have one message for every code.
    const Message *message = find_message(cls, rule->code == kAnyCode ? 0 : code, *variant);
    // The fill can still meet missing bytes for its arguments; that is left to the caller's test.
    return message ? fill(entry, *message, module) : std::string();
}

}  // namespace

// The width of the argument decides what counts as unknown. A byte of 255 gives "Unknown", but a
// 16-bit 255 goes to the other overload and prints "255", so a cast at a call can change the text.
std::string number_text(uint8_t value) { return value == 0xFF ? "Unknown" : std::to_string(value); }

std::string number_text(uint16_t value) { return value == 0xFFFF ? "Unknown" : std::to_string(value); }

// The unit is added only to a real value: 45 gives "45C", 255 gives "Unknown" without a "C".
std::string temperature_text(uint8_t value) { return value == 0xFF ? "Unknown" : std::to_string(value) + "C"; }

// The code is the index into the table, so the order of the names matters: 0 is "System", 3 "CPU",
// 10 "Bridge Board". Codes from 11 up, 255 among them, give "Unknown".
std::string locale_name(uint8_t code) {
    static constexpr const char *NAMES[] = {"System",          "System Board", "I/O Board", "CPU",
                                            "Memory",          "Storage",      "Removable Media",
                                            "Power Supply",    "Ambient",      "Chassis",
                                            "Bridge Board"};
    return code < std::size(NAMES) ? NAMES[code] : "Unknown";
}

// The codes have gaps, hence a switch and not a table: 3, 4, 10 and 11, for example, give "Unknown
// Failure". 255 means "No Error" here, unlike in the number and temperature texts, where it means
// unknown.
std::string failure_name(uint8_t code) {
    switch (code) {
        case 0: return "General Failure";
        case 1: return "BIST Failure";
        case 2: return "Fan Failure";
        case 5: return "EPROM Failure";
        case 6: return "VREF Failure";
        case 7: return "DAC Failure";
        case 8: return "RAM Test Failed";
        case 9: return "Voltage Channel Failure";
        case 12: return "Give Up On Startup";
        case 13: return "NVRAM Invalid";
        case 14: return "Calibration Table Invalid";
        case 255: return "No Error";
        default: return "Unknown Failure";
    }
}

// A name takes the place of the number completely. Number 2 with the name "A" gives "A"; without a
// name it gives "2".
std::string chassis_text(uint8_t number, std::string_view name) {
    return name.empty() ? number_text(number) : std::string(name);
}

// The result brings its own ", " so that formats can put it straight before "Slot": the name "A"
// and slot 3 give "Chassis A, Slot 3", and an empty name gives just "Slot 3".
std::string chassis_prefix(std::string_view name) {
    return name.empty() ? std::string() : "Chassis " + std::string(name) + ", ";
}

// Turns each run of blanks into one space and drops blanks at both ends, so " a \t b " becomes "a
// b". A text of blanks only becomes empty.
std::string collapse_blanks(std::string_view text) {
    // The blanks are listed by hand, which keeps the result independent of the locale and avoids
    // passing negative char values to isspace.
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
    std::string out;
    bool pending = false;
    for (char c : text) {
        if (blank(c)) {
            // A blank is only remembered here. At the start of the text there is nothing to
            // separate, so leading blanks are forgotten at once.
            pending = !out.empty();
        } else {
            // The space is written only when another character follows, which is how trailing
            // blanks disappear.
            if (pending) out += ' ';
            pending = false;
            out += c;
        }
    }
    return out;
}

// The one entry point that takes a raw log entry. It does nothing without a buffer; otherwise it
// leaves a NUL-terminated text, either the message or the fallback. A null or too short entry is
// accepted and ends in the fallback.
void event_entry_text(const uint8_t *entry, size_t length, char *text, size_t size) {
    if (!text || size == 0) return;
    // Clearing the whole buffer supplies the final NUL, as the copy below does not write one, and
    // leaves no old text after a shorter new one.
    std::memset(text, 0, size);
    EntryBytes bytes(entry, length);
    std::string out = entry_text(bytes);
    // Both tests are needed: empty covers an unknown class, code or variant, and short_read a
    // message whose arguments ran past the entry. A class 33 code 2 entry with an empty string
    // also has no text, and prints "Unknown Event (Class 33, Code 2)".
    if (out.empty() || bytes.short_read()) {
        // The class and code as far as the entry holds them, missing bytes 0.
        EntryBytes header(entry, length);
        // An entry of 10 bytes still shows its real class, with code 0.
        const uint16_t cls = header.word(8);
        const uint16_t code = header.word(10);
        // The longest fallback, with class and code both 65535, is 39 characters, so 64 leaves
        // room to spare.
        char fallback[64];
        std::snprintf(fallback, sizeof fallback, "Unknown Event (Class %d, Code %d)", int(cls), int(code));
        out = fallback;
    }
    // One byte is kept back for the NUL, and a longer text is cut without notice. A size of 16
    // leaves at most 15 characters.
    const size_t n = std::min({out.size(), kEventTextMax, size - 1});
    std::memcpy(text, out.data(), n);
}

}  // namespace health
