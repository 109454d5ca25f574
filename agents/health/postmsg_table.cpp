// The texts of the system ROM's POST error codes.
#include "postmsg.h"

#include <iterator>

namespace {

// One row ties a code of the ROM to its text. The number that opens many texts is part of the text
// and not the code: code 11 reads "201-Memory Error". Such numbers also repeat, as codes 4 and 5
// both open with 101 and codes 64 and 92 with 1792, so a row can be identified by its code alone.
struct post_text {
    // The value of one NVRAM byte, widened to int by create_message. The codes ascend without
    // duplicates, with gaps such as 8, 26 and 102 to 176. 0 has no row, as init_postmsg takes it
    // for an empty position.
    int code;
    // A string literal, which lives as long as the program: the pointer that post_message_text
    // returns may be kept and must not be freed. Blanks are part of the text, also at the end, as
    // in code 84. Each text is far shorter than the 256 bytes of the description item.
    const char *text;
};

// Codes 4 to 187; a code not listed has no text.
constexpr post_text POST_TEXTS[] = {
    {4, "101-ROM Error"},
    {5, "101-I/O ROM Error"},
    {6, "102-System Board Failure"},
    {7, "162-System Options Not Set"},
    {9, "163-Time & Date Not Set"},
    {10, "164-Memory Size Error"},
    {11, "201-Memory Error"},
    {12, "203-Memory Address Error"},
    {13, "301-Keyboard Error or Test Fixture Installed"},
    {14, "301-Keyboard Error"},
    {15, "303-Keyboard Controller Error"},
    {16, "304-Keyboard or System Unit Error"},
    {17, "402-Monochrome Adapter Failure"},
    {18, "501-Display Adapter Failure"},
    {19, "601-Diskette Controller Error"},
    {20, "605-Diskette Drive Type Error"},
    {21, "1780-Disk 0 Failure"},
    {22, "1781-Disk 1 Failure"},
    {23, "1782-Disk Controller Failure"},
    {24, "1790-Disk 0 Error"},
    {25, "1791-Disk 1 Error"},
    {27, "Network Server Mode Active and No Keyboard Attached"},
    {39, "205-Cache Memory Error"},
    {40, "207-Invalid Memory Configuration- Check SIMM Installation"},
    {41, "208-Invalid Memory Speed- Check SIMM Installation"},
    {45, "401-Parallel Port 1 Address Assignment Conflict"},
    {46, "402-Parallel Port 2 Address Assignment Conflict"},
    {47, "403-Parallel Port 3 Address Assignment Conflict"},
    {52, "611-Primary  Floppy Port Address Assignment  Conflict"},
    {53, "612-Secondary Floppy Port Address Assignment Conflict"},
    {55, "702-A coprocessor has been detected that is not reported in CMOS"},
    {56, "703-CMOS reports a coprocessor that has not been detected"},
    {59, "1151-Comm Port 1 Address Assignment Conflict"},
    {60, "1152-Comm Port 2, 3, or 4 Address Assignment Conflict"},
    {61, "1771-Primary Disk Port Address  Assignment Conflict "},
    {62, "1772-Secondary Disk Port Address Assignment Conflict"},
    {64, "1792-Secondary Disk Controller Failure"},
    {65, "1793-Secondary Controller or Disk Failure"},
    {66, "170-EISA Expansion Device Not Responding"},
    {67, "172-EISA Configuration Nonvolatile Memory Invalid "},
    {68, "173-EISA Slot ID Mismatch"},
    {69, "174-EISA Configuration/Slot Mismatch, Device Not Found"},
    {70, "175-EISA Configuration/Slot Mismatch, Device Found"},
    {71, "176-Slot with Not Readable ID Yields Valid ID"},
    {72, "177-Configuration Not Complete"},
    {73, "178-Processor Configuration Invalid"},
    {74, "1730-Fixed Disk 0 does not support DMA Mode"},
    {75, "1731-Fixed Disk 1 does not support DMA Mode"},
    {76, "1740-Fixed Disk 0 failed Set Block Mode command"},
    {77, "1741-Fixed Disk 1 failed Set Block Mode command"},
    {78, "1750-Fixed Disk 0 failed Identify command"},
    {79, "1751-Fixed Disk 1 failed Identify command"},
    {80, "1760-Fixed Disk 0 does not support Block Mode"},
    {81, "1761-Fixed Disk 1 does not support Block Mode"},
    {82, "1773-Primary Fixed Disk Port Assignment Conflict "},
    {83, "1783-Corvex Drive Array Controller Failure"},
    {84, "1784-Drive Array Drive Failure, Physical Drive "},
    {85, "1785-Drive Array not Configured"},
    {86, "1786-Drive Array Recovery Needed"},
    {87, "1787-Drive Array Operating in Interim Recovery Mode"},
    {88, "1788-Incorrect Drive Replaced"},
    {89, "1789-Drive Not Responding, Physical Drive "},
    {90, "1778-Drive Array resuming Automatic Data Recovery process"},
    {91, "1779-Drive Array Controller detects replacement drives"},
    {92, "1792-Drive Array Reports Valid Data Found in Array Accelerator"},
    {93, "1793-Drive Array Array Accelerator Battery Depleted - Data Lost"},
    {94, "1794-Drive Array Array Accelerator Battery Charge Low"},
    {95, "1795-Drive Array Array Accelerator Configuration Error"},
    {96, "1796-Drive Array Array Accelerator Not Responding"},
    {97, "1797-Drive Array Array Accelerator Read Error Occurred"},
    {98, "1798-Drive Array Array Accelerator Write Error Occurred"},
    {99, "1799-Drive Array Drive(s) Disabled due to A.A. Data Loss"},
    {100, "1776-Drive Array - SCSI Port Termination Error"},
    {101, "1777-Drive Array - External Teramont Drive Subsystem Error"},
    {177, "206-Cache Controller Error"},
    {178, "179-System Revision Mismatch"},
    {179, "213-System Processor Not Installed"},
    {180, "212-System Processor Failed/Mapped out"},
    {181, "104- ASR Timer Failure"},
    {182, "1600- Node Sentinel/R Failure"},
    {183, "A Critical Error occurred prior to this power-up"},
    {184, "A Correctable Memory Error occurred prior to this power-up"},
    {185, "1610- Temperature violation detected. Waiting for system to cool"},
    {186, "1611-Fan failure detected"},
    {187, "211-Cache Switch Set Incorrectly"},
};
// Stops the build when a row is added or lost without this number being changed, since a lost row
// would otherwise show only as a message without a description. It compares the number of rows,
// not their contents.
static_assert(std::size(POST_TEXTS) == 85);

}  // namespace

// Goes through the rows from the top and returns the first match. Code 186 is found in the row
// before the last; code 26 passes all 85 rows without a match. A plain scan is enough here, as
// init_postmsg asks for nine texts at most.
const char *post_message_text(int code)
{
    for (const post_text &row : POST_TEXTS)
        if (row.code == code)
            return row.text;
    // Not null, so create_message can hand the result on without a test. A code without a row
    // still gets its message object, which then shows the number alone.
    return "";
}
