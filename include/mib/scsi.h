// MIB group 5 (directory "scsi"): defined and partly served, but no program
// writes its files, so its requests find nothing.
#pragma once

#include "mib/cat_types.h"

// Describes the group 5 objects as constant tables, one for each combination of directory, file
// and index count, plus a list of definitions that no table serves. Rows give name, OID, value
// type, size and access, then optional flags and syntax; counter rows write a 0 for the flags only
// to reach the syntax behind it. The kinds array ties each table to its file, and the group record
// joins kinds and unserved definitions. OIDs are built by literal concatenation, so
// OID_SCSI(".1.3") yields "1.3.6.1.4.1.32473.5.1.3", and the argument must be a literal with a
// leading dot.
#define OID_SCSI(arc) "1.3.6.1.4.1.32473.5" arc

// scsi/mib: no index.
inline constexpr mib_cat_item scsi_mib[] = {
    {"vrnScsiMibRevMajor",                        OID_SCSI(".1.1"),                  SIGNED,   4,   RD},
    {"vrnScsiMibRevMinor",                        OID_SCSI(".1.2"),                  SIGNED,   4,   RD},
    {"vrnScsiMibCondition",                       OID_SCSI(".1.3"),                  SIGNED,   4,   RD},
};

// scsi/foo: 1 index value.
inline constexpr mib_cat_item scsi_foo_table[] = {
    {"vrnScsiOsCommonModuleIndex",                OID_SCSI(".2.1.4.2.1.1"),          SIGNED,   4,   RD, CAT_DEPRECATED},
    {"vrnScsiOsCommonModuleName",                 OID_SCSI(".2.1.4.2.1.2"),          STRING,   256, RD, CAT_DEPRECATED},
    {"vrnScsiOsCommonModuleVersion",              OID_SCSI(".2.1.4.2.1.3"),          STRING,   6,   RD, CAT_DEPRECATED},
    {"vrnScsiOsCommonModulePurpose",              OID_SCSI(".2.1.4.2.1.5"),          STRING,   256, RD, CAT_DEPRECATED},
};

// scsi/foo: no index.
inline constexpr mib_cat_item scsi_foo_scalar[] = {
    {"vrnScsiOsCommonPollFreq",                   OID_SCSI(".2.1.4.1"),              SIGNED,   4,   RDWR},
};

// scsi/mod: 1 index value; all but the date lose to the scsi/foo rows of their names.
inline constexpr mib_cat_item scsi_mod[] = {
    {"vrnScsiOsCommonModuleIndex",                OID_SCSI(".2.1.4.2.1.1"),          SIGNED,   4,   RD, CAT_SHADOWED | CAT_DEPRECATED},
    {"vrnScsiOsCommonModuleName",                 OID_SCSI(".2.1.4.2.1.2"),          STRING,   256, RD, CAT_SHADOWED | CAT_DEPRECATED},
    {"vrnScsiOsCommonModuleVersion",              OID_SCSI(".2.1.4.2.1.3"),          STRING,   6,   RD, CAT_SHADOWED | CAT_DEPRECATED},
    {"vrnScsiOsCommonModuleDate",                 OID_SCSI(".2.1.4.2.1.4"),          RAW,      7,   RD, CAT_DEPRECATED},
    {"vrnScsiOsCommonModulePurpose",              OID_SCSI(".2.1.4.2.1.5"),          STRING,   256, RD, CAT_SHADOWED | CAT_DEPRECATED},
};

// scsi/poll: no index; loses to the scsi/foo row of its name.
inline constexpr mib_cat_item scsi_poll[] = {
    {"vrnScsiOsCommonPollFreq",                   OID_SCSI(".2.1.4.1"),              SIGNED,   4,   RDWR, CAT_SHADOWED},
};

// scsi/ha: 2 index values.
inline constexpr mib_cat_item scsi_ha[] = {
    {"vrnScsiCntlrIndex",                         OID_SCSI(".2.2.1.1.1"),            SIGNED,   4,   RD},
    {"vrnScsiCntlrBusIndex",                      OID_SCSI(".2.2.1.1.2"),            SIGNED,   4,   RD},
    {"vrnScsiCntlrModel",                         OID_SCSI(".2.2.1.1.3"),            SIGNED,   4,   RD},
    {"vrnScsiCntlrFWVers",                        OID_SCSI(".2.2.1.1.4"),            STRING,   256, RD},
    {"vrnScsiCntlrSWVers",                        OID_SCSI(".2.2.1.1.5"),            STRING,   256, RD},
    {"vrnScsiCntlrSlot",                          OID_SCSI(".2.2.1.1.6"),            SIGNED,   4,   RD},
    {"vrnScsiCntlrStatus",                        OID_SCSI(".2.2.1.1.7"),            SIGNED,   4,   RD},
    {"vrnScsiCntlrHardResets",                    OID_SCSI(".2.2.1.1.8"),            UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
    {"vrnScsiCntlrSoftResets",                    OID_SCSI(".2.2.1.1.9"),            UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
    {"vrnScsiCntlrTimeouts",                      OID_SCSI(".2.2.1.1.10"),           UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
    {"vrnScsiCntlrBaseIOAddr",                    OID_SCSI(".2.2.1.1.11"),           SIGNED,   4,   RD},
    {"vrnScsiCntlrCondition",                     OID_SCSI(".2.2.1.1.12"),           SIGNED,   4,   RD},
    {"vrnScsiCntlrSerialNum",                     OID_SCSI(".2.2.1.1.13"),           STRING,   256, RD},
    {"vrnScsiCntlrBusWidth",                      OID_SCSI(".2.2.1.1.14"),           SIGNED,   4,   RD},
};

// scsi/hd: 3 index values.
inline constexpr mib_cat_item scsi_hd[] = {
    {"vrnScsiPhyDrvCntlrIndex",                   OID_SCSI(".2.4.1.1.1"),            SIGNED,   4,   RD},
    {"vrnScsiPhyDrvBusIndex",                     OID_SCSI(".2.4.1.1.2"),            SIGNED,   4,   RD},
    {"vrnScsiPhyDrvIndex",                        OID_SCSI(".2.4.1.1.3"),            SIGNED,   4,   RD},
    {"vrnScsiPhyDrvModel",                        OID_SCSI(".2.4.1.1.4"),            STRING,   256, RD},
    {"vrnScsiPhyDrvFWRev",                        OID_SCSI(".2.4.1.1.5"),            STRING,   256, RD},
    {"vrnScsiPhyDrvVendor",                       OID_SCSI(".2.4.1.1.6"),            STRING,   256, RD},
    {"vrnScsiPhyDrvSize",                         OID_SCSI(".2.4.1.1.7"),            SIGNED,   4,   RD},
    {"vrnScsiPhyDrvScsiID",                       OID_SCSI(".2.4.1.1.8"),            SIGNED,   4,   RD},
    {"vrnScsiPhyDrvStatus",                       OID_SCSI(".2.4.1.1.9"),            SIGNED,   4,   RD},
    {"vrnScsiPhyDrvServiceHours",                 OID_SCSI(".2.4.1.1.10"),           UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
    {"vrnScsiPhyDrvHighReadSectors",              OID_SCSI(".2.4.1.1.11"),           UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
    {"vrnScsiPhyDrvLowReadSectors",               OID_SCSI(".2.4.1.1.12"),           UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
    {"vrnScsiPhyDrvHighWriteSectors",             OID_SCSI(".2.4.1.1.13"),           UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
    {"vrnScsiPhyDrvLowWriteSectors",              OID_SCSI(".2.4.1.1.14"),           UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
    {"vrnScsiPhyDrvHardReadErrs",                 OID_SCSI(".2.4.1.1.15"),           UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
    {"vrnScsiPhyDrvHardWriteErrs",                OID_SCSI(".2.4.1.1.16"),           UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
    {"vrnScsiPhyDrvEccCorrReads",                 OID_SCSI(".2.4.1.1.17"),           UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
    {"vrnScsiPhyDrvRecvReadErrs",                 OID_SCSI(".2.4.1.1.18"),           UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
    {"vrnScsiPhyDrvRecvWriteErrs",                OID_SCSI(".2.4.1.1.19"),           UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
    {"vrnScsiPhyDrvSeekErrs",                     OID_SCSI(".2.4.1.1.20"),           UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
    {"vrnScsiPhyDrvSpinupTime",                   OID_SCSI(".2.4.1.1.21"),           SIGNED,   4,   RD},
    {"vrnScsiPhyDrvUsedReallocs",                 OID_SCSI(".2.4.1.1.22"),           UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
    {"vrnScsiPhyDrvTimeouts",                     OID_SCSI(".2.4.1.1.23"),           UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
    {"vrnScsiPhyDrvPostErrs",                     OID_SCSI(".2.4.1.1.24"),           UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
    {"vrnScsiPhyDrvPostErrCode",                  OID_SCSI(".2.4.1.1.25"),           SIGNED,   4,   RD},
    {"vrnScsiPhyDrvCondition",                    OID_SCSI(".2.4.1.1.26"),           SIGNED,   4,   RD},
    {"vrnScsiPhyDrvFuncTest1",                    OID_SCSI(".2.4.1.1.27"),           SIGNED,   4,   RD},
    {"vrnScsiPhyDrvFuncTest2",                    OID_SCSI(".2.4.1.1.28"),           SIGNED,   4,   RD},
    {"vrnScsiPhyDrvStatsPreserved",               OID_SCSI(".2.4.1.1.29"),           SIGNED,   4,   RD},
    {"vrnScsiPhyDrvSerialNum",                    OID_SCSI(".2.4.1.1.30"),           STRING,   256, RD},
    {"vrnScsiPhyDrvLocation",                     OID_SCSI(".2.4.1.1.31"),           STRING,   256, RD, CAT_DEPRECATED},
    {"vrnScsiPhyDrvParent",                       OID_SCSI(".2.4.1.1.32"),           SIGNED,   4,   RD},
    {"vrnScsiPhyDrvSectorSize",                   OID_SCSI(".2.4.1.1.33"),           SIGNED,   4,   RD},
    {"vrnScsiPhyDrvHotPlug",                      OID_SCSI(".2.4.1.1.34"),           SIGNED,   4,   RD},
    {"vrnScsiPhyDrvPlacement",                    OID_SCSI(".2.4.1.1.35"),           SIGNED,   4,   RD},
    {"vrnScsiPhyDrvPreFailMonitoring",            OID_SCSI(".2.4.1.1.36"),           SIGNED,   4,   RD},
};

// scsi/id: 3 index values.
inline constexpr mib_cat_item scsi_id[] = {
    {"vrnScsiTargetCntlrIndex",                   OID_SCSI(".2.5.1.1.1"),            SIGNED,   4,   RD},
    {"vrnScsiTargetBusIndex",                     OID_SCSI(".2.5.1.1.2"),            SIGNED,   4,   RD},
    {"vrnScsiTargetScsiIdIndex",                  OID_SCSI(".2.5.1.1.3"),            SIGNED,   4,   RD},
    {"vrnScsiTargetType",                         OID_SCSI(".2.5.1.1.4"),            SIGNED,   4,   RD},
    {"vrnScsiTargetModel",                        OID_SCSI(".2.5.1.1.5"),            STRING,   256, RD},
    {"vrnScsiTargetFWRev",                        OID_SCSI(".2.5.1.1.6"),            STRING,   256, RD},
    {"vrnScsiTargetVendor",                       OID_SCSI(".2.5.1.1.7"),            STRING,   256, RD},
    {"vrnScsiTargetParityErrs",                   OID_SCSI(".2.5.1.1.8"),            UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
    {"vrnScsiTargetPhaseErrs",                    OID_SCSI(".2.5.1.1.9"),            UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
    {"vrnScsiTargetSelectTimeouts",               OID_SCSI(".2.5.1.1.10"),           UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
    {"vrnScsiTargetMsgRejects",                   OID_SCSI(".2.5.1.1.11"),           UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
    {"vrnScsiTargetLocation",                     OID_SCSI(".2.5.1.1.13"),           STRING,   256, RD},
    {"vrnScsiTargetNegSpeed",                     OID_SCSI(".2.5.1.1.14"),           SIGNED,   4,   RD},
    {"vrnScsiTargetPhysWidth",                    OID_SCSI(".2.5.1.1.15"),           SIGNED,   4,   RD},
    {"vrnScsiTargetNegWidth",                     OID_SCSI(".2.5.1.1.16"),           SIGNED,   4,   RD},
    {"vrnScsiTargetTypeExtended",                 OID_SCSI(".2.5.1.1.17"),           SIGNED,   4,   RD},
};

// scsi/cd: 4 index values.
inline constexpr mib_cat_item scsi_cd[] = {
    {"vrnScsiCdDrvCntlrIndex",                    OID_SCSI(".2.6.1.1.1"),            SIGNED,   4,   RD},
    {"vrnScsiCdDrvBusIndex",                      OID_SCSI(".2.6.1.1.2"),            SIGNED,   4,   RD},
    {"vrnScsiCdDrvScsiIdIndex",                   OID_SCSI(".2.6.1.1.3"),            SIGNED,   4,   RD},
    {"vrnScsiCdDrvLunIndex",                      OID_SCSI(".2.6.1.1.4"),            SIGNED,   4,   RD},
    {"vrnScsiCdDrvModel",                         OID_SCSI(".2.6.1.1.5"),            STRING,   256, RD},
    {"vrnScsiCdDrvVendor",                        OID_SCSI(".2.6.1.1.6"),            STRING,   256, RD},
    {"vrnScsiCdDrvFwRev",                         OID_SCSI(".2.6.1.1.7"),            STRING,   256, RD},
};

// scsi/cdlib: 4 index values.
inline constexpr mib_cat_item scsi_cdlib[] = {
    {"vrnCdLibraryCntlrIndex",                    OID_SCSI(".2.7.1.1.1"),            SIGNED,   4,   RD},
    {"vrnCdLibraryBusIndex",                      OID_SCSI(".2.7.1.1.2"),            SIGNED,   4,   RD},
    {"vrnCdLibraryScsiIdIndex",                   OID_SCSI(".2.7.1.1.3"),            SIGNED,   4,   RD},
    {"vrnCdLibraryLunIndex",                      OID_SCSI(".2.7.1.1.4"),            SIGNED,   4,   RD},
    {"vrnCdLibraryCondition",                     OID_SCSI(".2.7.1.1.5"),            SIGNED,   4,   RD},
    {"vrnCdLibraryStatus",                        OID_SCSI(".2.7.1.1.6"),            SIGNED,   4,   RD},
    {"vrnCdLibraryModel",                         OID_SCSI(".2.7.1.1.7"),            STRING,   256, RD},
    {"vrnCdLibraryVendor",                        OID_SCSI(".2.7.1.1.8"),            STRING,   256, RD},
    {"vrnCdLibrarySerialNumber",                  OID_SCSI(".2.7.1.1.9"),            STRING,   256, RD},
    {"vrnCdLibraryDriveList",                     OID_SCSI(".2.7.1.1.10"),           RAW,      256, RD},
    {"vrnCdLibraryFwRev",                         OID_SCSI(".2.7.1.1.11"),           STRING,   256, RD},
    {"vrnCdLibraryFwSubtype",                     OID_SCSI(".2.7.1.1.12"),           STRING,   256, RD},
};

// scsi/tapephy: 4 index values.
inline constexpr mib_cat_item scsi_tapephy[] = {
    {"vrnTapePhyDrvCntlrIndex",                   OID_SCSI(".2.8.1.1.1"),            SIGNED,   4,   RD},
    {"vrnTapePhyDrvBusIndex",                     OID_SCSI(".2.8.1.1.2"),            SIGNED,   4,   RD},
    {"vrnTapePhyDrvScsiIdIndex",                  OID_SCSI(".2.8.1.1.3"),            SIGNED,   4,   RD},
    {"vrnTapePhyDrvLunIndex",                     OID_SCSI(".2.8.1.1.4"),            SIGNED,   4,   RD},
    {"vrnTapePhyDrvType",                         OID_SCSI(".2.8.1.1.5"),            SIGNED,   4,   RD},
    {"vrnTapePhyDrvCondition",                    OID_SCSI(".2.8.1.1.6"),            SIGNED,   4,   RD},
    {"vrnTapePhyDrvMagSize",                      OID_SCSI(".2.8.1.1.7"),            SIGNED,   4,   RD},
    {"vrnTapePhyDrvSerialNumber",                 OID_SCSI(".2.8.1.1.8"),            STRING,   256, RD},
    {"vrnTapePhyDrvCleanReq",                     OID_SCSI(".2.8.1.1.9"),            SIGNED,   4,   RD},
    {"vrnTapePhyDrvCleanTapeRepl",                OID_SCSI(".2.8.1.1.10"),           SIGNED,   4,   RD},
    {"vrnTapePhyDrvFwSubtype",                    OID_SCSI(".2.8.1.1.11"),           STRING,   256, RD},
    {"vrnTapePhyDrvName",                         OID_SCSI(".2.8.1.1.12"),           STRING,   256, RD},
    {"vrnTapePhyDrvCleanTapeCount",               OID_SCSI(".2.8.1.1.13"),           SIGNED,   4,   RD},
};

// scsi/tapecounter: 4 index values.
inline constexpr mib_cat_item scsi_tapecounter[] = {
    {"vrnTapeCountersCntlrIndex",                 OID_SCSI(".2.9.1.1.1"),            SIGNED,   4,   RD},
    {"vrnTapeCountersBusIndex",                   OID_SCSI(".2.9.1.1.2"),            SIGNED,   4,   RD},
    {"vrnTapeCountersScsiIdIndex",                OID_SCSI(".2.9.1.1.3"),            SIGNED,   4,   RD},
    {"vrnTapeCountersLunIndex",                   OID_SCSI(".2.9.1.1.4"),            SIGNED,   4,   RD},
    {"vrnTapeCountersReWrites",                   OID_SCSI(".2.9.1.1.5"),            UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
    {"vrnTapeCountersReReads",                    OID_SCSI(".2.9.1.1.6"),            UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
    {"vrnTapeCountersTotalErrors",                OID_SCSI(".2.9.1.1.7"),            UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
    {"vrnTapeCountersTotalUncorrectable",         OID_SCSI(".2.9.1.1.8"),            UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
    {"vrnTapeCountersTotalBytes",                 OID_SCSI(".2.9.1.1.9"),            UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
};

// scsi/tapelib: 4 index values.
inline constexpr mib_cat_item scsi_tapelib[] = {
    {"vrnTapeLibraryCntlrIndex",                  OID_SCSI(".2.10.1.1.1"),           SIGNED,   4,   RD},
    {"vrnTapeLibraryBusIndex",                    OID_SCSI(".2.10.1.1.2"),           SIGNED,   4,   RD},
    {"vrnTapeLibraryScsiIdIndex",                 OID_SCSI(".2.10.1.1.3"),           SIGNED,   4,   RD},
    {"vrnTapeLibraryLunIndex",                    OID_SCSI(".2.10.1.1.4"),           SIGNED,   4,   RD},
    {"vrnTapeLibraryCondition",                   OID_SCSI(".2.10.1.1.5"),           SIGNED,   4,   RD},
    {"vrnTapeLibraryStatus",                      OID_SCSI(".2.10.1.1.6"),           SIGNED,   4,   RD},
    {"vrnTapeLibraryDoorStatus",                  OID_SCSI(".2.10.1.1.7"),           SIGNED,   4,   RD},
    {"vrnTapeLibraryStatHours",                   OID_SCSI(".2.10.1.1.8"),           SIGNED,   4,   RD},
    {"vrnTapeLibraryStatMoves",                   OID_SCSI(".2.10.1.1.9"),           SIGNED,   4,   RD},
    {"vrnTapeLibraryName",                        OID_SCSI(".2.10.1.1.10"),          STRING,   256, RD},
    {"vrnTapeLibrarySerialNumber",                OID_SCSI(".2.10.1.1.11"),          STRING,   256, RD},
    {"vrnTapeLibraryDriveList",                   OID_SCSI(".2.10.1.1.12"),          RAW,      256, RD},
    {"vrnTapeLibraryState",                       OID_SCSI(".2.10.1.1.13"),          SIGNED,   4,   RD},
};

// Definitions without a pairs row: never served.
inline constexpr mib_cat_def scsi_unserved[] = {
    {"vrnScsiNw3xDriverName",                     OID_SCSI(".2.1.2.1"),              VRN_SYN_DISPLAYSTRING},
    {"vrnScsiNw3xDriverVers",                     OID_SCSI(".2.1.2.2"),              VRN_SYN_DISPLAYSTRING},
    {"vrnScsiNw3xDriverPollType",                 OID_SCSI(".2.1.2.3"),              VRN_SYN_INTEGER},
    {"vrnScsiNw3xDriverPollTime",                 OID_SCSI(".2.1.2.4"),              VRN_SYN_INTEGER},
    {"vrnScsiNw3xCntlrIndex",                     OID_SCSI(".2.1.2.5.1.1"),          VRN_SYN_INTEGER},
    {"vrnScsiNw3xBusIndex",                       OID_SCSI(".2.1.2.5.1.2"),          VRN_SYN_INTEGER},
    {"vrnScsiNw3xXptDesc",                        OID_SCSI(".2.1.2.5.1.3"),          VRN_SYN_DISPLAYSTRING},
    {"vrnScsiNw3xXptVers",                        OID_SCSI(".2.1.2.5.1.4"),          VRN_SYN_DISPLAYSTRING},
    {"vrnScsiNw3xSimDesc",                        OID_SCSI(".2.1.2.5.1.5"),          VRN_SYN_DISPLAYSTRING},
    {"vrnScsiNw3xSimVers",                        OID_SCSI(".2.1.2.5.1.6"),          VRN_SYN_DISPLAYSTRING},
    {"vrnScsiNw3xHbaDesc",                        OID_SCSI(".2.1.2.5.1.7"),          VRN_SYN_DISPLAYSTRING},
    {"vrnScsiNw3xStatCntlrIndex",                 OID_SCSI(".2.1.2.6.1.1"),          VRN_SYN_INTEGER},
    {"vrnScsiNw3xStatBusIndex",                   OID_SCSI(".2.1.2.6.1.2"),          VRN_SYN_INTEGER},
    {"vrnScsiNw3xStatLogDrvIndex",                OID_SCSI(".2.1.2.6.1.3"),          VRN_SYN_INTEGER},
    {"vrnScsiNw3xTotalReads",                     OID_SCSI(".2.1.2.6.1.4"),          VRN_SYN_COUNTER},
    {"vrnScsiNw3xTotalWrites",                    OID_SCSI(".2.1.2.6.1.5"),          VRN_SYN_COUNTER},
    {"vrnScsiNw3xCorrReads",                      OID_SCSI(".2.1.2.6.1.6"),          VRN_SYN_COUNTER},
    {"vrnScsiNw3xCorrWrites",                     OID_SCSI(".2.1.2.6.1.7"),          VRN_SYN_COUNTER},
    {"vrnScsiNw3xFatalReads",                     OID_SCSI(".2.1.2.6.1.8"),          VRN_SYN_COUNTER},
    {"vrnScsiNw3xFatalWrites",                    OID_SCSI(".2.1.2.6.1.9"),          VRN_SYN_COUNTER},
    {"vrnScsiNw3xVolCntlrIndex",                  OID_SCSI(".2.1.2.7.1.1"),          VRN_SYN_INTEGER},
    {"vrnScsiNw3xVolBusIndex",                    OID_SCSI(".2.1.2.7.1.2"),          VRN_SYN_INTEGER},
    {"vrnScsiNw3xVolLogDrvIndex",                 OID_SCSI(".2.1.2.7.1.3"),          VRN_SYN_INTEGER},
    {"vrnScsiNw3xVolMap",                         OID_SCSI(".2.1.2.7.1.4"),          VRN_SYN_OCTETSTRING},
    {"vrnScsiCntlrModelExtended",                 OID_SCSI(".2.2.1.1.15"),           VRN_SYN_DISPLAYSTRING},
    {"vrnScsiLogDrvCntlrIndex",                   OID_SCSI(".2.3.1.1.1"),            VRN_SYN_INTEGER},
    {"vrnScsiLogDrvBusIndex",                     OID_SCSI(".2.3.1.1.2"),            VRN_SYN_INTEGER},
    {"vrnScsiLogDrvIndex",                        OID_SCSI(".2.3.1.1.3"),            VRN_SYN_INTEGER},
    {"vrnScsiLogDrvFaultTol",                     OID_SCSI(".2.3.1.1.4"),            VRN_SYN_INTEGER},
    {"vrnScsiLogDrvStatus",                       OID_SCSI(".2.3.1.1.5"),            VRN_SYN_INTEGER},
    {"vrnScsiLogDrvSize",                         OID_SCSI(".2.3.1.1.6"),            VRN_SYN_INTEGER},
    {"vrnScsiLogDrvPhyDrvIDs",                    OID_SCSI(".2.3.1.1.7"),            VRN_SYN_OCTETSTRING},
    {"vrnScsiLogDrvCondition",                    OID_SCSI(".2.3.1.1.8"),            VRN_SYN_INTEGER},
    {"vrnScsiTargetNegPeriod",                    OID_SCSI(".2.5.1.1.12"),           VRN_SYN_INTEGER},
    {"vrnScsiTrapPkts",                           OID_SCSI(".3.1"),                  VRN_SYN_COUNTER},
    {"vrnScsiTrapLogMaxSize",                     OID_SCSI(".3.2"),                  VRN_SYN_INTEGER},
    {"vrnScsiTrapLogIndex",                       OID_SCSI(".3.3.1.1"),              VRN_SYN_INTEGER},
    {"vrnScsiTrapType",                           OID_SCSI(".3.3.1.2"),              VRN_SYN_INTEGER},
    {"vrnScsiTrapTime",                           OID_SCSI(".3.3.1.3"),              VRN_SYN_OCTETSTRING},
    {"vrnTapePhyDrvFwRev",                        OID_SCSI(".2.8.1.1.14"),           VRN_SYN_DISPLAYSTRING},
};

// Each entry gives directory, file, number of index values, item table and flags. The index count
// has to match the index columns that open the table: scsi_hd starts with controller, bus and
// drive index, hence 3, while scsi_cd adds a LUN index, hence 4. The file foo appears twice
// because its rows differ in shape, the module table taking one index value and the poll frequency
// none. Rows in mod and poll that repeat a name and OID from foo carry CAT_SHADOWED, so a change
// to either side must keep those flags in step. CAT_NO_WRITER is set on every entry.
inline constexpr mib_cat_kind scsi_kinds[] = {
    {"scsi", "mib", 0, scsi_mib, CAT_NO_WRITER},
    {"scsi", "foo", 1, scsi_foo_table, CAT_NO_WRITER},
    {"scsi", "foo", 0, scsi_foo_scalar, CAT_NO_WRITER},
    {"scsi", "mod", 1, scsi_mod, CAT_NO_WRITER},
    {"scsi", "poll", 0, scsi_poll, CAT_NO_WRITER},
    {"scsi", "ha", 2, scsi_ha, CAT_NO_WRITER},
    {"scsi", "hd", 3, scsi_hd, CAT_NO_WRITER},
    {"scsi", "id", 3, scsi_id, CAT_NO_WRITER},
    {"scsi", "cd", 4, scsi_cd, CAT_NO_WRITER},
    {"scsi", "cdlib", 4, scsi_cdlib, CAT_NO_WRITER},
    {"scsi", "tapephy", 4, scsi_tapephy, CAT_NO_WRITER},
    {"scsi", "tapecounter", 4, scsi_tapecounter, CAT_NO_WRITER},
    {"scsi", "tapelib", 4, scsi_tapelib, CAT_NO_WRITER},
};

// The 5 must equal the last arc of the OID_SCSI prefix. Served and unserved lists share no name or
// OID, and together they fill gaps in a table: scsi_id jumps from column 11 to 13 because column
// 12, vrnScsiTargetNegPeriod, is in scsi_unserved. To serve such an object, move its row into an
// item table, adding type, size and access, rather than copying it. The arrays must be declared
// above this record, since it is initialised from them. The macro can be undefined afterwards
// because every use has already been expanded into a plain string literal.
inline constexpr mib_cat_group mib_group_scsi = {5, scsi_kinds, scsi_unserved};

#undef OID_SCSI
