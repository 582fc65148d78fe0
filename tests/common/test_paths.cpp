/*
 * Checks that vlx_path puts the directory named by VLX_ROOT in front of absolute paths and leaves
 * relative ones alone, and that registry_root goes through the same prefix.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/paths.h"

TEST(Paths, RootSeam) {
    struct Case { const char *root; const char *in; const char *want; };
    const Case cases[] = {
        {nullptr, "/opt/varnel/vlx.conf", "/opt/varnel/vlx.conf"},
        {"", "/opt/varnel/vlx.conf", "/opt/varnel/vlx.conf"},
        {"/", "/tmp/mail.1", "/tmp/mail.1"},
        {"/tmp/r1", "/opt/varnel/vlx.conf", "/tmp/r1/opt/varnel/vlx.conf"},
        {"/tmp/r1//", "/dev/mem", "/tmp/r1/dev/mem"},
        {"/tmp/r1", "relative/x", "relative/x"},
    };
    for (const auto &c : cases) {
        // Unset and empty are separate cases, and both leave the path unchanged, as a root of "/"
        // does.
        if (c.root) setenv("VLX_ROOT", c.root, 1); else unsetenv("VLX_ROOT");
        EXPECT_EQ(vlx_path(c.in), c.want) << (c.root ? c.root : "(unset)") << " " << c.in;
    }
    setenv("VLX_ROOT", "/tmp/r2", 1);
    EXPECT_EQ(registry_root(), "/tmp/r2/var/spool/varnel/server/registry");
    unsetenv("VLX_ROOT");
}
