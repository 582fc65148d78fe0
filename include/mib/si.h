// Standard equipment agent, MIB group 2 (directory "stdeq").
#pragma once

#include "mib/cat_types.h"

// The header describes a second branch of the same object tree as constant tables, covering system
// identity and settings, microcode patches, memory modules and board revisions. Scalars sit
// together in one item table, and the repeated objects have tables whose leading columns are their
// indexes. The kind table gives each item table its place in the "stdeq" directory, and the group
// object joins the kinds to a long list of objects that are defined but belong to no kind. All of
// it is fixed at compile time, and each table is declared before the one that refers to it.
#define OID_SI(arc) "1.3.6.1.4.1.32473.2" arc

// stdeq/sinfo: no index.
inline constexpr mib_cat_item si_sinfo[] = {
    {"vrnSiReboot",                               OID_SI(".2.4.10"),                 SIGNED,   4,   RDWR, CAT_DEPRECATED},
    {"vrnSiSystemId",                             OID_SI(".2.4.6"),                  SIGNED,   4,   RD},
    {"vrnSiSysSerialNum",                         OID_SI(".2.2.1"),                  STRING,   256, RD},
    {"vrnSiProductId",                            OID_SI(".2.4.1"),                  SIGNED,   4,   RD},
    {"vrnSiProductName",                          OID_SI(".2.4.2"),                  STRING,   256, RD},
    {"vrnSiQuickTestRomDate",                     OID_SI(".2.4.9"),                  RAW,      7,   RD},
    {"vrnSiFlashRomSupport",                      OID_SI(".2.4.8"),                  SIGNED,   4,   RD, CAT_NOT_SERVED},  // written by the agent, never served
    {"vrnSiAuxiliaryInput",                       OID_SI(".2.4.4"),                  SIGNED,   4,   RD},
    {"vrnSiPowerOnPassword",                      OID_SI(".2.3.1"),                  SIGNED,   4,   RD},
    {"vrnSiNetServerMode",                        OID_SI(".2.3.2"),                  SIGNED,   4,   RD},
    {"vrnSiQuickLockPassword",                    OID_SI(".2.3.3"),                  SIGNED,   4,   RD},
    {"vrnSiQuickBlank",                           OID_SI(".2.3.4"),                  SIGNED,   4,   RD},
    {"vrnSiDisketteBootControl",                  OID_SI(".2.3.5"),                  SIGNED,   4,   RD},
    {"vrnSiSerialPortAControl",                   OID_SI(".2.3.6"),                  SIGNED,   4,   RD},
    {"vrnSiSerialPortBControl",                   OID_SI(".2.3.7"),                  SIGNED,   4,   RD},
    {"vrnSiParallelPortControl",                  OID_SI(".2.3.8"),                  SIGNED,   4,   RD},
    {"vrnSiFloppyDiskControl",                    OID_SI(".2.3.9"),                  SIGNED,   4,   RD},
    {"vrnSiFixedDiskControl",                     OID_SI(".2.3.10"),                 SIGNED,   4,   RD},
    {"vrnSiFormFactor",                           OID_SI(".2.2.2"),                  SIGNED,   4,   RDWR},
    {"vrnSiCurRevDate",                           OID_SI(".2.5.1"),                  STRING,   9,   RD},
    {"vrnSiPrevRevDate",                          OID_SI(".2.5.2"),                  STRING,   9,   RD},
    {"vrnSiMibRevMajor",                          OID_SI(".1.1"),                    SIGNED,   4,   RD},
    {"vrnSiMibRevMinor",                          OID_SI(".1.2"),                    SIGNED,   4,   RD},
    {"vrnSiMibCondition",                         OID_SI(".1.3"),                    SIGNED,   4,   RD},
    {"vrnSiOsCommonPollFreq",                     OID_SI(".2.1.4.1"),                SIGNED,   4,   RDWR},
    {"vrnSiRackServerShutdownRole",               OID_SI(".2.6.1"),                  SIGNED,   4,   RDWR},
    {"vrnSiRackServerMasterName",                 OID_SI(".2.6.2"),                  STRING,   256, RDWR},
    {"vrnSiRebootFlags",                          OID_SI(".2.4.13"),                 SIGNED,   4,   RDWR},
    {"vrnSiSysServiceNum",                        OID_SI(".2.2.5"),                  STRING,   256, RD},
    {"vrnSiAssetTag",                             OID_SI(".2.2.3"),                  STRING,   256, RD},
    {"vrnSiServerSystemId",                       OID_SI(".2.4.17"),                 STRING,   9,   RD},
};

// stdeq/sinfo1: 1 index value.
inline constexpr mib_cat_item si_sinfo1[] = {
    {"vrnSiOsCommonModuleIndex",                  OID_SI(".2.1.4.2.1.1"),            SIGNED,   4,   RD, CAT_DEPRECATED},
    {"vrnSiOsCommonModuleName",                   OID_SI(".2.1.4.2.1.2"),            STRING,   256, RD, CAT_DEPRECATED},
    {"vrnSiOsCommonModuleVersion",                OID_SI(".2.1.4.2.1.3"),            STRING,   6,   RD, CAT_DEPRECATED},
    {"vrnSiOsCommonModuleDate",                   OID_SI(".2.1.4.2.1.4"),            RAW,      7,   RD, CAT_DEPRECATED},
    {"vrnSiOsCommonModulePurpose",                OID_SI(".2.1.4.2.1.5"),            STRING,   256, RD, CAT_DEPRECATED},
};

// stdeq/cpumicropatch: 1 index value.
inline constexpr mib_cat_item si_cpumicropatch[] = {
    {"vrnSiProcMicroPatchIndex",                  OID_SI(".2.4.11.1.1"),             SIGNED,   4,   RD},
    {"vrnSiProcMicroPatchId",                     OID_SI(".2.4.11.1.2"),             SIGNED,   4,   RD},
    {"vrnSiProcMicroPatchDate",                   OID_SI(".2.4.11.1.3"),             RAW,      7,   RD},
    {"vrnSiProcMicroPatchFamily",                 OID_SI(".2.4.11.1.4"),             RAW,      3,   RD},
};

// stdeq/memodule: 2 index values.
inline constexpr mib_cat_item si_memodule[] = {
    {"vrnSiMemBoardIndex",                        OID_SI(".2.4.5.1.1"),              SIGNED,   4,   RD},
    {"vrnSiMemModuleIndex",                       OID_SI(".2.4.5.1.2"),              SIGNED,   4,   RD},
    {"vrnSiMemModuleSize",                        OID_SI(".2.4.5.1.3"),              SIGNED,   4,   RD},
    {"vrnSiMemModuleType",                        OID_SI(".2.4.5.1.4"),              SIGNED,   4,   RD},
    {"vrnSiMemModuleSpeed",                       OID_SI(".2.4.5.1.5"),              SIGNED,   4,   RD},
    {"vrnSiMemModuleTechnology",                  OID_SI(".2.4.5.1.6"),              SIGNED,   4,   RD},
    {"vrnSiMemModuleManufacturer",                OID_SI(".2.4.5.1.7"),              STRING,   256, RD},
    {"vrnSiMemModulePartNo",                      OID_SI(".2.4.5.1.8"),              STRING,   256, RD},
    {"vrnSiMemModuleDate",                        OID_SI(".2.4.5.1.9"),              RAW,      8,   RD},
    {"vrnSiMemModuleSerialNo",                    OID_SI(".2.4.5.1.10"),             STRING,   256, RD, CAT_MIB_RW},  // settable in the MIB only: the agent refuses sets
    {"vrnSiMemModuleECCStatus",                   OID_SI(".2.4.5.1.11"),             SIGNED,   4,   RD},
};

// stdeq/boardrev: 2 index values.
inline constexpr mib_cat_item si_boardrev[] = {
    {"vrnSiBoardRevSlotIndex",                    OID_SI(".2.5.3.1.1"),              SIGNED,   4,   RD},
    {"vrnSiBoardRevIndex",                        OID_SI(".2.5.3.1.2"),              SIGNED,   4,   RD},
    {"vrnSiBoardRevId",                           OID_SI(".2.5.3.1.3"),              STRING,   17,  RD},
    {"vrnSiBoardRevCur",                          OID_SI(".2.5.3.1.4"),              STRING,   9,   RD},
    {"vrnSiBoardRevPrev",                         OID_SI(".2.5.3.1.5"),              STRING,   9,   RD},
};

// Definitions without a pairs row: never served.
inline constexpr mib_cat_def si_unserved[] = {
    {"vrnSiOwnershipTag",                         OID_SI(".2.2.4"),                  VRN_SYN_DISPLAYSTRING},
    {"vrnSiHoodRemovedTime",                      OID_SI(".2.3.11"),                 VRN_SYN_OCTETSTRING},
    {"vrnSiHoodSensorConfiguration",              OID_SI(".2.3.12"),                 VRN_SYN_INTEGER},
    {"vrnSiPalixCoverLockStatus",                 OID_SI(".2.3.13"),                 VRN_SYN_INTEGER},
    {"vrnSiUSBPortControl",                       OID_SI(".2.3.14"),                 VRN_SYN_INTEGER},
    {"vrnSiSystemCpuId",                          OID_SI(".2.4.3"),                  VRN_SYN_INTEGER},
    {"vrnSiPowerMgmtStatus",                      OID_SI(".2.4.7"),                  VRN_SYN_INTEGER},
    {"vrnSiMemErrorIndex",                        OID_SI(".2.4.16.1.1"),             VRN_SYN_INTEGER},
    {"vrnSiMemECCCondition",                      OID_SI(".2.4.14"),                 VRN_SYN_INTEGER},
    {"vrnSiMemConfigChangeData",                  OID_SI(".2.4.15"),                 VRN_SYN_OCTETSTRING},
    {"vrnSiFirmwareRevIndex",                     OID_SI(".2.4.18.1.1"),             VRN_SYN_INTEGER},
    {"vrnSiFirmwareRevDesc",                      OID_SI(".2.4.18.1.2"),             VRN_SYN_DISPLAYSTRING},
    {"vrnSiFirmwareRevString",                    OID_SI(".2.4.18.1.3"),             VRN_SYN_DISPLAYSTRING},
    {"vrnSiFirmwareCfgName",                      OID_SI(".2.4.19.1.1"),             VRN_SYN_DISPLAYSTRING},
    {"vrnSiFirmwareCfgValue",                     OID_SI(".2.4.19.1.2"),             VRN_SYN_DISPLAYSTRING},
    {"vrnSiVideoEdidRaw",                         OID_SI(".2.7.1"),                  VRN_SYN_OCTETSTRING},
    {"vrnSiVideoDesc",                            OID_SI(".2.7.2"),                  VRN_SYN_DISPLAYSTRING},
    {"vrnSiVideoSerialNumber",                    OID_SI(".2.7.3"),                  VRN_SYN_DISPLAYSTRING},
    {"vrnSiVideoManufactureDate",                 OID_SI(".2.7.4"),                  VRN_SYN_OCTETSTRING},
    {"vrnSiVideoHeight",                          OID_SI(".2.7.5"),                  VRN_SYN_INTEGER},
    {"vrnSiVideoWidth",                           OID_SI(".2.7.6"),                  VRN_SYN_INTEGER},
    {"vrnSiVideoMaxHorPixel",                     OID_SI(".2.7.7"),                  VRN_SYN_INTEGER},
    {"vrnSiVideoMaxVertPixel",                    OID_SI(".2.7.8"),                  VRN_SYN_INTEGER},
    {"vrnSiVideoMaxRefreshRate",                  OID_SI(".2.7.9"),                  VRN_SYN_INTEGER},
    {"vrnSiMonitorOverallCondition",              OID_SI(".2.8.1"),                  VRN_SYN_INTEGER},
    {"vrnSiMonitorIndex",                         OID_SI(".2.8.2.1.1"),              VRN_SYN_INTEGER},
    {"vrnSiMonitorEdidRaw",                       OID_SI(".2.8.2.1.2"),              VRN_SYN_OCTETSTRING},
    {"vrnSiMonitorDesc",                          OID_SI(".2.8.2.1.3"),              VRN_SYN_DISPLAYSTRING},
    {"vrnSiMonitorSerialNumber",                  OID_SI(".2.8.2.1.4"),              VRN_SYN_DISPLAYSTRING},
    {"vrnSiMonitorManufactureDate",               OID_SI(".2.8.2.1.5"),              VRN_SYN_OCTETSTRING},
    {"vrnSiMonitorHeight",                        OID_SI(".2.8.2.1.6"),              VRN_SYN_INTEGER},
    {"vrnSiMonitorWidth",                         OID_SI(".2.8.2.1.7"),              VRN_SYN_INTEGER},
    {"vrnSiMonitorMaxHorPixel",                   OID_SI(".2.8.2.1.8"),              VRN_SYN_INTEGER},
    {"vrnSiMonitorMaxVertPixel",                  OID_SI(".2.8.2.1.9"),              VRN_SYN_INTEGER},
    {"vrnSiMonitorMaxRefreshRate",                OID_SI(".2.8.2.1.10"),             VRN_SYN_INTEGER},
    {"vrnSiMonitorManufacturer",                  OID_SI(".2.8.2.1.11"),             VRN_SYN_DISPLAYSTRING},
    {"vrnSiMonitorThermalCondition",              OID_SI(".2.8.2.1.12"),             VRN_SYN_INTEGER},
    {"vrnSiMonitorOperationalCondition",          OID_SI(".2.8.2.1.13"),             VRN_SYN_INTEGER},
    {"vrnSiMonitorStatus",                        OID_SI(".2.8.2.1.14"),             VRN_SYN_INTEGER},
    {"vrnSiHotPlugSlotSupported",                 OID_SI(".2.9.1"),                  VRN_SYN_INTEGER},
    {"vrnSiHotPlugSlotCondition",                 OID_SI(".2.9.2"),                  VRN_SYN_INTEGER},
    {"vrnSiHotPlugSlotChangeCount",               OID_SI(".2.9.3"),                  VRN_SYN_COUNTER},
    {"vrnSiHotPlugSlotChassis",                   OID_SI(".2.9.4.1.1"),              VRN_SYN_INTEGER},
    {"vrnSiHotPlugSlotIndex",                     OID_SI(".2.9.4.1.2"),              VRN_SYN_INTEGER},
    {"vrnSiHotPlugSlotBoardPresent",              OID_SI(".2.9.4.1.3"),              VRN_SYN_INTEGER},
    {"vrnSiHotPlugSlotPowerState",                OID_SI(".2.9.4.1.4"),              VRN_SYN_INTEGER},
    {"vrnSiHotPlugSlotBoardCondition",            OID_SI(".2.9.4.1.5"),              VRN_SYN_INTEGER},
    {"vrnSiHotPlugSlotErrorStatus",               OID_SI(".2.9.4.1.6"),              VRN_SYN_INTEGER},
    {"vrnSiSystemBatteryOverallCondition",        OID_SI(".2.10.1"),                 VRN_SYN_INTEGER},
    {"vrnSiSysBatteryIndex",                      OID_SI(".2.10.2.1.1"),             VRN_SYN_INTEGER},
    {"vrnSiSysBatteryModel",                      OID_SI(".2.10.2.1.2"),             VRN_SYN_DISPLAYSTRING},
    {"vrnSiSysBatterySerialNum",                  OID_SI(".2.10.2.1.3"),             VRN_SYN_DISPLAYSTRING},
    {"vrnSiSysBatteryAssetTag",                   OID_SI(".2.10.2.1.4"),             VRN_SYN_DISPLAYSTRING},
    {"vrnSiSysBatteryManufacturer",               OID_SI(".2.10.2.1.5"),             VRN_SYN_DISPLAYSTRING},
    {"vrnSiSysBatteryDate",                       OID_SI(".2.10.2.1.6"),             VRN_SYN_OCTETSTRING},
    {"vrnSiSysBatteryPalixVersion",               OID_SI(".2.10.2.1.7"),             VRN_SYN_DISPLAYSTRING},
    {"vrnSiSysBatteryCondition",                  OID_SI(".2.10.2.1.8"),             VRN_SYN_INTEGER},
    {"vrnSiSysBatteryStatus",                     OID_SI(".2.10.2.1.9"),             VRN_SYN_INTEGER},
    {"vrnSiSysBatteryChemistry",                  OID_SI(".2.10.2.1.10"),            VRN_SYN_INTEGER},
    {"vrnSiSysBatteryRemainingCap",               OID_SI(".2.10.2.1.11"),            VRN_SYN_INTEGER},
    {"vrnSiSysBatteryFirmwareRevision",           OID_SI(".2.10.2.1.12"),            VRN_SYN_DISPLAYSTRING},
    {"vrnSiSysBatteryHardwareRevision",           OID_SI(".2.10.2.1.13"),            VRN_SYN_DISPLAYSTRING},
    {"vrnSiSysBatteryFullCap",                    OID_SI(".2.10.2.1.14"),            VRN_SYN_INTEGER},
    {"vrnSiSysBatteryDesignCap",                  OID_SI(".2.10.2.1.15"),            VRN_SYN_INTEGER},
    {"vrnSiDockingStationStatus",                 OID_SI(".2.11.1"),                 VRN_SYN_INTEGER},
    {"vrnSiDockingStationSerialNum",              OID_SI(".2.11.2"),                 VRN_SYN_DISPLAYSTRING},
    {"vrnSiDockingStationModel",                  OID_SI(".2.11.3"),                 VRN_SYN_DISPLAYSTRING},
    {"vrnSiDockingStationAssetTag",               OID_SI(".2.11.4"),                 VRN_SYN_DISPLAYSTRING},
    {"vrnSiFruIndex",                             OID_SI(".2.12.1.1.1"),             VRN_SYN_INTEGER},
    {"vrnSiFruType",                              OID_SI(".2.12.1.1.2"),             VRN_SYN_INTEGER},
    {"vrnSiFruDescr",                             OID_SI(".2.12.1.1.3"),             VRN_SYN_DISPLAYSTRING, VRN_ACC_READ_WRITE},
    {"vrnSiFruVendor",                            OID_SI(".2.12.1.1.4"),             VRN_SYN_DISPLAYSTRING},
    {"vrnSiFruPartNumber",                        OID_SI(".2.12.1.1.5"),             VRN_SYN_DISPLAYSTRING},
    {"vrnSiFruRevision",                          OID_SI(".2.12.1.1.6"),             VRN_SYN_DISPLAYSTRING},
    {"vrnSiFruFirmwareRevision",                  OID_SI(".2.12.1.1.7"),             VRN_SYN_DISPLAYSTRING},
    {"vrnSiFruSerialNumber",                      OID_SI(".2.12.1.1.8"),             VRN_SYN_DISPLAYSTRING},
    {"vrnSiFruAssetNo",                           OID_SI(".2.12.1.1.9"),             VRN_SYN_DISPLAYSTRING, VRN_ACC_READ_WRITE},
    {"vrnSiFruClass",                             OID_SI(".2.12.1.1.10"),            VRN_SYN_INTEGER},
    {"vrnSiFruSlotNumber",                        OID_SI(".2.12.1.1.11"),            VRN_SYN_INTEGER},
    {"vrnSiFruSubAssemblyNumber",                 OID_SI(".2.12.1.1.12"),            VRN_SYN_DISPLAYSTRING},
    {"vrnSiFruAssemblyNumber",                    OID_SI(".2.12.1.1.13"),            VRN_SYN_DISPLAYSTRING},
    {"vrnSiFruChassisNumber",                     OID_SI(".2.12.1.1.14"),            VRN_SYN_INTEGER},
    {"vrnSiFruPositionNumber",                    OID_SI(".2.12.1.1.15"),            VRN_SYN_INTEGER},
    {"vrnSiFruCabinetIDNumber",                   OID_SI(".2.12.1.1.16"),            VRN_SYN_INTEGER},
    {"vrnSiFruSiteLocation",                      OID_SI(".2.12.1.1.17"),            VRN_SYN_DISPLAYSTRING},
    {"vrnSiFruDiagStatus",                        OID_SI(".2.12.1.1.18"),            VRN_SYN_INTEGER},
    {"vrnSiFruExtendedDiagStatus",                OID_SI(".2.12.1.1.19"),            VRN_SYN_OCTETSTRING},
};

// The directory is the same "stdeq" that group 1 uses, so the kind names have to differ across
// both groups for directory and name together to identify one kind; "sinfo1" and "common" hold
// similar module columns under different names. The index count again equals the number of leading
// index items: "memodule" has 2, for board and module, so board 1, module 3 adds .1.3 to a column
// OID under SNMP rules. "sinfo" has 0 and is the one kind here with RDWR items. Being listed in a
// kind does not mean that an item is served: vrnSiFlashRomSupport stays in "sinfo" but carries
// CAT_NOT_SERVED.
inline constexpr mib_cat_kind si_kinds[] = {
    {"stdeq", "sinfo", 0, si_sinfo},
    {"stdeq", "sinfo1", 1, si_sinfo1},
    {"stdeq", "cpumicropatch", 1, si_cpumicropatch},
    {"stdeq", "memodule", 2, si_memodule},
    {"stdeq", "boardrev", 2, si_boardrev},
};

// The number 2 has to match the last arc of the OID_SI prefix, 32473.2, since nothing derives one
// from the other. The list ends after the definition rows, so the two further members that
// mib_group_se fills in fall back to the defaults of mib_cat_group, and this group names no trap
// table. To add traps here, the fourth place has to be filled first, with empty braces as in group
// 1, because the initializers go by position. Most rows of si_unserved leave out the access value;
// the two that give VRN_ACC_READ_WRITE record access in the definition and do not make the object
// part of a kind.
inline constexpr mib_cat_group mib_group_si = {2, si_kinds, si_unserved};

#undef OID_SI
