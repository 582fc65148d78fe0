// Health agent, MIB group 6 (directory "health").
#pragma once

#include "mib/cat_types.h"

// Catalogues the health agent's data as compile-time constants: the items in each file of the
// "health" directory, the definitions that are not served, and the traps with their texts. Item
// tables are bound to file names in he_kinds, the trap layout goes through he_carriers, and
// mib_group_he at the end gathers them all. Unlike the fibre channel group, several items are
// RDWR, so the access column matters here: it separates what the agent accepts as a set from what
// is only settable on paper. OID_HE(".1.1") gives "1.3.6.1.4.1.32473.6.1.1" by literal
// concatenation.
#define OID_HE(arc) "1.3.6.1.4.1.32473.6" arc

// health/OsCommon: no index.
inline constexpr mib_cat_item he_os_common[] = {
    {"vrnHeOsCommonPollFreq",                     OID_HE(".2.1.4.1"),                SIGNED,   4,   RDWR},
};

// health/OsCommonModule: 1 index value.
inline constexpr mib_cat_item he_os_common_module[] = {
    {"vrnHeOsCommonModuleIndex",                  OID_HE(".2.1.4.2.1.1"),            SIGNED,   4,   RD, CAT_DEPRECATED},
    {"vrnHeOsCommonModuleName",                   OID_HE(".2.1.4.2.1.2"),            STRING,   256, RD, CAT_DEPRECATED},
    {"vrnHeOsCommonModuleVersion",                OID_HE(".2.1.4.2.1.3"),            STRING,   6,   RD, CAT_DEPRECATED},
    {"vrnHeOsCommonModuleDate",                   OID_HE(".2.1.4.2.1.4"),            RAW,      7,   RD, CAT_DEPRECATED},
    {"vrnHeOsCommonModulePurpose",                OID_HE(".2.1.4.2.1.5"),            STRING,   256, RD, CAT_DEPRECATED},
};

// health/health_rev: no index.
inline constexpr mib_cat_item he_health_rev[] = {
    {"vrnHeMibRevMajor",                          OID_HE(".1.1"),                    SIGNED,   4,   RD},
    {"vrnHeMibRevMinor",                          OID_HE(".1.2"),                    SIGNED,   4,   RD},
};

// health/health: no index.
inline constexpr mib_cat_item he_health[] = {
    {"vrnHeMibCondition",                         OID_HE(".1.3"),                    SIGNED,   4,   RD},
};

// health/corr_log_status: no index.
inline constexpr mib_cat_item he_corr_log_status[] = {
    {"vrnHeCorrMemLogStatus",                     OID_HE(".2.3.1"),                  SIGNED,   4,   RD},
    {"vrnHeCorrMemLogCondition",                  OID_HE(".2.3.2"),                  SIGNED,   4,   RD},
    {"vrnHeCorrMemErrorCntThresh",                OID_HE(".2.3.5"),                  SIGNED,   4,   RD},
};

// health/corr_log: 1 index value.
inline constexpr mib_cat_item he_corr_log[] = {
    {"vrnHeCorrMemErrIndex",                      OID_HE(".2.3.4.1.1"),              SIGNED,   4,   RD},
    {"vrnHeCorrMemErrCount",                      OID_HE(".2.3.4.1.2"),              SIGNED,   4,   RDWR},
    {"vrnHeCorrMemErrTime",                       OID_HE(".2.3.4.1.3"),              RAW,      3,   RD},
    {"vrnHeCorrMemErrDdr",                        OID_HE(".2.3.4.1.4"),              RAW,      2,   RD},
    {"vrnHeCorrMemErrSyndrome",                   OID_HE(".2.3.4.1.5"),              RAW,      2,   RD},
    {"vrnHeCorrMemErrDesc",                       OID_HE(".2.3.4.1.6"),              STRING,   80,  RD},
};

// health/crit_log_status: no index.
inline constexpr mib_cat_item he_crit_log_status[] = {
    {"vrnHeCritLogSupported",                     OID_HE(".2.2.1"),                  SIGNED,   4,   RD},
    {"vrnHeCritLogCondition",                     OID_HE(".2.2.2"),                  SIGNED,   4,   RD},
    {"vrnHeLastCritErrorAbendMsg",                OID_HE(".2.2.3"),                  STRING,   256, RD},
};

// health/crit_log: 1 index value.
inline constexpr mib_cat_item he_crit_log[] = {
    {"vrnHeCriticalErrorIndex",                   OID_HE(".2.2.4.1.1"),              SIGNED,   4,   RD},
    {"vrnHeCriticalErrorStatus",                  OID_HE(".2.2.4.1.2"),              SIGNED,   4,   RDWR},
    {"vrnHeCriticalErrorType",                    OID_HE(".2.2.4.1.3"),              SIGNED,   4,   RD},
    {"vrnHeCriticalErrorTime",                    OID_HE(".2.2.4.1.4"),              RAW,      3,   RD},
    {"vrnHeCriticalErrorInfo",                    OID_HE(".2.2.4.1.5"),              RAW,      4,   RD},
    {"vrnHeCriticalErrorDesc",                    OID_HE(".2.2.4.1.6"),              STRING,   256, RD},
};

// health/asr: no index.
inline constexpr mib_cat_item he_asr[] = {
    {"vrnHeAsrStatus",                            OID_HE(".2.5.1"),                  SIGNED,   4,   RDWR},
    {"vrnHeAsrMajorVersion",                      OID_HE(".2.5.2"),                  SIGNED,   4,   RD},
    {"vrnHeAsrMinorVersion",                      OID_HE(".2.5.3"),                  SIGNED,   4,   RD},
    {"vrnHeAsrTimeout",                           OID_HE(".2.5.4"),                  SIGNED,   4,   RD, CAT_MIB_RW},  // settable in the MIB only: the agent refuses sets
    {"vrnHeAsrBaseIo",                            OID_HE(".2.5.5"),                  SIGNED,   4,   RD},
    {"vrnHeAsrReset",                             OID_HE(".2.5.7"),                  SIGNED,   4,   RDWR},
    {"vrnHeAsrReboot",                            OID_HE(".2.5.8"),                  SIGNED,   4,   RDWR},
    {"vrnHeAsrRebootLimit",                       OID_HE(".2.5.9"),                  SIGNED,   4,   RD},
    {"vrnHeAsrRebootCount",                       OID_HE(".2.5.10"),                 SIGNED,   4,   RDWR},
    {"vrnHeAsrPagerStatus",                       OID_HE(".2.5.11"),                 SIGNED,   4,   RDWR},
    {"vrnHeAsrPagerNumber",                       OID_HE(".2.5.12"),                 STRING,   60,  RDWR},
    {"vrnHeAsrCommPort",                          OID_HE(".2.5.13"),                 SIGNED,   4,   RDWR},
    {"vrnHeAsrBaudRate",                          OID_HE(".2.5.14"),                 SIGNED,   4,   RD},
    {"vrnHeAsrPagerMessage",                      OID_HE(".2.5.15"),                 STRING,   8,   RDWR},
    {"vrnHeAsrCondition",                         OID_HE(".2.5.17"),                 SIGNED,   4,   RD},
    {"vrnHeAsrDialInStatus",                      OID_HE(".2.5.18"),                 SIGNED,   4,   RDWR},
    {"vrnHeAsrDialOutStatus",                     OID_HE(".2.5.19"),                 SIGNED,   4,   RDWR},
    {"vrnHeAsrDialOutNumber",                     OID_HE(".2.5.20"),                 STRING,   60,  RDWR},
    {"vrnHeAsrNetworkAccessStatus",               OID_HE(".2.5.21"),                 SIGNED,   4,   RDWR},
};

// health/postmsg_cond: no index; created with the has-index flag, but its name carries no index.
inline constexpr mib_cat_item he_postmsg_cond[] = {
    {"vrnHePostMsgCondition",                     OID_HE(".2.7.1"),                  SIGNED,   4,   RD},
    {"vrnHePostMsgEv",                            OID_HE(".2.7.3"),                  RAW,      9,   RDWR},
};

// health/postmsg: 1 index value.
inline constexpr mib_cat_item he_postmsg[] = {
    {"vrnHePostMsgIndex",                         OID_HE(".2.7.2.1.1"),              SIGNED,   4,   RD},
    {"vrnHePostMsgCode",                          OID_HE(".2.7.2.1.2"),              SIGNED,   4,   RD},
    {"vrnHePostMsgDesc",                          OID_HE(".2.7.2.1.3"),              STRING,   256, RD},
};

// health/ftps: no index.
inline constexpr mib_cat_item he_ftps[] = {
    {"vrnHeFltTolPwrSupplyCondition",             OID_HE(".2.9.1"),                  SIGNED,   4,   RD},
    {"vrnHeFltTolPwrSupplyStatus",                OID_HE(".2.9.2"),                  SIGNED,   4,   RD},
};

// health/sysutilpci: 1 index value.
inline constexpr mib_cat_item he_sysutilpci[] = {
    {"vrnHeSysUtilPciIndex",                      OID_HE(".2.8.6.1.1"),              UNSIGNED, 4,   RD},
    {"vrnHeSysUtilPciBus",                        OID_HE(".2.8.6.1.2"),              UNSIGNED, 4,   RD},
    {"vrnHeSysUtilPciDevice",                     OID_HE(".2.8.6.1.3"),              UNSIGNED, 4,   RD},
    {"vrnHeSysUtilPciMin",                        OID_HE(".2.8.6.1.4"),              UNSIGNED, 4,   RD},
    {"vrnHeSysUtilPciFiveMin",                    OID_HE(".2.8.6.1.5"),              UNSIGNED, 4,   RD},
    {"vrnHeSysUtilPciThirtyMin",                  OID_HE(".2.8.6.1.6"),              UNSIGNED, 4,   RD},
    {"vrnHeSysUtilPciHour",                       OID_HE(".2.8.6.1.7"),              UNSIGNED, 4,   RD},
};

// health/sysutil: no index.
inline constexpr mib_cat_item he_sysutil[] = {
    {"vrnHeSysUtilLifeTime",                      OID_HE(".2.8.1"),                  UNSIGNED, 4,   RD},
    {"vrnHeSysUtilEisaBusMin",                    OID_HE(".2.8.2"),                  UNSIGNED, 4,   RD},
    {"vrnHeSysUtilEisaBusFiveMin",                OID_HE(".2.8.3"),                  UNSIGNED, 4,   RD},
    {"vrnHeSysUtilEisaBusThirtyMin",              OID_HE(".2.8.4"),                  UNSIGNED, 4,   RD},
    {"vrnHeSysUtilEisaBusHour",                   OID_HE(".2.8.5"),                  UNSIGNED, 4,   RD},
};

// health/thermal: no index.
inline constexpr mib_cat_item he_thermal[] = {
    {"vrnHeThermalCondition",                     OID_HE(".2.6.1"),                  SIGNED,   4,   RD},
    {"vrnHeThermalDegradedAction",                OID_HE(".2.6.2"),                  SIGNED,   4,   RDWR},
    {"vrnHeThermalTempStatus",                    OID_HE(".2.6.3"),                  SIGNED,   4,   RD},
    {"vrnHeThermalSystemFanStatus",               OID_HE(".2.6.4"),                  SIGNED,   4,   RD},
    {"vrnHeThermalCpuFanStatus",                  OID_HE(".2.6.5"),                  SIGNED,   4,   RD},
};

// health/fan: 1 index value.
inline constexpr mib_cat_item he_fan[] = {
    {"vrnHeThermalFanIndex",                      OID_HE(".2.6.6.1.1"),              SIGNED,   4,   RD},
    {"vrnHeThermalFanRequired",                   OID_HE(".2.6.6.1.2"),              SIGNED,   4,   RD},
    {"vrnHeThermalFanPresent",                    OID_HE(".2.6.6.1.3"),              SIGNED,   4,   RD},
    {"vrnHeThermalFanCpuFan",                     OID_HE(".2.6.6.1.4"),              SIGNED,   4,   RD},
    {"vrnHeThermalFanStatus",                     OID_HE(".2.6.6.1.5"),              SIGNED,   4,   RD},
};

// health/irc: no index.
inline constexpr mib_cat_item he_irc[] = {
    {"vrnHeIRCStatus",                            OID_HE(".2.10.1"),                 SIGNED,   4,   RD},
};

// health/mgmt_info: no index.
inline constexpr mib_cat_item he_mgmt_info[] = {
    {"vrnHeMgmtDisplayType",                      OID_HE(".2.12.1"),                 SIGNED,   4,   RD},
    {"vrnHeMgmtDisplayText",                      OID_HE(".2.12.2"),                 STRING,   255, RD, CAT_MIB_RW},  // settable in the MIB only: the agent refuses sets
};

// health/event_log_status: no index.
inline constexpr mib_cat_item he_event_log_status[] = {
    {"vrnHeEventLogSupported",                    OID_HE(".2.11.1"),                 SIGNED,   4,   RD},
    {"vrnHeEventLogCondition",                    OID_HE(".2.11.2"),                 SIGNED,   4,   RD},
};

// health/event_log: 1 index value.
inline constexpr mib_cat_item he_event_log[] = {
    {"vrnHeEventLogEntryNumber",                  OID_HE(".2.11.3.1.1"),             SIGNED,   4,   RD},
    {"vrnHeEventLogEntrySeverity",                OID_HE(".2.11.3.1.2"),             SIGNED,   4,   RDWR},
    {"vrnHeEventLogEntryClass",                   OID_HE(".2.11.3.1.3"),             SIGNED,   4,   RD},
    {"vrnHeEventLogEntryCode",                    OID_HE(".2.11.3.1.4"),             SIGNED,   4,   RD},
    {"vrnHeEventLogEntryCount",                   OID_HE(".2.11.3.1.5"),             SIGNED,   4,   RD},
    {"vrnHeEventLogInitialTime",                  OID_HE(".2.11.3.1.6"),             RAW,      6,   RD},
    {"vrnHeEventLogUpdateTime",                   OID_HE(".2.11.3.1.7"),             RAW,      6,   RD},
    {"vrnHeEventLogErrorDesc",                    OID_HE(".2.11.3.1.8"),             STRING,   256, RD},
    {"vrnHeEventLogFreeFormData",                 OID_HE(".2.11.3.1.9"),             RAW,      128, RD},
};

// health/temperature: 2 index values.
inline constexpr mib_cat_item he_temperature[] = {
    {"vrnHeTemperatureChassis",                   OID_HE(".2.6.8.1.1"),              SIGNED,   4,   RD},
    {"vrnHeTemperatureIndex",                     OID_HE(".2.6.8.1.2"),              SIGNED,   4,   RD},
    {"vrnHeTemperatureLocale",                    OID_HE(".2.6.8.1.3"),              SIGNED,   4,   RD},
    {"vrnHeTemperatureCelsius",                   OID_HE(".2.6.8.1.4"),              SIGNED,   4,   RD},
    {"vrnHeTemperatureThreshold",                 OID_HE(".2.6.8.1.5"),              SIGNED,   4,   RD, CAT_MIB_RW},  // settable in the MIB only: the agent refuses sets
    {"vrnHeTemperatureCondition",                 OID_HE(".2.6.8.1.6"),              SIGNED,   4,   RD},
    {"vrnHeTemperatureThresholdType",             OID_HE(".2.6.8.1.7"),              SIGNED,   4,   RD},
};

// health/redundantfan: 2 index values.
inline constexpr mib_cat_item he_redundantfan[] = {
    {"vrnHeFltTolFanChassis",                     OID_HE(".2.6.7.1.1"),              SIGNED,   4,   RD},
    {"vrnHeFltTolFanIndex",                       OID_HE(".2.6.7.1.2"),              SIGNED,   4,   RD},
    {"vrnHeFltTolFanLocale",                      OID_HE(".2.6.7.1.3"),              SIGNED,   4,   RD},
    {"vrnHeFltTolFanPresent",                     OID_HE(".2.6.7.1.4"),              SIGNED,   4,   RD},
    {"vrnHeFltTolFanType",                        OID_HE(".2.6.7.1.5"),              SIGNED,   4,   RD},
    {"vrnHeFltTolFanSpeed",                       OID_HE(".2.6.7.1.6"),              SIGNED,   4,   RD},
    {"vrnHeFltTolFanRedundant",                   OID_HE(".2.6.7.1.7"),              SIGNED,   4,   RD},
    {"vrnHeFltTolFanRedundantPartner",            OID_HE(".2.6.7.1.8"),              SIGNED,   4,   RD},
    {"vrnHeFltTolFanCondition",                   OID_HE(".2.6.7.1.9"),              SIGNED,   4,   RD},
    {"vrnHeFltTolFanHotPlug",                     OID_HE(".2.6.7.1.10"),             SIGNED,   4,   RD},
};

// health/ps: 2 index values.
inline constexpr mib_cat_item he_ps[] = {
    {"vrnHeFltTolPowerSupplyChassis",             OID_HE(".2.9.3.1.1"),              SIGNED,   4,   RD},
    {"vrnHeFltTolPowerSupplyBay",                 OID_HE(".2.9.3.1.2"),              SIGNED,   4,   RD},
    {"vrnHeFltTolPowerSupplyPresent",             OID_HE(".2.9.3.1.3"),              SIGNED,   4,   RD},
    {"vrnHeFltTolPowerSupplyCondition",           OID_HE(".2.9.3.1.4"),              SIGNED,   4,   RD},
    {"vrnHeFltTolPowerSupplyStatus",              OID_HE(".2.9.3.1.5"),              SIGNED,   4,   RD},
    {"vrnHeFltTolPowerSupplyMainVoltage",         OID_HE(".2.9.3.1.6"),              SIGNED,   4,   RD},
    {"vrnHeFltTolPowerSupplyCapacityUsed",        OID_HE(".2.9.3.1.7"),              SIGNED,   4,   RD},
    {"vrnHeFltTolPowerSupplyCapacityMaximum",     OID_HE(".2.9.3.1.8"),              SIGNED,   4,   RD},
    {"vrnHeFltTolPowerSupplyRedundant",           OID_HE(".2.9.3.1.9"),              SIGNED,   4,   RD},
    {"vrnHeFltTolPowerSupplyModel",               OID_HE(".2.9.3.1.10"),             STRING,   33,  RD},
    {"vrnHeFltTolPowerSupplySerialNumber",        OID_HE(".2.9.3.1.11"),             STRING,   33,  RD},
    {"vrnHeFltTolPowerSupplyAutoRev",             OID_HE(".2.9.3.1.12"),             RAW,      4,   RD},
    {"vrnHeFltTolPowerSupplyHotPlug",             OID_HE(".2.9.3.1.13"),             SIGNED,   4,   RD},
    {"vrnHeFltTolPowerSupplyFirmwareRev",         OID_HE(".2.9.3.1.14"),             STRING,   25,  RD},
};

// health/power_conv: 2 index values.
inline constexpr mib_cat_item he_power_conv[] = {
    {"vrnHePwrConvChassis",                       OID_HE(".2.13.3.1.1"),             SIGNED,   4,   RD},
    {"vrnHePwrConvIndex",                         OID_HE(".2.13.3.1.2"),             SIGNED,   4,   RD},
    {"vrnHePwrConvPresent",                       OID_HE(".2.13.3.1.3"),             SIGNED,   4,   RD},
    {"vrnHePwrConvSlot",                          OID_HE(".2.13.3.1.4"),             SIGNED,   4,   RD},
    {"vrnHePwrConvSocket",                        OID_HE(".2.13.3.1.5"),             SIGNED,   4,   RD},
    {"vrnHePwrConvRedundant",                     OID_HE(".2.13.3.1.6"),             SIGNED,   4,   RD},
    {"vrnHePwrConvRedundantGroupId",              OID_HE(".2.13.3.1.7"),             SIGNED,   4,   RD},
    {"vrnHePwrConvCondition",                     OID_HE(".2.13.3.1.8"),             SIGNED,   4,   RD},
};

// health/power_conv_status: no index.
inline constexpr mib_cat_item he_power_conv_status[] = {
    {"vrnHePowerConverterSupported",              OID_HE(".2.13.1"),                 SIGNED,   4,   RD},
    {"vrnHePowerConverterCondition",              OID_HE(".2.13.2"),                 SIGNED,   4,   RD},
};

// Definitions without a pairs row: never served.
inline constexpr mib_cat_def he_unserved[] = {
    {"vrnHeNw3xDriverName",                       OID_HE(".2.1.2.1"),                VRN_SYN_DISPLAYSTRING},
    {"vrnHeNw3xDriverDate",                       OID_HE(".2.1.2.2"),                VRN_SYN_OCTETSTRING},
    {"vrnHeNw3xDriverVersion",                    OID_HE(".2.1.2.3"),                VRN_SYN_DISPLAYSTRING},
    {"vrnHeCorrMemTotalErrs",                     OID_HE(".2.3.3"),                  VRN_SYN_COUNTER},
    {"vrnHeAsrPost",                              OID_HE(".2.5.6"),                  VRN_SYN_INTEGER},
    {"vrnHeAsrBootFail",                          OID_HE(".2.5.16"),                 VRN_SYN_INTEGER},
    {"vrnHeTrapPkts",                             OID_HE(".3.1"),                    VRN_SYN_COUNTER},
    {"vrnHeTrapLogMaxSize",                       OID_HE(".3.2"),                    VRN_SYN_INTEGER},
    {"vrnHeTrapLogIndex",                         OID_HE(".3.3.1.1"),                VRN_SYN_INTEGER},
    {"vrnHeTrapType",                             OID_HE(".3.3.1.2"),                VRN_SYN_INTEGER},
    {"vrnHeTrapTime",                             OID_HE(".3.3.1.3"),                VRN_SYN_OCTETSTRING},
};

// Binds each item table to its file and index count. Several subjects are split in two, with
// single values in one file and rows in another: "corr_log_status" has 0 index values and
// "corr_log" has 1, and the critical log, event log and power converters follow the same pattern.
// "postmsg_cond" must stay 0 in spite of its has-index flag, because the count describes the file
// name. Do not copy rows blindly from the fibre channel group: "OsCommonModule" resembles its
// "common" table, but the index is SIGNED here and the module date has size 7, not 8.
inline constexpr mib_cat_kind he_kinds[] = {
    {"health", "OsCommon", 0, he_os_common},
    {"health", "OsCommonModule", 1, he_os_common_module},
    {"health", "health_rev", 0, he_health_rev},
    {"health", "health", 0, he_health},
    {"health", "corr_log_status", 0, he_corr_log_status},
    {"health", "corr_log", 1, he_corr_log},
    {"health", "crit_log_status", 0, he_crit_log_status},
    {"health", "crit_log", 1, he_crit_log},
    {"health", "asr", 0, he_asr},
    {"health", "postmsg_cond", 0, he_postmsg_cond},
    {"health", "postmsg", 1, he_postmsg},
    {"health", "ftps", 0, he_ftps},
    {"health", "sysutilpci", 1, he_sysutilpci},
    {"health", "sysutil", 0, he_sysutil},
    {"health", "thermal", 0, he_thermal},
    {"health", "fan", 1, he_fan},
    {"health", "irc", 0, he_irc},
    {"health", "mgmt_info", 0, he_mgmt_info},
    {"health", "event_log_status", 0, he_event_log_status},
    {"health", "event_log", 1, he_event_log},
    {"health", "temperature", 2, he_temperature},
    {"health", "redundantfan", 2, he_redundantfan},
    {"health", "ps", 2, he_ps},
    {"health", "power_conv", 2, he_power_conv},
    {"health", "power_conv_status", 0, he_power_conv_status},
};

// Trap ids of the health agent.
enum : int {
    // The ids run from 6016 to 6046 without a gap, and each is written out so that a new line in
    // the middle cannot shift the ones after it. Each has a text in he_traps, in the same order.
    TRAP_HE_CORR_MEM_DISABLED = 6016,      // correctable error detection switched off
    // Its text already announces the shutdown, so the extra sentence that thermal adds to some
    // traps is not used for this one.
    TRAP_HE_TEMP_FAILED = 6017,            // thermal: temperature failed
    // With a degraded action of shutting down, the message becomes "The server's temperature is
    // outside of normal operating range.\nThe system will be shutdown.\n". The text in he_traps is
    // then only its first line.
    TRAP_HE_TEMP_DEGRADED = 6018,          // thermal: temperature degraded
    // Closes the state opened by 6017 or 6018. It speaks for the server as a whole; a single
    // sensor's return to normal is 6042.
    TRAP_HE_TEMP_OK = 6019,                // thermal: temperature ok again
    // The text says "required" fan, which is what separates it from 6021. The shutdown sentence is
    // added only when the degraded action asks for it, so this id alone does not mean that the
    // server goes down.
    TRAP_HE_SYSTEM_FAN_FAILED = 6020,
    // The text leaves out the word "required". It too can get the shutdown sentence, so compare
    // messages by id and not by their full text.
    TRAP_HE_SYSTEM_FAN_DEGRADED = 6021,
    // The ok trap for the system fans, after either 6020 or 6021. Its text is used without any
    // addition.
    TRAP_HE_SYSTEM_FAN_OK = 6022,
    // The shutdown sentence is part of the fixed text here, so it does not depend on the degraded
    // action. Adding it again, as for 6020, would print it twice.
    TRAP_HE_CPU_FAN_FAILED = 6023,
    // Processor fans have only failed and ok. There is no degraded id between them, so the
    // three-way pattern of the system fans does not apply.
    TRAP_HE_CPU_FAN_OK = 6024,
    // The text has three lines, with newlines in mid-sentence. It is written as two literals that
    // the compiler joins, and the blank at the end of the first keeps "the" and "ASR" apart.
    TRAP_HE_ASR_RECOVERED = 6025,          // back after an automatic server recovery
    // Raised after the restart, whereas 6017 announces the shutdown beforehand. The text is again
    // two joined literals, and the blank that ends the first one is needed between "has" and
    // "just".
    TRAP_HE_AFTER_THERMAL_SHUTDOWN = 6026,  // back after a thermal shutdown
    // The text says only that errors occurred. The single messages, each with a code and a
    // description, are rows of health/postmsg, and no row of he_carriers brings them along with
    // the trap.
    TRAP_HE_POST_ERRORS = 6027,
    // Concerns the summary, whose values are in health/ftps, while 6030 to 6034 concern one
    // supply. The summary has no failed or ok trap in this enum, so its recovery is not reported
    // by an id of its own.
    TRAP_HE_FTPS_DEGRADED = 6028,          // the power supply summary became degraded
    // The text has no newline at its end; the same holds for 6046 and for no other row of
    // he_traps. Code that writes texts one after another must add the line end for these two.
    TRAP_HE_CORR_MEM_REPLACE = 6029,       // a memory module needs replacing
    // First of five ids for one supply, in the order degraded, failed, lost redundancy, inserted,
    // removed. The fan ids repeat that order five higher: 6030 + 5 is 6035. The text names neither
    // chassis nor bay.
    TRAP_HE_PS_DEGRADED = 6030,
    // Separate from 6030, so a supply that degrades and then fails can be told by id. As there is
    // no ok id among the supply traps, neither of the two is closed by a later trap of this set.
    TRAP_HE_PS_FAILED = 6031,
    // About redundancy, not about a fault in the supply named. The matching item is
    // vrnHeFltTolPowerSupplyRedundant in health/ps, which is kept apart from the condition and
    // status there.
    TRAP_HE_PS_LOST_REDUNDANCY = 6032,
    // Reports a change of presence and says nothing about the state of the new supply; that has to
    // be read from its row in health/ps.
    TRAP_HE_PS_INSERTED = 6033,
    // The counterpart of 6033. Losing redundancy has its own id, 6032, so removal by itself should
    // not be read as saying that redundancy is gone.
    TRAP_HE_PS_REMOVED = 6034,
    // These five ids belong to the fans of health/redundantfan, which are keyed by chassis and
    // fan. The system fans of 6020 to 6022 are summarised in health/thermal and use other texts.
    TRAP_HE_FAN_DEGRADED = 6035,           // redundant fans
    // The text has no shutdown sentence, and thermal's addition applies to 6018, 6020 and 6021
    // only. Do not treat this id as a synonym of 6020.
    TRAP_HE_FAN_FAILED = 6036,
    // A fan row also names a partner, in vrnHeFltTolFanRedundantPartner. The text mentions no
    // partner and no fan number, so the row is the place to find which pair is meant.
    TRAP_HE_FAN_LOST_REDUNDANCY = 6037,
    // Like 6033 for supplies, it reports presence only. vrnHeFltTolFanPresent and
    // vrnHeFltTolFanCondition are separate items, so an inserted fan still has a condition to
    // check.
    TRAP_HE_FAN_INSERTED = 6038,
    // Last of the fan ids, the counterpart of 6038. The order matches the supplies: 6034 + 5 is
    // 6039.
    TRAP_HE_FAN_REMOVED = 6039,
    // These three ids are about one sensor of health/temperature, whereas 6017 to 6019 are about
    // the server's temperature as a whole. The texts differ too, so both sets can appear for one
    // event without being duplicates.
    TRAP_HE_SENSOR_FAILED = 6040,          // temperature sensors
    // The only health trap with a row in he_carriers. Its fixed text names no sensor; the chassis
    // and the sensor are in the carrier's file name.
    TRAP_HE_SENSOR_DEGRADED = 6041,
    // The sensor's return to normal, after 6040 or 6041. It has no carrier although 6041 has one,
    // so a handler must not expect a file for it.
    TRAP_HE_SENSOR_OK = 6042,
    // First of three converter ids. The inserted and removed ids that supplies and fans have are
    // absent here, although health/power_conv does have a vrnHePwrConvPresent item.
    TRAP_HE_POWER_CONV_DEGRADED = 6043,
    // The text spells "Failed" with a capital, while 6043 has "degraded" in small letters. Match
    // on the id, since a case-sensitive search for "failed" would miss this text.
    TRAP_HE_POWER_CONV_FAILED = 6044,
    // The text speaks of the converters in the plural, so it describes a set and not one unit.
    // Rows of health/power_conv have a vrnHePwrConvRedundantGroupId to group them by.
    TRAP_HE_POWER_CONV_LOST_REDUNDANCY = 6045,
    // Highest id of the agent. Its text, like that of 6029, lacks the final newline. An id added
    // after it needs a row in he_traps, or a search for its text finds nothing.
    TRAP_HE_ACCEL_PARITY = 6046,           // a cache accelerator parity error was logged
};

// The health traps' texts. Thermal adds "The system will be shutdown.\n" to
// those of 6018, 6020 and 6021 when its degraded action is to shut down.
inline constexpr mib_cat_trap he_traps[] = {
    {TRAP_HE_CORR_MEM_DISABLED, "The frequency of correctable memory errors is so high that correctable \n"
                                "error detection/correction has been disabled.\n"},
    {TRAP_HE_TEMP_FAILED, "The system will be shutdown due to a thermal condition.\n"},
    {TRAP_HE_TEMP_DEGRADED, "The server's temperature is outside of normal operating range.\n"},
    {TRAP_HE_TEMP_OK, "The server's temperature has returned to normal operating range.\n"},
    {TRAP_HE_SYSTEM_FAN_FAILED, "A required system fan is not operating normally.\n"},
    {TRAP_HE_SYSTEM_FAN_DEGRADED, "A system fan is not operating normally.\n"},
    {TRAP_HE_SYSTEM_FAN_OK, "A non-operational system fan has returned to normal operation.\n"},
    {TRAP_HE_CPU_FAN_FAILED, "A processor fan is not operating normally.  The system will be shutdown.\n"},
    {TRAP_HE_CPU_FAN_OK, "A non-operational processor fan has returned to normal operation.\n"},
    {TRAP_HE_ASR_RECOVERED, "An 'ASR Recover Complete' trap signifies that the system has\nbeen shutdown by the "
                            "ASR feature and has just become operational\nagain.\n"},
    {TRAP_HE_AFTER_THERMAL_SHUTDOWN, "The server has previously been shutdown due to a thermal\nanonamly and has "
                                     "just become operational again.\n"},
    {TRAP_HE_POST_ERRORS, "Power on Self-Test (POST) errors occurred during the\nserver restart process.\n"},
    {TRAP_HE_FTPS_DEGRADED, "The server power supply status has become degraded.\n"},
    {TRAP_HE_CORR_MEM_REPLACE, "A correctable memory log entry indicates a memory module needs to be replaced."},
    {TRAP_HE_PS_DEGRADED, "The power supply  has degraded.\n"},
    {TRAP_HE_PS_FAILED, "The power supply has failed.\n"},
    {TRAP_HE_PS_LOST_REDUNDANCY, "The power supply has lost redundancy.\n"},
    {TRAP_HE_PS_INSERTED, "The power supply was inserted.\n"},
    {TRAP_HE_PS_REMOVED, "The power supply was removed.\n"},
    {TRAP_HE_FAN_DEGRADED, "The redundant fan has degraded.\n"},
    {TRAP_HE_FAN_FAILED, "The redundant fan has failed.\n"},
    {TRAP_HE_FAN_LOST_REDUNDANCY, "The redundant fan has lost redundancy.\n"},
    {TRAP_HE_FAN_INSERTED, "The redundant fan was inserted.\n"},
    {TRAP_HE_FAN_REMOVED, "The redundant fan was removed.\n"},
    {TRAP_HE_SENSOR_FAILED, "The temperature status has failed.\n"},
    {TRAP_HE_SENSOR_DEGRADED, "The temperature status is degraded.\n"},
    {TRAP_HE_SENSOR_OK, "The temperature status is ok.\n"},
    {TRAP_HE_POWER_CONV_DEGRADED, "The DC-DC Power Converter condition has been set to degraded\n"},
    {TRAP_HE_POWER_CONV_FAILED, "The DC-DC Power Converter condition has been set to Failed\n"},
    {TRAP_HE_POWER_CONV_LOST_REDUNDANCY, "The DC-DC Power Converters have lost redundancy\n"},
    {TRAP_HE_ACCEL_PARITY, "Cache accelerator parity error occured. A cache module needs to be replaced."},
};

// Carrier of trap 6041, "health/trap_6041.<chassis>.<sensor>".
inline constexpr mib_cat_item he_trap_6041[] = {
    {"vrnHeTemperatureChassis",                   nullptr,                           SIGNED,   4,   RD},
    {"vrnHeTemperatureLocale",                    nullptr,                           SIGNED,   4,   RD},
    {"vrnHeThermalDegradedAction",                nullptr,                           SIGNED,   4,   RD},
};

// The file name contains the trap id here, which is not a rule to carry over to the fibre channel
// group. The index count is 2 because the name ends in chassis and sensor: chassis 1 and sensor 3
// give "health/trap_6041.1.3". A repeat for the same sensor therefore has the same name, where a
// counter would give a new one. The sensor number is not among the items of he_trap_6041, which
// hold the chassis, the locale and the degraded action, so it has to be taken from the name.
inline constexpr mib_cat_carrier he_carriers[] = {
    {TRAP_HE_SENSOR_DEGRADED, "health", "trap_6041", 2, he_trap_6041},
};

// The group number 6 must equal the last arc of the prefix in OID_HE; the two are written
// separately. An arc missing from an item table is not free for use, because he_unserved may hold
// it: he_asr skips .2.5.6 and .2.5.16, and these are vrnHeAsrPost and vrnHeAsrBootFail. To start
// serving such an item, move it from he_unserved to an item table, so that its OID is not defined
// twice, and give it a type, size and access, which the short definition lacks.
inline constexpr mib_cat_group mib_group_he = {6, he_kinds, he_unserved, he_carriers, he_traps};

#undef OID_HE
