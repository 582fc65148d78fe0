// The SNMP library in a test program: initialised once, with no MIB files,
// no configuration of the machine and its persistent files in a private
// directory that goes away with the program.
#pragma once

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstdlib>
#include <string>

#include "snmp/program_dir.h"

namespace snmptest {

// The private directory (made on the first call).
inline const std::string &snmp_test_dir() {
    static const program_dir dir("vlxsnmplib", "persist/cert_indexes");
    return dir.path();
}

inline void init_test_snmp(const char *app) {
    static bool done = false;
    if (done) return;
    done = true;
    setenv("MIBS", "", 1);
    setenv("SNMP_PERSISTENT_DIR", (snmp_test_dir() + "/persist").c_str(), 1);
    setenv("SNMPCONFPATH", (snmp_test_dir() + "/conf").c_str(), 1);
    init_snmp(app);
}

}  // namespace snmptest
