// Board agent, MIB group 9 (directory "crqb").
#pragma once

#include "mib/cat_types.h"

// Describes one MIB group as compile-time data and runs no logic of its own. Item arrays give
// name, OID, type, size and access; sm2_kinds ties each array to a directory, a kind name and an
// index count; mib_group_sm2 joins the kinds with the trap texts and is the entry point for a
// reader. The macro builds OIDs by joining adjacent string literals, so its argument must be a
// literal with a leading dot: ".2.2.21" gives 1.3.6.1.4.1.32473.9.2.2.21, while "2.2.21" would
// turn the 9 into 92. It is undefined again at the end, so it does not leak into includers.
#define OID_SM2(arc) "1.3.6.1.4.1.32473.9" arc

// crqb/misc: no index.
inline constexpr mib_cat_item sm2_misc[] = {
    {"vrnSm2MibRevMajor",                         OID_SM2(".1.1"),                   SIGNED,   4,   RD},
    {"vrnSm2MibRevMinor",                         OID_SM2(".1.2"),                   SIGNED,   4,   RD},
    {"vrnSm2MibCondition",                        OID_SM2(".1.3"),                   SIGNED,   4,   RD},
    {"vrnSm2OsCommonPollFreq",                    OID_SM2(".2.1.4.1"),               SIGNED,   4,   RDWR},
};

// crqb/common: 1 index value.
inline constexpr mib_cat_item sm2_common[] = {
    {"vrnSm2OsCommonModuleIndex",                 OID_SM2(".2.1.4.2.1.1"),           SIGNED,   4,   RD, CAT_DEPRECATED},
    {"vrnSm2OsCommonModuleName",                  OID_SM2(".2.1.4.2.1.2"),           STRING,   256, RD, CAT_DEPRECATED},
    {"vrnSm2OsCommonModuleVersion",               OID_SM2(".2.1.4.2.1.3"),           STRING,   7,   RD, CAT_DEPRECATED},
    {"vrnSm2OsCommonModuleDate",                  OID_SM2(".2.1.4.2.1.4"),           RAW,      7,   RD, CAT_DEPRECATED},
    {"vrnSm2OsCommonModulePurpose",               OID_SM2(".2.1.4.2.1.5"),           STRING,   256, RD, CAT_DEPRECATED},
};

// crqb/ctlr: no index.
inline constexpr mib_cat_item sm2_ctlr[] = {
    {"vrnSm2CntlrRomDate",                        OID_SM2(".2.2.1"),                 STRING,   11,  RD},
    {"vrnSm2CntlrRomRevision",                    OID_SM2(".2.2.2"),                 STRING,   6,   RD},
    {"vrnSm2CntlrVideoStatus",                    OID_SM2(".2.2.3"),                 UNSIGNED, 4,   RD},
    {"vrnSm2CntlrBatteryEnabled",                 OID_SM2(".2.2.4"),                 UNSIGNED, 4,   RDWR},
    {"vrnSm2CntlrBatteryStatus",                  OID_SM2(".2.2.5"),                 UNSIGNED, 4,   RD},
    {"vrnSm2CntlrBatteryPercentCharged",          OID_SM2(".2.2.6"),                 UNSIGNED, 4,   RD},
    {"vrnSm2CntlrAlertStatus",                    OID_SM2(".2.2.7"),                 UNSIGNED, 4,   RDWR},
    {"vrnSm2CntlrPendingAlerts",                  OID_SM2(".2.2.8"),                 UNSIGNED, 4,   RDWR},
    {"vrnSm2CntlrSelfTestErrors",                 OID_SM2(".2.2.9"),                 UNSIGNED, 4,   RD},
    {"vrnSm2CntlrAgentLocation",                  OID_SM2(".2.2.10"),                UNSIGNED, 4,   RD},
    {"vrnSm2CntlrLastDataUpdate",                 OID_SM2(".2.2.11"),                RAW,      7,   RD},
    {"vrnSm2CntlrDataStatus",                     OID_SM2(".2.2.12"),                UNSIGNED, 4,   RD},
    {"vrnSm2CntlrColdReboot",                     OID_SM2(".2.2.13"),                UNSIGNED, 4,   RDWR},
    {"vrnSm2CntlrBadLoginAttemptsThresh",         OID_SM2(".2.2.14"),                UNSIGNED, 4,   RD},
    {"vrnSm2CntlrBoardSerialNumber",              OID_SM2(".2.2.15"),                STRING,   41,  RD},
    {"vrnSm2CntlrRemoteSessionStatus",            OID_SM2(".2.2.16"),                UNSIGNED, 4,   RD},
    {"vrnSm2CntlrInterfaceStatus",                OID_SM2(".2.2.17"),                UNSIGNED, 4,   RD},
    {"vrnSm2CntlrSystemId",                       OID_SM2(".2.2.18"),                STRING,   10,  RDWR},
    {"vrnSm2CntlrKeyboardCableStatus",            OID_SM2(".2.2.19"),                UNSIGNED, 4,   RD},
    {"vrnSm2ServerIpAddress",                     OID_SM2(".2.2.20"),                RAW,      4,   RD, 0, VRN_SYN_IPADDRESS},
    {"vrnSm2CntlrModel",                          OID_SM2(".2.2.21"),                UNSIGNED, 4,   RD},
    {"vrnSm2CntlrSelfTestErrorMask",              OID_SM2(".2.2.22"),                UNSIGNED, 4,   RD},
    {"vrnSm2CntlrMouseCableStatus",               OID_SM2(".2.2.23"),                UNSIGNED, 4,   RD},
    {"vrnSm2CntlrVirtualPowerCableStatus",        OID_SM2(".2.2.24"),                UNSIGNED, 4,   RD},
    {"vrnSm2CntlrExternalPowerCableStatus",       OID_SM2(".2.2.25"),                UNSIGNED, 4,   RD},
    {"vrnSm2CntlrHostGUID",                       OID_SM2(".2.2.26"),                RAW,      16,  RD},
};

// crqb/comm: 1 index value.
inline constexpr mib_cat_item sm2_comm[] = {
    {"vrnSm2CommPort",                            OID_SM2(".2.4.1.1.1"),             SIGNED,   4,   RD},
    {"vrnSm2CommType",                            OID_SM2(".2.4.1.1.2"),             SIGNED,   4,   RD},
    {"vrnSm2CommBaudRate",                        OID_SM2(".2.4.1.1.3"),             SIGNED,   4,   RD},
    {"vrnSm2CommParity",                          OID_SM2(".2.4.1.1.4"),             SIGNED,   4,   RD},
    {"vrnSm2CommDataBits",                        OID_SM2(".2.4.1.1.5"),             SIGNED,   4,   RD},
    {"vrnSm2CommStopBits",                        OID_SM2(".2.4.1.1.6"),             SIGNED,   4,   RD},
    {"vrnSm2CommModemReset",                      OID_SM2(".2.4.1.1.7"),             STRING,   43,  RD},
    {"vrnSm2CommModemInit",                       OID_SM2(".2.4.1.1.8"),             STRING,   43,  RD},
    {"vrnSm2CommModemDialPrefix",                 OID_SM2(".2.4.1.1.9"),             STRING,   43,  RD},
    {"vrnSm2CommPortInit",                        OID_SM2(".2.4.1.1.10"),            STRING,   43,  RD},
    {"vrnSm2CommDialin",                          OID_SM2(".2.4.1.1.11"),            SIGNED,   4,   RD},
    {"vrnSm2CommDialbackRequired",                OID_SM2(".2.4.1.1.12"),            SIGNED,   4,   RD},
    {"vrnSm2CommNonPppConnections",               OID_SM2(".2.4.1.1.13"),            SIGNED,   4,   RD},
    {"vrnSm2CommSnmpTrapDelivery",                OID_SM2(".2.4.1.1.14"),            SIGNED,   4,   RD},
    {"vrnSm2CommPageDelivery",                    OID_SM2(".2.4.1.1.15"),            SIGNED,   4,   RD},
    {"vrnSm2CommPagerBaudRate",                   OID_SM2(".2.4.1.1.16"),            SIGNED,   4,   RD},
    {"vrnSm2CommPagerParity",                     OID_SM2(".2.4.1.1.17"),            SIGNED,   4,   RD},
    {"vrnSm2CommPagerDataBits",                   OID_SM2(".2.4.1.1.18"),            SIGNED,   4,   RD},
    {"vrnSm2CommPagerStopBits",                   OID_SM2(".2.4.1.1.19"),            SIGNED,   4,   RD},
    {"vrnSm2CommPcmciaModel",                     OID_SM2(".2.4.1.1.20"),            STRING,   81,  RD},
};

// crqb/entries: no index; a scalar: the trailing .0 belongs to the request, not to the definition.
inline constexpr mib_cat_item sm2_entries[] = {
    {"vrnSm2EventTotalEntries",                   OID_SM2(".2.3.1"),                 SIGNED,   4,   RDWR},
};

// crqb/event: 1 index value.
inline constexpr mib_cat_item sm2_event[] = {
    {"vrnSm2EventLogIndex",                       OID_SM2(".2.3.2.1.1"),             SIGNED,   4,   RD},
    {"vrnSm2EventLogNumber",                      OID_SM2(".2.3.2.1.2"),             SIGNED,   4,   RD},
    {"vrnSm2EventLogDate",                        OID_SM2(".2.3.2.1.3"),             RAW,      7,   RD},
    {"vrnSm2EventLogMessage",                     OID_SM2(".2.3.2.1.4"),             STRING,   100, RD},
};

// crqb/niccfg: 1 index value.
inline constexpr mib_cat_item sm2_niccfg[] = {
    {"vrnSm2NicLocation",                         OID_SM2(".2.5.1.1.1"),             SIGNED,   4,   RD},
    {"vrnSm2NicModel",                            OID_SM2(".2.5.1.1.2"),             STRING,   81,  RD},
    {"vrnSm2NicType",                             OID_SM2(".2.5.1.1.3"),             SIGNED,   4,   RD},
    {"vrnSm2NicMacAddress",                       OID_SM2(".2.5.1.1.4"),             RAW,      6,   RD},
    {"vrnSm2NicIpAddress",                        OID_SM2(".2.5.1.1.5"),             RAW,      4,   RD, 0, VRN_SYN_IPADDRESS},
    {"vrnSm2NicIpSubnetMask",                     OID_SM2(".2.5.1.1.6"),             RAW,      4,   RD, 0, VRN_SYN_IPADDRESS},
    {"vrnSm2NicEnabledStatus",                    OID_SM2(".2.5.1.1.7"),             SIGNED,   4,   RD},
    {"vrnSm2NicDuplexState",                      OID_SM2(".2.5.1.1.8"),             SIGNED,   4,   RD},
    {"vrnSm2NicSpeed",                            OID_SM2(".2.5.1.1.9"),             SIGNED,   4,   RD},
    {"vrnSm2NicDhcpUse",                          OID_SM2(".2.5.1.1.10"),            SIGNED,   4,   RD},
    {"vrnSm2NicCondition",                        OID_SM2(".2.5.1.1.11"),            SIGNED,   4,   RD},
    {"vrnSm2NicMtu",                              OID_SM2(".2.5.1.1.12"),            SIGNED,   4,   RD},
    {"vrnSm2NicGatewayIpAddress",                 OID_SM2(".2.5.1.1.13"),            RAW,      4,   RD, 0, VRN_SYN_IPADDRESS},
    {"vrnSm2NicRqbFullQualDnsName",               OID_SM2(".2.5.1.1.14"),            STRING,   181, RD},
};

// crqb/nicstat: 1 index value.
inline constexpr mib_cat_item sm2_nicstat[] = {
    {"vrnSm2NicStatsLocation",                    OID_SM2(".2.5.2.1.1"),             SIGNED,   4,   RD},
    {"vrnSm2NicXmitBytes",                        OID_SM2(".2.5.2.1.2"),             UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
    {"vrnSm2NicXmitTotalPackets",                 OID_SM2(".2.5.2.1.3"),             UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
    {"vrnSm2NicXmitUnicastPackets",               OID_SM2(".2.5.2.1.4"),             UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
    {"vrnSm2NicXmitNonUniPackets",                OID_SM2(".2.5.2.1.5"),             UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
    {"vrnSm2NicXmitDiscardPackets",               OID_SM2(".2.5.2.1.6"),             UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
    {"vrnSm2NicXmitErrorPackets",                 OID_SM2(".2.5.2.1.7"),             UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
    {"vrnSm2NicXmitQueueLength",                  OID_SM2(".2.5.2.1.8"),             UNSIGNED, 4,   RD},
    {"vrnSm2NicRecvBytes",                        OID_SM2(".2.5.2.1.9"),             UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
    {"vrnSm2NicRecvTotalPackets",                 OID_SM2(".2.5.2.1.10"),            UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
    {"vrnSm2NicRecvUnicastPackets",               OID_SM2(".2.5.2.1.11"),            UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
    {"vrnSm2NicRecvNonUniPackets",                OID_SM2(".2.5.2.1.12"),            UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
    {"vrnSm2NicRecvDiscardPackets",               OID_SM2(".2.5.2.1.13"),            UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
    {"vrnSm2NicRecvErrorPackets",                 OID_SM2(".2.5.2.1.14"),            UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
    {"vrnSm2NicRecvUnknownPackets",               OID_SM2(".2.5.2.1.15"),            UNSIGNED, 4,   RD, 0, VRN_SYN_COUNTER},
};

// The number is the count of index values and must fit the OIDs of the array beside it. With 1,
// the OIDs are table columns: vrnSm2NicMacAddress is .2.5.1.1.4, so SNMP addresses the row with
// index 2 as .2.5.1.1.4.2. With 0, the items are scalars. No item count is stated, so a new item
// needs a change in its array only, but a new array stays unreachable from the group until it gets
// a row here. Rows are not in OID order: comm (.2.4) stands before entries (.2.3.1), so an ordered
// walk cannot rely on their position.
inline constexpr mib_cat_kind sm2_kinds[] = {
    {"crqb", "misc", 0, sm2_misc},
    {"crqb", "common", 1, sm2_common},
    {"crqb", "ctlr", 0, sm2_ctlr},
    {"crqb", "comm", 1, sm2_comm},
    {"crqb", "entries", 0, sm2_entries},
    {"crqb", "event", 1, sm2_event},
    {"crqb", "niccfg", 1, sm2_niccfg},
    {"crqb", "nicstat", 1, sm2_nicstat},
};

// Trap ids of the board agent, with their texts.
enum : int {
    // Ids in this enum run without a gap from 9003 to 9010, that is 9 * 1000 + 3 up to 9 * 1000 +
    // 10, with 9 being the group number. The threshold has an item in sm2_ctlr,
    // vrnSm2CntlrBadLoginAttemptsThresh, which is marked RD and so is not offered for writing.
    TRAP_SM2_BAD_LOGIN = 9003,             // login attempts above the board's threshold
    // A failed battery and a disconnected one (9007) are separate events with separate texts. Only
    // this one's text asks for a replacement, so the two ids must not be swapped or merged.
    TRAP_SM2_BATTERY_FAILED = 9004,
    // The id and its fixed text say that an error was found, not which one. The items named for
    // the details are vrnSm2CntlrSelfTestErrors and vrnSm2CntlrSelfTestErrorMask in sm2_ctlr, both
    // read-only.
    TRAP_SM2_SELF_TEST = 9005,             // the board's self test found an error
    // Its text is the only one in sm2_traps without the words "Remote Quorell". Code that picks
    // out this board's messages should therefore compare ids, since a text search for those words
    // would pass over 9006.
    TRAP_SM2_FW_NOT_RESPONDING = 9006,
    // The text writes "battery" in lower case where the one for 9004 writes "Battery", so a
    // case-sensitive search for either spelling finds just one of the two battery traps.
    TRAP_SM2_BATTERY_DISCONNECTED = 9007,
    // First of three cable ids, one per cable, so the id alone tells which cable is meant. They
    // stand for disconnection only: no id here announces that a cable is back, and the present
    // state has to come from a status item such as vrnSm2CntlrKeyboardCableStatus.
    TRAP_SM2_KEYBOARD_CABLE = 9008,        // the keyboard cable was disconnected
    // Keyboard and mouse are told apart by id as well as by status item
    // (vrnSm2CntlrMouseCableStatus here), so handling for 9008 does not cover 9009.
    TRAP_SM2_MOUSE_CABLE = 9009,           // the mouse cable was disconnected
    // Concerns the external power cable. The virtual power cable has a status item of its own in
    // sm2_ctlr, vrnSm2CntlrVirtualPowerCableStatus, but no trap id in this enum.
    TRAP_SM2_EXT_POWER_CABLE = 9010,       // the external power cable was disconnected
};

// Pairs each id of the enum above with its text, one row per id and in the same order. The
// language does not check this pairing: an enumerator added without a row still compiles, and then
// has no text here. The texts are complete sentences without format placeholders, so they need no
// arguments, and details such as the number of login attempts do not appear in them.
inline constexpr mib_cat_trap sm2_traps[] = {
    {TRAP_SM2_BAD_LOGIN, "The Remote Quorell f/w has detected unauthorized login attempts"},
    {TRAP_SM2_BATTERY_FAILED, "The Remote Quorell Battery has failed and needs to be replaced"},
    {TRAP_SM2_SELF_TEST, "The Remote Quorell f/w has detected a board self test error"},
    {TRAP_SM2_FW_NOT_RESPONDING, "The firmware is not responding"},
    {TRAP_SM2_BATTERY_DISCONNECTED, "The Remote Quorell battery has been disconnected"},
    {TRAP_SM2_KEYBOARD_CABLE, "The Remote Quorell keyboard cable has been disconnected"},
    {TRAP_SM2_MOUSE_CABLE, "The Remote Quorell mouse cable has been disconnected"},
    {TRAP_SM2_EXT_POWER_CABLE, "The Remote Quorell external power cable has been disconnected"},
};

// Has to come after the arrays it names, because they must be declared before use. The 9 repeats
// the last arc of the OID_SM2 prefix, and nothing ties the two together, so they have to be
// changed as a pair. The first empty pair of braces is the place where mib_group_ss passes its
// list of unserved definitions; this group has none. The second is empty in both groups. As an
// inline variable it is one object shared by all translation units that include the header.
inline constexpr mib_cat_group mib_group_sm2 = {9, sm2_kinds, {}, {}, sm2_traps};

#undef OID_SM2
