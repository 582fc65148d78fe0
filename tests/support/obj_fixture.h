// Helpers for tests of registry objects: a private root and object builders.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include "common/obj.h"
#include "common/paths.h"
#include "tmp_root.h"

// Log lines without their time stamp (the prefix is empty in tests).
inline std::string strip_stamps(const std::string &text) {
    static const std::regex stamp("[A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} ");
    return std::regex_replace(text, stamp, "");
}

// What print_obj writes for `obj`, time stamps removed.
inline std::string printed(const mib_obj *obj, int with_items = 1) {
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    print_obj(f, obj, with_items);
    std::fclose(f);
    std::string out(buf, len);
    std::free(buf);
    return strip_stamps(out);
}

class ObjTest : public TmpRoot {
protected:
    std::string reg_path(const std::string &name) { return registry_root() + "/" + name; }
};
