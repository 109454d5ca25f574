// Critical error log entries, the error type table and the descriptions
// (see critlog_text.h).
#include "critlog_text.h"

#include <iterator>

#include "memdecode.h"

namespace health {

namespace {

// The size given to each log_text_printf here. It bounds the error text alone, so crit_description
// cuts the joined line to the same size again.
constexpr size_t kMax = kCritDescSize;

// info 4 .. info 7 of an entry.
uint8_t info(const CritEntry &e, int n) {
    // n is the byte's position in the raw 8-byte entry, so info(e, 4) is e.info[0], which
    // crit_entry_decode took from raw[4]. Nothing checks n: it has to stay within 4 to 7.
    return e.info[static_cast<size_t>(n - 4)];
}

// Type 1, an uncorrectable memory error: the syndrome word is info 4-5, the
// DDR word info 6-7, located by the memory error decode.
std::string memory_error_text(const CritEntry &e) {
    // Low byte first: info 4 = 0x34 and info 5 = 0x12 give 0x1234. The DDR word below is joined
    // the same way.
    const uint16_t syndrome = static_cast<uint16_t>(info(e, 4) | info(e, 5) << 8);
    const uint16_t ddr = static_cast<uint16_t>(info(e, 6) | info(e, 7) << 8);
    const int32_t bank = mem_module_of(ddr);
    // Tested before the cast to uint8_t below, which would turn -1 into bank 255. With no bank to
    // name, the text shows both raw words instead.
    if (bank < 0)
        return log_text_printf(kMax, "NMI - Uncorrectable memory error (DDR %x, Syndrome %x)", ddr, syndrome);
    // Types 2, 3 and 6 give no slot: it stays 0.
    uint8_t kind = 0, module = 0, slot = 0;
    // Stays null when the decode fails and also when board_name has no name for the kind, so both
    // cases end in the text that gives only the bank.
    const char *board = nullptr;
    if (mem_location_decode(syndrome, static_cast<uint8_t>(bank), &kind, &module, &slot) == 0) {
        // Returned ahead of the name lookup and the 255 tests: without a board, neither slot nor
        // module is printed.
        if (kind == kNoBoard)
            return "NMI - Uncorrectable memory error (System Memory";
        board = board_name(kind);
    }
    // bank counts from 0 and is printed from 1, so bank 0 reads "Bank 1".
    if (board == nullptr)
        return log_text_printf(kMax, "NMI - Uncorrectable memory error (Bank %d)", bank + 1);
    // 255 marks a module or slot the decode could not place. The board is still known, so it is
    // named together with the bank rather than printing 255 as a location.
    if (module == 255 || slot == 255)
        return log_text_printf(kMax, "NMI - Uncorrectable memory error (%.9s, Bank %d)", board, bank + 1);
    // Memory type 7 changes only the wording; the number printed is module either way.
    const bool pairs = mem_type() == 7;
    // Only memory boards have their slot printed. For other boards slot may just be the 0 it
    // started with, so their texts leave it out.
    if (kind == kBoardMemory)
        return pairs ? log_text_printf(kMax, "NMI - Uncorrectable memory error (%.9s, Slot %d, Memory Module pair %d) ",
                                       board, slot, module)
                     : log_text_printf(kMax, "NMI - Uncorrectable memory error (%.9s, Slot %d, Memory Module %d) ",
                                       board, slot, module);
    return pairs ? log_text_printf(kMax, "NMI - Uncorrectable memory error (%.9s, Memory Module Pair %d)", board, module)
                 : log_text_printf(kMax, "NMI - Uncorrectable memory error (%.9s, SIMM %d)", board, module);
}

std::string processor_failure_text(const CritEntry &e) {
    // In the listed codes bit 0 picks the CPU and the remaining bits the kind of failure: 0x90 is
    // the self test on CPU 1, 0x91 the same on CPU 2. A code outside the list names no CPU.
    switch (info(e, 7)) {
    case 0x00: return "Processor failure - CPU 1 failed";
    case 0x01: return "Processor failure - CPU 2 failed";
    case 0x20: return "Processor failure on CPU 1 - cache failure";
    case 0x21: return "Processor failure on CPU 2 - cache failure";
    case 0x90: return "Processor failure on CPU 1 - built in self test failed";
    case 0x91: return "Processor failure on CPU 2 - built in self test failed";
    case 0xC0: return "Processor failure on CPU 1 secondary cache controller - built in self test failed";
    case 0xC1: return "Processor failure on CPU 2 secondary cache controller - built in self test failed";
    default: return "Processor failure - unknown type";
    }
}

std::string ups_text(const CritEntry &e) {
    // Codes from 3 up share the general text, which carries a line break inside it.
    switch (info(e, 7)) {
    case 0: return "UPS - O/S shutdown initiated after A/C line failure";
    case 1: return "UPS - Battery depletion detected during A/C line failure with auto shutdown disabled";
    case 2: return "UPS - User initiated shutdown after A/C line failure";
    default: return "UPS - O/S shutdown initiated or battery almost depleted after \nA/C line failure";
    }
}

std::string power_module_text(const CritEntry &e) {
    // info 5 chooses the kind of module, and any value but 1 and 2, including 0, is reported as
    // I/O. Only the CPU text uses the slot in info 6.
    switch (info(e, 5)) {
    case 1:
        return log_text_printf(kMax, "A CPU power module has failed  (slot %d, converter socket %d)", info(e, 6),
                               info(e, 7));
    case 2: return log_text_printf(kMax, "A PCI power module has failed (converter socket %d)", info(e, 7));
    default: return log_text_printf(kMax, "An I/O power module has failed (converter socket %d)", info(e, 7));
    }
}

// A processor error naming its CPU in info 7 (printed from 1).
#define CPU_TEXT(text) [](const CritEntry &e) { return log_text_printf(kMax, text, info(e, 7) + 1); }
// Both macros expand to lambdas that capture nothing, which is what lets them convert to the plain
// function pointers of the table.
#define FIXED_TEXT(text) [](const CritEntry &) { return std::string(text); }

using ErrorText = std::string (*)(const CritEntry &);

// The error text of each known type, type 1 first.
const ErrorText kErrorTexts[kCritErrorTypes] = {
    /*  1 */ memory_error_text,
    /*  2 */ FIXED_TEXT("NMI - Expansion bus master timeout"),
    /*  3 */ FIXED_TEXT("NMI - Expansion bus slave timeout"),
    /*  4 */ FIXED_TEXT("NMI - Expansion board error"),
    /*  5 */ FIXED_TEXT("NMI - Expansion bus arbitration error"),
    /*  6 */ CPU_TEXT("NMI - Processor cache parity error (CPU %d)"),
    /*  7 */ CPU_TEXT("NMI - Processor parity error (CPU %d)"),
    /*  8 */ FIXED_TEXT("NMI - System concurrency error"),
    /*  9 */ processor_failure_text,
    /* 10 */
    [](const CritEntry &e) {
        // Only bit 0 of info 6 decides about the shutdown wording; other bits set there change
        // nothing. The sensor number is printed as stored, without adding 1.
        return info(e, 6) & 1
                   ? log_text_printf(kMax, "Caution temperature exceeded (Sensor %d, Auto Shutdown initiated)", info(e, 7))
                   : log_text_printf(kMax, "Caution temperature exceeded (Sensor %d)", info(e, 7));
    },
    /* 11 */ [](const CritEntry &e) { return log_text_printf(kMax, "Error detected at boot up (Error %X) ", info(e, 7)); },
    /* 12 */
    [](const CritEntry &e) {
        // The CPU comes from info 6 here, not info 7 as in CPU_TEXT, because info 7 holds the
        // exception number.
        return log_text_printf(kMax, "Processor exception (CPU %d, Exception %X)", info(e, 6) + 1, info(e, 7));
    },
    /* 13 */ [](const CritEntry &e) { return log_text_printf(kMax, "Node Sentinel failure (Error %X)", info(e, 7)); },
    /* 14 */ CPU_TEXT("NMI - Processor internal error (CPU %d)"),
    /* 15 */ CPU_TEXT("NMI - Processor address error 1 (CPU %d)"),
    /* 16 */ CPU_TEXT("NMI - Processor internal error 2 (CPU %d)"),
    /* 17 */ CPU_TEXT("NMI - Processor address error 2 (CPU %d)"),
    /* 18 */ CPU_TEXT("NMI - Processor local error (CPU %d)"),
    /* 19 */ FIXED_TEXT("NMI - Failsafe timer expiration"),
    /* 20 */ FIXED_TEXT("NMI - Software generated interrupt"),
    /* 21 */ FIXED_TEXT("Automatic Server Recovery base memory parity error"),
    /* 22 */ FIXED_TEXT("Automatic Server Recovery extended memory parity error"),
    /* 23 */ FIXED_TEXT("Automatic Server Recovery reset limit reached"),
    /* 24 */ FIXED_TEXT("Automatic Server Recovery parity error"),
    /* 25 */ FIXED_TEXT("Abnormal Program Termination"),
    /* 26 */ FIXED_TEXT("Automatic Server Recovery Test Event"),
    /* 27 */ FIXED_TEXT("NMI - Automatic Server Recovery timer expiration"),
    /* 28 */
    [](const CritEntry &e) {
        return std::string(info(e, 6) & 1 ? "Fan failure, Auto Shutdown initiated" : "Fan failure");
    },
    /* 29 */ ups_text,
    /* 30 */ FIXED_TEXT("ASR detected by ROM"),
    /* 31 */ FIXED_TEXT("Fault Tolerant Power Supply Failure."),
    /* 32 */
    [](const CritEntry &e) {
        // Bits 16-23 of the word are info 6: the upper five bits are the device, the lower three
        // the function. With info 6 = 0x5A that gives device 11, function 2.
        const uint32_t w = crit_info_word(e);
        return log_text_printf(kMax, "PCI bus parity error detected (bus %d) (device %d) (function %d)", info(e, 7),
                               static_cast<int>(w >> 19 & 0x1F), static_cast<int>(w >> 16 & 0x07));
    },
    /* 33 */
    [](const CritEntry &e) {
        // Keeps the low 20 bits: info 4, info 5 and the lower half of info 6. Info bytes 10 27 F0
        // 00 (hex) make the word 0x00F02710 and print as 10000.
        return log_text_printf(kMax, "An Advanced Diagnostic Error occurred and was logged. (error code %d)",
                               static_cast<int>(crit_info_word(e) & 0xFFFFF));
    },
    /* 34 */
    FIXED_TEXT("slow system battery warning. Replace battery within 7 days to prevent loss of nonvolatile "
               "configuration memory."),
    /* 35 */
    [](const CritEntry &e) {
        return std::string(crit_info_word(e) & 1
                               ? "A non-recoverable data parity error has occurred externally on the processor bus"
                               : "A non-recoverable address parity error has occurred externally on the processor bus");
    },
    /* 36 */ power_module_text,
    /* 37 */
    [](const CritEntry &e) {
        // "interal" is the text operators and their tools know.
        return info(e, 6) == 2 ? log_text_printf(kMax,
                                                 "A CPU has passed an internal corrected error threshold - Excessive "
                                                 "interal ECC cache errors (slot %d, cpu %d).",
                                                 info(e, 4), info(e, 5))
                               : log_text_printf(kMax,
                                                 "A CPU has passed an internal corrected error threshold (slot %d, cpu %d).",
                                                 info(e, 4), info(e, 5));
    },
};

#undef CPU_TEXT
#undef FIXED_TEXT

static_assert(std::size(kErrorTexts) == kCritErrorTypes);

}  // namespace

CritEntry crit_entry_decode(std::span<const uint8_t, kRomLogEntrySize> raw) {
    CritEntry e{};
    // Byte 0 carries two things: 0xA5 is type 37 with the repaired bit set. Masking the bit off
    // keeps the type the same once crit_status_set has set it in the buffered entry.
    e.type = raw[0] & 0x7F;
    e.repaired = (raw[0] & 0x80) != 0;
    e.time = {raw[1], raw[2], raw[3]};
    e.info = {raw[4], raw[5], raw[6], raw[7]};
    return e;
}

uint32_t crit_info_word(const CritEntry &entry) {
    // Each byte is widened to unsigned before shifting; as a signed int, an info[3] of 0x80 or
    // more would be shifted into the sign bit.
    return static_cast<uint32_t>(entry.info[0]) | static_cast<uint32_t>(entry.info[1]) << 8 |
           static_cast<uint32_t>(entry.info[2]) << 16 | static_cast<uint32_t>(entry.info[3]) << 24;
}

// The repaired bit and the info bytes do not count, so an entry with nothing but those set is
// still empty. Empty entries are skipped by the walk and the condition, and crit_status_set
// refuses them.
bool crit_entry_empty(const CritEntry &entry) {
    const RomLogTime t = rom_log_time(entry.time);
    return entry.type == 0 && t.hour == 0 && t.day == 0 && t.month == 0 && t.year2 == 0;
}

std::string crit_error_text(const CritEntry &entry) {
    // Type 0 gets here when an entry has a time but no type, and seven bits allow up to 127. Both
    // ends must be caught before the table is indexed with type - 1.
    if (entry.type < 1 || entry.type > kCritErrorTypes)
        return log_text_printf(kMax, "Unknown error (Type %d)", entry.type);
    return kErrorTexts[entry.type - 1](entry);
}

// Turns the 24-hour value into am/pm: 0 becomes 12am, 12 stays 12pm and 13 becomes " 1pm". Hours
// are two characters wide, so the text keeps its length.
std::string crit_time_text(const RomLogPackedTime &time) {
    const RomLogTime t = rom_log_time(time);
    const int month = t.month, day = t.day, year = t.year, hour = t.hour;
    if (hour == 0)
        return log_text_printf(kMax, "%02d/%02d/%04d 12am    ", month, day, year);
    if (hour < 12)
        return log_text_printf(kMax, "%02d/%02d/%04d %2dam    ", month, day, year, hour);
    if (hour == 12)
        return log_text_printf(kMax, "%02d/%02d/%04d 12pm    ", month, day, year);
    return log_text_printf(kMax, "%02d/%02d/%04d %2dpm    ", month, day, year, hour - 12);
}

bool crit_star_test(const CritEntry &entry) {
    switch (entry.type) {
    // Type 12 keeps its flag in info 5, since info 6 and info 7 already hold the CPU and the
    // exception.
    case 12: return (info(entry, 5) & 1) != 0;
    case 25:
    case 27: return (info(entry, 7) & 1) != 0;
    default: return false;
    }
}

// starred is read and written: the caller starts it at false and passes the same flag for the
// whole walk, so only the first entry that passes crit_star_test gets the star. The result
// therefore depends on the order of the calls.
std::string crit_description(const CritEntry &entry, bool &starred) {
    std::string text = entry.repaired ? "  " : "! ";
    // Until a star is given, each entry gets two characters here, star or blanks. Later entries
    // get none, and their time text starts two columns further left; the resize below brings the
    // error text back into line.
    if (!starred) {
        if (crit_star_test(entry)) {
            text += "* ";
            starred = true;
        } else {
            text += "  ";
        }
    }
    text += crit_time_text(entry.time);
    // The error text always starts in the same column: it is written over
    // the end of the time text's blanks.
    text.resize(kCritErrorColumn, ' ');
    text += crit_error_text(entry);
    // The prefix and time come on top of an error text that may itself be kMax long, so the end of
    // a long error text is what gets cut.
    if (text.size() > kCritDescSize)
        text.resize(kCritDescSize);
    return text;
}

}  // namespace health
