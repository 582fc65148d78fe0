// MIB group 7: defined, never served.
#pragma once

#include "mib/cat_types.h"

// Catalogues the group 7 objects as compile-time data: each row pairs a name with its full OID and
// syntax, and the group record at the end collects the rows. The macro joins adjacent string
// literals, so OID_SB(".2.1.1.10") becomes "1.3.6.1.4.1.32473.7.2.1.1.10". Its argument must
// therefore be a literal that starts with a dot, not a variable.
#define OID_SB(arc) "1.3.6.1.4.1.32473.7" arc

// Definitions without a pairs row: never served.
inline constexpr mib_cat_def sb_unserved[] = {
    {"vrnSbMibRevMajor",                          OID_SB(".1.1"),                    VRN_SYN_INTEGER},
    {"vrnSbMibRevMinor",                          OID_SB(".1.2"),                    VRN_SYN_INTEGER},
    {"vrnSbDevCntlrIndex",                        OID_SB(".2.1.1.1"),                VRN_SYN_INTEGER},
    {"vrnSbDevBusIndex",                          OID_SB(".2.1.1.2"),                VRN_SYN_INTEGER},
    {"vrnSbDevScsiIdIndex",                       OID_SB(".2.1.1.3"),                VRN_SYN_INTEGER},
    {"vrnSbDevType",                              OID_SB(".2.1.1.4"),                VRN_SYN_INTEGER},
    {"vrnSbDevModel",                             OID_SB(".2.1.1.5"),                VRN_SYN_DISPLAYSTRING},
    {"vrnSbDevFWRev",                             OID_SB(".2.1.1.6"),                VRN_SYN_DISPLAYSTRING},
    {"vrnSbDevVendor",                            OID_SB(".2.1.1.7"),                VRN_SYN_DISPLAYSTRING},
    {"vrnSbDevParityErrs",                        OID_SB(".2.1.1.8"),                VRN_SYN_COUNTER},
    {"vrnSbDevPhaseErrs",                         OID_SB(".2.1.1.9"),                VRN_SYN_COUNTER},
    {"vrnSbDevSelectTimeouts",                    OID_SB(".2.1.1.10"),               VRN_SYN_COUNTER},
    {"vrnSbDevMsgRejects",                        OID_SB(".2.1.1.11"),               VRN_SYN_COUNTER},
    {"vrnSbDevNegPeriod",                         OID_SB(".2.1.1.12"),               VRN_SYN_INTEGER},
    {"vrnSbDevLocation",                          OID_SB(".2.1.1.13"),               VRN_SYN_DISPLAYSTRING},
};

// The number 7 must agree with the last arc of the OID_SB prefix. The empty braces stand where a
// served group lists its kinds, so the definitions hang on the group only through the unserved
// list.
inline constexpr mib_cat_group mib_group_sb = {7, {}, sb_unserved};

#undef OID_SB
