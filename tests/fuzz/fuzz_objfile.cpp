// Fuzz target: an object file as the Peer Manager reads it from the
// registry (read_obj), then every item's value as a request fetches it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include "common/obj.h"
#include "common/registry.h"
#include "common/vrnoid.h"
#include "fuzz/fuzz_target.h"
#include "peer/mib/mibget.h"
#include "registry_files.h"
#include "scoped_root.h"

namespace {

std::unique_ptr<scoped_root> root;  // removed at exit
std::string path;
FILE *sink = nullptr;

fuzz_input file_bytes(const std::string &p) {
    std::ifstream in(p, std::ios::binary);
    return fuzz_input(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

size_t fuzz_max_len() { return 16384; }

void fuzz_setup() {
    // A file is written for every input: in memory where the machine has
    // a memory file system.
    root = std::make_unique<scoped_root>(access("/dev/shm", W_OK) == 0 ? "/dev/shm/vlxfuzz" : "/tmp/vlxfuzz");
    make_dirs(registry_file(std::string(KINDS.first_table) + ".1").c_str(), 0);
    path = registry_file("fuzz.obj");
    sink = std::fopen("/dev/null", "w");
}

std::vector<fuzz_input> fuzz_seeds() {
    std::vector<fuzz_input> seeds;
    for (const char *kind : {KINDS.first_scalar, KINDS.first_table, KINDS.later_table2}) {
        const mib_cat_kind &k = kind_of(kind);
        std::vector<int> index(static_cast<size_t>(k.index_len), 1);
        write_kind_obj(kind, index);
        seeds.push_back(file_bytes(registry_file(instance_name(kind, index))));
    }
    return seeds;
}

bool fuzz_one(const uint8_t *data, size_t size) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    }
    mib_obj *obj = read_obj(path.c_str());
    if (!obj) return false;
    print_obj(sink, obj, 1);
    for (uint32_t i = 0; i < obj->item_count; ++i) vrn_free_value(vrn_mib_get(obj, static_cast<int>(i)));
    std::free(obj);
    return true;
}
