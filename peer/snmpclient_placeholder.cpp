// Stands in for the SNMP client until it exists: keeps the application name
// for the library's initialisation.
#include <cstdio>

#include "peer/snmpclient.h"

namespace {
char appname[32];
}

int init_snmp_appname(const char *name) {
    std::snprintf(appname, sizeof appname, "%s", name);
    return 0;
}
