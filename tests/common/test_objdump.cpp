/*
 * Runs the built tool through a shell and checks what it prints and the status it exits with.
 * Files logged from objects must come out as printed() gives those objects, stamps aside, and an
 * absent file must give an error and status 1.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/shell.h"
#include "obj_fixture.h"

namespace {

const std::string tool = std::string(VLX_BUILD_DIR) + "/common/vlxobjdump";

std::string run(const std::string &args, int *rc = nullptr) {
    char out[4096];
    int r = run_command((shell_quote(tool) + " " + args).c_str(), out, sizeof out);
    if (rc) *rc = r;
    return out;
}

}  // namespace

TEST_F(ObjTest, ToolPrintsFilesAsPrintObjDoes) {
    std::string expected;
    std::string args;
    for (int i = 1; i <= 2; ++i) {
        std::string path = reg_path("stdeq/cpu." + std::to_string(i));
        // The 24 data bytes are 4 for the number at d and 20 for the text at d + 4.
        mib_obj *o = create_obj(nullptr, 1, path.c_str(), 1, 24, 2);
        unsigned char *d = obj_data(o);
        define_item(0, &obj_items(o)[0], "vrnSeCpuUnitIndex", 4, UNSIGNED, RD, ENABLED, d, nullptr);
        define_item(1, &obj_items(o)[1], "vrnSeCpuName", 20, STRING, RD, ENABLED, d + 4, nullptr);
        d[0] = static_cast<unsigned char>(i);
        std::strcpy(reinterpret_cast<char *>(d + 4), "Processor");
        ASSERT_EQ(log_data(o), 0);
        expected += printed(o);
        args += shell_quote(path) + " ";
        std::free(o);
    }
    int rc = -1;
    // The echo ends the command line, so rc can't show the tool's own exit status; the status=
    // text does.
    EXPECT_EQ(strip_stamps(run(args + "; echo status=$?", &rc)), expected + "status=0\n");
    EXPECT_EQ(rc, 0);
}

TEST_F(ObjTest, ToolReportsUnreadableFiles) {
    std::string out = run(shell_quote(reg_path("g/none")) + " 2>&1; echo status=$?");
    EXPECT_NE(out.find("cannot read object file " + reg_path("g/none")), std::string::npos) << out;
    EXPECT_NE(out.find("status=1\n"), std::string::npos) << out;
}
