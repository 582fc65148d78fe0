// Build-family constants. Every program is built with exactly one family:
// VLX_FAMILY_SERVER or VLX_FAMILY_STORAGE.
#pragma once

#if defined(VLX_FAMILY_SERVER) == defined(VLX_FAMILY_STORAGE)
#error "build with exactly one of VLX_FAMILY_SERVER and VLX_FAMILY_STORAGE"
#endif

// One row describes one MIB group of the built family; {6, 1, 11, 1} is the subtree
// 1.3.6.1.4.1.32473.6 at revision 1.11 with condition 1.
struct mib_group_row {
    int group;        // sub-identifier after 1.3.6.1.4.1.32473
    int rev_major;
    // A whole number, not a decimal fraction: the 10 in {1, 1, 10, 1} makes revision 1.10, which
    // differs from 1.1.
    int rev_minor;
    int condition;
};

#if defined(VLX_FAMILY_SERVER)
// Both branches define the same names with the same types, so code using them compiles in either
// family; a constant added here needs its counterpart below.
constexpr bool FAMILY_IS_SERVER = true;
constexpr const char *FAMILY_NAME = "server";
constexpr const char *REGISTRY_ROOT = "/var/spool/varnel/server/registry";
constexpr const char *QUEUE_KEY_PATH = "/opt/varnel/server";
constexpr int QUEUE_PROJECT = 90916;
constexpr const char *PEER_MBOX_NAME = "Server_Peer";
constexpr const char *PEER_PROG_NAME = "hostbridged";
constexpr const char *PEER_LOG_TAG = "[hostbridge]";
constexpr const char *PEER_SERVICE_WORDS = "Varnel Server Agents Peer Manager";
constexpr mib_group_row mib_group_table[] = {
    {1, 1, 10, 1},
    {2, 1, 17, 1},
    {6, 1, 11, 1},
    {9, 1, 4, 1},
};
#else
// The check at the top leaves only VLX_FAMILY_STORAGE for this branch.
constexpr bool FAMILY_IS_SERVER = false;
constexpr const char *FAMILY_NAME = "storage";
constexpr const char *REGISTRY_ROOT = "/var/spool/varnel/storage/registry";
constexpr const char *QUEUE_KEY_PATH = "/opt/varnel/storage";
constexpr int QUEUE_PROJECT = 90917;
constexpr const char *PEER_MBOX_NAME = "Storage_Peer";
constexpr const char *PEER_PROG_NAME = "diskbridged";
constexpr const char *PEER_LOG_TAG = "[diskbridge]";
constexpr const char *PEER_SERVICE_WORDS = "Varnel Storage Agents Peer Manager";
// Shares no group number with the server table, and its length follows from its rows.
constexpr mib_group_row mib_group_table[] = {
    {3, 1, 17, 1},
    {5, 1, 18, 1},
    {7, 1, 1, 1},
    {8, 1, 11, 1},
    {16, 1, 7, 1},
};
#endif

// The maker's enterprise: 1.3.6.1.4.1.32473.
constexpr unsigned VARNEL_ENTERPRISE = 32473;
