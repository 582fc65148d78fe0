// vlxobjdump FILE...: prints registry object files with their items, in
// the text of print_obj.
#include <cstdio>
#include <cstdlib>

#include "common/obj.h"

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE...\n", argv[0]);
        return 2;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        mib_obj *obj = read_obj(argv[i]);
        if (!obj) {
            std::fprintf(stderr, "%s: cannot read object file %s\n", argv[0], argv[i]);
            status = 1;
            continue;
        }
        print_obj(stdout, obj, 1);
        std::free(obj);
    }
    return status;
}
