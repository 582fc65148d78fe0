/*
 * Looks up the socket base port in a configuration file; the built-in value stands when the file
 * cannot be opened or no line matches.
 */
#include <cctype>
#include <cstdio>
#include <strings.h>

#include "common/paths.h"
#include "extension/settings.h"

namespace ext {

uint32_t base_port() {
    uint32_t base = 25375;
    std::FILE *f = std::fopen(vlx_path("/opt/varnel/vlx.conf").c_str(), "r");
    if (!f) return base;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        const char *p = line;
        while (std::isspace(static_cast<unsigned char>(*p))) ++p;
        if (strncasecmp(p, "vlxXSocketBase", 14) != 0) continue;
        p += 14;
        while (std::isspace(static_cast<unsigned char>(*p))) ++p;
        base = 0;
        // Builds the number digit by digit: "250" gives 2, 25, then 250.
        for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) base = base * 10 + static_cast<uint32_t>(*p - '0');
        // The first matching line decides; later ones are not read.
        break;
    }
    std::fclose(f);
    return base;
}

}  // namespace ext
