// Standard equipment agent, MIB group 1 (directory "stdeq").
#pragma once

#include "mib/cat_types.h"

// The header is a compile-time catalogue that describes one branch of an SNMP object tree as
// constant data, with no function of its own. Item tables give the name, OID, value type, size and
// access of each object, and definition rows give just a name, an OID and a syntax. A kind table
// ties each item table to its directory, its object name and its index count, and one group object
// gathers the kinds, the definition rows and the traps. A reader therefore starts at mib_group_se
// and works down to the items. Declaration order runs the other way, because each table names the
// ones above it.
#define OID_SE(arc) "1.3.6.1.4.1.32473.1" arc

// stdeq/common: 1 index value.
inline constexpr mib_cat_item se_common[] = {
    {"vrnSeOsCommonModuleIndex",                  OID_SE(".2.1.4.2.1.1"),            SIGNED,   4,   RD, CAT_DEPRECATED},
    {"vrnSeOsCommonModuleName",                   OID_SE(".2.1.4.2.1.2"),            STRING,   256, RD, CAT_DEPRECATED},
    {"vrnSeOsCommonModuleVersion",                OID_SE(".2.1.4.2.1.3"),            STRING,   6,   RD, CAT_DEPRECATED},
    {"vrnSeOsCommonModuleDate",                   OID_SE(".2.1.4.2.1.4"),            RAW,      7,   RD, CAT_DEPRECATED},
    {"vrnSeOsCommonModulePurpose",                OID_SE(".2.1.4.2.1.5"),            STRING,   256, RD, CAT_DEPRECATED},
};

// stdeq/misc: no index.
inline constexpr mib_cat_item se_misc[] = {
    {"vrnSeMibRevMajor",                          OID_SE(".1.1"),                    SIGNED,   4,   RD},
    {"vrnSeMibRevMinor",                          OID_SE(".1.2"),                    SIGNED,   4,   RD},
    {"vrnSeMibCondition",                         OID_SE(".1.3"),                    SIGNED,   4,   RD},
    {"vrnSeOsCommonPollFreq",                     OID_SE(".2.1.4.1"),                SIGNED,   4,   RDWR},
    {"vrnSeSysRomVer",                            OID_SE(".2.6.1"),                  STRING,   256, RD},
    {"vrnSeBaseMem",                              OID_SE(".2.3.1"),                  UNSIGNED, 4,   RD},
    {"vrnSeTotalMem",                             OID_SE(".2.3.2"),                  UNSIGNED, 4,   RD},
    {"vrnSeVideoDesc",                            OID_SE(".2.8.1"),                  STRING,   256, RD},
    {"vrnSeKeyboardDesc",                         OID_SE(".2.7.1"),                  STRING,   256, RD},
    {"vrnSeIsaCmosRaw",                           OID_SE(".2.4.1"),                  RAW,      64,  RD},
    {"vrnSeRedundantSysRomVer",                   OID_SE(".2.6.4"),                  STRING,   256, RD},
    {"vrnSeBiosRomDataRaw",                       OID_SE(".2.6.3"),                  STRING,   256, RD},
};

// stdeq/cpu: 1 index value.
inline constexpr mib_cat_item se_cpu[] = {
    {"vrnSeCpuUnitIndex",                         OID_SE(".2.2.1.1.1"),              UNSIGNED, 4,   RD},
    {"vrnSeCpuSlot",                              OID_SE(".2.2.1.1.2"),              UNSIGNED, 4,   RD},
    {"vrnSeCpuName",                              OID_SE(".2.2.1.1.3"),              STRING,   256, RD},
    {"vrnSeCpuSpeed",                             OID_SE(".2.2.1.1.4"),              UNSIGNED, 4,   RD},
    {"vrnSeCpuStep",                              OID_SE(".2.2.1.1.5"),              UNSIGNED, 4,   RD},
    {"vrnSeCpuStatus",                            OID_SE(".2.2.1.1.6"),              UNSIGNED, 4,   RD},
    {"vrnSeCpuExtSpeed",                          OID_SE(".2.2.1.1.7"),              UNSIGNED, 4,   RD},
    {"vrnSeCpuDesigner",                          OID_SE(".2.2.1.1.8"),              UNSIGNED, 4,   RD},
    {"vrnSeCpuSocketNumber",                      OID_SE(".2.2.1.1.9"),              UNSIGNED, 4,   RD},
    {"vrnSeCpuThreshPassed",                      OID_SE(".2.2.1.1.10"),             UNSIGNED, 4,   RD},
};

// stdeq/fpu: 2 index values.
inline constexpr mib_cat_item se_fpu[] = {
    {"vrnSeFpuUnitIndex",                         OID_SE(".2.2.2.1.1"),              UNSIGNED, 4,   RD},
    {"vrnSeFpuChipIndex",                         OID_SE(".2.2.2.1.2"),              UNSIGNED, 4,   RD},
    {"vrnSeFpuSlot",                              OID_SE(".2.2.2.1.3"),              UNSIGNED, 4,   RD},
    {"vrnSeFpuName",                              OID_SE(".2.2.2.1.4"),              STRING,   256, RD},
    {"vrnSeFpuSpeed",                             OID_SE(".2.2.2.1.5"),              UNSIGNED, 4,   RD},
    {"vrnSeFpuType",                              OID_SE(".2.2.2.1.6"),              UNSIGNED, 4,   RD},
};

// stdeq/cache: 2 index values.
inline constexpr mib_cat_item se_cache[] = {
    {"vrnSeCpuCacheUnitIndex",                    OID_SE(".2.2.3.1.1"),              UNSIGNED, 4,   RD},
    {"vrnSeCpuCacheLevelIndex",                   OID_SE(".2.2.3.1.2"),              UNSIGNED, 4,   RD},
    {"vrnSeCpuCacheSize",                         OID_SE(".2.2.3.1.3"),              UNSIGNED, 4,   RD},
    {"vrnSeCpuCacheSpeed",                        OID_SE(".2.2.3.1.4"),              UNSIGNED, 4,   RD},
    {"vrnSeCpuCacheStatus",                       OID_SE(".2.2.3.1.5"),              UNSIGNED, 4,   RD},
    {"vrnSeCpuCacheWritePolicy",                  OID_SE(".2.2.3.1.6"),              UNSIGNED, 4,   RD},
};

// stdeq/slot: 1 index value.
inline constexpr mib_cat_item se_slot[] = {
    {"vrnSeEisaSlotIndex",                        OID_SE(".2.5.1.1.1"),              UNSIGNED, 4,   RD},
    {"vrnSeEisaSlotRaw",                          OID_SE(".2.5.1.1.2"),              RAW,      12,  RD},
    {"vrnSeEisaSlotBoardId",                      OID_SE(".2.5.1.1.3"),              STRING,   8,   RD},
    {"vrnSeEisaSlotBoardName",                    OID_SE(".2.5.1.1.4"),              STRING,   256, RD},
    {"vrnSeEisaSlotCfRev",                        OID_SE(".2.5.1.1.5"),              STRING,   6,   RD},
    {"vrnSeEisaSlotType",                         OID_SE(".2.5.1.1.6"),              UNSIGNED, 4,   RD},
};

// stdeq/func: 2 index values.
inline constexpr mib_cat_item se_func[] = {
    {"vrnSeEisaFunctSlotIndex",                   OID_SE(".2.5.2.1.1"),              SIGNED,   4,   RD},
    {"vrnSeEisaFunctIndex",                       OID_SE(".2.5.2.1.2"),              SIGNED,   4,   RD},
    {"vrnSeEisaFunctStatus",                      OID_SE(".2.5.2.1.3"),              SIGNED,   4,   RD},
    {"vrnSeEisaFunctType",                        OID_SE(".2.5.2.1.4"),              STRING,   81,  RD},
    {"vrnSeEisaFunctCfgRev",                      OID_SE(".2.5.2.1.5"),              STRING,   6,   RD},
    {"vrnSeEisaFunctSels",                        OID_SE(".2.5.2.1.6"),              RAW,      27,  RD},
    {"vrnSeEisaFunctInfo",                        OID_SE(".2.5.2.1.7"),              UNSIGNED, 4,   RD},
};

// stdeq/mem: 3 index values.
inline constexpr mib_cat_item se_mem[] = {
    {"vrnSeEisaMemSlotIndex",                     OID_SE(".2.5.3.1.1"),              SIGNED,   4,   RD},
    {"vrnSeEisaMemFunctIndex",                    OID_SE(".2.5.3.1.2"),              SIGNED,   4,   RD},
    {"vrnSeEisaMemAllocIndex",                    OID_SE(".2.5.3.1.3"),              SIGNED,   4,   RD},
    {"vrnSeEisaMemStartAddr",                     OID_SE(".2.5.3.1.4"),              UNSIGNED, 4,   RD},
    {"vrnSeEisaMemSize",                          OID_SE(".2.5.3.1.5"),              UNSIGNED, 4,   RD},
    {"vrnSeEisaMemShare",                         OID_SE(".2.5.3.1.6"),              SIGNED,   4,   RD},
    {"vrnSeEisaMemType",                          OID_SE(".2.5.3.1.7"),              SIGNED,   4,   RD},
    {"vrnSeEisaMemCache",                         OID_SE(".2.5.3.1.8"),              SIGNED,   4,   RD},
    {"vrnSeEisaMemAccess",                        OID_SE(".2.5.3.1.9"),              SIGNED,   4,   RD},
    {"vrnSeEisaMemDecode",                        OID_SE(".2.5.3.1.10"),             SIGNED,   4,   RD},
    {"vrnSeEisaMemDataSize",                      OID_SE(".2.5.3.1.11"),             SIGNED,   4,   RD},
};

// stdeq/irq: 3 index values.
inline constexpr mib_cat_item se_irq[] = {
    {"vrnSeEisaIntSlotIndex",                     OID_SE(".2.5.4.1.1"),              SIGNED,   4,   RD},
    {"vrnSeEisaIntFunctIndex",                    OID_SE(".2.5.4.1.2"),              SIGNED,   4,   RD},
    {"vrnSeEisaIntAllocIndex",                    OID_SE(".2.5.4.1.3"),              SIGNED,   4,   RD},
    {"vrnSeEisaIntNum",                           OID_SE(".2.5.4.1.4"),              SIGNED,   4,   RD},
    {"vrnSeEisaIntShare",                         OID_SE(".2.5.4.1.5"),              SIGNED,   4,   RD},
    {"vrnSeEisaIntTrigger",                       OID_SE(".2.5.4.1.6"),              SIGNED,   4,   RD},
};

// stdeq/dma: 3 index values.
inline constexpr mib_cat_item se_dma[] = {
    {"vrnSeEisaDmaSlotIndex",                     OID_SE(".2.5.5.1.1"),              SIGNED,   4,   RD},
    {"vrnSeEisaDmaFunctIndex",                    OID_SE(".2.5.5.1.2"),              SIGNED,   4,   RD},
    {"vrnSeEisaDmaAllocIndex",                    OID_SE(".2.5.5.1.3"),              SIGNED,   4,   RD},
    {"vrnSeEisaDmaChannel",                       OID_SE(".2.5.5.1.4"),              SIGNED,   4,   RD},
    {"vrnSeEisaDmaShare",                         OID_SE(".2.5.5.1.5"),              SIGNED,   4,   RD},
    {"vrnSeEisaDmaTiming",                        OID_SE(".2.5.5.1.6"),              SIGNED,   4,   RD},
    {"vrnSeEisaDmaXfer",                          OID_SE(".2.5.5.1.7"),              SIGNED,   4,   RD},
    {"vrnSeEisaDmaXferCount",                     OID_SE(".2.5.5.1.8"),              SIGNED,   4,   RD},
};

// stdeq/port: 3 index values.
inline constexpr mib_cat_item se_port[] = {
    {"vrnSeEisaPortSlotIndex",                    OID_SE(".2.5.6.1.1"),              SIGNED,   4,   RD},
    {"vrnSeEisaPortFunctIndex",                   OID_SE(".2.5.6.1.2"),              SIGNED,   4,   RD},
    {"vrnSeEisaPortAllocIndex",                   OID_SE(".2.5.6.1.3"),              SIGNED,   4,   RD},
    {"vrnSeEisaPortAddr",                         OID_SE(".2.5.6.1.4"),              SIGNED,   4,   RD},
    {"vrnSeEisaPortShare",                        OID_SE(".2.5.6.1.5"),              SIGNED,   4,   RD},
    {"vrnSeEisaPortSize",                         OID_SE(".2.5.6.1.6"),              SIGNED,   4,   RD},
};

// stdeq/free: 2 index values.
inline constexpr mib_cat_item se_free[] = {
    {"vrnSeEisaFreeFormSlotIndex",                OID_SE(".2.5.7.1.1"),              SIGNED,   4,   RD},
    {"vrnSeEisaFreeFormFunctIndex",               OID_SE(".2.5.7.1.2"),              SIGNED,   4,   RD},
    {"vrnSeEisaFreeFormValue",                    OID_SE(".2.5.7.1.3"),              RAW,      206, RD},
};

// stdeq/init: 3 index values.
inline constexpr mib_cat_item se_init[] = {
    {"vrnSeEisaInitSlotIndex",                    OID_SE(".2.5.8.1.1"),              SIGNED,   4,   RD},
    {"vrnSeEisaInitFunctIndex",                   OID_SE(".2.5.8.1.2"),              SIGNED,   4,   RD},
    {"vrnSeEisaInitAllocIndex",                   OID_SE(".2.5.8.1.3"),              SIGNED,   4,   RD},
    {"vrnSeEisaInitUseMask",                      OID_SE(".2.5.8.1.4"),              UNSIGNED, 4,   RD},
    {"vrnSeEisaInitAccess",                       OID_SE(".2.5.8.1.5"),              UNSIGNED, 4,   RD},
    {"vrnSeEisaInitAddr",                         OID_SE(".2.5.8.1.6"),              UNSIGNED, 4,   RD},
    {"vrnSeEisaInitValue",                        OID_SE(".2.5.8.1.7"),              UNSIGNED, 4,   RD},
    {"vrnSeEisaInitMask",                         OID_SE(".2.5.8.1.8"),              UNSIGNED, 4,   RD},
};

// stdeq/serial: 1 index value.
inline constexpr mib_cat_item se_serial[] = {
    {"vrnSeSerialPortIndex",                      OID_SE(".2.9.1.1.1"),              SIGNED,   4,   RD},
    {"vrnSeSerialPortAddr",                       OID_SE(".2.9.1.1.2"),              UNSIGNED, 4,   RD},
    {"vrnSeSerialPortDesc",                       OID_SE(".2.9.1.1.3"),              STRING,   256, RD},
};

// stdeq/parallel: 1 index value.
inline constexpr mib_cat_item se_parallel[] = {
    {"vrnSeParallelPortIndex",                    OID_SE(".2.10.1.1.1"),             SIGNED,   4,   RD},
    {"vrnSeParallelPortAddr",                     OID_SE(".2.10.1.1.2"),             UNSIGNED, 4,   RD},
    {"vrnSeParallelPortDesc",                     OID_SE(".2.10.1.1.3"),             STRING,   256, RD},
};

// stdeq/floppyDisk: 1 index value.
inline constexpr mib_cat_item se_floppy_disk[] = {
    {"vrnSeFloppyDiskIndex",                      OID_SE(".2.11.1.1.1"),             SIGNED,   4,   RD},
    {"vrnSeFloppyDiskType",                       OID_SE(".2.11.1.1.2"),             SIGNED,   4,   RD},
};

// stdeq/fixedDisk: 1 index value.
inline constexpr mib_cat_item se_fixed_disk[] = {
    {"vrnSeFixedDiskIndex",                       OID_SE(".2.12.1.1.1"),             SIGNED,   4,   RD},
    {"vrnSeFixedDiskType",                        OID_SE(".2.12.1.1.2"),             SIGNED,   4,   RD},
    {"vrnSeFixedDiskCyls",                        OID_SE(".2.12.1.1.3"),             SIGNED,   4,   RD},
    {"vrnSeFixedDiskHeads",                       OID_SE(".2.12.1.1.4"),             SIGNED,   4,   RD},
    {"vrnSeFixedDiskSectors",                     OID_SE(".2.12.1.1.5"),             SIGNED,   4,   RD},
    {"vrnSeFixedDiskCapacity",                    OID_SE(".2.12.1.1.6"),             SIGNED,   4,   RD},
};

// stdeq/pcislot: 2 index values.
inline constexpr mib_cat_item se_pcislot[] = {
    {"vrnSePciSlotBusNumberIndex",                OID_SE(".2.13.1.1.1"),             UNSIGNED, 4,   RD},
    {"vrnSePciSlotDeviceNumberIndex",             OID_SE(".2.13.1.1.2"),             UNSIGNED, 4,   RD},
    {"vrnSePciPhysSlot",                          OID_SE(".2.13.1.1.3"),             UNSIGNED, 4,   RD},
    {"vrnSePciSlotSubSystemID",                   OID_SE(".2.13.1.1.4"),             RAW,      7,   RD},
    {"vrnSePciSlotBoardName",                     OID_SE(".2.13.1.1.5"),             STRING,   256, RD},
    {"vrnSePciSlotWidth",                         OID_SE(".2.13.1.1.6"),             SIGNED,   4,   RD},
    {"vrnSePciSlotSpeed",                         OID_SE(".2.13.1.1.7"),             SIGNED,   4,   RD},
    {"vrnSePciSlotExtendedInfo",                  OID_SE(".2.13.1.1.8"),             SIGNED,   4,   RD},
};

// stdeq/pcifunc: 3 index values.
inline constexpr mib_cat_item se_pcifunc[] = {
    {"vrnSePciFunctBusNumberIndex",               OID_SE(".2.13.2.1.1"),             SIGNED,   4,   RD},
    {"vrnSePciFunctDeviceNumberIndex",            OID_SE(".2.13.2.1.2"),             SIGNED,   4,   RD},
    {"vrnSePciFunctIndex",                        OID_SE(".2.13.2.1.3"),             SIGNED,   4,   RD},
    {"vrnSePciFunctClassCode",                    OID_SE(".2.13.2.1.4"),             RAW,      4,   RD},
    {"vrnSePciFunctClassDescription",             OID_SE(".2.13.2.1.5"),             STRING,   81,  RD},
    {"vrnSePciFunctDeviceID",                     OID_SE(".2.13.2.1.6"),             SIGNED,   4,   RD},
    {"vrnSePciFunctVendorID",                     OID_SE(".2.13.2.1.7"),             SIGNED,   4,   RD},
    {"vrnSePciFunctRevID",                        OID_SE(".2.13.2.1.8"),             SIGNED,   4,   RD},
    {"vrnSePciFunctIntLine",                      OID_SE(".2.13.2.1.9"),             UNSIGNED, 4,   RD},
    {"vrnSePciFunctDevStatus",                    OID_SE(".2.13.2.1.10"),            SIGNED,   4,   RD},
};

// stdeq/pcimem: 4 index values.
inline constexpr mib_cat_item se_pcimem[] = {
    {"vrnSePciMemoryBusNumberIndex",              OID_SE(".2.13.3.1.1"),             SIGNED,   4,   RD},
    {"vrnSePciMemoryDeviceNumberIndex",           OID_SE(".2.13.3.1.2"),             SIGNED,   4,   RD},
    {"vrnSePciMemoryFunctionIndex",               OID_SE(".2.13.3.1.3"),             SIGNED,   4,   RD},
    {"vrnSePciMemoryIndex",                       OID_SE(".2.13.3.1.4"),             SIGNED,   4,   RD},
    {"vrnSePciMemoryBaseAddr",                    OID_SE(".2.13.3.1.5"),             SIGNED,   4,   RD},
    {"vrnSePciMemoryType",                        OID_SE(".2.13.3.1.6"),             SIGNED,   4,   RD},
    {"vrnSePciMemorySize",                        OID_SE(".2.13.3.1.7"),             SIGNED,   4,   RD},
};

// Definitions without a pairs row: never served.
inline constexpr mib_cat_def se_unserved[] = {
    {"vrnSeOptRomAddrIndex",                      OID_SE(".2.6.2.1.1"),              VRN_SYN_INTEGER},
    {"vrnSeOptRomSize",                           OID_SE(".2.6.2.1.2"),              VRN_SYN_INTEGER},
    {"vrnSePCCardSlotIndex",                      OID_SE(".2.14.1.1.1"),             VRN_SYN_INTEGER},
    {"vrnSePCCardCondition",                      OID_SE(".2.14.1.1.2"),             VRN_SYN_INTEGER},
    {"vrnSePCCardPhysLocation",                   OID_SE(".2.14.1.1.3"),             VRN_SYN_DISPLAYSTRING},
    {"vrnSePCCardSlotType",                       OID_SE(".2.14.1.1.4"),             VRN_SYN_INTEGER},
    {"vrnSePCCardSlotWidth",                      OID_SE(".2.14.1.1.5"),             VRN_SYN_INTEGER},
    {"vrnSePCCardSlotThermalCapacity",            OID_SE(".2.14.1.1.6"),             VRN_SYN_INTEGER},
    {"vrnSePCCardSlotThermalSensor",              OID_SE(".2.14.1.1.7"),             VRN_SYN_INTEGER},
    {"vrnSePCCardSlotPowerState",                 OID_SE(".2.14.1.1.8"),             VRN_SYN_INTEGER},
    {"vrnSePCCardStatus",                         OID_SE(".2.14.1.1.9"),             VRN_SYN_INTEGER},
    {"vrnSePCCardDeviceInfo",                     OID_SE(".2.14.1.1.10"),            VRN_SYN_DISPLAYSTRING},
    {"vrnSePCCardProductInfo",                    OID_SE(".2.14.1.1.11"),            VRN_SYN_DISPLAYSTRING},
    {"vrnSePCCardSerialNumber",                   OID_SE(".2.14.1.1.12"),            VRN_SYN_DISPLAYSTRING},
    {"vrnSePCCardAssetTag",                       OID_SE(".2.14.1.1.13"),            VRN_SYN_DISPLAYSTRING},
};

// The third value is the number of index values that pick one object of the kind, and it has to
// agree with the item table: the index columns stand first there, as many as the count says. For
// "mem" the count is 3 and the first three items are the slot, function and allocation indexes, so
// under SNMP rules slot 2, function 1, allocation 4 adds .2.1.4 to a column OID. "misc" has 0
// because it holds scalars, drawn from several branches such as .1, .2.3 and .2.6; a kind need not
// match one OID subtree. Adding an index column means changing the count as well.
inline constexpr mib_cat_kind se_kinds[] = {
    {"stdeq", "common", 1, se_common},
    {"stdeq", "misc", 0, se_misc},
    {"stdeq", "cpu", 1, se_cpu},
    {"stdeq", "fpu", 2, se_fpu},
    {"stdeq", "cache", 2, se_cache},
    {"stdeq", "slot", 1, se_slot},
    {"stdeq", "func", 2, se_func},
    {"stdeq", "mem", 3, se_mem},
    {"stdeq", "irq", 3, se_irq},
    {"stdeq", "dma", 3, se_dma},
    {"stdeq", "port", 3, se_port},
    {"stdeq", "free", 2, se_free},
    {"stdeq", "init", 3, se_init},
    {"stdeq", "serial", 1, se_serial},
    {"stdeq", "parallel", 1, se_parallel},
    {"stdeq", "floppyDisk", 1, se_floppy_disk},
    {"stdeq", "fixedDisk", 1, se_fixed_disk},
    {"stdeq", "pcislot", 2, se_pcislot},
    {"stdeq", "pcifunc", 3, se_pcifunc},
    {"stdeq", "pcimem", 4, se_pcimem},
};

// Trap ids of the standard equipment agent. The processor trap carries
// items of the processor's own cpu object.
enum : int {
    // The value is written out, so an enumerator added below it without a value would become 1002,
    // and one inserted above it would leave 1001 unchanged. The enum is unscoped with int as its
    // fixed underlying type, so the constant converts to int without a cast and its name is
    // visible directly wherever the header is included. Another constant of the same name in that
    // scope would clash. The row in se_traps refers to the constant and not to the number, so a
    // changed value carries over to the table by itself.
    TRAP_SE_CPU_THRESHOLD = 1001,  // a processor's corrected errors passed the threshold
};

// Each row pairs a trap id with its message text. A new trap needs both an enumerator above and a
// row here, since the enumerator alone does not enter the group. The text is a fixed sentence with
// no place for a processor number, so which processor is meant has to come from the items sent
// with the trap and not from the message. The table has to stay between the enum it reads and
// mib_group_se, which takes it as an initializer.
inline constexpr mib_cat_trap se_traps[] = {
    {TRAP_SE_CPU_THRESHOLD, "CPU internal corrected errors have passed a set threshold."},
};

// The initializers are matched by position. The first value, 1, is the group number and equals the
// last arc of the OID_SE prefix, 32473.1; the two are written separately, so a change to one needs
// the same change to the other. The empty braces hold the fourth place so that se_traps lands in
// the fifth; without them the trap table would be offered to the wrong member. se_unserved is
// passed apart from se_kinds, so its rows belong to no kind and have no directory or index count.
// An object that starts to be served has to move from there into an item table.
inline constexpr mib_cat_group mib_group_se = {1, se_kinds, se_unserved, {}, se_traps};

#undef OID_SE
