// Drive array agent, MIB group 3 (directory "arx").
#pragma once

#include "mib/cat_types.h"

// Compile-time catalog of the drive array group: which objects it has, under which OID, in which
// agent file, and which traps belong to it. Item tables come first, one per file, and da_kinds
// ties each table to its directory, file name and index count. Definitions that are never served
// stay apart in da_unserved, and the trap ids are listed once more in da_traps. mib_group_da at
// the end joins these tables into one object, so a reader can start there and reach the rest. It
// is all constant data, with no state to set up and no call order to keep.
#define OID_DA(arc) "1.3.6.1.4.1.32473.3" arc

// arx/misc: no index.
inline constexpr mib_cat_item da_misc[] = {
    {"vrnDaMibRevMajor",                          OID_DA(".1.1"),                    SIGNED,   4,   RD},
    {"vrnDaMibRevMinor",                          OID_DA(".1.2"),                    SIGNED,   4,   RD},
    {"vrnDaMibCondition",                         OID_DA(".1.3"),                    SIGNED,   4,   RD},
    {"vrnDaOsCommonPollFreq",                     OID_DA(".2.1.4.1"),                SIGNED,   4,   RDWR},
};

// arx/common: 1 index value; served, but the agent writes no such file.
inline constexpr mib_cat_item da_common[] = {
    {"vrnDaOsCommonModuleIndex",                  OID_DA(".2.1.4.2.1.1"),            SIGNED,   4,   RD, CAT_DEPRECATED},
    {"vrnDaOsCommonModuleName",                   OID_DA(".2.1.4.2.1.2"),            STRING,   256, RD, CAT_DEPRECATED},
    {"vrnDaOsCommonModuleVersion",                OID_DA(".2.1.4.2.1.3"),            STRING,   6,   RD, CAT_DEPRECATED},
    {"vrnDaOsCommonModuleDate",                   OID_DA(".2.1.4.2.1.4"),            RAW,      7,   RD, CAT_DEPRECATED},
    {"vrnDaOsCommonModulePurpose",                OID_DA(".2.1.4.2.1.5"),            STRING,   256, RD, CAT_DEPRECATED},
};

// arx/ctlr: 1 index value.
inline constexpr mib_cat_item da_ctlr[] = {
    {"vrnDaCntlrIndex",                           OID_DA(".2.2.1.1.1"),              UNSIGNED, 4,   RD},
    {"vrnDaCntlrModel",                           OID_DA(".2.2.1.1.2"),              UNSIGNED, 4,   RD},
    {"vrnDaCntlrFWRev",                           OID_DA(".2.2.1.1.3"),              STRING,   256, RD},
    {"vrnDaCntlrStndIntr",                        OID_DA(".2.2.1.1.4"),              UNSIGNED, 4,   RD},
    {"vrnDaCntlrSlot",                            OID_DA(".2.2.1.1.5"),              UNSIGNED, 4,   RD},
    {"vrnDaCntlrCondition",                       OID_DA(".2.2.1.1.6"),              UNSIGNED, 4,   RD},
    {"vrnDaCntlrProductRev",                      OID_DA(".2.2.1.1.7"),              STRING,   256, RD},
    {"vrnDaCntlrPartnerSlot",                     OID_DA(".2.2.1.1.8"),              SIGNED,   4,   RD},
    {"vrnDaCntlrCurrentRole",                     OID_DA(".2.2.1.1.9"),              SIGNED,   4,   RD},
    {"vrnDaCntlrBoardStatus",                     OID_DA(".2.2.1.1.10"),             SIGNED,   4,   RD},
    {"vrnDaCntlrPartnerBoardStatus",              OID_DA(".2.2.1.1.11"),             SIGNED,   4,   RD},
    {"vrnDaCntlrBoardCondition",                  OID_DA(".2.2.1.1.12"),             SIGNED,   4,   RD},
    {"vrnDaCntlrPartnerBoardCondition",           OID_DA(".2.2.1.1.13"),             SIGNED,   4,   RD},
    {"vrnDaCntlrDriveOwnership",                  OID_DA(".2.2.1.1.14"),             SIGNED,   4,   RD},
    {"vrnDaCntlrSerialNumber",                    OID_DA(".2.2.1.1.15"),             STRING,   256, RD},
    {"vrnDaCntlrRedundancyType",                  OID_DA(".2.2.1.1.16"),             SIGNED,   4,   RD},
    {"vrnDaCntlrRedundancyError",                 OID_DA(".2.2.1.1.17"),             SIGNED,   4,   RD},
    {"vrnDaCntlrAccessModuleStatus",              OID_DA(".2.2.1.1.18"),             SIGNED,   4,   RD},
};

// arx/ctlrpf: 2 index values.
inline constexpr mib_cat_item da_ctlrpf[] = {
    {"vrnDaCntlrPerfCntlrIndex",                  OID_DA(".2.7.1.1.1"),              UNSIGNED, 4,   RD},
    {"vrnDaCntlrPerfInstance",                    OID_DA(".2.7.1.1.2"),              UNSIGNED, 4,   RD},
    {"vrnDaCntlrPerfSampleInterval",              OID_DA(".2.7.1.1.3"),              UNSIGNED, 4,   RD},
    {"vrnDaCntlrPerfVersion",                     OID_DA(".2.7.1.1.4"),              UNSIGNED, 4,   RD},
    {"vrnDaCntlrPerfCpuPercentBusy",              OID_DA(".2.7.1.1.5"),              UNSIGNED, 4,   RD, 0, VRN_SYN_GAUGE},
    {"vrnDaCntlrPerfCommandCount",                OID_DA(".2.7.1.1.6"),              UNSIGNED, 4,   RD, 0, VRN_SYN_GAUGE},
    {"vrnDaCntlrPerfAvgLatency",                  OID_DA(".2.7.1.1.7"),              UNSIGNED, 4,   RD, 0, VRN_SYN_GAUGE},
};

// arx/accel: 1 index value.
inline constexpr mib_cat_item da_accel[] = {
    {"vrnDaAccelCntlrIndex",                      OID_DA(".2.2.2.1.1"),              UNSIGNED, 4,   RD},
    {"vrnDaAccelStatus",                          OID_DA(".2.2.2.1.2"),              UNSIGNED, 4,   RD},
    {"vrnDaAccelMemory",                          OID_DA(".2.2.2.1.3"),              UNSIGNED, 4,   RD},
    {"vrnDaAccelBadData",                         OID_DA(".2.2.2.1.4"),              UNSIGNED, 4,   RD},
    {"vrnDaAccelErrCode",                         OID_DA(".2.2.2.1.5"),              UNSIGNED, 4,   RD},
    {"vrnDaAccelBattery",                         OID_DA(".2.2.2.1.6"),              UNSIGNED, 4,   RD},
    {"vrnDaAccelReadErrs",                        OID_DA(".2.2.2.1.7"),              UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
    {"vrnDaAccelWriteErrs",                       OID_DA(".2.2.2.1.8"),              UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
    {"vrnDaAccelCondition",                       OID_DA(".2.2.2.1.9"),              UNSIGNED, 4,   RD},
    {"vrnDaAccelReadMemory",                      OID_DA(".2.2.2.1.10"),             UNSIGNED, 4,   RD},
    {"vrnDaAccelSerialNumber",                    OID_DA(".2.2.2.1.11"),             STRING,   256, RD},
    {"vrnDaAccelTotalMemory",                     OID_DA(".2.2.2.1.12"),             UNSIGNED, 4,   RD},
};

// arx/log: 2 index values.
inline constexpr mib_cat_item da_log[] = {
    {"vrnDaLogDrvCntlrIndex",                     OID_DA(".2.3.1.1.1"),              UNSIGNED, 4,   RD},
    {"vrnDaLogDrvIndex",                          OID_DA(".2.3.1.1.2"),              UNSIGNED, 4,   RD},
    {"vrnDaLogDrvFaultTol",                       OID_DA(".2.3.1.1.3"),              UNSIGNED, 4,   RD},
    {"vrnDaLogDrvStatus",                         OID_DA(".2.3.1.1.4"),              UNSIGNED, 4,   RD},
    {"vrnDaLogDrvAutoRel",                        OID_DA(".2.3.1.1.5"),              UNSIGNED, 4,   RD, CAT_MIB_RW},  // settable in the MIB only: the agent refuses sets
    {"vrnDaLogDrvRebuildBlks",                    OID_DA(".2.3.1.1.6"),              UNSIGNED, 4,   RD},
    {"vrnDaLogDrvHasAccel",                       OID_DA(".2.3.1.1.7"),              UNSIGNED, 4,   RD},
    {"vrnDaLogDrvAvailSpares",                    OID_DA(".2.3.1.1.8"),              RAW,      256, RD},
    {"vrnDaLogDrvSize",                           OID_DA(".2.3.1.1.9"),              UNSIGNED, 4,   RD},
    {"vrnDaLogDrvPhyDrvIDs",                      OID_DA(".2.3.1.1.10"),             RAW,      256, RD},
    {"vrnDaLogDrvCondition",                      OID_DA(".2.3.1.1.11"),             UNSIGNED, 4,   RD},
    {"vrnDaLogDrvPercentRebuild",                 OID_DA(".2.3.1.1.12"),             UNSIGNED, 4,   RD},
    {"vrnDaLogDrvStripeSize",                     OID_DA(".2.3.1.1.13"),             UNSIGNED, 4,   RD},
};

// arx/logpf: 3 index values.
inline constexpr mib_cat_item da_logpf[] = {
    {"vrnDaLogDrvPerfCntlrIndex",                 OID_DA(".2.8.1.1.1"),              UNSIGNED, 4,   RD},
    {"vrnDaLogDrvPerfIndex",                      OID_DA(".2.8.1.1.2"),              UNSIGNED, 4,   RD},
    {"vrnDaLogDrvPerfInstance",                   OID_DA(".2.8.1.1.3"),              UNSIGNED, 4,   RD},
    {"vrnDaLogDrvPerfSampleInterval",             OID_DA(".2.8.1.1.4"),              UNSIGNED, 4,   RD},
    {"vrnDaLogDrvPerfAvgQueueDepth",              OID_DA(".2.8.1.1.5"),              UNSIGNED, 4,   RD, 0, VRN_SYN_GAUGE},
    {"vrnDaLogDrvPerfReads",                      OID_DA(".2.8.1.1.6"),              UNSIGNED, 4,   RD, 0, VRN_SYN_GAUGE},
    {"vrnDaLogDrvPerfWrites",                     OID_DA(".2.8.1.1.7"),              UNSIGNED, 4,   RD, 0, VRN_SYN_GAUGE},
    {"vrnDaLogDrvPerfTotalIO",                    OID_DA(".2.8.1.1.8"),              UNSIGNED, 4,   RD, 0, VRN_SYN_GAUGE},
    {"vrnDaLogDrvPerfCacheHits",                  OID_DA(".2.8.1.1.9"),              UNSIGNED, 4,   RD, 0, VRN_SYN_GAUGE},
    {"vrnDaLogDrvPerfCacheMisses",                OID_DA(".2.8.1.1.10"),             UNSIGNED, 4,   RD, 0, VRN_SYN_GAUGE},
    {"vrnDaLogDrvPerfReadAheadSectors",           OID_DA(".2.8.1.1.11"),             UNSIGNED, 4,   RD, 0, VRN_SYN_GAUGE},
    {"vrnDaLogDrvPerfSectorsRead",                OID_DA(".2.8.1.1.12"),             UNSIGNED, 4,   RD, 0, VRN_SYN_GAUGE},
    {"vrnDaLogDrvPerfSectorsWritten",             OID_DA(".2.8.1.1.13"),             UNSIGNED, 4,   RD, 0, VRN_SYN_GAUGE},
};

// arx/spare: 2 index values.
inline constexpr mib_cat_item da_spare[] = {
    {"vrnDaSpareCntlrIndex",                      OID_DA(".2.4.1.1.1"),              UNSIGNED, 4,   RD},
    {"vrnDaSparePhyDrvIndex",                     OID_DA(".2.4.1.1.2"),              UNSIGNED, 4,   RD},
    {"vrnDaSpareStatus",                          OID_DA(".2.4.1.1.3"),              UNSIGNED, 4,   RD},
    {"vrnDaSpareReplacedDrv",                     OID_DA(".2.4.1.1.4"),              UNSIGNED, 4,   RD},
    {"vrnDaSpareRebuildBlks",                     OID_DA(".2.4.1.1.5"),              UNSIGNED, 4,   RD},
    {"vrnDaSpareCondition",                       OID_DA(".2.4.1.1.6"),              UNSIGNED, 4,   RD},
    {"vrnDaSpareBusNumber",                       OID_DA(".2.4.1.1.7"),              UNSIGNED, 4,   RD},
    {"vrnDaSpareBay",                             OID_DA(".2.4.1.1.8"),              UNSIGNED, 4,   RD},
    {"vrnDaSpareReplacedDrvBusNumber",            OID_DA(".2.4.1.1.9"),              UNSIGNED, 4,   RD},
    {"vrnDaSpareReplacedDrvBay",                  OID_DA(".2.4.1.1.10"),             UNSIGNED, 4,   RD},
    {"vrnDaSparePercentRebuild",                  OID_DA(".2.4.1.1.11"),             UNSIGNED, 4,   RD},
};

// arx/phys: 2 index values.
inline constexpr mib_cat_item da_phys[] = {
    {"vrnDaPhyDrvCntlrIndex",                     OID_DA(".2.5.1.1.1"),              UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvIndex",                          OID_DA(".2.5.1.1.2"),              UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvModel",                          OID_DA(".2.5.1.1.3"),              STRING,   256, RD},
    {"vrnDaPhyDrvFWRev",                          OID_DA(".2.5.1.1.4"),              STRING,   256, RD},
    {"vrnDaPhyDrvBay",                            OID_DA(".2.5.1.1.5"),              UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvStatus",                         OID_DA(".2.5.1.1.6"),              UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvFactReallocs",                   OID_DA(".2.5.1.1.7"),              UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvUsedReallocs",                   OID_DA(".2.5.1.1.8"),              UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvRefHours",                       OID_DA(".2.5.1.1.9"),              UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvHReads",                         OID_DA(".2.5.1.1.10"),             UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
    {"vrnDaPhyDrvReads",                          OID_DA(".2.5.1.1.11"),             UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
    {"vrnDaPhyDrvHWrites",                        OID_DA(".2.5.1.1.12"),             UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
    {"vrnDaPhyDrvWrites",                         OID_DA(".2.5.1.1.13"),             UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
    {"vrnDaPhyDrvHSeeks",                         OID_DA(".2.5.1.1.14"),             UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
    {"vrnDaPhyDrvSeeks",                          OID_DA(".2.5.1.1.15"),             UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
    {"vrnDaPhyDrvHardReadErrs",                   OID_DA(".2.5.1.1.16"),             UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
    {"vrnDaPhyDrvRecvReadErrs",                   OID_DA(".2.5.1.1.17"),             UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
    {"vrnDaPhyDrvHardWriteErrs",                  OID_DA(".2.5.1.1.18"),             UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
    {"vrnDaPhyDrvRecvWriteErrs",                  OID_DA(".2.5.1.1.19"),             UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
    {"vrnDaPhyDrvHSeekErrs",                      OID_DA(".2.5.1.1.20"),             UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
    {"vrnDaPhyDrvSeekErrs",                       OID_DA(".2.5.1.1.21"),             UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
    {"vrnDaPhyDrvSpinupTime",                     OID_DA(".2.5.1.1.22"),             UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvFunctTest1",                     OID_DA(".2.5.1.1.23"),             UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvFunctTest2",                     OID_DA(".2.5.1.1.24"),             UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvFunctTest3",                     OID_DA(".2.5.1.1.25"),             UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvDrqTimeouts",                    OID_DA(".2.5.1.1.26"),             UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvOtherTimeouts",                  OID_DA(".2.5.1.1.27"),             UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvSpinupRetries",                  OID_DA(".2.5.1.1.28"),             UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvBadRecvReads",                   OID_DA(".2.5.1.1.29"),             UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvBadRecvWrites",                  OID_DA(".2.5.1.1.30"),             UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvFormatErrs",                     OID_DA(".2.5.1.1.31"),             UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvPostErrs",                       OID_DA(".2.5.1.1.32"),             UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvNotReadyErrs",                   OID_DA(".2.5.1.1.33"),             UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvReallocAborts",                  OID_DA(".2.5.1.1.34"),             UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvThreshPassed",                   OID_DA(".2.5.1.1.35"),             UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvHasMonInfo",                     OID_DA(".2.5.1.1.36"),             UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvCondition",                      OID_DA(".2.5.1.1.37"),             UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvHotPlugs",                       OID_DA(".2.5.1.1.38"),             UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvMediaErrs",                      OID_DA(".2.5.1.1.39"),             UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvHardwareErrs",                   OID_DA(".2.5.1.1.40"),             UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvAbortedCmds",                    OID_DA(".2.5.1.1.41"),             UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvSpinUpErrs",                     OID_DA(".2.5.1.1.42"),             UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvBadTargetErrs",                  OID_DA(".2.5.1.1.43"),             UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvLocation",                       OID_DA(".2.5.1.1.44"),             UNSIGNED, 4,   RD, CAT_DEPRECATED},
    {"vrnDaPhyDrvSize",                           OID_DA(".2.5.1.1.45"),             UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvBusFaults",                      OID_DA(".2.5.1.1.46"),             UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvIrqDeglitches",                  OID_DA(".2.5.1.1.47"),             UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvHotPlug",                        OID_DA(".2.5.1.1.48"),             UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvPlacement",                      OID_DA(".2.5.1.1.49"),             UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvBusNumber",                      OID_DA(".2.5.1.1.50"),             UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvSerialNum",                      OID_DA(".2.5.1.1.51"),             STRING,   41,  RD},
    {"vrnDaPhyDrvPreFailMonitoring",              OID_DA(".2.5.1.1.52"),             UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvCurrentWidth",                   OID_DA(".2.5.1.1.53"),             UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvCurrentSpeed",                   OID_DA(".2.5.1.1.54"),             UNSIGNED, 4,   RD},
};

// arx/threshold: 2 index values.
inline constexpr mib_cat_item da_threshold[] = {
    {"vrnDaPhyDrvThrCntlrIndex",                  OID_DA(".2.6.1.1.1"),              UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvThrIndex",                       OID_DA(".2.6.1.1.2"),              UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvThrUsedReallocs",                OID_DA(".2.6.1.1.3"),              UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvThrRefHours",                    OID_DA(".2.6.1.1.4"),              UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvThrHardReadErrs",                OID_DA(".2.6.1.1.5"),              UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvThrRecvReadErrs",                OID_DA(".2.6.1.1.6"),              UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvThrHardWriteErrs",               OID_DA(".2.6.1.1.7"),              UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvThrRecvWriteErrs",               OID_DA(".2.6.1.1.8"),              UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvThrHSeekErrs",                   OID_DA(".2.6.1.1.9"),              UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvThrSeekErrs",                    OID_DA(".2.6.1.1.10"),             UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvThrSpinupTime",                  OID_DA(".2.6.1.1.11"),             UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvThrFunctTest1",                  OID_DA(".2.6.1.1.12"),             SIGNED,   4,   RD},
    {"vrnDaPhyDrvThrFunctTest2",                  OID_DA(".2.6.1.1.13"),             SIGNED,   4,   RD},
    {"vrnDaPhyDrvThrFunctTest3",                  OID_DA(".2.6.1.1.14"),             SIGNED,   4,   RD},
    {"vrnDaPhyDrvThrDrqTimeouts",                 OID_DA(".2.6.1.1.15"),             UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvThrOtherTimeouts",               OID_DA(".2.6.1.1.16"),             UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvThrSpinupRetries",               OID_DA(".2.6.1.1.17"),             UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvThrBadRecvReads",                OID_DA(".2.6.1.1.18"),             UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvThrBadRecvWrites",               OID_DA(".2.6.1.1.19"),             UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvThrFormatErrs",                  OID_DA(".2.6.1.1.20"),             UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvThrPostErrs",                    OID_DA(".2.6.1.1.21"),             UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvThrNotReadyErrs",                OID_DA(".2.6.1.1.22"),             UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvThrReallocAborts",               OID_DA(".2.6.1.1.23"),             UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvThrHotPlugs",                    OID_DA(".2.6.1.1.24"),             UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvThrMediaErrs",                   OID_DA(".2.6.1.1.25"),             UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvThrHardwareErrs",                OID_DA(".2.6.1.1.26"),             UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvThrAbortedCmds",                 OID_DA(".2.6.1.1.27"),             UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvThrSpinUpErrs",                  OID_DA(".2.6.1.1.28"),             UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvThrBadTargetErrs",               OID_DA(".2.6.1.1.29"),             UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvThrViUsedReallocs",              OID_DA(".2.6.1.1.30"),             UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvThrViSpinupTime",                OID_DA(".2.6.1.1.31"),             UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvThrViFunctTest1",                OID_DA(".2.6.1.1.32"),             UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvThrViFunctTest2",                OID_DA(".2.6.1.1.33"),             UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvThrViFunctTest3",                OID_DA(".2.6.1.1.34"),             UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvThrBusFaults",                   OID_DA(".2.6.1.1.35"),             UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvThrIrqDeglitches",               OID_DA(".2.6.1.1.36"),             UNSIGNED, 4,   RD},
};

// arx/phys_err: 3 index values.
inline constexpr mib_cat_item da_phys_err[] = {
    {"vrnDaPhyDrvErrCntlrIndex",                  OID_DA(".2.5.2.1.1"),              UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvErrIDIndex",                     OID_DA(".2.5.2.1.2"),              UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvErrIndex",                       OID_DA(".2.5.2.1.3"),              UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvErrType",                        OID_DA(".2.5.2.1.4"),              UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvScsiOp",                         OID_DA(".2.5.2.1.5"),              UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvScsiStatus",                     OID_DA(".2.5.2.1.6"),              UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvCamStatus",                      OID_DA(".2.5.2.1.7"),              UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvSenseKey",                       OID_DA(".2.5.2.1.8"),              UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvQualifier",                      OID_DA(".2.5.2.1.9"),              UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvSenseCode",                      OID_DA(".2.5.2.1.10"),             UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvBlockValid",                     OID_DA(".2.5.2.1.11"),             UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvBlock",                          OID_DA(".2.5.2.1.12"),             UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvTime",                           OID_DA(".2.5.2.1.13"),             UNSIGNED, 4,   RD},
    {"vrnDaPhyDrvUserDesc",                       OID_DA(".2.5.2.1.14"),             STRING,   256, RD, CAT_DEPRECATED},
    {"vrnDaPhyDrvErrDesc",                        OID_DA(".2.5.2.1.15"),             UNSIGNED, 4,   RD},
};

// Definitions without a pairs row: never served.
inline constexpr mib_cat_def da_unserved[] = {
    {"vrnDaNw3xDriverName",                       OID_DA(".2.1.2.1"),                VRN_SYN_DISPLAYSTRING},
    {"vrnDaNw3xDriverVer",                        OID_DA(".2.1.2.2"),                VRN_SYN_DISPLAYSTRING},
    {"vrnDaNw3xPollType",                         OID_DA(".2.1.2.3"),                VRN_SYN_INTEGER},
    {"vrnDaNw3xPollTime",                         OID_DA(".2.1.2.4"),                VRN_SYN_INTEGER},
    {"vrnDaNw3xCntlrIndex",                       OID_DA(".2.1.2.5.1.1"),            VRN_SYN_INTEGER},
    {"vrnDaNw3xLogDrvIndex",                      OID_DA(".2.1.2.5.1.2"),            VRN_SYN_INTEGER},
    {"vrnDaNw3xTotalReads",                       OID_DA(".2.1.2.5.1.3"),            VRN_SYN_COUNTER},
    {"vrnDaNw3xTotalWrites",                      OID_DA(".2.1.2.5.1.4"),            VRN_SYN_COUNTER},
    {"vrnDaNw3xCorrReads",                        OID_DA(".2.1.2.5.1.5"),            VRN_SYN_COUNTER},
    {"vrnDaNw3xCorrWrites",                       OID_DA(".2.1.2.5.1.6"),            VRN_SYN_COUNTER},
    {"vrnDaNw3xFatalReads",                       OID_DA(".2.1.2.5.1.7"),            VRN_SYN_COUNTER},
    {"vrnDaNw3xFatalWrites",                      OID_DA(".2.1.2.5.1.8"),            VRN_SYN_COUNTER},
    {"vrnDaNw3xVolCntlrIndex",                    OID_DA(".2.1.2.6.1.1"),            VRN_SYN_INTEGER},
    {"vrnDaNw3xVolLogDrvIndex",                   OID_DA(".2.1.2.6.1.2"),            VRN_SYN_INTEGER},
    {"vrnDaNw3xVolMap",                           OID_DA(".2.1.2.6.1.3"),            VRN_SYN_OCTETSTRING},
    {"vrnDaTrapPkts",                             OID_DA(".3.1"),                    VRN_SYN_COUNTER},
    {"vrnDaTrapLogMaxSize",                       OID_DA(".3.2"),                    VRN_SYN_INTEGER},
    {"vrnDaTrapLogIndex",                         OID_DA(".3.3.1.1"),                VRN_SYN_INTEGER},
    {"vrnDaTrapType",                             OID_DA(".3.3.1.2"),                VRN_SYN_INTEGER},
    {"vrnDaTrapTime",                             OID_DA(".3.3.1.3"),                VRN_SYN_OCTETSTRING},
};

// One row per agent file: directory, file name, number of index values, item table, and flags
// where needed. The index count has to agree with the item table, whose leading rows are the index
// columns: "log" has 2, the controller index and the drive index, while "misc" has 0 because its
// items are scalars. By the SNMP rule the index values follow the column OID, so vrnDaLogDrvSize
// for indexes 2 and 5 is 1.3.6.1.4.1.32473.3.2.3.1.1.9.2.5. Rows are not in OID order: "ctlrpf"
// (.2.7) stands before "accel" (.2.2), so a walk in OID order cannot rely on table order.
inline constexpr mib_cat_kind da_kinds[] = {
    {"arx", "misc", 0, da_misc},
    {"arx", "common", 1, da_common, CAT_NO_WRITER},
    {"arx", "ctlr", 1, da_ctlr},
    {"arx", "ctlrpf", 2, da_ctlrpf},
    {"arx", "accel", 1, da_accel},
    {"arx", "log", 2, da_log},
    {"arx", "logpf", 3, da_logpf},
    {"arx", "spare", 2, da_spare},
    {"arx", "phys", 2, da_phys},
    {"arx", "threshold", 2, da_threshold},
    {"arx", "phys_err", 3, da_phys_err},
};

// Trap ids of the drive array agent. Each carries items of the object
// whose change it reports; the agent formats every text.
enum : int {
    // A logical drive takes two index values in arx/log, controller first and then drive, so a
    // drive number alone does not tell which drive is meant. The catalog keeps its status in
    // vrnDaLogDrvStatus (.2.3.1.1.4), a separate column from vrnDaLogDrvCondition (.2.3.1.1.11),
    // and the two should not be read as one value. The next id is 3012, not 3009: the ids have a
    // gap here, so a trap has to be found by comparing ids and not by using id minus 3008 as a
    // position, which would give 4 for the second entry.
    TRAP_DA_LOGDRV_STATUS = 3008,     // a logical drive's status changed
    // arx/accel has a single index value, the controller index, so the catalog has room for one
    // accelerator row per controller and the controller's number is enough to find it. The status
    // column is vrnDaAccelStatus (.2.2.2.1.2). Bad data and battery have columns and trap ids of
    // their own, so code that follows an accelerator's state has to handle three ids, 3012 to
    // 3014, and not just this one.
    TRAP_DA_ACCEL_STATUS = 3012,      // an accelerator board's status changed
    // The matching column is vrnDaAccelBadData (.2.2.2.1.4), which is separate from the battery
    // column at .2.2.2.1.6. This id is about data that may be gone, while the next one is about
    // the battery itself, so neither can stand in for the other.
    TRAP_DA_ACCEL_BAD_DATA = 3013,    // an accelerator lost battery power, data loss possible
    // The matching column is vrnDaAccelBattery (.2.2.2.1.6), in the same arx/accel row as the
    // status and bad data columns, so one controller index leads to the values behind all three
    // accelerator traps.
    TRAP_DA_ACCEL_BATTERY = 3014,     // an accelerator's battery failed
    // arx/ctlr describes a controller and its partner in one row: the board status is
    // vrnDaCntlrBoardStatus (.2.2.1.1.10) and the partner's is the next column, .2.2.1.1.11. Board
    // condition and partner board condition follow at .12 and .13, and the controller's own
    // condition is yet another column, at .6. Take care to pick the right one of these five when
    // relating this trap to the polled values.
    TRAP_DA_CTLR_STATUS = 3015,       // a controller's board status changed
    // This concerns the role within a pair and not the health of a board, which has the id before
    // it. The catalog holds the role in vrnDaCntlrCurrentRole (.2.2.1.1.9) and the other
    // controller's slot in vrnDaCntlrPartnerSlot (.2.2.1.1.8). Both are SIGNED there, whereas the
    // controller's own slot at .2.2.1.1.5 is UNSIGNED, which matters to code that compares the two
    // slots.
    TRAP_DA_CTLR_ACTIVE = 3016,       // a controller of a redundant pair became the active one
    // A spare is found in arx/spare by controller index and physical drive index, not by a spare
    // number of its own. Its status is vrnDaSpareStatus (.2.4.1.1.3), a different column in a
    // different file from the physical drive status at .2.5.1.1.6. The same row names the drive it
    // replaces, by index at .4 and by bus number and bay at .9 and .10.
    TRAP_DA_SPARE_STATUS = 3017,      // a spare drive's status changed
    // The row in arx/phys is found by controller index and drive index, and the status is
    // vrnDaPhyDrvStatus (.2.5.1.1.6). Bus number (.50) and bay (.5) are ordinary columns of that
    // row and not part of its index, so they describe where a drive sits but do not form its OID.
    TRAP_DA_PHYS_STATUS = 3018,       // a physical drive's status changed
    // One id covers both directions, so the id alone does not tell whether the drive went past a
    // threshold or came back from it. The catalog has a column for that state,
    // vrnDaPhyDrvThreshPassed (.2.5.1.1.35), in arx/phys; the limits themselves are in
    // arx/threshold, which takes the same two index values, controller and drive. Column numbers
    // differ between the two files: used reallocations are .2.5.1.1.8 as a reading but .2.6.1.1.3
    // as a limit, so the last arc cannot be carried over from one to the other.
    TRAP_DA_PHYS_THRESHOLD = 3019,    // a physical drive passed or left a threshold
};

// Makes the ids above reachable through the group, since an enum cannot be walked at run time.
// Each of the nine ids has one row here, in the order of the enum; nothing in the language checks
// that, so a new id has to be added in both places or it will be missing from mib_group_da. The
// second member is null in every row, because the agent formats the texts itself, and code that
// reads this table has to accept a null there.
inline constexpr mib_cat_trap da_traps[] = {
    {TRAP_DA_LOGDRV_STATUS, nullptr},  {TRAP_DA_ACCEL_STATUS, nullptr}, {TRAP_DA_ACCEL_BAD_DATA, nullptr},
    {TRAP_DA_ACCEL_BATTERY, nullptr},  {TRAP_DA_CTLR_STATUS, nullptr},  {TRAP_DA_CTLR_ACTIVE, nullptr},
    {TRAP_DA_SPARE_STATUS, nullptr},   {TRAP_DA_PHYS_STATUS, nullptr},  {TRAP_DA_PHYS_THRESHOLD, nullptr},
};

// The members are set by position: group number, kinds, unserved definitions, an empty fourth
// member, then traps. The empty braces have to stay, because without them da_traps would move into
// the fourth place. The number 3 repeats the last arc of the OID prefix, and no code here derives
// one from the other. An item table counts only if da_kinds has a row for it, as this object names
// da_kinds and not the item tables. The arrays are constants at namespace scope and last as long
// as the program, so whatever the group keeps of them stays valid.
inline constexpr mib_cat_group mib_group_da = {3, da_kinds, da_unserved, {}, da_traps};

#undef OID_DA
