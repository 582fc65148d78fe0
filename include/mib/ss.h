// Storage systems, MIB group 8: storage boxes of the drive array agent
// (directory "stsys") and enclosures of the fibre channel agent (directory "fca").
#pragma once

#include "mib/cat_types.h"

#define OID_SS(arc) "1.3.6.1.4.1.32473.8" arc

// stsys/ss: 2 index values.
inline constexpr mib_cat_item ss_ss[] = {
    {"vrnSsBoxCntlrIndex",                        OID_SS(".2.1.1.1"),                UNSIGNED, 4,   RD},
    {"vrnSsBoxBusIndex",                          OID_SS(".2.1.1.2"),                UNSIGNED, 4,   RD},
    {"vrnSsBoxFanStatus",                         OID_SS(".2.1.1.7"),                UNSIGNED, 4,   RD},
    {"vrnSsBoxCondition",                         OID_SS(".2.1.1.8"),                UNSIGNED, 4,   RD},
    {"vrnSsBoxTempStatus",                        OID_SS(".2.1.1.9"),                UNSIGNED, 4,   RD},
    {"vrnSsBoxSidePanelStatus",                   OID_SS(".2.1.1.10"),               UNSIGNED, 4,   RD},
    {"vrnSsBoxFltTolPwrSupplyStatus",             OID_SS(".2.1.1.11"),               UNSIGNED, 4,   RD},
    {"vrnSsBoxBackPlaneVersion",                  OID_SS(".2.1.1.12"),               UNSIGNED, 4,   RD},
    {"vrnSsBoxTotalBays",                         OID_SS(".2.1.1.13"),               UNSIGNED, 4,   RD},
    {"vrnSsBoxPlacement",                         OID_SS(".2.1.1.14"),               UNSIGNED, 4,   RD},
    {"vrnSsBoxDuplexOption",                      OID_SS(".2.1.1.15"),               UNSIGNED, 4,   RD},
    {"vrnSsBoxBoardRevision",                     OID_SS(".2.1.1.16"),               UNSIGNED, 4,   RD},
    {"vrnSsBoxModel",                             OID_SS(".2.1.1.4"),                STRING,   18,  RD},
    {"vrnSsBoxFWRev",                             OID_SS(".2.1.1.5"),                STRING,   9,   RD},
    {"vrnSsBoxVendor",                            OID_SS(".2.1.1.6"),                STRING,   10,  RD},
    {"vrnSsBoxSerialNumber",                      OID_SS(".2.1.1.17"),               STRING,   25,  RD},
};

// stsys/mib: no index; served, but no program writes this file.
inline constexpr mib_cat_item ss_mib[] = {
    {"vrnSsMibRevMajor",                          OID_SS(".1.1"),                    SIGNED,   4,   RD},
    {"vrnSsMibRevMinor",                          OID_SS(".1.2"),                    SIGNED,   4,   RD},
};

// fca/chassis: 1 index value.
inline constexpr mib_cat_item ss_chassis[] = {
    {"vrnSsChassisIndex",                         OID_SS(".2.2.1.1.1"),              UNSIGNED, 4,   RD},
    {"vrnSsChassisConnectionType",                OID_SS(".2.2.1.1.2"),              UNSIGNED, 4,   RD},
    {"vrnSsChassisSerialNumber",                  OID_SS(".2.2.1.1.3"),              STRING,   256, RD},
    {"vrnSsChassisName",                          OID_SS(".2.2.1.1.4"),              STRING,   256, RD},
    {"vrnSsChassisSystemBoardSerNum",             OID_SS(".2.2.1.1.5"),              STRING,   256, RD},
    {"vrnSsChassisSystemBoardRev",                OID_SS(".2.2.1.1.6"),              STRING,   256, RD},
    {"vrnSsChassisPowerBoardSerNum",              OID_SS(".2.2.1.1.7"),              STRING,   256, RD},
    {"vrnSsChassisPowerBoardRev",                 OID_SS(".2.2.1.1.8"),              STRING,   256, RD},
    {"vrnSsChassisScsiBoardSerNum",               OID_SS(".2.2.1.1.9"),              STRING,   256, RD},
    {"vrnSsChassisScsiBoardRev",                  OID_SS(".2.2.1.1.10"),             STRING,   256, RD},
    {"vrnSsChassisOverallCondition",              OID_SS(".2.2.1.1.11"),             UNSIGNED, 4,   RD},
    {"vrnSsChassisPowerSupplyCondition",          OID_SS(".2.2.1.1.12"),             UNSIGNED, 4,   RD},
    {"vrnSsChassisFanCondition",                  OID_SS(".2.2.1.1.13"),             UNSIGNED, 4,   RD},
    {"vrnSsChassisTemperatureCondition",          OID_SS(".2.2.1.1.14"),             UNSIGNED, 4,   RD},
    {"vrnSsChassisFcaCntlrCondition",             OID_SS(".2.2.1.1.15"),             UNSIGNED, 4,   RD},
    {"vrnSsChassisFcaLogicalDriveCondition",      OID_SS(".2.2.1.1.16"),             UNSIGNED, 4,   RD},
    {"vrnSsChassisFcaPhysDrvCondition",           OID_SS(".2.2.1.1.17"),             UNSIGNED, 4,   RD},
    {"vrnSsChassisTime",                          OID_SS(".2.2.1.1.18"),             UNSIGNED, 4,   RD},
};

// fca/ioslot: 2 index values.
inline constexpr mib_cat_item ss_ioslot[] = {
    {"vrnSsIoSlotChassisIndex",                   OID_SS(".2.2.2.1.1"),              UNSIGNED, 4,   RD},
    {"vrnSsIoSlotIndex",                          OID_SS(".2.2.2.1.2"),              UNSIGNED, 4,   RD},
    {"vrnSsIoSlotControllerType",                 OID_SS(".2.2.2.1.3"),              UNSIGNED, 4,   RD},
};

// fca/pwrbay: 2 index values.
inline constexpr mib_cat_item ss_pwrbay[] = {
    {"vrnSsPowerSupplyChassisIndex",              OID_SS(".2.2.3.1.1"),              UNSIGNED, 4,   RD},
    {"vrnSsPowerSupplyIndex",                     OID_SS(".2.2.3.1.2"),              UNSIGNED, 4,   RD},
    {"vrnSsPowerSupplyBay",                       OID_SS(".2.2.3.1.3"),              UNSIGNED, 4,   RD},
    {"vrnSsPowerSupplyStatus",                    OID_SS(".2.2.3.1.4"),              UNSIGNED, 4,   RD},
    {"vrnSsPowerSupplyUpsStatus",                 OID_SS(".2.2.3.1.5"),              UNSIGNED, 4,   RD},
    {"vrnSsPowerSupplyCondition",                 OID_SS(".2.2.3.1.6"),              UNSIGNED, 4,   RD},
    {"vrnSsPowerSupplySerialNumber",              OID_SS(".2.2.3.1.7"),              STRING,   256, RD},
    {"vrnSsPowerSupplyBoardRevision",             OID_SS(".2.2.3.1.8"),              STRING,   256, RD},
    {"vrnSsPowerSupplyFirmwareRevision",          OID_SS(".2.2.3.1.9"),              STRING,   256, RD},
};

// fca/fan: 2 index values.
inline constexpr mib_cat_item ss_fan[] = {
    {"vrnSsFanModuleChassisIndex",                OID_SS(".2.2.4.1.1"),              UNSIGNED, 4,   RD},
    {"vrnSsFanModuleIndex",                       OID_SS(".2.2.4.1.2"),              UNSIGNED, 4,   RD},
    {"vrnSsFanModuleStatus",                      OID_SS(".2.2.4.1.3"),              UNSIGNED, 4,   RD},
    {"vrnSsFanModuleCondition",                   OID_SS(".2.2.4.1.4"),              UNSIGNED, 4,   RD},
    {"vrnSsFanModuleLocation",                    OID_SS(".2.2.4.1.5"),              UNSIGNED, 4,   RD},
    {"vrnSsFanModuleSerialNumber",                OID_SS(".2.2.4.1.6"),              STRING,   24,  RD},
    {"vrnSsFanModuleBoardRevision",               OID_SS(".2.2.4.1.7"),              STRING,   8,   RD},
};

// fca/temp: 2 index values.
inline constexpr mib_cat_item ss_temp[] = {
    {"vrnSsTempSensorChassisIndex",               OID_SS(".2.2.5.1.1"),              UNSIGNED, 4,   RD},
    {"vrnSsTempSensorIndex",                      OID_SS(".2.2.5.1.2"),              UNSIGNED, 4,   RD},
    {"vrnSsTempSensorStatus",                     OID_SS(".2.2.5.1.3"),              UNSIGNED, 4,   RD},
    {"vrnSsTempSensorCondition",                  OID_SS(".2.2.5.1.4"),              UNSIGNED, 4,   RD},
    {"vrnSsTempSensorLocation",                   OID_SS(".2.2.5.1.5"),              UNSIGNED, 4,   RD},
    {"vrnSsTempSensorCurrentValue",               OID_SS(".2.2.5.1.6"),              UNSIGNED, 4,   RD},
    {"vrnSsTempSensorLimitValue",                 OID_SS(".2.2.5.1.7"),              UNSIGNED, 4,   RD},
    {"vrnSsTempSensorHysteresisValue",            OID_SS(".2.2.5.1.8"),              UNSIGNED, 4,   RD},
};

// fca/backplane: 2 index values.
inline constexpr mib_cat_item ss_backplane[] = {
    {"vrnSsBackplaneChassisIndex",                OID_SS(".2.2.6.1.1"),              UNSIGNED, 4,   RD},
    {"vrnSsBackplaneIndex",                       OID_SS(".2.2.6.1.2"),              UNSIGNED, 4,   RD},
    {"vrnSsBackplaneFWRev",                       OID_SS(".2.2.6.1.3"),              STRING,   256, RD},
    {"vrnSsBackplaneDriveBays",                   OID_SS(".2.2.6.1.4"),              UNSIGNED, 4,   RD},
    {"vrnSsBackplaneDuplexOption",                OID_SS(".2.2.6.1.5"),              UNSIGNED, 4,   RD},
};

// Definitions without a pairs row: never served.
inline constexpr mib_cat_def ss_unserved[] = {
    {"vrnSsMibCondition",                         OID_SS(".1.3"),                    VRN_SYN_INTEGER},
    {"vrnSsBoxType",                              OID_SS(".2.1.1.3"),                VRN_SYN_INTEGER},
    {"vrnSsTrapPkts",                             OID_SS(".3.1"),                    VRN_SYN_COUNTER},
    {"vrnSsTrapLogMaxSize",                       OID_SS(".3.2"),                    VRN_SYN_INTEGER},
    {"vrnSsTrapLogIndex",                         OID_SS(".3.3.1.1"),                VRN_SYN_INTEGER},
    {"vrnSsTrapType",                             OID_SS(".3.3.1.2"),                VRN_SYN_INTEGER},
    {"vrnSsTrapTime",                             OID_SS(".3.3.1.3"),                VRN_SYN_OCTETSTRING},
    {"vrnSsRaidSystemIndex",                      OID_SS(".2.3.1.1.1"),              VRN_SYN_INTEGER},
    {"vrnSsRaidSystemName",                       OID_SS(".2.3.1.1.2"),              VRN_SYN_DISPLAYSTRING},
    {"vrnSsRaidSystemStatus",                     OID_SS(".2.3.1.1.3"),              VRN_SYN_INTEGER},
    {"vrnSsRaidSystemCondition",                  OID_SS(".2.3.1.1.4"),              VRN_SYN_INTEGER},
    {"vrnSsRaidSystemCntlr1SerialNumber",         OID_SS(".2.3.1.1.5"),              VRN_SYN_DISPLAYSTRING},
    {"vrnSsRaidSystemCntlr2SerialNumber",         OID_SS(".2.3.1.1.6"),              VRN_SYN_DISPLAYSTRING},
};

// Directory and kind name together select a row, and the number says how many index values its
// items take. A box needs two: for index values 3 and 1, SNMP addresses vrnSsBoxFanStatus
// (.2.1.1.7) as .2.1.1.7.3.1. An enclosure needs one, and its parts need two, the chassis index
// being the first column of their arrays. CAT_NO_WRITER belongs to the kind, not to its items, so
// it covers both revision numbers in ss_mib. Rows are not in OID order, as ss (.2.1) precedes mib
// (.1), and neither are the items inside ss_ss.
inline constexpr mib_cat_kind ss_kinds[] = {
    {"stsys", "ss", 2, ss_ss},
    {"stsys", "mib", 0, ss_mib, CAT_NO_WRITER},
    {"fca", "chassis", 1, ss_chassis},
    {"fca", "ioslot", 2, ss_ioslot},
    {"fca", "pwrbay", 2, ss_pwrbay},
    {"fca", "fan", 2, ss_fan},
    {"fca", "temp", 2, ss_temp},
    {"fca", "backplane", 2, ss_backplane},
};

// Trap ids of the storage systems: the storage boxes' (raised by the drive
// array agent with items of the box's object) and the enclosures' (raised
// by the fibre channel agent, whose carriers are in mib/fca.h). The agents
// format every text.
enum : int {
    // One id serves every change of the fan status, for better or worse, so it does not tell the
    // new state; vrnSsBoxFanStatus is the item that holds it. The box's temperature is handled the
    // other way, with one id per state.
    TRAP_SS_FAN_STATUS = 8008,             // a box's fan status changed
    // The three box temperature ids run from worst to best: 8009 failed, 8010 degraded, 8011 ok. A
    // higher number is not a more severe event, so severity cannot be found by comparing ids.
    TRAP_SS_TEMP_FAILED = 8009,            // a box's temperature failed: it will be shut down
    // Milder than 8009: the temperature has left its normal range, but this id does not announce a
    // shutdown. Handling the two alike would lose that difference.
    TRAP_SS_TEMP_DEGRADED = 8010,          // a box's temperature is outside of its normal range
    // The recovery event for both 8009 and 8010. Whoever tracks open alarms has to close either
    // one on this id, and for the same box only, since a box is identified by its controller and
    // bus index together.
    TRAP_SS_TEMP_OK = 8011,                // a box's temperature is ok again
    // Here the recovery id is the lower one of the pair, unlike the temperature ids, where
    // recovery has the highest number.
    TRAP_SS_SIDE_PANEL_IN_PLACE = 8012,    // a box's side panel is back in place
    // Opens the condition that 8012 closes. Both belong to one box, whose present state is the
    // item vrnSsBoxSidePanelStatus.
    TRAP_SS_SIDE_PANEL_REMOVED = 8013,     // a box's side panel was removed
    // The last id for boxes, and it reports only the change to degraded; no id here stands for the
    // way back. Numbering is not continuous: 8014, 8016 and 8017 are not defined in this enum, so
    // a range check from 8008 to 8021 would accept ids without a row in ss_traps.
    TRAP_SS_POWER_SUPPLY_DEGRADED = 8015,  // a box's power supply condition became degraded
    // From here on the ids concern enclosures. A power supply has two status columns in ss_pwrbay,
    // and this id goes with vrnSsPowerSupplyUpsStatus, while 8021 goes with
    // vrnSsPowerSupplyStatus.
    TRAP_SS_UPS_STATUS = 8018,             // an enclosure power supply's UPS status changed
    // A single id for any change of a sensor's status, so a recovery arrives under the same number
    // as a failure. The three-state logic of 8009 to 8011 applies to boxes and cannot be reused
    // here.
    TRAP_SS_TEMP_SENSOR_STATUS = 8019,     // an enclosure temperature sensor's status changed
    // The enclosure counterpart of 8008. The two are not interchangeable: a box fan status is a
    // column of the box itself, while an enclosure fan has its own row in ss_fan, found by chassis
    // index and fan index.
    TRAP_SS_FAN_MODULE_STATUS = 8020,      // an enclosure fan's status changed
    // Covers any status change of an enclosure's supply, whereas 8015 for boxes covers degradation
    // alone. An id added after this one also needs a row in ss_traps, which the compiler does not
    // enforce.
    TRAP_SS_POWER_SUPPLY_STATUS = 8021,    // an enclosure power supply's status changed
};

// Lists all eleven ids of the enum, each with a null text, because the wording is made by the
// agent that raises the trap. A row therefore says that the id belongs to this group and nothing
// more. Code that reads trap tables of several groups must test the text for null before using it:
// sm2_traps has a text in every row, this table in none.
inline constexpr mib_cat_trap ss_traps[] = {
    {TRAP_SS_FAN_STATUS, nullptr},          {TRAP_SS_TEMP_FAILED, nullptr},
    {TRAP_SS_TEMP_DEGRADED, nullptr},       {TRAP_SS_TEMP_OK, nullptr},
    {TRAP_SS_SIDE_PANEL_IN_PLACE, nullptr}, {TRAP_SS_SIDE_PANEL_REMOVED, nullptr},
    {TRAP_SS_POWER_SUPPLY_DEGRADED, nullptr}, {TRAP_SS_UPS_STATUS, nullptr},
    {TRAP_SS_TEMP_SENSOR_STATUS, nullptr},  {TRAP_SS_FAN_MODULE_STATUS, nullptr},
    {TRAP_SS_POWER_SUPPLY_STATUS, nullptr},
};

// The 8 must agree with the last arc of the OID_SS prefix, which is written separately. The third
// value hands over ss_unserved, which keeps those names and OIDs known to the catalogue apart from
// the served kinds: vrnSsBoxType, for example, fills the gap at column 3 between the index columns
// and vrnSsBoxModel in ss_ss. If such an item gets data one day, it has to move from that list
// into an item array, with a size and an access added.
inline constexpr mib_cat_group mib_group_ss = {8, ss_kinds, ss_unserved, {}, ss_traps};

#undef OID_SS
