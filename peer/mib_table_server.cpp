// MIB vocabulary of the server peer manager: standard equipment, system
// information, health and the remote management board.  Every MIB object the
// peer manager knows is a row of mib_def_table; the rows it serves also have
// a pairs_table entry naming the registry object kind (agent sub-directory
// "/" kind) whose files hold it.  Rows without a pairs_table entry are
// carried but never answered.

#include "mib_tables.h"

namespace {

// Syntax word of the numeric rows. It covers plain numbers as well as indexes, status codes and
// addresses: vdnSeCpuSpeed, vdnSeCpuUnitIndex, vdnSeCpuStatus and vdnSeEisaMemStartAddr all carry
// it. The word therefore says how a value is encoded, not what it means. These words are named
// arrays so that a misspelt syntax in a row fails to compile instead of becoming a wrong string.
constexpr const char INTEGER[] = "INTEGER";
// Syntax word for values that, by the SNMP definition, only go up and wrap to zero after 2^32 - 1,
// so a reader works with the difference between two samples. Among the served rows it stands on
// columns of vtqm/nicstat, such as vdnRb2NicXmitBytes; the index column of that table,
// vdnRb2NicStatsLocation, is an INTEGER.
constexpr const char COUNTER[] = "Counter";
constexpr const char GAUGE[] = "Gauge";
// Syntax word for printable text. A name that speaks of a date does not settle the syntax:
// vdnRb2CntlrRomDate and vdnSiCurRevDate are text and carry this word, while vdnSiQuickTestRomDate
// and vdnSeOsCommonModuleDate are OCTET_STRING. Take the syntax of a new row from the MIB, not
// from a neighbour with a similar name.
constexpr const char DISPLAY_STRING[] = "DisplayString";
// Syntax word for values of raw bytes, which may contain zeros and must be handled by length, not
// as C strings. Rows with it include memory images such as vdnSeIsaCmosRaw, binary times such as
// vdnHeCriticalErrorTime, and identifiers such as vdnRb2NicMacAddress and vdnRb2CntlrHostGUID.
constexpr const char OCTET_STRING[] = "OctetString";
// Syntax word for an IPv4 address, which SNMP carries as four bytes in network order. It is used
// in the remote management board group: vdnRb2ServerIpAddress as a scalar, and the address, subnet
// mask and gateway columns of vtqm/niccfg.
constexpr const char IP_ADDRESS[] = "IpAddress";

// Access word of rows a manager may read but not set. Access belongs to the single object, not to
// its table: in health/temperature the column vdnHeTemperatureCelsius is read-only, while
// vdnHeTemperatureThreshold beside it is read-write.
constexpr const char RO[] = "read-only";
// Access word of rows the MIB also lets a manager set. It is found on scalars such as
// vdnHeAsrTimeout and on table columns such as vdnHeCriticalErrorStatus. It does not imply that
// the object is served: vdnSiFruDescr is read-write here but has no row in pairs_table.
constexpr const char RW[] = "read-write";

// Status word of objects that are current in the MIB. It does not say that the peer manager
// answers for them: vdnSiSystemCpuId is mandatory and yet has no row in pairs_table. Whether an
// object is served depends on pairs_table alone.
constexpr const char MANDATORY[] = "mandatory";
// Status word of objects the MIB keeps for older managers. It does not take a row out of service:
// vdnSiReboot and the vdnSeOsCommonModule columns are deprecated and still have rows in
// pairs_table, while vdnHeTrapPkts is deprecated and has none. Changing a status here therefore
// neither adds nor removes a served object.
constexpr const char DEPRECATED[] = "deprecated";
constexpr const char OPTIONAL[] = "optional";

} // namespace

// One MIB object: name, dotted OID (a table column without its index),
// syntax, access, status.
#define ROW(name, oid, syntax, access, status) {name, oid, syntax, access, status}
// One served object: name, index arcs after the OID (0 for a scalar),
// registry object kind, SCALAR or TABLE.  The item index is found at run time.
#define PAIR(name, index_count, path, kind) {name, -1, index_count, path, kind}

// Rows in OID-group order; the list ends with a row without name.
const mib_def_row mib_def_table[] = {
    // ==== Group 1: standard equipment (vdnSe)
    // 1.3.6.1.4.1.30187.1.1: stdeq/misc, scalar
    ROW("vdnSeMibRevMajor", "1.3.6.1.4.1.30187.1.1.1", INTEGER, RO, MANDATORY),
    ROW("vdnSeMibRevMinor", "1.3.6.1.4.1.30187.1.1.2", INTEGER, RO, MANDATORY),
    ROW("vdnSeMibCondition", "1.3.6.1.4.1.30187.1.1.3", INTEGER, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.1.2.1.4: stdeq/misc, scalar
    ROW("vdnSeOsCommonPollFreq", "1.3.6.1.4.1.30187.1.2.1.4.1", INTEGER, RW, MANDATORY),
    // 1.3.6.1.4.1.30187.1.2.1.4.2.1: stdeq/common, table, 1 index arc
    ROW("vdnSeOsCommonModuleIndex", "1.3.6.1.4.1.30187.1.2.1.4.2.1.1", INTEGER, RO, DEPRECATED),
    ROW("vdnSeOsCommonModuleName", "1.3.6.1.4.1.30187.1.2.1.4.2.1.2", DISPLAY_STRING, RO, DEPRECATED),
    ROW("vdnSeOsCommonModuleVersion", "1.3.6.1.4.1.30187.1.2.1.4.2.1.3", DISPLAY_STRING, RO, DEPRECATED),
    ROW("vdnSeOsCommonModuleDate", "1.3.6.1.4.1.30187.1.2.1.4.2.1.4", OCTET_STRING, RO, DEPRECATED),
    ROW("vdnSeOsCommonModulePurpose", "1.3.6.1.4.1.30187.1.2.1.4.2.1.5", DISPLAY_STRING, RO, DEPRECATED),
    // 1.3.6.1.4.1.30187.1.2.2.1.1: stdeq/cpu, table, 1 index arc
    ROW("vdnSeCpuUnitIndex", "1.3.6.1.4.1.30187.1.2.2.1.1.1", INTEGER, RO, MANDATORY),
    ROW("vdnSeCpuSlot", "1.3.6.1.4.1.30187.1.2.2.1.1.2", INTEGER, RO, MANDATORY),
    ROW("vdnSeCpuName", "1.3.6.1.4.1.30187.1.2.2.1.1.3", DISPLAY_STRING, RO, MANDATORY),
    ROW("vdnSeCpuSpeed", "1.3.6.1.4.1.30187.1.2.2.1.1.4", INTEGER, RO, MANDATORY),
    ROW("vdnSeCpuStep", "1.3.6.1.4.1.30187.1.2.2.1.1.5", INTEGER, RO, MANDATORY),
    ROW("vdnSeCpuStatus", "1.3.6.1.4.1.30187.1.2.2.1.1.6", INTEGER, RO, MANDATORY),
    ROW("vdnSeCpuExtSpeed", "1.3.6.1.4.1.30187.1.2.2.1.1.7", INTEGER, RO, MANDATORY),
    ROW("vdnSeCpuDesigner", "1.3.6.1.4.1.30187.1.2.2.1.1.8", INTEGER, RO, MANDATORY),
    ROW("vdnSeCpuSocketNumber", "1.3.6.1.4.1.30187.1.2.2.1.1.9", INTEGER, RO, MANDATORY),
    ROW("vdnSeCpuThreshPassed", "1.3.6.1.4.1.30187.1.2.2.1.1.10", INTEGER, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.1.2.2.2.1: stdeq/fpu, table, 2 index arcs
    ROW("vdnSeFpuUnitIndex", "1.3.6.1.4.1.30187.1.2.2.2.1.1", INTEGER, RO, MANDATORY),
    ROW("vdnSeFpuChipIndex", "1.3.6.1.4.1.30187.1.2.2.2.1.2", INTEGER, RO, MANDATORY),
    ROW("vdnSeFpuSlot", "1.3.6.1.4.1.30187.1.2.2.2.1.3", INTEGER, RO, MANDATORY),
    ROW("vdnSeFpuName", "1.3.6.1.4.1.30187.1.2.2.2.1.4", DISPLAY_STRING, RO, MANDATORY),
    ROW("vdnSeFpuSpeed", "1.3.6.1.4.1.30187.1.2.2.2.1.5", INTEGER, RO, MANDATORY),
    ROW("vdnSeFpuType", "1.3.6.1.4.1.30187.1.2.2.2.1.6", INTEGER, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.1.2.2.3.1: stdeq/cache, table, 2 index arcs
    ROW("vdnSeCpuCacheUnitIndex", "1.3.6.1.4.1.30187.1.2.2.3.1.1", INTEGER, RO, MANDATORY),
    ROW("vdnSeCpuCacheLevelIndex", "1.3.6.1.4.1.30187.1.2.2.3.1.2", INTEGER, RO, MANDATORY),
    ROW("vdnSeCpuCacheSize", "1.3.6.1.4.1.30187.1.2.2.3.1.3", INTEGER, RO, MANDATORY),
    ROW("vdnSeCpuCacheSpeed", "1.3.6.1.4.1.30187.1.2.2.3.1.4", INTEGER, RO, MANDATORY),
    ROW("vdnSeCpuCacheStatus", "1.3.6.1.4.1.30187.1.2.2.3.1.5", INTEGER, RO, MANDATORY),
    ROW("vdnSeCpuCacheWritePolicy", "1.3.6.1.4.1.30187.1.2.2.3.1.6", INTEGER, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.1.2.3: stdeq/misc, scalar
    ROW("vdnSeBaseMem", "1.3.6.1.4.1.30187.1.2.3.1", INTEGER, RO, MANDATORY),
    ROW("vdnSeTotalMem", "1.3.6.1.4.1.30187.1.2.3.2", INTEGER, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.1.2.4: stdeq/misc, scalar
    ROW("vdnSeIsaCmosRaw", "1.3.6.1.4.1.30187.1.2.4.1", OCTET_STRING, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.1.2.5.1.1: stdeq/slot, table, 1 index arc
    ROW("vdnSeEisaSlotIndex", "1.3.6.1.4.1.30187.1.2.5.1.1.1", INTEGER, RO, MANDATORY),
    ROW("vdnSeEisaSlotRaw", "1.3.6.1.4.1.30187.1.2.5.1.1.2", OCTET_STRING, RO, MANDATORY),
    ROW("vdnSeEisaSlotBoardId", "1.3.6.1.4.1.30187.1.2.5.1.1.3", DISPLAY_STRING, RO, MANDATORY),
    ROW("vdnSeEisaSlotBoardName", "1.3.6.1.4.1.30187.1.2.5.1.1.4", DISPLAY_STRING, RO, MANDATORY),
    ROW("vdnSeEisaSlotCfRev", "1.3.6.1.4.1.30187.1.2.5.1.1.5", DISPLAY_STRING, RO, MANDATORY),
    ROW("vdnSeEisaSlotType", "1.3.6.1.4.1.30187.1.2.5.1.1.6", INTEGER, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.1.2.5.2.1: stdeq/func, table, 2 index arcs
    ROW("vdnSeEisaFunctSlotIndex", "1.3.6.1.4.1.30187.1.2.5.2.1.1", INTEGER, RO, MANDATORY),
    ROW("vdnSeEisaFunctIndex", "1.3.6.1.4.1.30187.1.2.5.2.1.2", INTEGER, RO, MANDATORY),
    ROW("vdnSeEisaFunctStatus", "1.3.6.1.4.1.30187.1.2.5.2.1.3", INTEGER, RO, MANDATORY),
    ROW("vdnSeEisaFunctType", "1.3.6.1.4.1.30187.1.2.5.2.1.4", DISPLAY_STRING, RO, MANDATORY),
    ROW("vdnSeEisaFunctCfgRev", "1.3.6.1.4.1.30187.1.2.5.2.1.5", DISPLAY_STRING, RO, MANDATORY),
    ROW("vdnSeEisaFunctSels", "1.3.6.1.4.1.30187.1.2.5.2.1.6", OCTET_STRING, RO, MANDATORY),
    ROW("vdnSeEisaFunctInfo", "1.3.6.1.4.1.30187.1.2.5.2.1.7", INTEGER, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.1.2.5.3.1: stdeq/mem, table, 3 index arcs
    ROW("vdnSeEisaMemSlotIndex", "1.3.6.1.4.1.30187.1.2.5.3.1.1", INTEGER, RO, MANDATORY),
    ROW("vdnSeEisaMemFunctIndex", "1.3.6.1.4.1.30187.1.2.5.3.1.2", INTEGER, RO, MANDATORY),
    ROW("vdnSeEisaMemAllocIndex", "1.3.6.1.4.1.30187.1.2.5.3.1.3", INTEGER, RO, MANDATORY),
    ROW("vdnSeEisaMemStartAddr", "1.3.6.1.4.1.30187.1.2.5.3.1.4", INTEGER, RO, MANDATORY),
    ROW("vdnSeEisaMemSize", "1.3.6.1.4.1.30187.1.2.5.3.1.5", INTEGER, RO, MANDATORY),
    ROW("vdnSeEisaMemShare", "1.3.6.1.4.1.30187.1.2.5.3.1.6", INTEGER, RO, MANDATORY),
    ROW("vdnSeEisaMemType", "1.3.6.1.4.1.30187.1.2.5.3.1.7", INTEGER, RO, MANDATORY),
    ROW("vdnSeEisaMemCache", "1.3.6.1.4.1.30187.1.2.5.3.1.8", INTEGER, RO, MANDATORY),
    ROW("vdnSeEisaMemAccess", "1.3.6.1.4.1.30187.1.2.5.3.1.9", INTEGER, RO, MANDATORY),
    ROW("vdnSeEisaMemDecode", "1.3.6.1.4.1.30187.1.2.5.3.1.10", INTEGER, RO, MANDATORY),
    ROW("vdnSeEisaMemDataSize", "1.3.6.1.4.1.30187.1.2.5.3.1.11", INTEGER, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.1.2.5.4.1: stdeq/irq, table, 3 index arcs
    ROW("vdnSeEisaIntSlotIndex", "1.3.6.1.4.1.30187.1.2.5.4.1.1", INTEGER, RO, MANDATORY),
    ROW("vdnSeEisaIntFunctIndex", "1.3.6.1.4.1.30187.1.2.5.4.1.2", INTEGER, RO, MANDATORY),
    ROW("vdnSeEisaIntAllocIndex", "1.3.6.1.4.1.30187.1.2.5.4.1.3", INTEGER, RO, MANDATORY),
    ROW("vdnSeEisaIntNum", "1.3.6.1.4.1.30187.1.2.5.4.1.4", INTEGER, RO, MANDATORY),
    ROW("vdnSeEisaIntShare", "1.3.6.1.4.1.30187.1.2.5.4.1.5", INTEGER, RO, MANDATORY),
    ROW("vdnSeEisaIntTrigger", "1.3.6.1.4.1.30187.1.2.5.4.1.6", INTEGER, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.1.2.5.5.1: stdeq/dma, table, 3 index arcs
    ROW("vdnSeEisaDmaSlotIndex", "1.3.6.1.4.1.30187.1.2.5.5.1.1", INTEGER, RO, MANDATORY),
    ROW("vdnSeEisaDmaFunctIndex", "1.3.6.1.4.1.30187.1.2.5.5.1.2", INTEGER, RO, MANDATORY),
    ROW("vdnSeEisaDmaAllocIndex", "1.3.6.1.4.1.30187.1.2.5.5.1.3", INTEGER, RO, MANDATORY),
    ROW("vdnSeEisaDmaChannel", "1.3.6.1.4.1.30187.1.2.5.5.1.4", INTEGER, RO, MANDATORY),
    ROW("vdnSeEisaDmaShare", "1.3.6.1.4.1.30187.1.2.5.5.1.5", INTEGER, RO, MANDATORY),
    ROW("vdnSeEisaDmaTiming", "1.3.6.1.4.1.30187.1.2.5.5.1.6", INTEGER, RO, MANDATORY),
    ROW("vdnSeEisaDmaXfer", "1.3.6.1.4.1.30187.1.2.5.5.1.7", INTEGER, RO, MANDATORY),
    ROW("vdnSeEisaDmaXferCount", "1.3.6.1.4.1.30187.1.2.5.5.1.8", INTEGER, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.1.2.5.6.1: stdeq/port, table, 3 index arcs
    ROW("vdnSeEisaPortSlotIndex", "1.3.6.1.4.1.30187.1.2.5.6.1.1", INTEGER, RO, MANDATORY),
    ROW("vdnSeEisaPortFunctIndex", "1.3.6.1.4.1.30187.1.2.5.6.1.2", INTEGER, RO, MANDATORY),
    ROW("vdnSeEisaPortAllocIndex", "1.3.6.1.4.1.30187.1.2.5.6.1.3", INTEGER, RO, MANDATORY),
    ROW("vdnSeEisaPortAddr", "1.3.6.1.4.1.30187.1.2.5.6.1.4", INTEGER, RO, MANDATORY),
    ROW("vdnSeEisaPortShare", "1.3.6.1.4.1.30187.1.2.5.6.1.5", INTEGER, RO, MANDATORY),
    ROW("vdnSeEisaPortSize", "1.3.6.1.4.1.30187.1.2.5.6.1.6", INTEGER, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.1.2.5.7.1: stdeq/free, table, 2 index arcs
    ROW("vdnSeEisaFreeFormSlotIndex", "1.3.6.1.4.1.30187.1.2.5.7.1.1", INTEGER, RO, MANDATORY),
    ROW("vdnSeEisaFreeFormFunctIndex", "1.3.6.1.4.1.30187.1.2.5.7.1.2", INTEGER, RO, MANDATORY),
    ROW("vdnSeEisaFreeFormValue", "1.3.6.1.4.1.30187.1.2.5.7.1.3", OCTET_STRING, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.1.2.5.8.1: stdeq/init, table, 3 index arcs
    ROW("vdnSeEisaInitSlotIndex", "1.3.6.1.4.1.30187.1.2.5.8.1.1", INTEGER, RO, MANDATORY),
    ROW("vdnSeEisaInitFunctIndex", "1.3.6.1.4.1.30187.1.2.5.8.1.2", INTEGER, RO, MANDATORY),
    ROW("vdnSeEisaInitAllocIndex", "1.3.6.1.4.1.30187.1.2.5.8.1.3", INTEGER, RO, MANDATORY),
    ROW("vdnSeEisaInitUseMask", "1.3.6.1.4.1.30187.1.2.5.8.1.4", INTEGER, RO, MANDATORY),
    ROW("vdnSeEisaInitAccess", "1.3.6.1.4.1.30187.1.2.5.8.1.5", INTEGER, RO, MANDATORY),
    ROW("vdnSeEisaInitAddr", "1.3.6.1.4.1.30187.1.2.5.8.1.6", INTEGER, RO, MANDATORY),
    ROW("vdnSeEisaInitValue", "1.3.6.1.4.1.30187.1.2.5.8.1.7", INTEGER, RO, MANDATORY),
    ROW("vdnSeEisaInitMask", "1.3.6.1.4.1.30187.1.2.5.8.1.8", INTEGER, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.1.2.6: stdeq/misc, scalar
    ROW("vdnSeSysRomVer", "1.3.6.1.4.1.30187.1.2.6.1", DISPLAY_STRING, RO, MANDATORY),
    ROW("vdnSeBiosRomDataRaw", "1.3.6.1.4.1.30187.1.2.6.3", OCTET_STRING, RO, MANDATORY),
    ROW("vdnSeRedundantSysRomVer", "1.3.6.1.4.1.30187.1.2.6.4", DISPLAY_STRING, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.1.2.6.2.1: not served
    ROW("vdnSeOptRomAddrIndex", "1.3.6.1.4.1.30187.1.2.6.2.1.1", INTEGER, RO, MANDATORY),
    ROW("vdnSeOptRomSize", "1.3.6.1.4.1.30187.1.2.6.2.1.2", INTEGER, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.1.2.7: stdeq/misc, scalar
    ROW("vdnSeKeyboardDesc", "1.3.6.1.4.1.30187.1.2.7.1", DISPLAY_STRING, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.1.2.8: stdeq/misc, scalar
    ROW("vdnSeVideoDesc", "1.3.6.1.4.1.30187.1.2.8.1", DISPLAY_STRING, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.1.2.9.1.1: stdeq/serial, table, 1 index arc
    ROW("vdnSeSerialPortIndex", "1.3.6.1.4.1.30187.1.2.9.1.1.1", INTEGER, RO, MANDATORY),
    ROW("vdnSeSerialPortAddr", "1.3.6.1.4.1.30187.1.2.9.1.1.2", INTEGER, RO, MANDATORY),
    ROW("vdnSeSerialPortDesc", "1.3.6.1.4.1.30187.1.2.9.1.1.3", DISPLAY_STRING, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.1.2.10.1.1: stdeq/parallel, table, 1 index arc
    ROW("vdnSeParallelPortIndex", "1.3.6.1.4.1.30187.1.2.10.1.1.1", INTEGER, RO, MANDATORY),
    ROW("vdnSeParallelPortAddr", "1.3.6.1.4.1.30187.1.2.10.1.1.2", INTEGER, RO, MANDATORY),
    ROW("vdnSeParallelPortDesc", "1.3.6.1.4.1.30187.1.2.10.1.1.3", DISPLAY_STRING, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.1.2.11.1.1: stdeq/floppyDisk, table, 1 index arc
    ROW("vdnSeFloppyDiskIndex", "1.3.6.1.4.1.30187.1.2.11.1.1.1", INTEGER, RO, MANDATORY),
    ROW("vdnSeFloppyDiskType", "1.3.6.1.4.1.30187.1.2.11.1.1.2", INTEGER, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.1.2.12.1.1: stdeq/fixedDisk, table, 1 index arc
    ROW("vdnSeFixedDiskIndex", "1.3.6.1.4.1.30187.1.2.12.1.1.1", INTEGER, RO, MANDATORY),
    ROW("vdnSeFixedDiskType", "1.3.6.1.4.1.30187.1.2.12.1.1.2", INTEGER, RO, MANDATORY),
    ROW("vdnSeFixedDiskCyls", "1.3.6.1.4.1.30187.1.2.12.1.1.3", INTEGER, RO, MANDATORY),
    ROW("vdnSeFixedDiskHeads", "1.3.6.1.4.1.30187.1.2.12.1.1.4", INTEGER, RO, MANDATORY),
    ROW("vdnSeFixedDiskSectors", "1.3.6.1.4.1.30187.1.2.12.1.1.5", INTEGER, RO, MANDATORY),
    ROW("vdnSeFixedDiskCapacity", "1.3.6.1.4.1.30187.1.2.12.1.1.6", INTEGER, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.1.2.13.1.1: stdeq/pcislot, table, 2 index arcs
    ROW("vdnSePciSlotBusNumberIndex", "1.3.6.1.4.1.30187.1.2.13.1.1.1", INTEGER, RO, MANDATORY),
    ROW("vdnSePciSlotDeviceNumberIndex", "1.3.6.1.4.1.30187.1.2.13.1.1.2", INTEGER, RO, MANDATORY),
    ROW("vdnSePciPhysSlot", "1.3.6.1.4.1.30187.1.2.13.1.1.3", INTEGER, RO, MANDATORY),
    ROW("vdnSePciSlotSubSystemID", "1.3.6.1.4.1.30187.1.2.13.1.1.4", DISPLAY_STRING, RO, MANDATORY),
    ROW("vdnSePciSlotBoardName", "1.3.6.1.4.1.30187.1.2.13.1.1.5", DISPLAY_STRING, RO, MANDATORY),
    ROW("vdnSePciSlotWidth", "1.3.6.1.4.1.30187.1.2.13.1.1.6", INTEGER, RO, MANDATORY),
    ROW("vdnSePciSlotSpeed", "1.3.6.1.4.1.30187.1.2.13.1.1.7", INTEGER, RO, MANDATORY),
    ROW("vdnSePciSlotExtendedInfo", "1.3.6.1.4.1.30187.1.2.13.1.1.8", INTEGER, RO, MANDATORY),
    ROW("vdnSePciSlotType", "1.3.6.1.4.1.30187.1.2.13.1.1.9", INTEGER, RO, MANDATORY),
    ROW("vdnSePciSlotCurrentMode", "1.3.6.1.4.1.30187.1.2.13.1.1.10", INTEGER, RO, MANDATORY),
    ROW("vdnSePciMaxSlotSpeed", "1.3.6.1.4.1.30187.1.2.13.1.1.11", INTEGER, RO, MANDATORY),
    ROW("vdnSePciXMaxSlotSpeed", "1.3.6.1.4.1.30187.1.2.13.1.1.12", INTEGER, RO, MANDATORY),
    ROW("vdnSePciCurrentSlotSpeed", "1.3.6.1.4.1.30187.1.2.13.1.1.13", INTEGER, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.1.2.13.2.1: stdeq/pcifunc, table, 3 index arcs
    ROW("vdnSePciFunctBusNumberIndex", "1.3.6.1.4.1.30187.1.2.13.2.1.1", INTEGER, RO, MANDATORY),
    ROW("vdnSePciFunctDeviceNumberIndex", "1.3.6.1.4.1.30187.1.2.13.2.1.2", INTEGER, RO, MANDATORY),
    ROW("vdnSePciFunctIndex", "1.3.6.1.4.1.30187.1.2.13.2.1.3", INTEGER, RO, MANDATORY),
    ROW("vdnSePciFunctClassCode", "1.3.6.1.4.1.30187.1.2.13.2.1.4", OCTET_STRING, RO, MANDATORY),
    ROW("vdnSePciFunctClassDescription", "1.3.6.1.4.1.30187.1.2.13.2.1.5", DISPLAY_STRING, RO, MANDATORY),
    ROW("vdnSePciFunctDeviceID", "1.3.6.1.4.1.30187.1.2.13.2.1.6", INTEGER, RO, MANDATORY),
    ROW("vdnSePciFunctVendorID", "1.3.6.1.4.1.30187.1.2.13.2.1.7", INTEGER, RO, MANDATORY),
    ROW("vdnSePciFunctRevID", "1.3.6.1.4.1.30187.1.2.13.2.1.8", INTEGER, RO, MANDATORY),
    ROW("vdnSePciFunctIntLine", "1.3.6.1.4.1.30187.1.2.13.2.1.9", INTEGER, RO, MANDATORY),
    ROW("vdnSePciFunctDevStatus", "1.3.6.1.4.1.30187.1.2.13.2.1.10", INTEGER, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.1.2.13.3.1: stdeq/pcimem, table, 4 index arcs
    ROW("vdnSePciMemoryBusNumberIndex", "1.3.6.1.4.1.30187.1.2.13.3.1.1", INTEGER, RO, MANDATORY),
    ROW("vdnSePciMemoryDeviceNumberIndex", "1.3.6.1.4.1.30187.1.2.13.3.1.2", INTEGER, RO, MANDATORY),
    ROW("vdnSePciMemoryFunctionIndex", "1.3.6.1.4.1.30187.1.2.13.3.1.3", INTEGER, RO, MANDATORY),
    ROW("vdnSePciMemoryIndex", "1.3.6.1.4.1.30187.1.2.13.3.1.4", INTEGER, RO, MANDATORY),
    ROW("vdnSePciMemoryBaseAddr", "1.3.6.1.4.1.30187.1.2.13.3.1.5", INTEGER, RO, MANDATORY),
    ROW("vdnSePciMemoryType", "1.3.6.1.4.1.30187.1.2.13.3.1.6", INTEGER, RO, MANDATORY),
    ROW("vdnSePciMemorySize", "1.3.6.1.4.1.30187.1.2.13.3.1.7", INTEGER, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.1.2.14.1.1: not served
    ROW("vdnSePCCardSlotIndex", "1.3.6.1.4.1.30187.1.2.14.1.1.1", INTEGER, RO, MANDATORY),
    ROW("vdnSePCCardCondition", "1.3.6.1.4.1.30187.1.2.14.1.1.2", INTEGER, RO, MANDATORY),
    ROW("vdnSePCCardPhysLocation", "1.3.6.1.4.1.30187.1.2.14.1.1.3", DISPLAY_STRING, RO, MANDATORY),
    ROW("vdnSePCCardSlotType", "1.3.6.1.4.1.30187.1.2.14.1.1.4", INTEGER, RO, MANDATORY),
    ROW("vdnSePCCardSlotWidth", "1.3.6.1.4.1.30187.1.2.14.1.1.5", INTEGER, RO, MANDATORY),
    ROW("vdnSePCCardSlotThermalCapacity", "1.3.6.1.4.1.30187.1.2.14.1.1.6", INTEGER, RO, MANDATORY),
    ROW("vdnSePCCardSlotThermalSensor", "1.3.6.1.4.1.30187.1.2.14.1.1.7", INTEGER, RO, MANDATORY),
    ROW("vdnSePCCardSlotPowerState", "1.3.6.1.4.1.30187.1.2.14.1.1.8", INTEGER, RO, MANDATORY),
    ROW("vdnSePCCardStatus", "1.3.6.1.4.1.30187.1.2.14.1.1.9", INTEGER, RO, MANDATORY),
    ROW("vdnSePCCardDeviceInfo", "1.3.6.1.4.1.30187.1.2.14.1.1.10", DISPLAY_STRING, RO, MANDATORY),
    ROW("vdnSePCCardProductInfo", "1.3.6.1.4.1.30187.1.2.14.1.1.11", DISPLAY_STRING, RO, MANDATORY),
    ROW("vdnSePCCardSerialNumber", "1.3.6.1.4.1.30187.1.2.14.1.1.12", DISPLAY_STRING, RO, MANDATORY),
    ROW("vdnSePCCardAssetTag", "1.3.6.1.4.1.30187.1.2.14.1.1.13", DISPLAY_STRING, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.1.2.15.1.1: stdeq/usbPort, table, 1 index arc
    ROW("vdnSeUSBPortIndex", "1.3.6.1.4.1.30187.1.2.15.1.1.1", INTEGER, RO, MANDATORY),
    ROW("vdnSeUSBPortType", "1.3.6.1.4.1.30187.1.2.15.1.1.2", INTEGER, RO, MANDATORY),

    // ==== Group 2: system information (vdnSi)
    // 1.3.6.1.4.1.30187.2.1: stdeq/sinfo, scalar
    ROW("vdnSiMibRevMajor", "1.3.6.1.4.1.30187.2.1.1", INTEGER, RO, MANDATORY),
    ROW("vdnSiMibRevMinor", "1.3.6.1.4.1.30187.2.1.2", INTEGER, RO, MANDATORY),
    ROW("vdnSiMibCondition", "1.3.6.1.4.1.30187.2.1.3", INTEGER, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.2.2.1.4: stdeq/sinfo, scalar
    ROW("vdnSiOsCommonPollFreq", "1.3.6.1.4.1.30187.2.2.1.4.1", INTEGER, RW, MANDATORY),
    // 1.3.6.1.4.1.30187.2.2.1.4.2.1: stdeq/sinfo1, table, 1 index arc
    ROW("vdnSiOsCommonModuleIndex", "1.3.6.1.4.1.30187.2.2.1.4.2.1.1", INTEGER, RO, DEPRECATED),
    ROW("vdnSiOsCommonModuleName", "1.3.6.1.4.1.30187.2.2.1.4.2.1.2", DISPLAY_STRING, RO, DEPRECATED),
    ROW("vdnSiOsCommonModuleVersion", "1.3.6.1.4.1.30187.2.2.1.4.2.1.3", DISPLAY_STRING, RO, DEPRECATED),
    ROW("vdnSiOsCommonModuleDate", "1.3.6.1.4.1.30187.2.2.1.4.2.1.4", OCTET_STRING, RO, DEPRECATED),
    ROW("vdnSiOsCommonModulePurpose", "1.3.6.1.4.1.30187.2.2.1.4.2.1.5", DISPLAY_STRING, RO, DEPRECATED),
    // 1.3.6.1.4.1.30187.2.2.2: stdeq/sinfo, scalar
    ROW("vdnSiSysSerialNum", "1.3.6.1.4.1.30187.2.2.2.1", DISPLAY_STRING, RO, MANDATORY),
    ROW("vdnSiFormFactor", "1.3.6.1.4.1.30187.2.2.2.2", INTEGER, RW, MANDATORY),
    ROW("vdnSiAssetTag", "1.3.6.1.4.1.30187.2.2.2.3", DISPLAY_STRING, RO, MANDATORY),
    ROW("vdnSiOwnershipTag", "1.3.6.1.4.1.30187.2.2.2.4", DISPLAY_STRING, RO, MANDATORY),  // not served
    ROW("vdnSiSysServiceNum", "1.3.6.1.4.1.30187.2.2.2.5", DISPLAY_STRING, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.2.2.3: stdeq/sinfo, scalar
    ROW("vdnSiPowerOnPassword", "1.3.6.1.4.1.30187.2.2.3.1", INTEGER, RO, MANDATORY),
    ROW("vdnSiNetServerMode", "1.3.6.1.4.1.30187.2.2.3.2", INTEGER, RO, MANDATORY),
    ROW("vdnSiQuickLockPassword", "1.3.6.1.4.1.30187.2.2.3.3", INTEGER, RO, MANDATORY),
    ROW("vdnSiQuickBlank", "1.3.6.1.4.1.30187.2.2.3.4", INTEGER, RO, MANDATORY),
    ROW("vdnSiDisketteBootControl", "1.3.6.1.4.1.30187.2.2.3.5", INTEGER, RO, MANDATORY),
    ROW("vdnSiSerialPortAControl", "1.3.6.1.4.1.30187.2.2.3.6", INTEGER, RO, MANDATORY),
    ROW("vdnSiSerialPortBControl", "1.3.6.1.4.1.30187.2.2.3.7", INTEGER, RO, MANDATORY),
    ROW("vdnSiParallelPortControl", "1.3.6.1.4.1.30187.2.2.3.8", INTEGER, RO, MANDATORY),
    ROW("vdnSiFloppyDiskControl", "1.3.6.1.4.1.30187.2.2.3.9", INTEGER, RO, MANDATORY),
    ROW("vdnSiFixedDiskControl", "1.3.6.1.4.1.30187.2.2.3.10", INTEGER, RO, MANDATORY),
    ROW("vdnSiHoodRemovedTime", "1.3.6.1.4.1.30187.2.2.3.11", DISPLAY_STRING, RO, MANDATORY),  // not served
    ROW("vdnSiHoodSensorConfiguration", "1.3.6.1.4.1.30187.2.2.3.12", INTEGER, RO, MANDATORY),  // not served
    ROW("vdnSiSmartCoverLockStatus", "1.3.6.1.4.1.30187.2.2.3.13", INTEGER, RO, MANDATORY),  // not served
    ROW("vdnSiUSBPortControl", "1.3.6.1.4.1.30187.2.2.3.14", INTEGER, RO, MANDATORY),  // not served
    // 1.3.6.1.4.1.30187.2.2.4: stdeq/sinfo, scalar
    ROW("vdnSiProductId", "1.3.6.1.4.1.30187.2.2.4.1", INTEGER, RO, MANDATORY),
    ROW("vdnSiProductName", "1.3.6.1.4.1.30187.2.2.4.2", DISPLAY_STRING, RO, MANDATORY),
    ROW("vdnSiAuxiliaryInput", "1.3.6.1.4.1.30187.2.2.4.4", INTEGER, RO, MANDATORY),
    ROW("vdnSiSystemId", "1.3.6.1.4.1.30187.2.2.4.6", INTEGER, RO, MANDATORY),
    ROW("vdnSiSystemCpuId", "1.3.6.1.4.1.30187.2.2.4.7", INTEGER, RO, MANDATORY),  // not served
    ROW("vdnSiFlashRomSupport", "1.3.6.1.4.1.30187.2.2.4.8", INTEGER, RO, MANDATORY),  // not served
    ROW("vdnSiQuickTestRomDate", "1.3.6.1.4.1.30187.2.2.4.9", OCTET_STRING, RO, MANDATORY),
    ROW("vdnSiReboot", "1.3.6.1.4.1.30187.2.2.4.10", INTEGER, RW, DEPRECATED),
    ROW("vdnSiPowerMgmtStatus", "1.3.6.1.4.1.30187.2.2.4.12", INTEGER, RO, MANDATORY),  // not served
    ROW("vdnSiRebootFlags", "1.3.6.1.4.1.30187.2.2.4.13", INTEGER, RW, MANDATORY),
    ROW("vdnSiMemErrorIndex", "1.3.6.1.4.1.30187.2.2.4.14", INTEGER, RO, MANDATORY),  // not served
    ROW("vdnSiMemECCCondition", "1.3.6.1.4.1.30187.2.2.4.15", INTEGER, RO, MANDATORY),  // not served
    ROW("vdnSiMemConfigChangeData", "1.3.6.1.4.1.30187.2.2.4.16", DISPLAY_STRING, RO, MANDATORY),  // not served
    ROW("vdnSiServerSystemId", "1.3.6.1.4.1.30187.2.2.4.17", DISPLAY_STRING, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.2.2.4.5.1: stdeq/memodule, table, 2 index arcs
    ROW("vdnSiMemBoardIndex", "1.3.6.1.4.1.30187.2.2.4.5.1.1", INTEGER, RO, MANDATORY),
    ROW("vdnSiMemModuleIndex", "1.3.6.1.4.1.30187.2.2.4.5.1.2", INTEGER, RO, MANDATORY),
    ROW("vdnSiMemModuleSize", "1.3.6.1.4.1.30187.2.2.4.5.1.3", INTEGER, RO, MANDATORY),
    ROW("vdnSiMemModuleType", "1.3.6.1.4.1.30187.2.2.4.5.1.4", INTEGER, RO, MANDATORY),
    ROW("vdnSiMemModuleSpeed", "1.3.6.1.4.1.30187.2.2.4.5.1.5", INTEGER, RO, MANDATORY),
    ROW("vdnSiMemModuleTechnology", "1.3.6.1.4.1.30187.2.2.4.5.1.6", INTEGER, RO, MANDATORY),
    ROW("vdnSiMemModuleManufacturer", "1.3.6.1.4.1.30187.2.2.4.5.1.7", DISPLAY_STRING, RO, MANDATORY),
    ROW("vdnSiMemModulePartNo", "1.3.6.1.4.1.30187.2.2.4.5.1.8", DISPLAY_STRING, RO, MANDATORY),
    ROW("vdnSiMemModuleDate", "1.3.6.1.4.1.30187.2.2.4.5.1.9", OCTET_STRING, RO, MANDATORY),
    ROW("vdnSiMemModuleSerialNo", "1.3.6.1.4.1.30187.2.2.4.5.1.10", DISPLAY_STRING, RW, MANDATORY),
    ROW("vdnSiMemModuleECCStatus", "1.3.6.1.4.1.30187.2.2.4.5.1.11", INTEGER, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.2.2.4.11.1: stdeq/cpumicropatch, table, 1 index arc
    ROW("vdnSiProcMicroPatchIndex", "1.3.6.1.4.1.30187.2.2.4.11.1.1", INTEGER, RO, MANDATORY),
    ROW("vdnSiProcMicroPatchId", "1.3.6.1.4.1.30187.2.2.4.11.1.2", INTEGER, RO, MANDATORY),
    ROW("vdnSiProcMicroPatchDate", "1.3.6.1.4.1.30187.2.2.4.11.1.3", OCTET_STRING, RO, MANDATORY),
    ROW("vdnSiProcMicroPatchFamily", "1.3.6.1.4.1.30187.2.2.4.11.1.4", OCTET_STRING, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.2.2.5: stdeq/sinfo, scalar
    ROW("vdnSiCurRevDate", "1.3.6.1.4.1.30187.2.2.5.1", DISPLAY_STRING, RO, MANDATORY),
    ROW("vdnSiPrevRevDate", "1.3.6.1.4.1.30187.2.2.5.2", DISPLAY_STRING, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.2.2.5.3.1: stdeq/boardrev, table, 2 index arcs
    ROW("vdnSiBoardRevSlotIndex", "1.3.6.1.4.1.30187.2.2.5.3.1.1", INTEGER, RO, MANDATORY),
    ROW("vdnSiBoardRevIndex", "1.3.6.1.4.1.30187.2.2.5.3.1.2", INTEGER, RO, MANDATORY),
    ROW("vdnSiBoardRevId", "1.3.6.1.4.1.30187.2.2.5.3.1.3", DISPLAY_STRING, RO, MANDATORY),
    ROW("vdnSiBoardRevCur", "1.3.6.1.4.1.30187.2.2.5.3.1.4", DISPLAY_STRING, RO, MANDATORY),
    ROW("vdnSiBoardRevPrev", "1.3.6.1.4.1.30187.2.2.5.3.1.5", DISPLAY_STRING, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.2.2.5.4.1: not served
    ROW("vdnSiFirmwareRevIndex", "1.3.6.1.4.1.30187.2.2.5.4.1.1", INTEGER, RO, MANDATORY),
    ROW("vdnSiFirmwareRevDesc", "1.3.6.1.4.1.30187.2.2.5.4.1.2", DISPLAY_STRING, RO, MANDATORY),
    ROW("vdnSiFirmwareRevString", "1.3.6.1.4.1.30187.2.2.5.4.1.3", DISPLAY_STRING, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.2.2.5.5.1: not served
    ROW("vdnSiFirmwareCfgName", "1.3.6.1.4.1.30187.2.2.5.5.1.1", DISPLAY_STRING, RO, MANDATORY),
    ROW("vdnSiFirmwareCfgValue", "1.3.6.1.4.1.30187.2.2.5.5.1.2", DISPLAY_STRING, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.2.2.6: stdeq/sinfo, scalar
    ROW("vdnSiRackServerShutdownRole", "1.3.6.1.4.1.30187.2.2.6.1", INTEGER, RW, MANDATORY),
    ROW("vdnSiRackServerMasterName", "1.3.6.1.4.1.30187.2.2.6.2", DISPLAY_STRING, RW, MANDATORY),
    // 1.3.6.1.4.1.30187.2.2.7: not served
    ROW("vdnSiVideoEdidRaw", "1.3.6.1.4.1.30187.2.2.7.1", OCTET_STRING, RO, DEPRECATED),
    ROW("vdnSiVideoDesc", "1.3.6.1.4.1.30187.2.2.7.2", DISPLAY_STRING, RO, DEPRECATED),
    ROW("vdnSiVideoSerialNumber", "1.3.6.1.4.1.30187.2.2.7.3", DISPLAY_STRING, RO, DEPRECATED),
    ROW("vdnSiVideoManufactureDate", "1.3.6.1.4.1.30187.2.2.7.4", OCTET_STRING, RO, DEPRECATED),
    ROW("vdnSiVideoHeight", "1.3.6.1.4.1.30187.2.2.7.5", INTEGER, RO, DEPRECATED),
    ROW("vdnSiVideoWidth", "1.3.6.1.4.1.30187.2.2.7.6", INTEGER, RO, DEPRECATED),
    ROW("vdnSiVideoMaxHorPixel", "1.3.6.1.4.1.30187.2.2.7.7", INTEGER, RO, DEPRECATED),
    ROW("vdnSiVideoMaxVertPixel", "1.3.6.1.4.1.30187.2.2.7.8", INTEGER, RO, DEPRECATED),
    ROW("vdnSiVideoMaxRefreshRate", "1.3.6.1.4.1.30187.2.2.7.9", INTEGER, RO, DEPRECATED),
    // 1.3.6.1.4.1.30187.2.2.8: not served
    ROW("vdnSiMonitorOverallCondition", "1.3.6.1.4.1.30187.2.2.8.1", INTEGER, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.2.2.8.2.1: not served
    ROW("vdnSiMonitorIndex", "1.3.6.1.4.1.30187.2.2.8.2.1.1", INTEGER, RO, MANDATORY),
    ROW("vdnSiMonitorEdidRaw", "1.3.6.1.4.1.30187.2.2.8.2.1.2", OCTET_STRING, RO, MANDATORY),
    ROW("vdnSiMonitorDesc", "1.3.6.1.4.1.30187.2.2.8.2.1.3", DISPLAY_STRING, RO, MANDATORY),
    ROW("vdnSiMonitorSerialNumber", "1.3.6.1.4.1.30187.2.2.8.2.1.4", DISPLAY_STRING, RO, MANDATORY),
    ROW("vdnSiMonitorManufactureDate", "1.3.6.1.4.1.30187.2.2.8.2.1.5", OCTET_STRING, RO, MANDATORY),
    ROW("vdnSiMonitorHeight", "1.3.6.1.4.1.30187.2.2.8.2.1.6", INTEGER, RO, MANDATORY),
    ROW("vdnSiMonitorWidth", "1.3.6.1.4.1.30187.2.2.8.2.1.7", INTEGER, RO, MANDATORY),
    ROW("vdnSiMonitorMaxHorPixel", "1.3.6.1.4.1.30187.2.2.8.2.1.8", INTEGER, RO, MANDATORY),
    ROW("vdnSiMonitorMaxVertPixel", "1.3.6.1.4.1.30187.2.2.8.2.1.9", INTEGER, RO, MANDATORY),
    ROW("vdnSiMonitorMaxRefreshRate", "1.3.6.1.4.1.30187.2.2.8.2.1.10", INTEGER, RO, MANDATORY),
    ROW("vdnSiMonitorManufacturer", "1.3.6.1.4.1.30187.2.2.8.2.1.11", DISPLAY_STRING, RO, MANDATORY),
    ROW("vdnSiMonitorThermalCondition", "1.3.6.1.4.1.30187.2.2.8.2.1.12", INTEGER, RO, MANDATORY),
    ROW("vdnSiMonitorOperationalCondition", "1.3.6.1.4.1.30187.2.2.8.2.1.13", INTEGER, RO, MANDATORY),
    ROW("vdnSiMonitorStatus", "1.3.6.1.4.1.30187.2.2.8.2.1.14", INTEGER, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.2.2.9: not served
    ROW("vdnSiHotPlugSlotSupported", "1.3.6.1.4.1.30187.2.2.9.1", INTEGER, RO, MANDATORY),
    ROW("vdnSiHotPlugSlotCondition", "1.3.6.1.4.1.30187.2.2.9.2", INTEGER, RO, MANDATORY),
    ROW("vdnSiHotPlugSlotChangeCount", "1.3.6.1.4.1.30187.2.2.9.3", INTEGER, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.2.2.9.4.1: not served
    ROW("vdnSiHotPlugSlotChassis", "1.3.6.1.4.1.30187.2.2.9.4.1.1", INTEGER, RO, MANDATORY),
    ROW("vdnSiHotPlugSlotIndex", "1.3.6.1.4.1.30187.2.2.9.4.1.2", INTEGER, RO, MANDATORY),
    ROW("vdnSiHotPlugSlotBoardPresent", "1.3.6.1.4.1.30187.2.2.9.4.1.3", INTEGER, RO, MANDATORY),
    ROW("vdnSiHotPlugSlotPowerState", "1.3.6.1.4.1.30187.2.2.9.4.1.4", INTEGER, RO, MANDATORY),
    ROW("vdnSiHotPlugSlotBoardCondition", "1.3.6.1.4.1.30187.2.2.9.4.1.5", INTEGER, RO, MANDATORY),
    ROW("vdnSiHotPlugSlotErrorStatus", "1.3.6.1.4.1.30187.2.2.9.4.1.6", INTEGER, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.2.2.10: not served
    ROW("vdnSiSystemBatteryOverallCondition", "1.3.6.1.4.1.30187.2.2.10.1", INTEGER, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.2.2.10.2.1: not served
    ROW("vdnSiSysBatteryIndex", "1.3.6.1.4.1.30187.2.2.10.2.1.1", INTEGER, RO, MANDATORY),
    ROW("vdnSiSysBatteryModel", "1.3.6.1.4.1.30187.2.2.10.2.1.2", DISPLAY_STRING, RO, MANDATORY),
    ROW("vdnSiSysBatterySerialNum", "1.3.6.1.4.1.30187.2.2.10.2.1.3", DISPLAY_STRING, RO, MANDATORY),
    ROW("vdnSiSysBatteryAssetTag", "1.3.6.1.4.1.30187.2.2.10.2.1.4", DISPLAY_STRING, RO, MANDATORY),
    ROW("vdnSiSysBatteryManufacturer", "1.3.6.1.4.1.30187.2.2.10.2.1.5", DISPLAY_STRING, RO, MANDATORY),
    ROW("vdnSiSysBatteryDate", "1.3.6.1.4.1.30187.2.2.10.2.1.6", OCTET_STRING, RO, MANDATORY),
    ROW("vdnSiSysBatterySmartVersion", "1.3.6.1.4.1.30187.2.2.10.2.1.7", DISPLAY_STRING, RO, MANDATORY),
    ROW("vdnSiSysBatteryCondition", "1.3.6.1.4.1.30187.2.2.10.2.1.8", INTEGER, RO, MANDATORY),
    ROW("vdnSiSysBatteryStatus", "1.3.6.1.4.1.30187.2.2.10.2.1.9", INTEGER, RO, MANDATORY),
    ROW("vdnSiSysBatteryChemistry", "1.3.6.1.4.1.30187.2.2.10.2.1.10", INTEGER, RO, MANDATORY),
    ROW("vdnSiSysBatteryRemainingCap", "1.3.6.1.4.1.30187.2.2.10.2.1.11", INTEGER, RO, MANDATORY),
    ROW("vdnSiSysBatteryFirmwareRevision", "1.3.6.1.4.1.30187.2.2.10.2.1.12", INTEGER, RO, MANDATORY),
    ROW("vdnSiSysBatteryHardwareRevision", "1.3.6.1.4.1.30187.2.2.10.2.1.13", INTEGER, RO, MANDATORY),
    ROW("vdnSiSysBatteryFullCap", "1.3.6.1.4.1.30187.2.2.10.2.1.14", INTEGER, RO, MANDATORY),
    ROW("vdnSiSysBatteryDesignCap", "1.3.6.1.4.1.30187.2.2.10.2.1.15", INTEGER, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.2.2.11: not served
    ROW("vdnSiDockingStationStatus", "1.3.6.1.4.1.30187.2.2.11.1", INTEGER, RO, MANDATORY),
    ROW("vdnSiDockingStationSerialNum", "1.3.6.1.4.1.30187.2.2.11.2", DISPLAY_STRING, RO, MANDATORY),
    ROW("vdnSiDockingStationModel", "1.3.6.1.4.1.30187.2.2.11.3", DISPLAY_STRING, RO, MANDATORY),
    ROW("vdnSiDockingStationAssetTag", "1.3.6.1.4.1.30187.2.2.11.4", DISPLAY_STRING, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.2.2.12.1.1: not served
    ROW("vdnSiFruIndex", "1.3.6.1.4.1.30187.2.2.12.1.1.1", INTEGER, RO, MANDATORY),
    ROW("vdnSiFruType", "1.3.6.1.4.1.30187.2.2.12.1.1.2", INTEGER, RO, MANDATORY),
    ROW("vdnSiFruDescr", "1.3.6.1.4.1.30187.2.2.12.1.1.3", DISPLAY_STRING, RW, MANDATORY),
    ROW("vdnSiFruVendor", "1.3.6.1.4.1.30187.2.2.12.1.1.4", DISPLAY_STRING, RO, MANDATORY),
    ROW("vdnSiFruPartNumber", "1.3.6.1.4.1.30187.2.2.12.1.1.5", DISPLAY_STRING, RO, MANDATORY),
    ROW("vdnSiFruRevision", "1.3.6.1.4.1.30187.2.2.12.1.1.6", DISPLAY_STRING, RO, MANDATORY),
    ROW("vdnSiFruFirmwareRevision", "1.3.6.1.4.1.30187.2.2.12.1.1.7", DISPLAY_STRING, RO, MANDATORY),
    ROW("vdnSiFruSerialNumber", "1.3.6.1.4.1.30187.2.2.12.1.1.8", DISPLAY_STRING, RO, MANDATORY),
    ROW("vdnSiFruAssetNo", "1.3.6.1.4.1.30187.2.2.12.1.1.9", DISPLAY_STRING, RW, MANDATORY),
    ROW("vdnSiFruClass", "1.3.6.1.4.1.30187.2.2.12.1.1.10", INTEGER, RO, MANDATORY),
    ROW("vdnSiFruSlotNumber", "1.3.6.1.4.1.30187.2.2.12.1.1.11", DISPLAY_STRING, RO, MANDATORY),
    ROW("vdnSiFruSubAssemblyNumber", "1.3.6.1.4.1.30187.2.2.12.1.1.12", INTEGER, RO, MANDATORY),
    ROW("vdnSiFruAssemblyNumber", "1.3.6.1.4.1.30187.2.2.12.1.1.13", INTEGER, RO, MANDATORY),
    ROW("vdnSiFruChassisNumber", "1.3.6.1.4.1.30187.2.2.12.1.1.14", INTEGER, RO, MANDATORY),
    ROW("vdnSiFruPositionNumber", "1.3.6.1.4.1.30187.2.2.12.1.1.15", INTEGER, RO, MANDATORY),
    ROW("vdnSiFruCabinetIDNumber", "1.3.6.1.4.1.30187.2.2.12.1.1.16", INTEGER, RO, MANDATORY),
    ROW("vdnSiFruSiteLocation", "1.3.6.1.4.1.30187.2.2.12.1.1.17", INTEGER, RO, MANDATORY),
    ROW("vdnSiFruDiagStatus", "1.3.6.1.4.1.30187.2.2.12.1.1.18", INTEGER, RO, MANDATORY),
    ROW("vdnSiFruExtendedDiagStatus", "1.3.6.1.4.1.30187.2.2.12.1.1.19", INTEGER, RO, MANDATORY),

    // ==== Group 9: remote management board (vdnRb2)
    // 1.3.6.1.4.1.30187.9.1: vtqm/misc, scalar
    ROW("vdnRb2MibRevMajor", "1.3.6.1.4.1.30187.9.1.1", INTEGER, RO, MANDATORY),
    ROW("vdnRb2MibRevMinor", "1.3.6.1.4.1.30187.9.1.2", INTEGER, RO, MANDATORY),
    ROW("vdnRb2MibCondition", "1.3.6.1.4.1.30187.9.1.3", INTEGER, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.9.2.1.4: vtqm/misc, scalar
    ROW("vdnRb2OsCommonPollFreq", "1.3.6.1.4.1.30187.9.2.1.4.1", INTEGER, RW, MANDATORY),
    // 1.3.6.1.4.1.30187.9.2.1.4.2.1: vtqm/common, table, 1 index arc
    ROW("vdnRb2OsCommonModuleIndex", "1.3.6.1.4.1.30187.9.2.1.4.2.1.1", INTEGER, RO, DEPRECATED),
    ROW("vdnRb2OsCommonModuleName", "1.3.6.1.4.1.30187.9.2.1.4.2.1.2", DISPLAY_STRING, RO, DEPRECATED),
    ROW("vdnRb2OsCommonModuleVersion", "1.3.6.1.4.1.30187.9.2.1.4.2.1.3", DISPLAY_STRING, RO, DEPRECATED),
    ROW("vdnRb2OsCommonModuleDate", "1.3.6.1.4.1.30187.9.2.1.4.2.1.4", OCTET_STRING, RO, DEPRECATED),
    ROW("vdnRb2OsCommonModulePurpose", "1.3.6.1.4.1.30187.9.2.1.4.2.1.5", DISPLAY_STRING, RO, DEPRECATED),
    // 1.3.6.1.4.1.30187.9.2.2: vtqm/ctlr, scalar
    ROW("vdnRb2CntlrRomDate", "1.3.6.1.4.1.30187.9.2.2.1", DISPLAY_STRING, RO, MANDATORY),
    ROW("vdnRb2CntlrRomRevision", "1.3.6.1.4.1.30187.9.2.2.2", DISPLAY_STRING, RO, MANDATORY),
    ROW("vdnRb2CntlrVideoStatus", "1.3.6.1.4.1.30187.9.2.2.3", INTEGER, RO, MANDATORY),
    ROW("vdnRb2CntlrBatteryEnabled", "1.3.6.1.4.1.30187.9.2.2.4", INTEGER, RW, MANDATORY),
    ROW("vdnRb2CntlrBatteryStatus", "1.3.6.1.4.1.30187.9.2.2.5", INTEGER, RO, MANDATORY),
    ROW("vdnRb2CntlrBatteryPercentCharged", "1.3.6.1.4.1.30187.9.2.2.6", INTEGER, RO, MANDATORY),
    ROW("vdnRb2CntlrAlertStatus", "1.3.6.1.4.1.30187.9.2.2.7", INTEGER, RW, MANDATORY),
    ROW("vdnRb2CntlrPendingAlerts", "1.3.6.1.4.1.30187.9.2.2.8", INTEGER, RW, MANDATORY),
    ROW("vdnRb2CntlrSelfTestErrors", "1.3.6.1.4.1.30187.9.2.2.9", INTEGER, RO, MANDATORY),
    ROW("vdnRb2CntlrAgentLocation", "1.3.6.1.4.1.30187.9.2.2.10", INTEGER, RO, MANDATORY),
    ROW("vdnRb2CntlrLastDataUpdate", "1.3.6.1.4.1.30187.9.2.2.11", OCTET_STRING, RO, MANDATORY),
    ROW("vdnRb2CntlrDataStatus", "1.3.6.1.4.1.30187.9.2.2.12", INTEGER, RO, MANDATORY),
    ROW("vdnRb2CntlrColdReboot", "1.3.6.1.4.1.30187.9.2.2.13", INTEGER, RW, MANDATORY),
    ROW("vdnRb2CntlrBadLoginAttemptsThresh", "1.3.6.1.4.1.30187.9.2.2.14", INTEGER, RO, MANDATORY),
    ROW("vdnRb2CntlrBoardSerialNumber", "1.3.6.1.4.1.30187.9.2.2.15", DISPLAY_STRING, RO, MANDATORY),
    ROW("vdnRb2CntlrRemoteSessionStatus", "1.3.6.1.4.1.30187.9.2.2.16", INTEGER, RO, MANDATORY),
    ROW("vdnRb2CntlrInterfaceStatus", "1.3.6.1.4.1.30187.9.2.2.17", INTEGER, RO, MANDATORY),
    ROW("vdnRb2CntlrSystemId", "1.3.6.1.4.1.30187.9.2.2.18", DISPLAY_STRING, RW, MANDATORY),
    ROW("vdnRb2CntlrKeyboardCableStatus", "1.3.6.1.4.1.30187.9.2.2.19", INTEGER, RO, MANDATORY),
    ROW("vdnRb2ServerIpAddress", "1.3.6.1.4.1.30187.9.2.2.20", IP_ADDRESS, RO, MANDATORY),
    ROW("vdnRb2CntlrModel", "1.3.6.1.4.1.30187.9.2.2.21", INTEGER, RO, MANDATORY),
    ROW("vdnRb2CntlrSelfTestErrorMask", "1.3.6.1.4.1.30187.9.2.2.22", INTEGER, RO, MANDATORY),
    ROW("vdnRb2CntlrMouseCableStatus", "1.3.6.1.4.1.30187.9.2.2.23", INTEGER, RO, MANDATORY),
    ROW("vdnRb2CntlrVirtualPowerCableStatus", "1.3.6.1.4.1.30187.9.2.2.24", INTEGER, RO, MANDATORY),
    ROW("vdnRb2CntlrExternalPowerCableStatus", "1.3.6.1.4.1.30187.9.2.2.25", INTEGER, RO, MANDATORY),
    ROW("vdnRb2CntlrHostGUID", "1.3.6.1.4.1.30187.9.2.2.26", OCTET_STRING, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.9.2.3: vtqm/entries, scalar
    ROW("vdnRb2EventTotalEntries", "1.3.6.1.4.1.30187.9.2.3.1", INTEGER, RW, MANDATORY),
    // 1.3.6.1.4.1.30187.9.2.3.2.1: vtqm/event, table, 1 index arc
    ROW("vdnRb2EventLogIndex", "1.3.6.1.4.1.30187.9.2.3.2.1.1", INTEGER, RO, MANDATORY),
    ROW("vdnRb2EventLogNumber", "1.3.6.1.4.1.30187.9.2.3.2.1.2", INTEGER, RO, MANDATORY),
    ROW("vdnRb2EventLogDate", "1.3.6.1.4.1.30187.9.2.3.2.1.3", OCTET_STRING, RO, MANDATORY),
    ROW("vdnRb2EventLogMessage", "1.3.6.1.4.1.30187.9.2.3.2.1.4", DISPLAY_STRING, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.9.2.4.1.1: vtqm/comm, table, 1 index arc
    ROW("vdnRb2CommPort", "1.3.6.1.4.1.30187.9.2.4.1.1.1", INTEGER, RO, MANDATORY),
    ROW("vdnRb2CommType", "1.3.6.1.4.1.30187.9.2.4.1.1.2", INTEGER, RO, MANDATORY),
    ROW("vdnRb2CommBaudRate", "1.3.6.1.4.1.30187.9.2.4.1.1.3", INTEGER, RO, MANDATORY),
    ROW("vdnRb2CommParity", "1.3.6.1.4.1.30187.9.2.4.1.1.4", INTEGER, RO, MANDATORY),
    ROW("vdnRb2CommDataBits", "1.3.6.1.4.1.30187.9.2.4.1.1.5", INTEGER, RO, MANDATORY),
    ROW("vdnRb2CommStopBits", "1.3.6.1.4.1.30187.9.2.4.1.1.6", INTEGER, RO, MANDATORY),
    ROW("vdnRb2CommModemReset", "1.3.6.1.4.1.30187.9.2.4.1.1.7", DISPLAY_STRING, RO, MANDATORY),
    ROW("vdnRb2CommModemInit", "1.3.6.1.4.1.30187.9.2.4.1.1.8", DISPLAY_STRING, RO, MANDATORY),
    ROW("vdnRb2CommModemDialPrefix", "1.3.6.1.4.1.30187.9.2.4.1.1.9", DISPLAY_STRING, RO, MANDATORY),
    ROW("vdnRb2CommPortInit", "1.3.6.1.4.1.30187.9.2.4.1.1.10", DISPLAY_STRING, RO, MANDATORY),
    ROW("vdnRb2CommDialin", "1.3.6.1.4.1.30187.9.2.4.1.1.11", INTEGER, RO, MANDATORY),
    ROW("vdnRb2CommDialbackRequired", "1.3.6.1.4.1.30187.9.2.4.1.1.12", INTEGER, RO, MANDATORY),
    ROW("vdnRb2CommNonPppConnections", "1.3.6.1.4.1.30187.9.2.4.1.1.13", INTEGER, RO, MANDATORY),
    ROW("vdnRb2CommSnmpTrapDelivery", "1.3.6.1.4.1.30187.9.2.4.1.1.14", INTEGER, RO, MANDATORY),
    ROW("vdnRb2CommPageDelivery", "1.3.6.1.4.1.30187.9.2.4.1.1.15", INTEGER, RO, MANDATORY),
    ROW("vdnRb2CommPagerBaudRate", "1.3.6.1.4.1.30187.9.2.4.1.1.16", INTEGER, RO, MANDATORY),
    ROW("vdnRb2CommPagerParity", "1.3.6.1.4.1.30187.9.2.4.1.1.17", INTEGER, RO, MANDATORY),
    ROW("vdnRb2CommPagerDataBits", "1.3.6.1.4.1.30187.9.2.4.1.1.18", INTEGER, RO, MANDATORY),
    ROW("vdnRb2CommPagerStopBits", "1.3.6.1.4.1.30187.9.2.4.1.1.19", INTEGER, RO, MANDATORY),
    ROW("vdnRb2CommPcmciaModel", "1.3.6.1.4.1.30187.9.2.4.1.1.20", DISPLAY_STRING, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.9.2.5.1.1: vtqm/niccfg, table, 1 index arc
    ROW("vdnRb2NicLocation", "1.3.6.1.4.1.30187.9.2.5.1.1.1", INTEGER, RO, MANDATORY),
    ROW("vdnRb2NicModel", "1.3.6.1.4.1.30187.9.2.5.1.1.2", DISPLAY_STRING, RO, MANDATORY),
    ROW("vdnRb2NicType", "1.3.6.1.4.1.30187.9.2.5.1.1.3", INTEGER, RO, MANDATORY),
    ROW("vdnRb2NicMacAddress", "1.3.6.1.4.1.30187.9.2.5.1.1.4", OCTET_STRING, RO, MANDATORY),
    ROW("vdnRb2NicIpAddress", "1.3.6.1.4.1.30187.9.2.5.1.1.5", IP_ADDRESS, RO, MANDATORY),
    ROW("vdnRb2NicIpSubnetMask", "1.3.6.1.4.1.30187.9.2.5.1.1.6", IP_ADDRESS, RO, MANDATORY),
    ROW("vdnRb2NicEnabledStatus", "1.3.6.1.4.1.30187.9.2.5.1.1.7", INTEGER, RO, MANDATORY),
    ROW("vdnRb2NicDuplexState", "1.3.6.1.4.1.30187.9.2.5.1.1.8", INTEGER, RO, MANDATORY),
    ROW("vdnRb2NicSpeed", "1.3.6.1.4.1.30187.9.2.5.1.1.9", INTEGER, RO, MANDATORY),
    ROW("vdnRb2NicDhcpUse", "1.3.6.1.4.1.30187.9.2.5.1.1.10", INTEGER, RO, MANDATORY),
    ROW("vdnRb2NicCondition", "1.3.6.1.4.1.30187.9.2.5.1.1.11", INTEGER, RO, MANDATORY),
    ROW("vdnRb2NicMtu", "1.3.6.1.4.1.30187.9.2.5.1.1.12", INTEGER, RO, MANDATORY),
    ROW("vdnRb2NicGatewayIpAddress", "1.3.6.1.4.1.30187.9.2.5.1.1.13", IP_ADDRESS, RO, MANDATORY),
    ROW("vdnRb2NicTqmFullQualDnsName", "1.3.6.1.4.1.30187.9.2.5.1.1.14", DISPLAY_STRING, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.9.2.5.2.1: vtqm/nicstat, table, 1 index arc
    ROW("vdnRb2NicStatsLocation", "1.3.6.1.4.1.30187.9.2.5.2.1.1", INTEGER, RO, MANDATORY),
    ROW("vdnRb2NicXmitBytes", "1.3.6.1.4.1.30187.9.2.5.2.1.2", COUNTER, RO, MANDATORY),
    ROW("vdnRb2NicXmitTotalPackets", "1.3.6.1.4.1.30187.9.2.5.2.1.3", COUNTER, RO, MANDATORY),
    ROW("vdnRb2NicXmitUnicastPackets", "1.3.6.1.4.1.30187.9.2.5.2.1.4", COUNTER, RO, MANDATORY),
    ROW("vdnRb2NicXmitNonUniPackets", "1.3.6.1.4.1.30187.9.2.5.2.1.5", COUNTER, RO, MANDATORY),
    ROW("vdnRb2NicXmitDiscardPackets", "1.3.6.1.4.1.30187.9.2.5.2.1.6", COUNTER, RO, MANDATORY),
    ROW("vdnRb2NicXmitErrorPackets", "1.3.6.1.4.1.30187.9.2.5.2.1.7", COUNTER, RO, MANDATORY),
    ROW("vdnRb2NicXmitQueueLength", "1.3.6.1.4.1.30187.9.2.5.2.1.8", COUNTER, RO, MANDATORY),
    ROW("vdnRb2NicRecvBytes", "1.3.6.1.4.1.30187.9.2.5.2.1.9", COUNTER, RO, MANDATORY),
    ROW("vdnRb2NicRecvTotalPackets", "1.3.6.1.4.1.30187.9.2.5.2.1.10", COUNTER, RO, MANDATORY),
    ROW("vdnRb2NicRecvUnicastPackets", "1.3.6.1.4.1.30187.9.2.5.2.1.11", COUNTER, RO, MANDATORY),
    ROW("vdnRb2NicRecvNonUniPackets", "1.3.6.1.4.1.30187.9.2.5.2.1.12", COUNTER, RO, MANDATORY),
    ROW("vdnRb2NicRecvDiscardPackets", "1.3.6.1.4.1.30187.9.2.5.2.1.13", COUNTER, RO, MANDATORY),
    ROW("vdnRb2NicRecvErrorPackets", "1.3.6.1.4.1.30187.9.2.5.2.1.14", COUNTER, RO, MANDATORY),
    ROW("vdnRb2NicRecvUnknownPackets", "1.3.6.1.4.1.30187.9.2.5.2.1.15", COUNTER, RO, MANDATORY),

    // ==== Group 6: health (vdnHe)
    // 1.3.6.1.4.1.30187.6.1: health/health_rev (revisions) and health/health (condition), scalars
    ROW("vdnHeMibRevMajor", "1.3.6.1.4.1.30187.6.1.1", INTEGER, RO, MANDATORY),
    ROW("vdnHeMibRevMinor", "1.3.6.1.4.1.30187.6.1.2", INTEGER, RO, MANDATORY),
    ROW("vdnHeMibCondition", "1.3.6.1.4.1.30187.6.1.3", INTEGER, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.6.2.1.1: not served
    ROW("vdnHeNw3xDriverName", "1.3.6.1.4.1.30187.6.2.1.1.1", DISPLAY_STRING, RO, DEPRECATED),
    ROW("vdnHeNw3xDriverDate", "1.3.6.1.4.1.30187.6.2.1.1.2", DISPLAY_STRING, RO, DEPRECATED),
    ROW("vdnHeNw3xDriverVersion", "1.3.6.1.4.1.30187.6.2.1.1.3", DISPLAY_STRING, RO, DEPRECATED),
    // 1.3.6.1.4.1.30187.6.2.1.4: health/OsCommon, scalar
    ROW("vdnHeOsCommonPollFreq", "1.3.6.1.4.1.30187.6.2.1.4.1", INTEGER, RW, MANDATORY),
    // 1.3.6.1.4.1.30187.6.2.1.4.2.1: health/OsCommonModule, table, 1 index arc
    ROW("vdnHeOsCommonModuleIndex", "1.3.6.1.4.1.30187.6.2.1.4.2.1.1", INTEGER, RO, DEPRECATED),
    ROW("vdnHeOsCommonModuleName", "1.3.6.1.4.1.30187.6.2.1.4.2.1.2", DISPLAY_STRING, RO, DEPRECATED),
    ROW("vdnHeOsCommonModuleVersion", "1.3.6.1.4.1.30187.6.2.1.4.2.1.3", DISPLAY_STRING, RO, DEPRECATED),
    ROW("vdnHeOsCommonModuleDate", "1.3.6.1.4.1.30187.6.2.1.4.2.1.4", OCTET_STRING, RO, DEPRECATED),
    ROW("vdnHeOsCommonModulePurpose", "1.3.6.1.4.1.30187.6.2.1.4.2.1.5", DISPLAY_STRING, RO, DEPRECATED),
    // 1.3.6.1.4.1.30187.6.2.2: health/crit_log_status, scalar
    ROW("vdnHeCritLogSupported", "1.3.6.1.4.1.30187.6.2.2.1", INTEGER, RO, MANDATORY),
    ROW("vdnHeCritLogCondition", "1.3.6.1.4.1.30187.6.2.2.2", INTEGER, RO, MANDATORY),
    ROW("vdnHeLastCritErrorAbendMsg", "1.3.6.1.4.1.30187.6.2.2.3", DISPLAY_STRING, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.6.2.2.4.1: health/crit_log, table, 1 index arc
    ROW("vdnHeCriticalErrorIndex", "1.3.6.1.4.1.30187.6.2.2.4.1.1", INTEGER, RO, MANDATORY),
    ROW("vdnHeCriticalErrorStatus", "1.3.6.1.4.1.30187.6.2.2.4.1.2", INTEGER, RW, MANDATORY),
    ROW("vdnHeCriticalErrorType", "1.3.6.1.4.1.30187.6.2.2.4.1.3", INTEGER, RO, MANDATORY),
    ROW("vdnHeCriticalErrorTime", "1.3.6.1.4.1.30187.6.2.2.4.1.4", OCTET_STRING, RO, MANDATORY),
    ROW("vdnHeCriticalErrorInfo", "1.3.6.1.4.1.30187.6.2.2.4.1.5", OCTET_STRING, RO, MANDATORY),
    ROW("vdnHeCriticalErrorDesc", "1.3.6.1.4.1.30187.6.2.2.4.1.6", DISPLAY_STRING, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.6.2.3: health/corr_log_status, scalar
    ROW("vdnHeCorrMemLogStatus", "1.3.6.1.4.1.30187.6.2.3.1", INTEGER, RO, MANDATORY),
    ROW("vdnHeCorrMemLogCondition", "1.3.6.1.4.1.30187.6.2.3.2", INTEGER, RO, MANDATORY),
    ROW("vdnHeCorrMemTotalErrs", "1.3.6.1.4.1.30187.6.2.3.3", INTEGER, RO, DEPRECATED),  // not served
    ROW("vdnHeCorrMemErrorCntThresh", "1.3.6.1.4.1.30187.6.2.3.5", INTEGER, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.6.2.3.4.1: health/corr_log, table, 1 index arc
    ROW("vdnHeCorrMemErrIndex", "1.3.6.1.4.1.30187.6.2.3.4.1.1", INTEGER, RO, MANDATORY),
    ROW("vdnHeCorrMemErrCount", "1.3.6.1.4.1.30187.6.2.3.4.1.2", INTEGER, RW, MANDATORY),
    ROW("vdnHeCorrMemErrTime", "1.3.6.1.4.1.30187.6.2.3.4.1.3", OCTET_STRING, RO, MANDATORY),
    ROW("vdnHeCorrMemErrDdr", "1.3.6.1.4.1.30187.6.2.3.4.1.4", OCTET_STRING, RO, MANDATORY),
    ROW("vdnHeCorrMemErrSyndrome", "1.3.6.1.4.1.30187.6.2.3.4.1.5", OCTET_STRING, RO, MANDATORY),
    ROW("vdnHeCorrMemErrDesc", "1.3.6.1.4.1.30187.6.2.3.4.1.6", DISPLAY_STRING, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.6.2.5: health/asr, scalar
    ROW("vdnHeAsrStatus", "1.3.6.1.4.1.30187.6.2.5.1", INTEGER, RW, MANDATORY),
    ROW("vdnHeAsrMajorVersion", "1.3.6.1.4.1.30187.6.2.5.2", INTEGER, RO, MANDATORY),
    ROW("vdnHeAsrMinorVersion", "1.3.6.1.4.1.30187.6.2.5.3", INTEGER, RO, MANDATORY),
    ROW("vdnHeAsrTimeout", "1.3.6.1.4.1.30187.6.2.5.4", INTEGER, RW, MANDATORY),
    ROW("vdnHeAsrBaseIo", "1.3.6.1.4.1.30187.6.2.5.5", INTEGER, RO, MANDATORY),
    ROW("vdnHeAsrPost", "1.3.6.1.4.1.30187.6.2.5.6", INTEGER, RO, DEPRECATED),  // not served
    ROW("vdnHeAsrReset", "1.3.6.1.4.1.30187.6.2.5.7", INTEGER, RW, MANDATORY),
    ROW("vdnHeAsrReboot", "1.3.6.1.4.1.30187.6.2.5.8", INTEGER, RW, MANDATORY),
    ROW("vdnHeAsrRebootLimit", "1.3.6.1.4.1.30187.6.2.5.9", INTEGER, RO, MANDATORY),
    ROW("vdnHeAsrRebootCount", "1.3.6.1.4.1.30187.6.2.5.10", INTEGER, RW, MANDATORY),
    ROW("vdnHeAsrPagerStatus", "1.3.6.1.4.1.30187.6.2.5.11", INTEGER, RW, MANDATORY),
    ROW("vdnHeAsrPagerNumber", "1.3.6.1.4.1.30187.6.2.5.12", DISPLAY_STRING, RW, MANDATORY),
    ROW("vdnHeAsrCommPort", "1.3.6.1.4.1.30187.6.2.5.13", INTEGER, RW, MANDATORY),
    ROW("vdnHeAsrBaudRate", "1.3.6.1.4.1.30187.6.2.5.14", INTEGER, RO, MANDATORY),
    ROW("vdnHeAsrPagerMessage", "1.3.6.1.4.1.30187.6.2.5.15", DISPLAY_STRING, RW, MANDATORY),
    ROW("vdnHeAsrBootFail", "1.3.6.1.4.1.30187.6.2.5.16", INTEGER, RO, DEPRECATED),  // not served
    ROW("vdnHeAsrCondition", "1.3.6.1.4.1.30187.6.2.5.17", INTEGER, RO, MANDATORY),
    ROW("vdnHeAsrDialInStatus", "1.3.6.1.4.1.30187.6.2.5.18", INTEGER, RW, MANDATORY),
    ROW("vdnHeAsrDialOutStatus", "1.3.6.1.4.1.30187.6.2.5.19", INTEGER, RW, MANDATORY),
    ROW("vdnHeAsrDialOutNumber", "1.3.6.1.4.1.30187.6.2.5.20", DISPLAY_STRING, RW, MANDATORY),
    ROW("vdnHeAsrNetworkAccessStatus", "1.3.6.1.4.1.30187.6.2.5.21", INTEGER, RW, MANDATORY),
    // 1.3.6.1.4.1.30187.6.2.6: health/thermal, scalar
    ROW("vdnHeThermalCondition", "1.3.6.1.4.1.30187.6.2.6.1", INTEGER, RO, MANDATORY),
    ROW("vdnHeThermalDegradedAction", "1.3.6.1.4.1.30187.6.2.6.2", INTEGER, RW, MANDATORY),
    ROW("vdnHeThermalTempStatus", "1.3.6.1.4.1.30187.6.2.6.3", INTEGER, RO, MANDATORY),
    ROW("vdnHeThermalSystemFanStatus", "1.3.6.1.4.1.30187.6.2.6.4", INTEGER, RO, MANDATORY),
    ROW("vdnHeThermalCpuFanStatus", "1.3.6.1.4.1.30187.6.2.6.5", INTEGER, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.6.2.6.6.1: health/fan, table, 1 index arc
    ROW("vdnHeThermalFanIndex", "1.3.6.1.4.1.30187.6.2.6.6.1.1", INTEGER, RO, MANDATORY),
    ROW("vdnHeThermalFanRequired", "1.3.6.1.4.1.30187.6.2.6.6.1.2", INTEGER, RO, MANDATORY),
    ROW("vdnHeThermalFanPresent", "1.3.6.1.4.1.30187.6.2.6.6.1.3", INTEGER, RO, MANDATORY),
    ROW("vdnHeThermalFanCpuFan", "1.3.6.1.4.1.30187.6.2.6.6.1.4", INTEGER, RO, MANDATORY),
    ROW("vdnHeThermalFanStatus", "1.3.6.1.4.1.30187.6.2.6.6.1.5", INTEGER, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.6.2.6.7.1: health/redundantfan, table, 2 index arcs
    ROW("vdnHeFltTolFanChassis", "1.3.6.1.4.1.30187.6.2.6.7.1.1", INTEGER, RO, MANDATORY),
    ROW("vdnHeFltTolFanIndex", "1.3.6.1.4.1.30187.6.2.6.7.1.2", INTEGER, RO, MANDATORY),
    ROW("vdnHeFltTolFanLocale", "1.3.6.1.4.1.30187.6.2.6.7.1.3", INTEGER, RO, MANDATORY),
    ROW("vdnHeFltTolFanPresent", "1.3.6.1.4.1.30187.6.2.6.7.1.4", INTEGER, RO, MANDATORY),
    ROW("vdnHeFltTolFanType", "1.3.6.1.4.1.30187.6.2.6.7.1.5", INTEGER, RO, MANDATORY),
    ROW("vdnHeFltTolFanSpeed", "1.3.6.1.4.1.30187.6.2.6.7.1.6", INTEGER, RO, MANDATORY),
    ROW("vdnHeFltTolFanRedundant", "1.3.6.1.4.1.30187.6.2.6.7.1.7", INTEGER, RO, MANDATORY),
    ROW("vdnHeFltTolFanRedundantPartner", "1.3.6.1.4.1.30187.6.2.6.7.1.8", INTEGER, RO, MANDATORY),
    ROW("vdnHeFltTolFanCondition", "1.3.6.1.4.1.30187.6.2.6.7.1.9", INTEGER, RO, MANDATORY),
    ROW("vdnHeFltTolFanHotPlug", "1.3.6.1.4.1.30187.6.2.6.7.1.10", INTEGER, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.6.2.6.8.1: health/temperature, table, 2 index arcs
    ROW("vdnHeTemperatureChassis", "1.3.6.1.4.1.30187.6.2.6.8.1.1", INTEGER, RO, MANDATORY),
    ROW("vdnHeTemperatureIndex", "1.3.6.1.4.1.30187.6.2.6.8.1.2", INTEGER, RO, MANDATORY),
    ROW("vdnHeTemperatureLocale", "1.3.6.1.4.1.30187.6.2.6.8.1.3", INTEGER, RO, MANDATORY),
    ROW("vdnHeTemperatureCelsius", "1.3.6.1.4.1.30187.6.2.6.8.1.4", INTEGER, RO, MANDATORY),
    ROW("vdnHeTemperatureThreshold", "1.3.6.1.4.1.30187.6.2.6.8.1.5", INTEGER, RW, MANDATORY),
    ROW("vdnHeTemperatureCondition", "1.3.6.1.4.1.30187.6.2.6.8.1.6", INTEGER, RO, MANDATORY),
    ROW("vdnHeTemperatureThresholdType", "1.3.6.1.4.1.30187.6.2.6.8.1.7", INTEGER, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.6.2.7: health/postmsg_cond, scalar
    ROW("vdnHePostMsgCondition", "1.3.6.1.4.1.30187.6.2.7.1", INTEGER, RO, MANDATORY),
    ROW("vdnHePostMsgEv", "1.3.6.1.4.1.30187.6.2.7.3", OCTET_STRING, RW, MANDATORY),
    // 1.3.6.1.4.1.30187.6.2.7.2.1: health/postmsg, table, 1 index arc
    ROW("vdnHePostMsgIndex", "1.3.6.1.4.1.30187.6.2.7.2.1.1", INTEGER, RO, MANDATORY),
    ROW("vdnHePostMsgCode", "1.3.6.1.4.1.30187.6.2.7.2.1.2", INTEGER, RO, MANDATORY),
    ROW("vdnHePostMsgDesc", "1.3.6.1.4.1.30187.6.2.7.2.1.3", DISPLAY_STRING, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.6.2.8: health/sysutil, scalar
    ROW("vdnHeSysUtilLifeTime", "1.3.6.1.4.1.30187.6.2.8.1", INTEGER, RO, MANDATORY),
    ROW("vdnHeSysUtilEisaBusMin", "1.3.6.1.4.1.30187.6.2.8.2", INTEGER, RO, MANDATORY),
    ROW("vdnHeSysUtilEisaBusFiveMin", "1.3.6.1.4.1.30187.6.2.8.3", INTEGER, RO, MANDATORY),
    ROW("vdnHeSysUtilEisaBusThirtyMin", "1.3.6.1.4.1.30187.6.2.8.4", INTEGER, RO, MANDATORY),
    ROW("vdnHeSysUtilEisaBusHour", "1.3.6.1.4.1.30187.6.2.8.5", INTEGER, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.6.2.8.6.1: health/sysutilpci, table, 1 index arc
    ROW("vdnHeSysUtilPciIndex", "1.3.6.1.4.1.30187.6.2.8.6.1.1", INTEGER, RO, MANDATORY),
    ROW("vdnHeSysUtilPciBus", "1.3.6.1.4.1.30187.6.2.8.6.1.2", INTEGER, RO, MANDATORY),
    ROW("vdnHeSysUtilPciDevice", "1.3.6.1.4.1.30187.6.2.8.6.1.3", INTEGER, RO, MANDATORY),
    ROW("vdnHeSysUtilPciMin", "1.3.6.1.4.1.30187.6.2.8.6.1.4", INTEGER, RO, MANDATORY),
    ROW("vdnHeSysUtilPciFiveMin", "1.3.6.1.4.1.30187.6.2.8.6.1.5", INTEGER, RO, MANDATORY),
    ROW("vdnHeSysUtilPciThirtyMin", "1.3.6.1.4.1.30187.6.2.8.6.1.6", INTEGER, RO, MANDATORY),
    ROW("vdnHeSysUtilPciHour", "1.3.6.1.4.1.30187.6.2.8.6.1.7", INTEGER, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.6.2.9: health/ftps, scalar
    ROW("vdnHeFltTolPwrSupplyCondition", "1.3.6.1.4.1.30187.6.2.9.1", INTEGER, RO, MANDATORY),
    ROW("vdnHeFltTolPwrSupplyStatus", "1.3.6.1.4.1.30187.6.2.9.2", INTEGER, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.6.2.9.3.1: health/ps, table, 2 index arcs
    ROW("vdnHeFltTolPowerSupplyChassis", "1.3.6.1.4.1.30187.6.2.9.3.1.1", INTEGER, RO, MANDATORY),
    ROW("vdnHeFltTolPowerSupplyBay", "1.3.6.1.4.1.30187.6.2.9.3.1.2", INTEGER, RO, MANDATORY),
    ROW("vdnHeFltTolPowerSupplyPresent", "1.3.6.1.4.1.30187.6.2.9.3.1.3", INTEGER, RO, MANDATORY),
    ROW("vdnHeFltTolPowerSupplyCondition", "1.3.6.1.4.1.30187.6.2.9.3.1.4", INTEGER, RO, MANDATORY),
    ROW("vdnHeFltTolPowerSupplyStatus", "1.3.6.1.4.1.30187.6.2.9.3.1.5", INTEGER, RO, MANDATORY),
    ROW("vdnHeFltTolPowerSupplyMainVoltage", "1.3.6.1.4.1.30187.6.2.9.3.1.6", INTEGER, RO, MANDATORY),
    ROW("vdnHeFltTolPowerSupplyCapacityUsed", "1.3.6.1.4.1.30187.6.2.9.3.1.7", INTEGER, RO, MANDATORY),
    ROW("vdnHeFltTolPowerSupplyCapacityMaximum", "1.3.6.1.4.1.30187.6.2.9.3.1.8", INTEGER, RO, MANDATORY),
    ROW("vdnHeFltTolPowerSupplyRedundant", "1.3.6.1.4.1.30187.6.2.9.3.1.9", INTEGER, RO, MANDATORY),
    ROW("vdnHeFltTolPowerSupplyModel", "1.3.6.1.4.1.30187.6.2.9.3.1.10", DISPLAY_STRING, RO, MANDATORY),
    ROW("vdnHeFltTolPowerSupplySerialNumber", "1.3.6.1.4.1.30187.6.2.9.3.1.11", DISPLAY_STRING, RO, MANDATORY),
    ROW("vdnHeFltTolPowerSupplyAutoRev", "1.3.6.1.4.1.30187.6.2.9.3.1.12", OCTET_STRING, RO, MANDATORY),
    ROW("vdnHeFltTolPowerSupplyHotPlug", "1.3.6.1.4.1.30187.6.2.9.3.1.13", INTEGER, RO, MANDATORY),
    ROW("vdnHeFltTolPowerSupplyFirmwareRev", "1.3.6.1.4.1.30187.6.2.9.3.1.14", DISPLAY_STRING, RO, MANDATORY),
    ROW("vdnHeFltTolPowerSupplySparePartNum", "1.3.6.1.4.1.30187.6.2.9.3.1.15", DISPLAY_STRING, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.6.2.10: health/irc, scalar
    ROW("vdnHeIRCStatus", "1.3.6.1.4.1.30187.6.2.10.1", INTEGER, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.6.2.11: health/event_log_status, scalar
    ROW("vdnHeEventLogSupported", "1.3.6.1.4.1.30187.6.2.11.1", INTEGER, RO, MANDATORY),
    ROW("vdnHeEventLogCondition", "1.3.6.1.4.1.30187.6.2.11.2", INTEGER, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.6.2.11.3.1: health/event_log, table, 1 index arc
    ROW("vdnHeEventLogEntryNumber", "1.3.6.1.4.1.30187.6.2.11.3.1.1", INTEGER, RO, MANDATORY),
    ROW("vdnHeEventLogEntrySeverity", "1.3.6.1.4.1.30187.6.2.11.3.1.2", INTEGER, RW, MANDATORY),
    ROW("vdnHeEventLogEntryClass", "1.3.6.1.4.1.30187.6.2.11.3.1.3", INTEGER, RO, MANDATORY),
    ROW("vdnHeEventLogEntryCode", "1.3.6.1.4.1.30187.6.2.11.3.1.4", INTEGER, RO, MANDATORY),
    ROW("vdnHeEventLogEntryCount", "1.3.6.1.4.1.30187.6.2.11.3.1.5", INTEGER, RO, MANDATORY),
    ROW("vdnHeEventLogInitialTime", "1.3.6.1.4.1.30187.6.2.11.3.1.6", OCTET_STRING, RO, MANDATORY),
    ROW("vdnHeEventLogUpdateTime", "1.3.6.1.4.1.30187.6.2.11.3.1.7", OCTET_STRING, RO, MANDATORY),
    ROW("vdnHeEventLogErrorDesc", "1.3.6.1.4.1.30187.6.2.11.3.1.8", DISPLAY_STRING, RO, MANDATORY),
    ROW("vdnHeEventLogFreeFormData", "1.3.6.1.4.1.30187.6.2.11.3.1.9", OCTET_STRING, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.6.2.12: health/mgmt_info, scalar
    ROW("vdnHeMgmtDisplayType", "1.3.6.1.4.1.30187.6.2.12.1", INTEGER, RO, MANDATORY),
    ROW("vdnHeMgmtDisplayText", "1.3.6.1.4.1.30187.6.2.12.2", DISPLAY_STRING, RW, MANDATORY),
    ROW("vdnHeMgmtUID", "1.3.6.1.4.1.30187.6.2.12.3", INTEGER, RW, MANDATORY),
    // 1.3.6.1.4.1.30187.6.2.13: health/power_conv_status, scalar
    ROW("vdnHePowerConverterSupported", "1.3.6.1.4.1.30187.6.2.13.1", INTEGER, RO, MANDATORY),
    ROW("vdnHePowerConverterCondition", "1.3.6.1.4.1.30187.6.2.13.2", INTEGER, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.6.2.13.3.1: health/power_conv, table, 2 index arcs
    ROW("vdnHePwrConvChassis", "1.3.6.1.4.1.30187.6.2.13.3.1.1", INTEGER, RO, MANDATORY),
    ROW("vdnHePwrConvIndex", "1.3.6.1.4.1.30187.6.2.13.3.1.2", INTEGER, RO, MANDATORY),
    ROW("vdnHePwrConvPresent", "1.3.6.1.4.1.30187.6.2.13.3.1.3", INTEGER, RO, MANDATORY),
    ROW("vdnHePwrConvSlot", "1.3.6.1.4.1.30187.6.2.13.3.1.4", INTEGER, RO, MANDATORY),
    ROW("vdnHePwrConvSocket", "1.3.6.1.4.1.30187.6.2.13.3.1.5", INTEGER, RO, MANDATORY),
    ROW("vdnHePwrConvRedundant", "1.3.6.1.4.1.30187.6.2.13.3.1.6", INTEGER, RO, MANDATORY),
    ROW("vdnHePwrConvRedundantGroupId", "1.3.6.1.4.1.30187.6.2.13.3.1.7", INTEGER, RO, MANDATORY),
    ROW("vdnHePwrConvCondition", "1.3.6.1.4.1.30187.6.2.13.3.1.8", INTEGER, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.6.2.14: health/res_mem, scalar
    ROW("vdnHeResilientMemTypeActive", "1.3.6.1.4.1.30187.6.2.14.1", INTEGER, RO, MANDATORY),
    ROW("vdnHeResilientMemTypeAvailable", "1.3.6.1.4.1.30187.6.2.14.2", INTEGER, RO, MANDATORY),
    ROW("vdnHeResilientMemStatus", "1.3.6.1.4.1.30187.6.2.14.3", INTEGER, RO, MANDATORY),
    ROW("vdnHeResilientMemCondition", "1.3.6.1.4.1.30187.6.2.14.4", INTEGER, RO, MANDATORY),
    // 1.3.6.1.4.1.30187.6.3: not served
    ROW("vdnHeTrapPkts", "1.3.6.1.4.1.30187.6.3.1", COUNTER, RO, DEPRECATED),
    ROW("vdnHeTrapLogMaxSize", "1.3.6.1.4.1.30187.6.3.2", INTEGER, RO, DEPRECATED),
    // 1.3.6.1.4.1.30187.6.3.3.1: not served
    ROW("vdnHeTrapLogIndex", "1.3.6.1.4.1.30187.6.3.3.1.1", INTEGER, RO, DEPRECATED),
    ROW("vdnHeTrapType", "1.3.6.1.4.1.30187.6.3.3.1.2", INTEGER, RO, DEPRECATED),
    ROW("vdnHeTrapTime", "1.3.6.1.4.1.30187.6.3.3.1.3", OCTET_STRING, RO, DEPRECATED),

    ROW(nullptr, nullptr, nullptr, nullptr, nullptr),
};

// Number of real rows: the closing row with null pointers is taken off by the -1. A loop from 0 to
// this count therefore never meets a null name, and a loop that stops at the null name visits the
// same rows. The closing row must stay, and stay last: without it the count would drop
// vdnHeTrapTime, the last real row. The size comes from the array, so rows can be added without
// touching this line.
const int mib_def_table_count = static_cast<int>(sizeof mib_def_table / sizeof mib_def_table[0]) - 1;

// The USB port rows map to stdeq/usbPort with one index arc, while the
// standard equipment agent writes its USB port objects as stdeq/usb.n; those
// rows are never found.

// Served rows, in the order of mib_def_table.
pairs_entry pairs_table[] = {
    // ==== Group 1: standard equipment (vdnSe)
    // 1.3.6.1.4.1.30187.1.1: stdeq/misc, scalar
    PAIR("vdnSeMibRevMajor", 0, "stdeq/misc", SCALAR),
    PAIR("vdnSeMibRevMinor", 0, "stdeq/misc", SCALAR),
    PAIR("vdnSeMibCondition", 0, "stdeq/misc", SCALAR),
    // 1.3.6.1.4.1.30187.1.2.1.4: stdeq/misc, scalar
    PAIR("vdnSeOsCommonPollFreq", 0, "stdeq/misc", SCALAR),
    // 1.3.6.1.4.1.30187.1.2.1.4.2.1: stdeq/common, table, 1 index arc
    PAIR("vdnSeOsCommonModuleIndex", 1, "stdeq/common", TABLE),
    PAIR("vdnSeOsCommonModuleName", 1, "stdeq/common", TABLE),
    PAIR("vdnSeOsCommonModuleVersion", 1, "stdeq/common", TABLE),
    PAIR("vdnSeOsCommonModuleDate", 1, "stdeq/common", TABLE),
    PAIR("vdnSeOsCommonModulePurpose", 1, "stdeq/common", TABLE),
    // 1.3.6.1.4.1.30187.1.2.2.1.1: stdeq/cpu, table, 1 index arc
    PAIR("vdnSeCpuUnitIndex", 1, "stdeq/cpu", TABLE),
    PAIR("vdnSeCpuSlot", 1, "stdeq/cpu", TABLE),
    PAIR("vdnSeCpuName", 1, "stdeq/cpu", TABLE),
    PAIR("vdnSeCpuSpeed", 1, "stdeq/cpu", TABLE),
    PAIR("vdnSeCpuStep", 1, "stdeq/cpu", TABLE),
    PAIR("vdnSeCpuStatus", 1, "stdeq/cpu", TABLE),
    PAIR("vdnSeCpuExtSpeed", 1, "stdeq/cpu", TABLE),
    PAIR("vdnSeCpuDesigner", 1, "stdeq/cpu", TABLE),
    PAIR("vdnSeCpuSocketNumber", 1, "stdeq/cpu", TABLE),
    PAIR("vdnSeCpuThreshPassed", 1, "stdeq/cpu", TABLE),
    // 1.3.6.1.4.1.30187.1.2.2.2.1: stdeq/fpu, table, 2 index arcs
    PAIR("vdnSeFpuUnitIndex", 2, "stdeq/fpu", TABLE),
    PAIR("vdnSeFpuChipIndex", 2, "stdeq/fpu", TABLE),
    PAIR("vdnSeFpuSlot", 2, "stdeq/fpu", TABLE),
    PAIR("vdnSeFpuName", 2, "stdeq/fpu", TABLE),
    PAIR("vdnSeFpuSpeed", 2, "stdeq/fpu", TABLE),
    PAIR("vdnSeFpuType", 2, "stdeq/fpu", TABLE),
    // 1.3.6.1.4.1.30187.1.2.2.3.1: stdeq/cache, table, 2 index arcs
    PAIR("vdnSeCpuCacheUnitIndex", 2, "stdeq/cache", TABLE),
    PAIR("vdnSeCpuCacheLevelIndex", 2, "stdeq/cache", TABLE),
    PAIR("vdnSeCpuCacheSize", 2, "stdeq/cache", TABLE),
    PAIR("vdnSeCpuCacheSpeed", 2, "stdeq/cache", TABLE),
    PAIR("vdnSeCpuCacheStatus", 2, "stdeq/cache", TABLE),
    PAIR("vdnSeCpuCacheWritePolicy", 2, "stdeq/cache", TABLE),
    // 1.3.6.1.4.1.30187.1.2.3: stdeq/misc, scalar
    PAIR("vdnSeBaseMem", 0, "stdeq/misc", SCALAR),
    PAIR("vdnSeTotalMem", 0, "stdeq/misc", SCALAR),
    // 1.3.6.1.4.1.30187.1.2.4: stdeq/misc, scalar
    PAIR("vdnSeIsaCmosRaw", 0, "stdeq/misc", SCALAR),
    // 1.3.6.1.4.1.30187.1.2.5.1.1: stdeq/slot, table, 1 index arc
    PAIR("vdnSeEisaSlotIndex", 1, "stdeq/slot", TABLE),
    PAIR("vdnSeEisaSlotRaw", 1, "stdeq/slot", TABLE),
    PAIR("vdnSeEisaSlotBoardId", 1, "stdeq/slot", TABLE),
    PAIR("vdnSeEisaSlotBoardName", 1, "stdeq/slot", TABLE),
    PAIR("vdnSeEisaSlotCfRev", 1, "stdeq/slot", TABLE),
    PAIR("vdnSeEisaSlotType", 1, "stdeq/slot", TABLE),
    // 1.3.6.1.4.1.30187.1.2.5.2.1: stdeq/func, table, 2 index arcs
    PAIR("vdnSeEisaFunctSlotIndex", 2, "stdeq/func", TABLE),
    PAIR("vdnSeEisaFunctIndex", 2, "stdeq/func", TABLE),
    PAIR("vdnSeEisaFunctStatus", 2, "stdeq/func", TABLE),
    PAIR("vdnSeEisaFunctType", 2, "stdeq/func", TABLE),
    PAIR("vdnSeEisaFunctCfgRev", 2, "stdeq/func", TABLE),
    PAIR("vdnSeEisaFunctSels", 2, "stdeq/func", TABLE),
    PAIR("vdnSeEisaFunctInfo", 2, "stdeq/func", TABLE),
    // 1.3.6.1.4.1.30187.1.2.5.3.1: stdeq/mem, table, 3 index arcs
    PAIR("vdnSeEisaMemSlotIndex", 3, "stdeq/mem", TABLE),
    PAIR("vdnSeEisaMemFunctIndex", 3, "stdeq/mem", TABLE),
    PAIR("vdnSeEisaMemAllocIndex", 3, "stdeq/mem", TABLE),
    PAIR("vdnSeEisaMemStartAddr", 3, "stdeq/mem", TABLE),
    PAIR("vdnSeEisaMemSize", 3, "stdeq/mem", TABLE),
    PAIR("vdnSeEisaMemShare", 3, "stdeq/mem", TABLE),
    PAIR("vdnSeEisaMemType", 3, "stdeq/mem", TABLE),
    PAIR("vdnSeEisaMemCache", 3, "stdeq/mem", TABLE),
    PAIR("vdnSeEisaMemAccess", 3, "stdeq/mem", TABLE),
    PAIR("vdnSeEisaMemDecode", 3, "stdeq/mem", TABLE),
    PAIR("vdnSeEisaMemDataSize", 3, "stdeq/mem", TABLE),
    // 1.3.6.1.4.1.30187.1.2.5.4.1: stdeq/irq, table, 3 index arcs
    PAIR("vdnSeEisaIntSlotIndex", 3, "stdeq/irq", TABLE),
    PAIR("vdnSeEisaIntFunctIndex", 3, "stdeq/irq", TABLE),
    PAIR("vdnSeEisaIntAllocIndex", 3, "stdeq/irq", TABLE),
    PAIR("vdnSeEisaIntNum", 3, "stdeq/irq", TABLE),
    PAIR("vdnSeEisaIntShare", 3, "stdeq/irq", TABLE),
    PAIR("vdnSeEisaIntTrigger", 3, "stdeq/irq", TABLE),
    // 1.3.6.1.4.1.30187.1.2.5.5.1: stdeq/dma, table, 3 index arcs
    PAIR("vdnSeEisaDmaSlotIndex", 3, "stdeq/dma", TABLE),
    PAIR("vdnSeEisaDmaFunctIndex", 3, "stdeq/dma", TABLE),
    PAIR("vdnSeEisaDmaAllocIndex", 3, "stdeq/dma", TABLE),
    PAIR("vdnSeEisaDmaChannel", 3, "stdeq/dma", TABLE),
    PAIR("vdnSeEisaDmaShare", 3, "stdeq/dma", TABLE),
    PAIR("vdnSeEisaDmaTiming", 3, "stdeq/dma", TABLE),
    PAIR("vdnSeEisaDmaXfer", 3, "stdeq/dma", TABLE),
    PAIR("vdnSeEisaDmaXferCount", 3, "stdeq/dma", TABLE),
    // 1.3.6.1.4.1.30187.1.2.5.6.1: stdeq/port, table, 3 index arcs
    PAIR("vdnSeEisaPortSlotIndex", 3, "stdeq/port", TABLE),
    PAIR("vdnSeEisaPortFunctIndex", 3, "stdeq/port", TABLE),
    PAIR("vdnSeEisaPortAllocIndex", 3, "stdeq/port", TABLE),
    PAIR("vdnSeEisaPortAddr", 3, "stdeq/port", TABLE),
    PAIR("vdnSeEisaPortShare", 3, "stdeq/port", TABLE),
    PAIR("vdnSeEisaPortSize", 3, "stdeq/port", TABLE),
    // 1.3.6.1.4.1.30187.1.2.5.7.1: stdeq/free, table, 2 index arcs
    PAIR("vdnSeEisaFreeFormSlotIndex", 2, "stdeq/free", TABLE),
    PAIR("vdnSeEisaFreeFormFunctIndex", 2, "stdeq/free", TABLE),
    PAIR("vdnSeEisaFreeFormValue", 2, "stdeq/free", TABLE),
    // 1.3.6.1.4.1.30187.1.2.5.8.1: stdeq/init, table, 3 index arcs
    PAIR("vdnSeEisaInitSlotIndex", 3, "stdeq/init", TABLE),
    PAIR("vdnSeEisaInitFunctIndex", 3, "stdeq/init", TABLE),
    PAIR("vdnSeEisaInitAllocIndex", 3, "stdeq/init", TABLE),
    PAIR("vdnSeEisaInitUseMask", 3, "stdeq/init", TABLE),
    PAIR("vdnSeEisaInitAccess", 3, "stdeq/init", TABLE),
    PAIR("vdnSeEisaInitAddr", 3, "stdeq/init", TABLE),
    PAIR("vdnSeEisaInitValue", 3, "stdeq/init", TABLE),
    PAIR("vdnSeEisaInitMask", 3, "stdeq/init", TABLE),
    // 1.3.6.1.4.1.30187.1.2.6: stdeq/misc, scalar
    PAIR("vdnSeSysRomVer", 0, "stdeq/misc", SCALAR),
    PAIR("vdnSeBiosRomDataRaw", 0, "stdeq/misc", SCALAR),
    PAIR("vdnSeRedundantSysRomVer", 0, "stdeq/misc", SCALAR),
    // 1.3.6.1.4.1.30187.1.2.7: stdeq/misc, scalar
    PAIR("vdnSeKeyboardDesc", 0, "stdeq/misc", SCALAR),
    // 1.3.6.1.4.1.30187.1.2.8: stdeq/misc, scalar
    PAIR("vdnSeVideoDesc", 0, "stdeq/misc", SCALAR),
    // 1.3.6.1.4.1.30187.1.2.9.1.1: stdeq/serial, table, 1 index arc
    PAIR("vdnSeSerialPortIndex", 1, "stdeq/serial", TABLE),
    PAIR("vdnSeSerialPortAddr", 1, "stdeq/serial", TABLE),
    PAIR("vdnSeSerialPortDesc", 1, "stdeq/serial", TABLE),
    // 1.3.6.1.4.1.30187.1.2.10.1.1: stdeq/parallel, table, 1 index arc
    PAIR("vdnSeParallelPortIndex", 1, "stdeq/parallel", TABLE),
    PAIR("vdnSeParallelPortAddr", 1, "stdeq/parallel", TABLE),
    PAIR("vdnSeParallelPortDesc", 1, "stdeq/parallel", TABLE),
    // 1.3.6.1.4.1.30187.1.2.11.1.1: stdeq/floppyDisk, table, 1 index arc
    PAIR("vdnSeFloppyDiskIndex", 1, "stdeq/floppyDisk", TABLE),
    PAIR("vdnSeFloppyDiskType", 1, "stdeq/floppyDisk", TABLE),
    // 1.3.6.1.4.1.30187.1.2.12.1.1: stdeq/fixedDisk, table, 1 index arc
    PAIR("vdnSeFixedDiskIndex", 1, "stdeq/fixedDisk", TABLE),
    PAIR("vdnSeFixedDiskType", 1, "stdeq/fixedDisk", TABLE),
    PAIR("vdnSeFixedDiskCyls", 1, "stdeq/fixedDisk", TABLE),
    PAIR("vdnSeFixedDiskHeads", 1, "stdeq/fixedDisk", TABLE),
    PAIR("vdnSeFixedDiskSectors", 1, "stdeq/fixedDisk", TABLE),
    PAIR("vdnSeFixedDiskCapacity", 1, "stdeq/fixedDisk", TABLE),
    // 1.3.6.1.4.1.30187.1.2.13.1.1: stdeq/pcislot, table, 2 index arcs
    PAIR("vdnSePciSlotBusNumberIndex", 2, "stdeq/pcislot", TABLE),
    PAIR("vdnSePciSlotDeviceNumberIndex", 2, "stdeq/pcislot", TABLE),
    PAIR("vdnSePciPhysSlot", 2, "stdeq/pcislot", TABLE),
    PAIR("vdnSePciSlotSubSystemID", 2, "stdeq/pcislot", TABLE),
    PAIR("vdnSePciSlotBoardName", 2, "stdeq/pcislot", TABLE),
    PAIR("vdnSePciSlotWidth", 2, "stdeq/pcislot", TABLE),
    PAIR("vdnSePciSlotSpeed", 2, "stdeq/pcislot", TABLE),
    PAIR("vdnSePciSlotExtendedInfo", 2, "stdeq/pcislot", TABLE),
    PAIR("vdnSePciSlotType", 2, "stdeq/pcislot", TABLE),
    PAIR("vdnSePciSlotCurrentMode", 2, "stdeq/pcislot", TABLE),
    PAIR("vdnSePciMaxSlotSpeed", 2, "stdeq/pcislot", TABLE),
    PAIR("vdnSePciXMaxSlotSpeed", 2, "stdeq/pcislot", TABLE),
    PAIR("vdnSePciCurrentSlotSpeed", 2, "stdeq/pcislot", TABLE),
    // 1.3.6.1.4.1.30187.1.2.13.2.1: stdeq/pcifunc, table, 3 index arcs
    PAIR("vdnSePciFunctBusNumberIndex", 3, "stdeq/pcifunc", TABLE),
    PAIR("vdnSePciFunctDeviceNumberIndex", 3, "stdeq/pcifunc", TABLE),
    PAIR("vdnSePciFunctIndex", 3, "stdeq/pcifunc", TABLE),
    PAIR("vdnSePciFunctClassCode", 3, "stdeq/pcifunc", TABLE),
    PAIR("vdnSePciFunctClassDescription", 3, "stdeq/pcifunc", TABLE),
    PAIR("vdnSePciFunctDeviceID", 3, "stdeq/pcifunc", TABLE),
    PAIR("vdnSePciFunctVendorID", 3, "stdeq/pcifunc", TABLE),
    PAIR("vdnSePciFunctRevID", 3, "stdeq/pcifunc", TABLE),
    PAIR("vdnSePciFunctIntLine", 3, "stdeq/pcifunc", TABLE),
    PAIR("vdnSePciFunctDevStatus", 3, "stdeq/pcifunc", TABLE),
    // 1.3.6.1.4.1.30187.1.2.13.3.1: stdeq/pcimem, table, 4 index arcs
    PAIR("vdnSePciMemoryBusNumberIndex", 4, "stdeq/pcimem", TABLE),
    PAIR("vdnSePciMemoryDeviceNumberIndex", 4, "stdeq/pcimem", TABLE),
    PAIR("vdnSePciMemoryFunctionIndex", 4, "stdeq/pcimem", TABLE),
    PAIR("vdnSePciMemoryIndex", 4, "stdeq/pcimem", TABLE),
    PAIR("vdnSePciMemoryBaseAddr", 4, "stdeq/pcimem", TABLE),
    PAIR("vdnSePciMemoryType", 4, "stdeq/pcimem", TABLE),
    PAIR("vdnSePciMemorySize", 4, "stdeq/pcimem", TABLE),
    // 1.3.6.1.4.1.30187.1.2.15.1.1: stdeq/usbPort, table, 1 index arc
    PAIR("vdnSeUSBPortIndex", 1, "stdeq/usbPort", TABLE),
    PAIR("vdnSeUSBPortType", 1, "stdeq/usbPort", TABLE),

    // ==== Group 2: system information (vdnSi)
    // 1.3.6.1.4.1.30187.2.1: stdeq/sinfo, scalar
    PAIR("vdnSiMibRevMajor", 0, "stdeq/sinfo", SCALAR),
    PAIR("vdnSiMibRevMinor", 0, "stdeq/sinfo", SCALAR),
    PAIR("vdnSiMibCondition", 0, "stdeq/sinfo", SCALAR),
    // 1.3.6.1.4.1.30187.2.2.1.4: stdeq/sinfo, scalar
    PAIR("vdnSiOsCommonPollFreq", 0, "stdeq/sinfo", SCALAR),
    // 1.3.6.1.4.1.30187.2.2.1.4.2.1: stdeq/sinfo1, table, 1 index arc
    PAIR("vdnSiOsCommonModuleIndex", 1, "stdeq/sinfo1", TABLE),
    PAIR("vdnSiOsCommonModuleName", 1, "stdeq/sinfo1", TABLE),
    PAIR("vdnSiOsCommonModuleVersion", 1, "stdeq/sinfo1", TABLE),
    PAIR("vdnSiOsCommonModuleDate", 1, "stdeq/sinfo1", TABLE),
    PAIR("vdnSiOsCommonModulePurpose", 1, "stdeq/sinfo1", TABLE),
    // 1.3.6.1.4.1.30187.2.2.2: stdeq/sinfo, scalar
    PAIR("vdnSiSysSerialNum", 0, "stdeq/sinfo", SCALAR),
    PAIR("vdnSiFormFactor", 0, "stdeq/sinfo", SCALAR),
    PAIR("vdnSiAssetTag", 0, "stdeq/sinfo", SCALAR),
    PAIR("vdnSiSysServiceNum", 0, "stdeq/sinfo", SCALAR),
    // 1.3.6.1.4.1.30187.2.2.3: stdeq/sinfo, scalar
    PAIR("vdnSiPowerOnPassword", 0, "stdeq/sinfo", SCALAR),
    PAIR("vdnSiNetServerMode", 0, "stdeq/sinfo", SCALAR),
    PAIR("vdnSiQuickLockPassword", 0, "stdeq/sinfo", SCALAR),
    PAIR("vdnSiQuickBlank", 0, "stdeq/sinfo", SCALAR),
    PAIR("vdnSiDisketteBootControl", 0, "stdeq/sinfo", SCALAR),
    PAIR("vdnSiSerialPortAControl", 0, "stdeq/sinfo", SCALAR),
    PAIR("vdnSiSerialPortBControl", 0, "stdeq/sinfo", SCALAR),
    PAIR("vdnSiParallelPortControl", 0, "stdeq/sinfo", SCALAR),
    PAIR("vdnSiFloppyDiskControl", 0, "stdeq/sinfo", SCALAR),
    PAIR("vdnSiFixedDiskControl", 0, "stdeq/sinfo", SCALAR),
    // 1.3.6.1.4.1.30187.2.2.4: stdeq/sinfo, scalar
    PAIR("vdnSiProductId", 0, "stdeq/sinfo", SCALAR),
    PAIR("vdnSiProductName", 0, "stdeq/sinfo", SCALAR),
    PAIR("vdnSiAuxiliaryInput", 0, "stdeq/sinfo", SCALAR),
    PAIR("vdnSiSystemId", 0, "stdeq/sinfo", SCALAR),
    PAIR("vdnSiQuickTestRomDate", 0, "stdeq/sinfo", SCALAR),
    PAIR("vdnSiReboot", 0, "stdeq/sinfo", SCALAR),
    PAIR("vdnSiRebootFlags", 0, "stdeq/sinfo", SCALAR),
    PAIR("vdnSiServerSystemId", 0, "stdeq/sinfo", SCALAR),
    // 1.3.6.1.4.1.30187.2.2.4.5.1: stdeq/memodule, table, 2 index arcs
    PAIR("vdnSiMemBoardIndex", 2, "stdeq/memodule", TABLE),
    PAIR("vdnSiMemModuleIndex", 2, "stdeq/memodule", TABLE),
    PAIR("vdnSiMemModuleSize", 2, "stdeq/memodule", TABLE),
    PAIR("vdnSiMemModuleType", 2, "stdeq/memodule", TABLE),
    PAIR("vdnSiMemModuleSpeed", 2, "stdeq/memodule", TABLE),
    PAIR("vdnSiMemModuleTechnology", 2, "stdeq/memodule", TABLE),
    PAIR("vdnSiMemModuleManufacturer", 2, "stdeq/memodule", TABLE),
    PAIR("vdnSiMemModulePartNo", 2, "stdeq/memodule", TABLE),
    PAIR("vdnSiMemModuleDate", 2, "stdeq/memodule", TABLE),
    PAIR("vdnSiMemModuleSerialNo", 2, "stdeq/memodule", TABLE),
    PAIR("vdnSiMemModuleECCStatus", 2, "stdeq/memodule", TABLE),
    // 1.3.6.1.4.1.30187.2.2.4.11.1: stdeq/cpumicropatch, table, 1 index arc
    PAIR("vdnSiProcMicroPatchIndex", 1, "stdeq/cpumicropatch", TABLE),
    PAIR("vdnSiProcMicroPatchId", 1, "stdeq/cpumicropatch", TABLE),
    PAIR("vdnSiProcMicroPatchDate", 1, "stdeq/cpumicropatch", TABLE),
    PAIR("vdnSiProcMicroPatchFamily", 1, "stdeq/cpumicropatch", TABLE),
    // 1.3.6.1.4.1.30187.2.2.5: stdeq/sinfo, scalar
    PAIR("vdnSiCurRevDate", 0, "stdeq/sinfo", SCALAR),
    PAIR("vdnSiPrevRevDate", 0, "stdeq/sinfo", SCALAR),
    // 1.3.6.1.4.1.30187.2.2.5.3.1: stdeq/boardrev, table, 2 index arcs
    PAIR("vdnSiBoardRevSlotIndex", 2, "stdeq/boardrev", TABLE),
    PAIR("vdnSiBoardRevIndex", 2, "stdeq/boardrev", TABLE),
    PAIR("vdnSiBoardRevId", 2, "stdeq/boardrev", TABLE),
    PAIR("vdnSiBoardRevCur", 2, "stdeq/boardrev", TABLE),
    PAIR("vdnSiBoardRevPrev", 2, "stdeq/boardrev", TABLE),
    // 1.3.6.1.4.1.30187.2.2.6: stdeq/sinfo, scalar
    PAIR("vdnSiRackServerShutdownRole", 0, "stdeq/sinfo", SCALAR),
    PAIR("vdnSiRackServerMasterName", 0, "stdeq/sinfo", SCALAR),

    // ==== Group 9: remote management board (vdnRb2)
    // 1.3.6.1.4.1.30187.9.1: vtqm/misc, scalar
    PAIR("vdnRb2MibRevMajor", 0, "vtqm/misc", SCALAR),
    PAIR("vdnRb2MibRevMinor", 0, "vtqm/misc", SCALAR),
    PAIR("vdnRb2MibCondition", 0, "vtqm/misc", SCALAR),
    // 1.3.6.1.4.1.30187.9.2.1.4: vtqm/misc, scalar
    PAIR("vdnRb2OsCommonPollFreq", 0, "vtqm/misc", SCALAR),
    // 1.3.6.1.4.1.30187.9.2.1.4.2.1: vtqm/common, table, 1 index arc
    PAIR("vdnRb2OsCommonModuleIndex", 1, "vtqm/common", TABLE),
    PAIR("vdnRb2OsCommonModuleName", 1, "vtqm/common", TABLE),
    PAIR("vdnRb2OsCommonModuleVersion", 1, "vtqm/common", TABLE),
    PAIR("vdnRb2OsCommonModuleDate", 1, "vtqm/common", TABLE),
    PAIR("vdnRb2OsCommonModulePurpose", 1, "vtqm/common", TABLE),
    // 1.3.6.1.4.1.30187.9.2.2: vtqm/ctlr, scalar
    PAIR("vdnRb2CntlrRomDate", 0, "vtqm/ctlr", SCALAR),
    PAIR("vdnRb2CntlrRomRevision", 0, "vtqm/ctlr", SCALAR),
    PAIR("vdnRb2CntlrVideoStatus", 0, "vtqm/ctlr", SCALAR),
    PAIR("vdnRb2CntlrBatteryEnabled", 0, "vtqm/ctlr", SCALAR),
    PAIR("vdnRb2CntlrBatteryStatus", 0, "vtqm/ctlr", SCALAR),
    PAIR("vdnRb2CntlrBatteryPercentCharged", 0, "vtqm/ctlr", SCALAR),
    PAIR("vdnRb2CntlrAlertStatus", 0, "vtqm/ctlr", SCALAR),
    PAIR("vdnRb2CntlrPendingAlerts", 0, "vtqm/ctlr", SCALAR),
    PAIR("vdnRb2CntlrSelfTestErrors", 0, "vtqm/ctlr", SCALAR),
    PAIR("vdnRb2CntlrAgentLocation", 0, "vtqm/ctlr", SCALAR),
    PAIR("vdnRb2CntlrLastDataUpdate", 0, "vtqm/ctlr", SCALAR),
    PAIR("vdnRb2CntlrDataStatus", 0, "vtqm/ctlr", SCALAR),
    PAIR("vdnRb2CntlrColdReboot", 0, "vtqm/ctlr", SCALAR),
    PAIR("vdnRb2CntlrBadLoginAttemptsThresh", 0, "vtqm/ctlr", SCALAR),
    PAIR("vdnRb2CntlrBoardSerialNumber", 0, "vtqm/ctlr", SCALAR),
    PAIR("vdnRb2CntlrRemoteSessionStatus", 0, "vtqm/ctlr", SCALAR),
    PAIR("vdnRb2CntlrInterfaceStatus", 0, "vtqm/ctlr", SCALAR),
    PAIR("vdnRb2CntlrSystemId", 0, "vtqm/ctlr", SCALAR),
    PAIR("vdnRb2CntlrKeyboardCableStatus", 0, "vtqm/ctlr", SCALAR),
    PAIR("vdnRb2ServerIpAddress", 0, "vtqm/ctlr", SCALAR),
    PAIR("vdnRb2CntlrModel", 0, "vtqm/ctlr", SCALAR),
    PAIR("vdnRb2CntlrSelfTestErrorMask", 0, "vtqm/ctlr", SCALAR),
    PAIR("vdnRb2CntlrMouseCableStatus", 0, "vtqm/ctlr", SCALAR),
    PAIR("vdnRb2CntlrVirtualPowerCableStatus", 0, "vtqm/ctlr", SCALAR),
    PAIR("vdnRb2CntlrExternalPowerCableStatus", 0, "vtqm/ctlr", SCALAR),
    PAIR("vdnRb2CntlrHostGUID", 0, "vtqm/ctlr", SCALAR),
    // 1.3.6.1.4.1.30187.9.2.3: vtqm/entries, scalar
    PAIR("vdnRb2EventTotalEntries", 0, "vtqm/entries", SCALAR),
    // 1.3.6.1.4.1.30187.9.2.3.2.1: vtqm/event, table, 1 index arc
    PAIR("vdnRb2EventLogIndex", 1, "vtqm/event", TABLE),
    PAIR("vdnRb2EventLogNumber", 1, "vtqm/event", TABLE),
    PAIR("vdnRb2EventLogDate", 1, "vtqm/event", TABLE),
    PAIR("vdnRb2EventLogMessage", 1, "vtqm/event", TABLE),
    // 1.3.6.1.4.1.30187.9.2.4.1.1: vtqm/comm, table, 1 index arc
    PAIR("vdnRb2CommPort", 1, "vtqm/comm", TABLE),
    PAIR("vdnRb2CommType", 1, "vtqm/comm", TABLE),
    PAIR("vdnRb2CommBaudRate", 1, "vtqm/comm", TABLE),
    PAIR("vdnRb2CommParity", 1, "vtqm/comm", TABLE),
    PAIR("vdnRb2CommDataBits", 1, "vtqm/comm", TABLE),
    PAIR("vdnRb2CommStopBits", 1, "vtqm/comm", TABLE),
    PAIR("vdnRb2CommModemReset", 1, "vtqm/comm", TABLE),
    PAIR("vdnRb2CommModemInit", 1, "vtqm/comm", TABLE),
    PAIR("vdnRb2CommModemDialPrefix", 1, "vtqm/comm", TABLE),
    PAIR("vdnRb2CommPortInit", 1, "vtqm/comm", TABLE),
    PAIR("vdnRb2CommDialin", 1, "vtqm/comm", TABLE),
    PAIR("vdnRb2CommDialbackRequired", 1, "vtqm/comm", TABLE),
    PAIR("vdnRb2CommNonPppConnections", 1, "vtqm/comm", TABLE),
    PAIR("vdnRb2CommSnmpTrapDelivery", 1, "vtqm/comm", TABLE),
    PAIR("vdnRb2CommPageDelivery", 1, "vtqm/comm", TABLE),
    PAIR("vdnRb2CommPagerBaudRate", 1, "vtqm/comm", TABLE),
    PAIR("vdnRb2CommPagerParity", 1, "vtqm/comm", TABLE),
    PAIR("vdnRb2CommPagerDataBits", 1, "vtqm/comm", TABLE),
    PAIR("vdnRb2CommPagerStopBits", 1, "vtqm/comm", TABLE),
    PAIR("vdnRb2CommPcmciaModel", 1, "vtqm/comm", TABLE),
    // 1.3.6.1.4.1.30187.9.2.5.1.1: vtqm/niccfg, table, 1 index arc
    PAIR("vdnRb2NicLocation", 1, "vtqm/niccfg", TABLE),
    PAIR("vdnRb2NicModel", 1, "vtqm/niccfg", TABLE),
    PAIR("vdnRb2NicType", 1, "vtqm/niccfg", TABLE),
    PAIR("vdnRb2NicMacAddress", 1, "vtqm/niccfg", TABLE),
    PAIR("vdnRb2NicIpAddress", 1, "vtqm/niccfg", TABLE),
    PAIR("vdnRb2NicIpSubnetMask", 1, "vtqm/niccfg", TABLE),
    PAIR("vdnRb2NicEnabledStatus", 1, "vtqm/niccfg", TABLE),
    PAIR("vdnRb2NicDuplexState", 1, "vtqm/niccfg", TABLE),
    PAIR("vdnRb2NicSpeed", 1, "vtqm/niccfg", TABLE),
    PAIR("vdnRb2NicDhcpUse", 1, "vtqm/niccfg", TABLE),
    PAIR("vdnRb2NicCondition", 1, "vtqm/niccfg", TABLE),
    PAIR("vdnRb2NicMtu", 1, "vtqm/niccfg", TABLE),
    PAIR("vdnRb2NicGatewayIpAddress", 1, "vtqm/niccfg", TABLE),
    PAIR("vdnRb2NicTqmFullQualDnsName", 1, "vtqm/niccfg", TABLE),
    // 1.3.6.1.4.1.30187.9.2.5.2.1: vtqm/nicstat, table, 1 index arc
    PAIR("vdnRb2NicStatsLocation", 1, "vtqm/nicstat", TABLE),
    PAIR("vdnRb2NicXmitBytes", 1, "vtqm/nicstat", TABLE),
    PAIR("vdnRb2NicXmitTotalPackets", 1, "vtqm/nicstat", TABLE),
    PAIR("vdnRb2NicXmitUnicastPackets", 1, "vtqm/nicstat", TABLE),
    PAIR("vdnRb2NicXmitNonUniPackets", 1, "vtqm/nicstat", TABLE),
    PAIR("vdnRb2NicXmitDiscardPackets", 1, "vtqm/nicstat", TABLE),
    PAIR("vdnRb2NicXmitErrorPackets", 1, "vtqm/nicstat", TABLE),
    PAIR("vdnRb2NicXmitQueueLength", 1, "vtqm/nicstat", TABLE),
    PAIR("vdnRb2NicRecvBytes", 1, "vtqm/nicstat", TABLE),
    PAIR("vdnRb2NicRecvTotalPackets", 1, "vtqm/nicstat", TABLE),
    PAIR("vdnRb2NicRecvUnicastPackets", 1, "vtqm/nicstat", TABLE),
    PAIR("vdnRb2NicRecvNonUniPackets", 1, "vtqm/nicstat", TABLE),
    PAIR("vdnRb2NicRecvDiscardPackets", 1, "vtqm/nicstat", TABLE),
    PAIR("vdnRb2NicRecvErrorPackets", 1, "vtqm/nicstat", TABLE),
    PAIR("vdnRb2NicRecvUnknownPackets", 1, "vtqm/nicstat", TABLE),

    // ==== Group 6: health (vdnHe)
    // 1.3.6.1.4.1.30187.6.1: health/health_rev (revisions) and health/health (condition), scalars
    PAIR("vdnHeMibRevMajor", 0, "health/health_rev", SCALAR),
    PAIR("vdnHeMibRevMinor", 0, "health/health_rev", SCALAR),
    PAIR("vdnHeMibCondition", 0, "health/health", SCALAR),
    // 1.3.6.1.4.1.30187.6.2.1.4: health/OsCommon, scalar
    PAIR("vdnHeOsCommonPollFreq", 0, "health/OsCommon", SCALAR),
    // 1.3.6.1.4.1.30187.6.2.1.4.2.1: health/OsCommonModule, table, 1 index arc
    PAIR("vdnHeOsCommonModuleIndex", 1, "health/OsCommonModule", TABLE),
    PAIR("vdnHeOsCommonModuleName", 1, "health/OsCommonModule", TABLE),
    PAIR("vdnHeOsCommonModuleVersion", 1, "health/OsCommonModule", TABLE),
    PAIR("vdnHeOsCommonModuleDate", 1, "health/OsCommonModule", TABLE),
    PAIR("vdnHeOsCommonModulePurpose", 1, "health/OsCommonModule", TABLE),
    // 1.3.6.1.4.1.30187.6.2.2: health/crit_log_status, scalar
    PAIR("vdnHeCritLogSupported", 0, "health/crit_log_status", SCALAR),
    PAIR("vdnHeCritLogCondition", 0, "health/crit_log_status", SCALAR),
    PAIR("vdnHeLastCritErrorAbendMsg", 0, "health/crit_log_status", SCALAR),
    // 1.3.6.1.4.1.30187.6.2.2.4.1: health/crit_log, table, 1 index arc
    PAIR("vdnHeCriticalErrorIndex", 1, "health/crit_log", TABLE),
    PAIR("vdnHeCriticalErrorStatus", 1, "health/crit_log", TABLE),
    PAIR("vdnHeCriticalErrorType", 1, "health/crit_log", TABLE),
    PAIR("vdnHeCriticalErrorTime", 1, "health/crit_log", TABLE),
    PAIR("vdnHeCriticalErrorInfo", 1, "health/crit_log", TABLE),
    PAIR("vdnHeCriticalErrorDesc", 1, "health/crit_log", TABLE),
    // 1.3.6.1.4.1.30187.6.2.3: health/corr_log_status, scalar
    PAIR("vdnHeCorrMemLogStatus", 0, "health/corr_log_status", SCALAR),
    PAIR("vdnHeCorrMemLogCondition", 0, "health/corr_log_status", SCALAR),
    PAIR("vdnHeCorrMemErrorCntThresh", 0, "health/corr_log_status", SCALAR),
    // 1.3.6.1.4.1.30187.6.2.3.4.1: health/corr_log, table, 1 index arc
    PAIR("vdnHeCorrMemErrIndex", 1, "health/corr_log", TABLE),
    PAIR("vdnHeCorrMemErrCount", 1, "health/corr_log", TABLE),
    PAIR("vdnHeCorrMemErrTime", 1, "health/corr_log", TABLE),
    PAIR("vdnHeCorrMemErrDdr", 1, "health/corr_log", TABLE),
    PAIR("vdnHeCorrMemErrSyndrome", 1, "health/corr_log", TABLE),
    PAIR("vdnHeCorrMemErrDesc", 1, "health/corr_log", TABLE),
    // 1.3.6.1.4.1.30187.6.2.5: health/asr, scalar
    PAIR("vdnHeAsrStatus", 0, "health/asr", SCALAR),
    PAIR("vdnHeAsrMajorVersion", 0, "health/asr", SCALAR),
    PAIR("vdnHeAsrMinorVersion", 0, "health/asr", SCALAR),
    PAIR("vdnHeAsrTimeout", 0, "health/asr", SCALAR),
    PAIR("vdnHeAsrBaseIo", 0, "health/asr", SCALAR),
    PAIR("vdnHeAsrReset", 0, "health/asr", SCALAR),
    PAIR("vdnHeAsrReboot", 0, "health/asr", SCALAR),
    PAIR("vdnHeAsrRebootLimit", 0, "health/asr", SCALAR),
    PAIR("vdnHeAsrRebootCount", 0, "health/asr", SCALAR),
    PAIR("vdnHeAsrPagerStatus", 0, "health/asr", SCALAR),
    PAIR("vdnHeAsrPagerNumber", 0, "health/asr", SCALAR),
    PAIR("vdnHeAsrCommPort", 0, "health/asr", SCALAR),
    PAIR("vdnHeAsrBaudRate", 0, "health/asr", SCALAR),
    PAIR("vdnHeAsrPagerMessage", 0, "health/asr", SCALAR),
    PAIR("vdnHeAsrCondition", 0, "health/asr", SCALAR),
    PAIR("vdnHeAsrDialInStatus", 0, "health/asr", SCALAR),
    PAIR("vdnHeAsrDialOutStatus", 0, "health/asr", SCALAR),
    PAIR("vdnHeAsrDialOutNumber", 0, "health/asr", SCALAR),
    PAIR("vdnHeAsrNetworkAccessStatus", 0, "health/asr", SCALAR),
    // 1.3.6.1.4.1.30187.6.2.6: health/thermal, scalar
    PAIR("vdnHeThermalCondition", 0, "health/thermal", SCALAR),
    PAIR("vdnHeThermalDegradedAction", 0, "health/thermal", SCALAR),
    PAIR("vdnHeThermalTempStatus", 0, "health/thermal", SCALAR),
    PAIR("vdnHeThermalSystemFanStatus", 0, "health/thermal", SCALAR),
    PAIR("vdnHeThermalCpuFanStatus", 0, "health/thermal", SCALAR),
    // 1.3.6.1.4.1.30187.6.2.6.6.1: health/fan, table, 1 index arc
    PAIR("vdnHeThermalFanIndex", 1, "health/fan", TABLE),
    PAIR("vdnHeThermalFanRequired", 1, "health/fan", TABLE),
    PAIR("vdnHeThermalFanPresent", 1, "health/fan", TABLE),
    PAIR("vdnHeThermalFanCpuFan", 1, "health/fan", TABLE),
    PAIR("vdnHeThermalFanStatus", 1, "health/fan", TABLE),
    // 1.3.6.1.4.1.30187.6.2.6.7.1: health/redundantfan, table, 2 index arcs
    PAIR("vdnHeFltTolFanChassis", 2, "health/redundantfan", TABLE),
    PAIR("vdnHeFltTolFanIndex", 2, "health/redundantfan", TABLE),
    PAIR("vdnHeFltTolFanLocale", 2, "health/redundantfan", TABLE),
    PAIR("vdnHeFltTolFanPresent", 2, "health/redundantfan", TABLE),
    PAIR("vdnHeFltTolFanType", 2, "health/redundantfan", TABLE),
    PAIR("vdnHeFltTolFanSpeed", 2, "health/redundantfan", TABLE),
    PAIR("vdnHeFltTolFanRedundant", 2, "health/redundantfan", TABLE),
    PAIR("vdnHeFltTolFanRedundantPartner", 2, "health/redundantfan", TABLE),
    PAIR("vdnHeFltTolFanCondition", 2, "health/redundantfan", TABLE),
    PAIR("vdnHeFltTolFanHotPlug", 2, "health/redundantfan", TABLE),
    // 1.3.6.1.4.1.30187.6.2.6.8.1: health/temperature, table, 2 index arcs
    PAIR("vdnHeTemperatureChassis", 2, "health/temperature", TABLE),
    PAIR("vdnHeTemperatureIndex", 2, "health/temperature", TABLE),
    PAIR("vdnHeTemperatureLocale", 2, "health/temperature", TABLE),
    PAIR("vdnHeTemperatureCelsius", 2, "health/temperature", TABLE),
    PAIR("vdnHeTemperatureThreshold", 2, "health/temperature", TABLE),
    PAIR("vdnHeTemperatureCondition", 2, "health/temperature", TABLE),
    PAIR("vdnHeTemperatureThresholdType", 2, "health/temperature", TABLE),
    // 1.3.6.1.4.1.30187.6.2.7: health/postmsg_cond, scalar
    PAIR("vdnHePostMsgCondition", 0, "health/postmsg_cond", SCALAR),
    PAIR("vdnHePostMsgEv", 0, "health/postmsg_cond", SCALAR),
    // 1.3.6.1.4.1.30187.6.2.7.2.1: health/postmsg, table, 1 index arc
    PAIR("vdnHePostMsgIndex", 1, "health/postmsg", TABLE),
    PAIR("vdnHePostMsgCode", 1, "health/postmsg", TABLE),
    PAIR("vdnHePostMsgDesc", 1, "health/postmsg", TABLE),
    // 1.3.6.1.4.1.30187.6.2.8: health/sysutil, scalar
    PAIR("vdnHeSysUtilLifeTime", 0, "health/sysutil", SCALAR),
    PAIR("vdnHeSysUtilEisaBusMin", 0, "health/sysutil", SCALAR),
    PAIR("vdnHeSysUtilEisaBusFiveMin", 0, "health/sysutil", SCALAR),
    PAIR("vdnHeSysUtilEisaBusThirtyMin", 0, "health/sysutil", SCALAR),
    PAIR("vdnHeSysUtilEisaBusHour", 0, "health/sysutil", SCALAR),
    // 1.3.6.1.4.1.30187.6.2.8.6.1: health/sysutilpci, table, 1 index arc
    PAIR("vdnHeSysUtilPciIndex", 1, "health/sysutilpci", TABLE),
    PAIR("vdnHeSysUtilPciBus", 1, "health/sysutilpci", TABLE),
    PAIR("vdnHeSysUtilPciDevice", 1, "health/sysutilpci", TABLE),
    PAIR("vdnHeSysUtilPciMin", 1, "health/sysutilpci", TABLE),
    PAIR("vdnHeSysUtilPciFiveMin", 1, "health/sysutilpci", TABLE),
    PAIR("vdnHeSysUtilPciThirtyMin", 1, "health/sysutilpci", TABLE),
    PAIR("vdnHeSysUtilPciHour", 1, "health/sysutilpci", TABLE),
    // 1.3.6.1.4.1.30187.6.2.9: health/ftps, scalar
    PAIR("vdnHeFltTolPwrSupplyCondition", 0, "health/ftps", SCALAR),
    PAIR("vdnHeFltTolPwrSupplyStatus", 0, "health/ftps", SCALAR),
    // 1.3.6.1.4.1.30187.6.2.9.3.1: health/ps, table, 2 index arcs
    PAIR("vdnHeFltTolPowerSupplyChassis", 2, "health/ps", TABLE),
    PAIR("vdnHeFltTolPowerSupplyBay", 2, "health/ps", TABLE),
    PAIR("vdnHeFltTolPowerSupplyPresent", 2, "health/ps", TABLE),
    PAIR("vdnHeFltTolPowerSupplyCondition", 2, "health/ps", TABLE),
    PAIR("vdnHeFltTolPowerSupplyStatus", 2, "health/ps", TABLE),
    PAIR("vdnHeFltTolPowerSupplyMainVoltage", 2, "health/ps", TABLE),
    PAIR("vdnHeFltTolPowerSupplyCapacityUsed", 2, "health/ps", TABLE),
    PAIR("vdnHeFltTolPowerSupplyCapacityMaximum", 2, "health/ps", TABLE),
    PAIR("vdnHeFltTolPowerSupplyRedundant", 2, "health/ps", TABLE),
    PAIR("vdnHeFltTolPowerSupplyModel", 2, "health/ps", TABLE),
    PAIR("vdnHeFltTolPowerSupplySerialNumber", 2, "health/ps", TABLE),
    PAIR("vdnHeFltTolPowerSupplyAutoRev", 2, "health/ps", TABLE),
    PAIR("vdnHeFltTolPowerSupplyHotPlug", 2, "health/ps", TABLE),
    PAIR("vdnHeFltTolPowerSupplyFirmwareRev", 2, "health/ps", TABLE),
    PAIR("vdnHeFltTolPowerSupplySparePartNum", 2, "health/ps", TABLE),
    // 1.3.6.1.4.1.30187.6.2.10: health/irc, scalar
    PAIR("vdnHeIRCStatus", 0, "health/irc", SCALAR),
    // 1.3.6.1.4.1.30187.6.2.11: health/event_log_status, scalar
    PAIR("vdnHeEventLogSupported", 0, "health/event_log_status", SCALAR),
    PAIR("vdnHeEventLogCondition", 0, "health/event_log_status", SCALAR),
    // 1.3.6.1.4.1.30187.6.2.11.3.1: health/event_log, table, 1 index arc
    PAIR("vdnHeEventLogEntryNumber", 1, "health/event_log", TABLE),
    PAIR("vdnHeEventLogEntrySeverity", 1, "health/event_log", TABLE),
    PAIR("vdnHeEventLogEntryClass", 1, "health/event_log", TABLE),
    PAIR("vdnHeEventLogEntryCode", 1, "health/event_log", TABLE),
    PAIR("vdnHeEventLogEntryCount", 1, "health/event_log", TABLE),
    PAIR("vdnHeEventLogInitialTime", 1, "health/event_log", TABLE),
    PAIR("vdnHeEventLogUpdateTime", 1, "health/event_log", TABLE),
    PAIR("vdnHeEventLogErrorDesc", 1, "health/event_log", TABLE),
    PAIR("vdnHeEventLogFreeFormData", 1, "health/event_log", TABLE),
    // 1.3.6.1.4.1.30187.6.2.12: health/mgmt_info, scalar
    PAIR("vdnHeMgmtDisplayType", 0, "health/mgmt_info", SCALAR),
    PAIR("vdnHeMgmtDisplayText", 0, "health/mgmt_info", SCALAR),
    PAIR("vdnHeMgmtUID", 0, "health/mgmt_info", SCALAR),
    // 1.3.6.1.4.1.30187.6.2.13: health/power_conv_status, scalar
    PAIR("vdnHePowerConverterSupported", 0, "health/power_conv_status", SCALAR),
    PAIR("vdnHePowerConverterCondition", 0, "health/power_conv_status", SCALAR),
    // 1.3.6.1.4.1.30187.6.2.13.3.1: health/power_conv, table, 2 index arcs
    PAIR("vdnHePwrConvChassis", 2, "health/power_conv", TABLE),
    PAIR("vdnHePwrConvIndex", 2, "health/power_conv", TABLE),
    PAIR("vdnHePwrConvPresent", 2, "health/power_conv", TABLE),
    PAIR("vdnHePwrConvSlot", 2, "health/power_conv", TABLE),
    PAIR("vdnHePwrConvSocket", 2, "health/power_conv", TABLE),
    PAIR("vdnHePwrConvRedundant", 2, "health/power_conv", TABLE),
    PAIR("vdnHePwrConvRedundantGroupId", 2, "health/power_conv", TABLE),
    PAIR("vdnHePwrConvCondition", 2, "health/power_conv", TABLE),
    // 1.3.6.1.4.1.30187.6.2.14: health/res_mem, scalar
    PAIR("vdnHeResilientMemTypeActive", 0, "health/res_mem", SCALAR),
    PAIR("vdnHeResilientMemTypeAvailable", 0, "health/res_mem", SCALAR),
    PAIR("vdnHeResilientMemStatus", 0, "health/res_mem", SCALAR),
    PAIR("vdnHeResilientMemCondition", 0, "health/res_mem", SCALAR),
};

// Nothing is subtracted here, unlike for mib_def_table, because pairs_table has no closing row:
// its last element, vdnHeResilientMemCondition, is a served object. Code that walks the table must
// stop at this count and cannot look for a null name. A closing row added to the table would be
// counted as a served one. To serve a further object, add a PAIR whose name is spelt exactly as in
// its ROW, since the name is what the two rows have in common; the count then follows by itself.
const int pairs_table_count = static_cast<int>(sizeof pairs_table / sizeof pairs_table[0]);
