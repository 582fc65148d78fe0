// Fibre channel array agent, MIB group 16 (directory "fca").
#pragma once

#include "mib/cat_types.h"
#include "mib/ss.h"

// Catalogues the fibre channel array agent's data as compile-time constants: the items held by
// each file in the "fca" directory, with OID, type, size and access, and the traps the agent can
// raise. Item tables feed fca_kinds and trap layouts feed fca_carriers; mib_group_fca at the end
// gathers both with the unserved definitions and the trap texts. Nothing executes here, and a
// table counts only once it is reachable from that last object. OID_FCA joins the group's prefix
// to an arc by literal concatenation: OID_FCA(".1.1") gives "1.3.6.1.4.1.32473.16.1.1", so its
// argument must be a string literal starting with a dot.
#define OID_FCA(arc) "1.3.6.1.4.1.32473.16" arc

// fca/misc: no index.
inline constexpr mib_cat_item fca_misc[] = {
    {"vrnFcaMibRevMajor",                         OID_FCA(".1.1"),                   UNSIGNED, 4,   RD},
    {"vrnFcaMibRevMinor",                         OID_FCA(".1.2"),                   UNSIGNED, 4,   RD},
    {"vrnFcaMibCondition",                        OID_FCA(".1.3"),                   UNSIGNED, 4,   RD},
    {"vrnFcaOsCommonPollFreq",                    OID_FCA(".2.1.4.1"),               UNSIGNED, 4,   RD, CAT_MIB_RW},  // settable in the MIB only: the agent refuses sets
};

// fca/common: 1 index value.
inline constexpr mib_cat_item fca_common[] = {
    {"vrnFcaOsCommonModuleIndex",                 OID_FCA(".2.1.4.2.1.1"),           UNSIGNED, 4,   RD, CAT_DEPRECATED},
    {"vrnFcaOsCommonModuleName",                  OID_FCA(".2.1.4.2.1.2"),           STRING,   256, RD, CAT_DEPRECATED},
    {"vrnFcaOsCommonModuleVersion",               OID_FCA(".2.1.4.2.1.3"),           STRING,   6,   RD, CAT_DEPRECATED},
    {"vrnFcaOsCommonModuleDate",                  OID_FCA(".2.1.4.2.1.4"),           RAW,      8,   RD, CAT_DEPRECATED},
    {"vrnFcaOsCommonModulePurpose",               OID_FCA(".2.1.4.2.1.5"),           STRING,   256, RD, CAT_DEPRECATED},
};

// fca/host: 1 index value.
inline constexpr mib_cat_item fca_host[] = {
    {"vrnFcaHostCntlrIndex",                      OID_FCA(".2.7.1.1.1"),             UNSIGNED, 4,   RD},
    {"vrnFcaHostCntlrSlot",                       OID_FCA(".2.7.1.1.2"),             UNSIGNED, 4,   RD},
    {"vrnFcaHostCntlrModel",                      OID_FCA(".2.7.1.1.3"),             UNSIGNED, 4,   RD},
    {"vrnFcaHostCntlrStatus",                     OID_FCA(".2.7.1.1.4"),             UNSIGNED, 4,   RD},
    {"vrnFcaHostCntlrCondition",                  OID_FCA(".2.7.1.1.5"),             UNSIGNED, 4,   RD},
    {"vrnFcaHostCntlrWorldWideName",              OID_FCA(".2.7.1.1.6"),             STRING,   256, RD},
    {"vrnFcaHostCntlrStorBoxList",                OID_FCA(".2.7.1.1.7"),             RAW,      72,  RD},
    {"vrnFcaHostCntlrOverallCondition",           OID_FCA(".2.7.1.1.8"),             UNSIGNED, 4,   RD},
    {"vrnFcaHostCntlrTapeCntlrList",              OID_FCA(".2.7.1.1.9"),             RAW,      62,  RD},
};

// fca/array: 2 index values.
inline constexpr mib_cat_item fca_array[] = {
    {"vrnFcaCntlrBoxIndex",                       OID_FCA(".2.2.1.1.1"),             UNSIGNED, 4,   RD},
    {"vrnFcaCntlrBoxIoSlot",                      OID_FCA(".2.2.1.1.2"),             UNSIGNED, 4,   RD},
    {"vrnFcaCntlrModel",                          OID_FCA(".2.2.1.1.3"),             UNSIGNED, 4,   RD},
    {"vrnFcaCntlrFWRev",                          OID_FCA(".2.2.1.1.4"),             STRING,   256, RD},
    {"vrnFcaCntlrStatus",                         OID_FCA(".2.2.1.1.5"),             UNSIGNED, 4,   RD},
    {"vrnFcaCntlrCondition",                      OID_FCA(".2.2.1.1.6"),             UNSIGNED, 4,   RD},
    {"vrnFcaCntlrProductRev",                     OID_FCA(".2.2.1.1.7"),             STRING,   256, RD},
    {"vrnFcaCntlrWorldWideName",                  OID_FCA(".2.2.1.1.8"),             STRING,   256, RD},
    {"vrnFcaCntlrSerialNumber",                   OID_FCA(".2.2.1.1.9"),             STRING,   256, RD},
    {"vrnFcaCntlrCurrentRole",                    OID_FCA(".2.2.1.1.10"),            UNSIGNED, 4,   RD},
    {"vrnFcaCntlrRedundancyType",                 OID_FCA(".2.2.1.1.11"),            UNSIGNED, 4,   RD},
    {"vrnFcaCntlrRedundancyError",                OID_FCA(".2.2.1.1.12"),            UNSIGNED, 4,   RD},
};

// fca/accel: 2 index values.
inline constexpr mib_cat_item fca_accel[] = {
    {"vrnFcaAccelBoxIndex",                       OID_FCA(".2.2.2.1.1"),             UNSIGNED, 4,   RD},
    {"vrnFcaAccelBoxIoSlot",                      OID_FCA(".2.2.2.1.2"),             UNSIGNED, 4,   RD},
    {"vrnFcaAccelStatus",                         OID_FCA(".2.2.2.1.3"),             UNSIGNED, 4,   RD},
    {"vrnFcaAccelBadData",                        OID_FCA(".2.2.2.1.4"),             UNSIGNED, 4,   RD},
    {"vrnFcaAccelErrCode",                        OID_FCA(".2.2.2.1.5"),             UNSIGNED, 4,   RD},
    {"vrnFcaAccelBatteryStatus",                  OID_FCA(".2.2.2.1.6"),             UNSIGNED, 4,   RD},
    {"vrnFcaAccelReadErrs",                       OID_FCA(".2.2.2.1.7"),             UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
    {"vrnFcaAccelWriteErrs",                      OID_FCA(".2.2.2.1.8"),             UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
    {"vrnFcaAccelCondition",                      OID_FCA(".2.2.2.1.9"),             UNSIGNED, 4,   RD},
    {"vrnFcaAccelWriteCache",                     OID_FCA(".2.2.2.1.10"),            UNSIGNED, 4,   RD},
    {"vrnFcaAccelReadCache",                      OID_FCA(".2.2.2.1.11"),            UNSIGNED, 4,   RD},
    {"vrnFcaAccelSerialNumber",                   OID_FCA(".2.2.2.1.12"),            STRING,   256, RD},
    {"vrnFcaAccelTotalMemory",                    OID_FCA(".2.2.2.1.13"),            UNSIGNED, 4,   RD},
};

// fca/log: 2 index values.
inline constexpr mib_cat_item fca_log[] = {
    {"vrnFcaLogDrvBoxIndex",                      OID_FCA(".2.3.1.1.1"),             UNSIGNED, 4,   RD},
    {"vrnFcaLogDrvIndex",                         OID_FCA(".2.3.1.1.2"),             UNSIGNED, 4,   RD},
    {"vrnFcaLogDrvFaultTol",                      OID_FCA(".2.3.1.1.3"),             UNSIGNED, 4,   RD},
    {"vrnFcaLogDrvStatus",                        OID_FCA(".2.3.1.1.4"),             UNSIGNED, 4,   RD},
    {"vrnFcaLogDrvAutoRel",                       OID_FCA(".2.3.1.1.5"),             UNSIGNED, 4,   RD},
    {"vrnFcaLogDrvPercentRebuild",                OID_FCA(".2.3.1.1.6"),             UNSIGNED, 4,   RD},
    {"vrnFcaLogDrvHasAccel",                      OID_FCA(".2.3.1.1.7"),             UNSIGNED, 4,   RD},
    {"vrnFcaLogDrvAvailSpares",                   OID_FCA(".2.3.1.1.8"),             RAW,      256, RD},
    {"vrnFcaLogDrvSize",                          OID_FCA(".2.3.1.1.9"),             UNSIGNED, 4,   RD},
    {"vrnFcaLogDrvPhyDrvIDs",                     OID_FCA(".2.3.1.1.10"),            RAW,      256, RD},
    {"vrnFcaLogDrvCondition",                     OID_FCA(".2.3.1.1.11"),            UNSIGNED, 4,   RD},
    {"vrnFcaLogDrvStripeSize",                    OID_FCA(".2.3.1.1.12"),            UNSIGNED, 4,   RD},
};

// fca/phy: 2 index values.
inline constexpr mib_cat_item fca_phy[] = {
    {"vrnFcaPhyDrvBoxIndex",                      OID_FCA(".2.5.1.1.1"),             UNSIGNED, 4,   RD},
    {"vrnFcaPhyDrvIndex",                         OID_FCA(".2.5.1.1.2"),             UNSIGNED, 4,   RD},
    {"vrnFcaPhyDrvModel",                         OID_FCA(".2.5.1.1.3"),             STRING,   256, RD},
    {"vrnFcaPhyDrvFWRev",                         OID_FCA(".2.5.1.1.4"),             STRING,   256, RD},
    {"vrnFcaPhyDrvBay",                           OID_FCA(".2.5.1.1.5"),             UNSIGNED, 4,   RD},
    {"vrnFcaPhyDrvStatus",                        OID_FCA(".2.5.1.1.6"),             UNSIGNED, 4,   RD},
    {"vrnFcaPhyDrvUsedReallocs",                  OID_FCA(".2.5.1.1.7"),             UNSIGNED, 4,   RD},
    {"vrnFcaPhyDrvRefHours",                      OID_FCA(".2.5.1.1.8"),             UNSIGNED, 4,   RD},
    {"vrnFcaPhyDrvHReads",                        OID_FCA(".2.5.1.1.9"),             UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
    {"vrnFcaPhyDrvReads",                         OID_FCA(".2.5.1.1.10"),            UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
    {"vrnFcaPhyDrvHWrites",                       OID_FCA(".2.5.1.1.11"),            UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
    {"vrnFcaPhyDrvWrites",                        OID_FCA(".2.5.1.1.12"),            UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
    {"vrnFcaPhyDrvHSeeks",                        OID_FCA(".2.5.1.1.13"),            UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
    {"vrnFcaPhyDrvSeeks",                         OID_FCA(".2.5.1.1.14"),            UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
    {"vrnFcaPhyDrvHardReadErrs",                  OID_FCA(".2.5.1.1.15"),            UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
    {"vrnFcaPhyDrvRecvReadErrs",                  OID_FCA(".2.5.1.1.16"),            UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
    {"vrnFcaPhyDrvHardWriteErrs",                 OID_FCA(".2.5.1.1.17"),            UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
    {"vrnFcaPhyDrvRecvWriteErrs",                 OID_FCA(".2.5.1.1.18"),            UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
    {"vrnFcaPhyDrvHSeekErrs",                     OID_FCA(".2.5.1.1.19"),            UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
    {"vrnFcaPhyDrvSeekErrs",                      OID_FCA(".2.5.1.1.20"),            UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
    {"vrnFcaPhyDrvSpinupTime",                    OID_FCA(".2.5.1.1.21"),            UNSIGNED, 4,   RD},
    {"vrnFcaPhyDrvFunctTest1",                    OID_FCA(".2.5.1.1.22"),            UNSIGNED, 4,   RD},
    {"vrnFcaPhyDrvFunctTest2",                    OID_FCA(".2.5.1.1.23"),            UNSIGNED, 4,   RD},
    {"vrnFcaPhyDrvFunctTest3",                    OID_FCA(".2.5.1.1.24"),            UNSIGNED, 4,   RD},
    {"vrnFcaPhyDrvOtherTimeouts",                 OID_FCA(".2.5.1.1.25"),            UNSIGNED, 4,   RD},
    {"vrnFcaPhyDrvBadRecvReads",                  OID_FCA(".2.5.1.1.26"),            UNSIGNED, 4,   RD},
    {"vrnFcaPhyDrvBadRecvWrites",                 OID_FCA(".2.5.1.1.27"),            UNSIGNED, 4,   RD},
    {"vrnFcaPhyDrvFormatErrs",                    OID_FCA(".2.5.1.1.28"),            UNSIGNED, 4,   RD},
    {"vrnFcaPhyDrvNotReadyErrs",                  OID_FCA(".2.5.1.1.29"),            UNSIGNED, 4,   RD},
    {"vrnFcaPhyDrvHasMonInfo",                    OID_FCA(".2.5.1.1.30"),            UNSIGNED, 4,   RD},
    {"vrnFcaPhyDrvCondition",                     OID_FCA(".2.5.1.1.31"),            UNSIGNED, 4,   RD},
    {"vrnFcaPhyDrvHotPlugs",                      OID_FCA(".2.5.1.1.32"),            UNSIGNED, 4,   RD},
    {"vrnFcaPhyDrvMediaErrs",                     OID_FCA(".2.5.1.1.33"),            UNSIGNED, 4,   RD},
    {"vrnFcaPhyDrvHardwareErrs",                  OID_FCA(".2.5.1.1.34"),            UNSIGNED, 4,   RD},
    {"vrnFcaPhyDrvAbortedCmds",                   OID_FCA(".2.5.1.1.35"),            UNSIGNED, 4,   RD},
    {"vrnFcaPhyDrvSpinUpErrs",                    OID_FCA(".2.5.1.1.36"),            UNSIGNED, 4,   RD},
    {"vrnFcaPhyDrvBadTargetErrs",                 OID_FCA(".2.5.1.1.37"),            UNSIGNED, 4,   RD},
    {"vrnFcaPhyDrvSize",                          OID_FCA(".2.5.1.1.38"),            UNSIGNED, 4,   RD},
    {"vrnFcaPhyDrvBusFaults",                     OID_FCA(".2.5.1.1.39"),            UNSIGNED, 4,   RD},
    {"vrnFcaPhyDrvHotPlug",                       OID_FCA(".2.5.1.1.40"),            UNSIGNED, 4,   RD},
    {"vrnFcaPhyDrvPlacement",                     OID_FCA(".2.5.1.1.41"),            UNSIGNED, 4,   RD},
    {"vrnFcaPhyDrvBusNumber",                     OID_FCA(".2.5.1.1.42"),            UNSIGNED, 4,   RD},
    {"vrnFcaPhyDrvSerialNum",                     OID_FCA(".2.5.1.1.43"),            STRING,   256, RD},
    {"vrnFcaPhyDrvPreFailMonitoring",             OID_FCA(".2.5.1.1.44"),            UNSIGNED, 4,   RD},
    {"vrnFcaPhyDrvCurrentWidth",                  OID_FCA(".2.5.1.1.45"),            UNSIGNED, 4,   RD},
    {"vrnFcaPhyDrvCurrentSpeed",                  OID_FCA(".2.5.1.1.46"),            UNSIGNED, 4,   RD},
    {"vrnFcaPhyDrvFailureCode",                   nullptr,                           UNSIGNED, 4,   RD},  // not in the MIB: no definition, never served
};

// fca/threshold: 2 index values.
inline constexpr mib_cat_item fca_threshold[] = {
    {"vrnFcaPhyDrvThrBoxIndex",                   OID_FCA(".2.6.1.1.1"),             UNSIGNED, 4,   RD},
    {"vrnFcaPhyDrvThrIndex",                      OID_FCA(".2.6.1.1.2"),             UNSIGNED, 4,   RD},
    {"vrnFcaPhyDrvThrUsedReallocs",               OID_FCA(".2.6.1.1.3"),             UNSIGNED, 4,   RD},
    {"vrnFcaPhyDrvThrSpinupTime",                 OID_FCA(".2.6.1.1.4"),             UNSIGNED, 4,   RD},
    {"vrnFcaPhyDrvThrFunctTest1",                 OID_FCA(".2.6.1.1.5"),             UNSIGNED, 4,   RD},
    {"vrnFcaPhyDrvThrFunctTest2",                 OID_FCA(".2.6.1.1.6"),             UNSIGNED, 4,   RD},
    {"vrnFcaPhyDrvThrFunctTest3",                 OID_FCA(".2.6.1.1.7"),             UNSIGNED, 4,   RD},
    {"vrnFcaPhyDrvThrViUsedReallocs",             OID_FCA(".2.6.1.1.8"),             UNSIGNED, 4,   RD},
    {"vrnFcaPhyDrvThrViSpinupTime",               OID_FCA(".2.6.1.1.9"),             UNSIGNED, 4,   RD},
    {"vrnFcaPhyDrvThrViFunctTest1",               OID_FCA(".2.6.1.1.10"),            UNSIGNED, 4,   RD},
    {"vrnFcaPhyDrvThrViFunctTest2",               OID_FCA(".2.6.1.1.11"),            UNSIGNED, 4,   RD},
    {"vrnFcaPhyDrvThrViFunctTest3",               OID_FCA(".2.6.1.1.12"),            UNSIGNED, 4,   RD},
};

// fca/spare: 2 index values.
inline constexpr mib_cat_item fca_spare[] = {
    {"vrnFcaSpareBoxIndex",                       OID_FCA(".2.4.1.1.1"),             UNSIGNED, 4,   RD},
    {"vrnFcaSparePhyDrvIndex",                    OID_FCA(".2.4.1.1.2"),             UNSIGNED, 4,   RD},
    {"vrnFcaSpareStatus",                         OID_FCA(".2.4.1.1.3"),             UNSIGNED, 4,   RD},
    {"vrnFcaSpareReplacedDrvBay",                 OID_FCA(".2.4.1.1.4"),             UNSIGNED, 4,   RD},
    {"vrnFcaSparePercentRebuild",                 OID_FCA(".2.4.1.1.5"),             UNSIGNED, 4,   RD},
    {"vrnFcaSpareCondition",                      OID_FCA(".2.4.1.1.6"),             UNSIGNED, 4,   RD},
    {"vrnFcaSpareBusNumber",                      OID_FCA(".2.4.1.1.7"),             UNSIGNED, 4,   RD},
    {"vrnFcaSpareBay",                            OID_FCA(".2.4.1.1.8"),             UNSIGNED, 4,   RD},
    {"vrnFcaSpareReplacedDrvBusNumber",           OID_FCA(".2.4.1.1.9"),             UNSIGNED, 4,   RD},
};

// Definitions without a pairs row: never served.
inline constexpr mib_cat_def fca_unserved[] = {
    {"vrnFcTapeCntlrIndex",                       OID_FCA(".3.1.1.1"),               VRN_SYN_INTEGER},
    {"vrnFcTapeCntlrStatus",                      OID_FCA(".3.1.1.2"),               VRN_SYN_INTEGER},
    {"vrnFcTapeCntlrCondition",                   OID_FCA(".3.1.1.3"),               VRN_SYN_INTEGER},
    {"vrnFcTapeCntlrOverallCondition",            OID_FCA(".3.1.1.4"),               VRN_SYN_INTEGER},
    {"vrnFcTapeCntlrWWN",                         OID_FCA(".3.1.1.5"),               VRN_SYN_DISPLAYSTRING},
    {"vrnFcTapeCntlrFWRev",                       OID_FCA(".3.1.1.6"),               VRN_SYN_DISPLAYSTRING},
    {"vrnFcTapeCntlrType",                        OID_FCA(".3.1.1.7"),               VRN_SYN_INTEGER},
    {"vrnFcTapeLibraryCntlrIndex",                OID_FCA(".3.2.1.1"),               VRN_SYN_INTEGER},
    {"vrnFcTapeLibraryScsiBus",                   OID_FCA(".3.2.1.2"),               VRN_SYN_INTEGER},
    {"vrnFcTapeLibraryScsiTarget",                OID_FCA(".3.2.1.3"),               VRN_SYN_INTEGER},
    {"vrnFcTapeLibraryScsiLun",                   OID_FCA(".3.2.1.4"),               VRN_SYN_INTEGER},
    {"vrnFcTapeLibrarySerialNumber",              OID_FCA(".3.2.1.5"),               VRN_SYN_DISPLAYSTRING},
    {"vrnFcTapeLibraryModel",                     OID_FCA(".3.2.1.6"),               VRN_SYN_DISPLAYSTRING},
    {"vrnFcTapeLibraryFWRev",                     OID_FCA(".3.2.1.7"),               VRN_SYN_DISPLAYSTRING},
    {"vrnFcTapeLibraryStatus",                    OID_FCA(".3.2.1.8"),               VRN_SYN_INTEGER},
    {"vrnFcTapeLibraryDoorStatus",                OID_FCA(".3.2.1.9"),               VRN_SYN_INTEGER},
    {"vrnFcTapeLibraryCondition",                 OID_FCA(".3.2.1.10"),              VRN_SYN_INTEGER},
    {"vrnFcTapeLibraryOverallCondition",          OID_FCA(".3.2.1.11"),              VRN_SYN_INTEGER},
    {"vrnFcTapeLibraryLastError",                 OID_FCA(".3.2.1.12"),              VRN_SYN_INTEGER},
    {"vrnFcTapeLibraryStatHours",                 OID_FCA(".3.2.1.13"),              VRN_SYN_INTEGER},
    {"vrnFcTapeLibraryStatMoves",                 OID_FCA(".3.2.1.14"),              VRN_SYN_INTEGER},
    {"vrnFcTapeLibraryDriveList",                 OID_FCA(".3.2.1.15"),              VRN_SYN_OCTETSTRING},
    {"vrnFcTapeDriveCntlrIndex",                  OID_FCA(".3.3.1.1"),               VRN_SYN_INTEGER},
    {"vrnFcTapeDriveScsiBus",                     OID_FCA(".3.3.1.2"),               VRN_SYN_INTEGER},
    {"vrnFcTapeDriveScsiTarget",                  OID_FCA(".3.3.1.3"),               VRN_SYN_INTEGER},
    {"vrnFcTapeDriveScsiLun",                     OID_FCA(".3.3.1.4"),               VRN_SYN_INTEGER},
    {"vrnFcTapeDriveSerialNumber",                OID_FCA(".3.3.1.5"),               VRN_SYN_DISPLAYSTRING},
    {"vrnFcTapeDriveModel",                       OID_FCA(".3.3.1.6"),               VRN_SYN_DISPLAYSTRING},
    {"vrnFcTapeDriveFWRev",                       OID_FCA(".3.3.1.7"),               VRN_SYN_DISPLAYSTRING},
    {"vrnFcTapeDriveType",                        OID_FCA(".3.3.1.8"),               VRN_SYN_INTEGER},
    {"vrnFcTapeDriveFWSubtype",                   OID_FCA(".3.3.1.9"),               VRN_SYN_DISPLAYSTRING},
    {"vrnFcTapeDriveStatus",                      OID_FCA(".3.3.1.10"),              VRN_SYN_INTEGER},
    {"vrnFcTapeDriveCleanReq",                    OID_FCA(".3.3.1.11"),              VRN_SYN_INTEGER},
    {"vrnFcTapeDriveCleanTapeRepl",               OID_FCA(".3.3.1.12"),              VRN_SYN_INTEGER},
    {"vrnFcTapeDriveCondition",                   OID_FCA(".3.3.1.13"),              VRN_SYN_INTEGER},
    {"vrnFcTapeDriveCleanTapeCount",              OID_FCA(".3.3.1.14"),              VRN_SYN_INTEGER},
    {"vrnFcTapeCountersCntlrIndex",               OID_FCA(".3.4.1.1"),               VRN_SYN_INTEGER},
    {"vrnFcTapeCountersScsiBus",                  OID_FCA(".3.4.1.2"),               VRN_SYN_INTEGER},
    {"vrnFcTapeCountersScsiTarget",               OID_FCA(".3.4.1.3"),               VRN_SYN_INTEGER},
    {"vrnFcTapeCountersScsiLun",                  OID_FCA(".3.4.1.4"),               VRN_SYN_INTEGER},
    {"vrnFcTapeCountersReWrites",                 OID_FCA(".3.4.1.5"),               VRN_SYN_COUNTER},
    {"vrnFcTapeCountersReReads",                  OID_FCA(".3.4.1.6"),               VRN_SYN_COUNTER},
    {"vrnFcTapeCountersTotalErrors",              OID_FCA(".3.4.1.7"),               VRN_SYN_COUNTER},
    {"vrnFcTapeCountersTotalUncorrectable",       OID_FCA(".3.4.1.8"),               VRN_SYN_COUNTER},
    {"vrnFcTapeCountersTotalBytes",               OID_FCA(".3.4.1.9"),               VRN_SYN_COUNTER},
};

// Binds each item table to a file name and to the number of index values that name carries. The
// count has to agree with the table's index columns, which stand first: fca_array opens with
// vrnFcaCntlrBoxIndex and vrnFcaCntlrBoxIoSlot, so "array" has 2, while "misc" holds single values
// and has 0. Nothing in these tables compares the two, so keep them in step by hand. A new column
// needs an edit in its item table only; a new table stays outside the group until it gets a row
// here.
inline constexpr mib_cat_kind fca_kinds[] = {
    {"fca", "misc", 0, fca_misc},
    {"fca", "common", 1, fca_common},
    {"fca", "host", 1, fca_host},
    {"fca", "array", 2, fca_array},
    {"fca", "accel", 2, fca_accel},
    {"fca", "log", 2, fca_log},
    {"fca", "phy", 2, fca_phy},
    {"fca", "threshold", 2, fca_threshold},
    {"fca", "spare", 2, fca_spare},
};

// Trap carriers, "fca/<file>.<counter>", the storage-system traps' too (one
// file per trap, so that two traps of a kind raised in one poll each carry
// their own values): numbers SIGNED, texts STRING of 256.
inline constexpr mib_cat_item fca_trap_cntlr[] = {
    {"vrnSsChassisName",                          nullptr,                           STRING,   256, RD},
    {"vrnSsChassisTime",                          nullptr,                           SIGNED,   4,   RD},
    {"vrnFcaCntlrBoxIoSlot",                      nullptr,                           SIGNED,   4,   RD},
    {"vrnFcaCntlrStatus",                         nullptr,                           SIGNED,   4,   RD},
    {"vrnFcaCntlrModel",                          nullptr,                           SIGNED,   4,   RD},
    {"vrnFcaCntlrSerialNumber",                   nullptr,                           STRING,   256, RD},
    {"vrnFcaAccelTotalMemory",                    nullptr,                           SIGNED,   4,   RD},
};

// Layout carried by TRAP_FCA_ACCEL_STATUS. Five of the names repeat columns of fca_accel, but the
// type does not follow the name: vrnFcaAccelStatus is UNSIGNED there and SIGNED here, so code that
// fills or reads the carrier has to take the type from this table. vrnFcaCntlrModel is a column of
// fca_array, which means one trap joins values from two tables. A null OID here does not mean the
// item has none: the OID of vrnFcaAccelStatus is given in fca_accel.
inline constexpr mib_cat_item fca_trap_accel_status[] = {
    {"vrnSsChassisName",                          nullptr,                           STRING,   256, RD},
    {"vrnSsChassisTime",                          nullptr,                           SIGNED,   4,   RD},
    {"vrnFcaAccelBoxIoSlot",                      nullptr,                           SIGNED,   4,   RD},
    {"vrnFcaAccelStatus",                         nullptr,                           SIGNED,   4,   RD},
    {"vrnFcaCntlrModel",                          nullptr,                           SIGNED,   4,   RD},
    {"vrnFcaAccelSerialNumber",                   nullptr,                           STRING,   256, RD},
    {"vrnFcaAccelTotalMemory",                    nullptr,                           SIGNED,   4,   RD},
    {"vrnFcaAccelErrCode",                        nullptr,                           SIGNED,   4,   RD},
};

// Shared by TRAP_FCA_ACCEL_BAD_DATA and TRAP_FCA_ACCEL_BATTERY, so an edit here changes both
// carriers. It is fca_trap_accel_status without vrnFcaAccelStatus and vrnFcaAccelErrCode: the
// sizes add up to 528 (2 x 256 + 4 x 4) against 536 there. No item in the layout tells the two
// traps apart; the trap id and the file name in fca_carriers do. If one of them ever needs an
// extra item, give it a table of its own.
inline constexpr mib_cat_item fca_trap_accel_battery[] = {
    {"vrnSsChassisName",                          nullptr,                           STRING,   256, RD},
    {"vrnSsChassisTime",                          nullptr,                           SIGNED,   4,   RD},
    {"vrnFcaAccelBoxIoSlot",                      nullptr,                           SIGNED,   4,   RD},
    {"vrnFcaCntlrModel",                          nullptr,                           SIGNED,   4,   RD},
    {"vrnFcaAccelSerialNumber",                   nullptr,                           STRING,   256, RD},
    {"vrnFcaAccelTotalMemory",                    nullptr,                           SIGNED,   4,   RD},
};

// Names the logical drive by vrnFcaLogDrvIndex alone. Rows of fca/log are keyed by two values,
// vrnFcaLogDrvBoxIndex and vrnFcaLogDrvIndex, and the first is not among the items here, so the
// carrier's items do not make up a full key to that table. The status is the only other value that
// belongs to the drive; size, fault tolerance and rebuild progress are columns of fca/log and are
// not copied into the trap.
inline constexpr mib_cat_item fca_trap_log[] = {
    {"vrnSsChassisName",                          nullptr,                           STRING,   256, RD},
    {"vrnSsChassisTime",                          nullptr,                           SIGNED,   4,   RD},
    {"vrnFcaLogDrvIndex",                         nullptr,                           SIGNED,   4,   RD},
    {"vrnFcaLogDrvStatus",                        nullptr,                           SIGNED,   4,   RD},
};

// Places the spare by vrnFcaSpareBusNumber and vrnFcaSpareBay. These are ordinary columns of
// fca/spare, not its index pair, which is vrnFcaSpareBoxIndex and vrnFcaSparePhyDrvIndex. To get
// from this carrier to the table row, compare the two columns; do not build a row name from them.
// The rebuild percentage and the bay of the replaced drive are not carried either, and have to be
// read from fca/spare.
inline constexpr mib_cat_item fca_trap_spare[] = {
    {"vrnSsChassisName",                          nullptr,                           STRING,   256, RD},
    {"vrnSsChassisTime",                          nullptr,                           SIGNED,   4,   RD},
    {"vrnFcaSpareBusNumber",                      nullptr,                           SIGNED,   4,   RD},
    {"vrnFcaSpareBay",                            nullptr,                           SIGNED,   4,   RD},
    {"vrnFcaSpareStatus",                         nullptr,                           SIGNED,   4,   RD},
};

// The largest of the carrier layouts: its sizes add up to 1044, from four texts of 256 and five
// numbers of 4. As with the spare, the drive is placed by bus number and bay and not by the index
// pair of fca/phy. The model, serial number, firmware revision and status have their OIDs in
// fca_phy, but vrnFcaPhyDrvFailureCode has a null OID there as well, so it cannot be matched to a
// MIB object through either table.
inline constexpr mib_cat_item fca_trap_phy[] = {
    {"vrnSsChassisName",                          nullptr,                           STRING,   256, RD},
    {"vrnSsChassisTime",                          nullptr,                           SIGNED,   4,   RD},
    {"vrnFcaPhyDrvBusNumber",                     nullptr,                           SIGNED,   4,   RD},
    {"vrnFcaPhyDrvBay",                           nullptr,                           SIGNED,   4,   RD},
    {"vrnFcaPhyDrvStatus",                        nullptr,                           SIGNED,   4,   RD},
    {"vrnFcaPhyDrvModel",                         nullptr,                           STRING,   256, RD},
    {"vrnFcaPhyDrvSerialNum",                     nullptr,                           STRING,   256, RD},
    {"vrnFcaPhyDrvFWRev",                         nullptr,                           STRING,   256, RD},
    {"vrnFcaPhyDrvFailureCode",                   nullptr,                           SIGNED,   4,   RD},
};

// First of the four layouts for storage-system traps, whose ids come from mib/ss.h although the
// carriers lie in the "fca" directory. The items have vrnSs names, and no table in this header
// gives them an OID, unlike the vrnFca items of the layouts above. The supply is placed by its
// bay, and three texts of 256 describe the unit itself: serial number, board revision and firmware
// revision.
inline constexpr mib_cat_item fca_trap_ss_supply[] = {
    {"vrnSsChassisName",                          nullptr,                           STRING,   256, RD},
    {"vrnSsChassisTime",                          nullptr,                           SIGNED,   4,   RD},
    {"vrnSsPowerSupplyBay",                       nullptr,                           SIGNED,   4,   RD},
    {"vrnSsPowerSupplyStatus",                    nullptr,                           SIGNED,   4,   RD},
    {"vrnSsPowerSupplySerialNumber",              nullptr,                           STRING,   256, RD},
    {"vrnSsPowerSupplyBoardRevision",             nullptr,                           STRING,   256, RD},
    {"vrnSsPowerSupplyFirmwareRevision",          nullptr,                           STRING,   256, RD},
};

// Uses the same vrnSsPowerSupplyBay as fca_trap_ss_supply, but the state is
// vrnSsPowerSupplyUpsStatus instead of vrnSsPowerSupplyStatus. These are separate items under
// separate traps, so a value of one must not be read with the meaning of the other. The layout has
// no serial number or revisions, which leaves the chassis name as its only text: 256 + 3 x 4 gives
// 268, against 1036 for the supply trap.
inline constexpr mib_cat_item fca_trap_ss_ups[] = {
    {"vrnSsChassisName",                          nullptr,                           STRING,   256, RD},
    {"vrnSsChassisTime",                          nullptr,                           SIGNED,   4,   RD},
    {"vrnSsPowerSupplyBay",                       nullptr,                           SIGNED,   4,   RD},
    {"vrnSsPowerSupplyUpsStatus",                 nullptr,                           SIGNED,   4,   RD},
};

// Places the fan module by vrnSsFanModuleLocation, where the supply layout has a bay. It also
// differs from that layout at the end: there is a serial number and a board revision, but no
// firmware revision. Code that handles both must therefore go by the item names of each table and
// not assume that one layout is a renamed copy of the other.
inline constexpr mib_cat_item fca_trap_ss_fan[] = {
    {"vrnSsChassisName",                          nullptr,                           STRING,   256, RD},
    {"vrnSsChassisTime",                          nullptr,                           SIGNED,   4,   RD},
    {"vrnSsFanModuleLocation",                    nullptr,                           SIGNED,   4,   RD},
    {"vrnSsFanModuleStatus",                      nullptr,                           SIGNED,   4,   RD},
    {"vrnSsFanModuleSerialNumber",                nullptr,                           STRING,   256, RD},
    {"vrnSsFanModuleBoardRevision",               nullptr,                           STRING,   256, RD},
};

// Beside the location and the status this layout carries a reading, vrnSsTempSensorCurrentValue.
// It is SIGNED like the other numbers of the carriers, so it can hold a value below zero, and
// reading it as unsigned would turn -1 into 4294967295. No item here gives a limit to compare the
// reading with, so the judgement on it has to come from vrnSsTempSensorStatus.
inline constexpr mib_cat_item fca_trap_ss_temp[] = {
    {"vrnSsChassisName",                          nullptr,                           STRING,   256, RD},
    {"vrnSsChassisTime",                          nullptr,                           SIGNED,   4,   RD},
    {"vrnSsTempSensorLocation",                   nullptr,                           SIGNED,   4,   RD},
    {"vrnSsTempSensorStatus",                     nullptr,                           SIGNED,   4,   RD},
    {"vrnSsTempSensorCurrentValue",               nullptr,                           SIGNED,   4,   RD},
};

// Trap ids of the fibre channel agent (its storage-system traps are in
// mib/ss.h). Only the accelerator's battery traps have fixed texts.
enum : int {
    // The numbers are written out because the ids are not one run: after 16002 the next is 16016,
    // where an enumerator without a value would get 16003. A new id needs a row in fca_traps for
    // its text and, if it carries values, one in fca_carriers. This trap's carrier is trap16001,
    // so here the id and the number in the file name happen to agree.
    TRAP_FCA_LOGDRV_STATUS = 16001,     // a logical drive's status changed
    // Carried in trap16002, the second and last case in this enum where the file number equals the
    // id. The pattern must not be extended to the ids below. The new state travels as
    // vrnFcaSpareStatus, and it is separate from vrnFcaPhyDrvStatus, which TRAP_FCA_PHYDRV_STATUS
    // reports, even though a spare is also placed by bus number and bay.
    TRAP_FCA_SPARE_STATUS = 16002,      // a spare drive's status changed
    // Carried in trap16003, not trap16016. From here to 16020 the file number is the id less 13,
    // for example 16016 - 13 = 16003, while for 16001 and 16002 the difference is 0. No single
    // formula covers the whole enum, so find the file by looking up the id in fca_carriers.
    TRAP_FCA_PHYDRV_STATUS = 16016,     // a physical drive's status changed
    // Carried in trap16004. It is the accelerator trap whose layout holds vrnFcaAccelStatus and
    // vrnFcaAccelErrCode; the two battery traps that follow have neither. Its row in fca_traps has
    // no fixed text, so a readable message has to be made from the carried values.
    TRAP_FCA_ACCEL_STATUS = 16017,      // an accelerator board's status changed
    // Carried in trap16005. Despite the name, the layout does not include vrnFcaAccelBadData,
    // which is a column of fca/accel; what the trap says about lost data is in its fixed text. The
    // accelerator is told by its slot and serial number.
    TRAP_FCA_ACCEL_BAD_DATA = 16018,    // an accelerator lost battery power, data loss possible
    // Carried in trap16006 with the same layout as TRAP_FCA_ACCEL_BAD_DATA. The two differ in
    // meaning: this one reports the battery itself, the other a loss of battery power that may
    // have cost data. Keep the id with the values, because the values alone do not show which of
    // the two was raised.
    TRAP_FCA_ACCEL_BATTERY = 16019,     // an accelerator's battery failed
    // Carried in trap16007. It has the highest id of the enum but the first row in fca_carriers,
    // so that table is not sorted by id and a binary search on it would fail. The layout adds
    // vrnFcaAccelTotalMemory, a column of fca/accel, to the controller's own values.
    TRAP_FCA_CTLR_STATUS = 16020,       // a controller's status changed
};

// Gives each id of the enum above its text, or nullptr where there is none. Code that prints or
// measures a text has to test for null first: five of the seven rows have no text. The two texts
// end in a newline, so a caller that adds its own gets an empty line. The storage-system ids in
// fca_carriers have no row here, which means that a carrier's trap id is not certain to be found
// in this table.
inline constexpr mib_cat_trap fca_traps[] = {
    {TRAP_FCA_LOGDRV_STATUS, nullptr},
    {TRAP_FCA_SPARE_STATUS, nullptr},
    {TRAP_FCA_PHYDRV_STATUS, nullptr},
    {TRAP_FCA_ACCEL_STATUS, nullptr},
    {TRAP_FCA_ACCEL_BAD_DATA, "Accelerator lost battery power.  Data Loss possible.\n"},
    {TRAP_FCA_ACCEL_BATTERY, "Array Accelerator Battery Failed\n"},
    {TRAP_FCA_CTLR_STATUS, nullptr},
};

// The carriers' file names are not their trap ids.
inline constexpr mib_cat_carrier fca_carriers[] = {
    {TRAP_FCA_CTLR_STATUS, "fca", "trap16007", 1, fca_trap_cntlr},
    {TRAP_FCA_ACCEL_STATUS, "fca", "trap16004", 1, fca_trap_accel_status},
    {TRAP_FCA_ACCEL_BAD_DATA, "fca", "trap16005", 1, fca_trap_accel_battery},
    {TRAP_FCA_ACCEL_BATTERY, "fca", "trap16006", 1, fca_trap_accel_battery},
    {TRAP_FCA_LOGDRV_STATUS, "fca", "trap16001", 1, fca_trap_log},
    {TRAP_FCA_SPARE_STATUS, "fca", "trap16002", 1, fca_trap_spare},
    {TRAP_FCA_PHYDRV_STATUS, "fca", "trap16003", 1, fca_trap_phy},
    {TRAP_SS_POWER_SUPPLY_STATUS, "fca", "trap8017", 1, fca_trap_ss_supply},
    {TRAP_SS_UPS_STATUS, "fca", "trap8018", 1, fca_trap_ss_ups},
    {TRAP_SS_FAN_MODULE_STATUS, "fca", "trap8016", 1, fca_trap_ss_fan},
    {TRAP_SS_TEMP_SENSOR_STATUS, "fca", "trap8019", 1, fca_trap_ss_temp},
};

// Ties the tables together under group number 16. That number repeats the last arc of the prefix
// in OID_FCA, and nothing links the two, so a change to one needs the same change to the other.
// The definition has to stay below the tables it names, since C++ needs them declared first.
// fca_unserved covers the arcs under .3 and the kinds those under .1 and .2; look in both before
// giving a new item an arc. OID_FCA can be undefined next because each use was already expanded
// where it was written.
inline constexpr mib_cat_group mib_group_fca = {16, fca_kinds, fca_unserved, fca_carriers, fca_traps};

#undef OID_FCA
