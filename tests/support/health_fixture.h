// In-process tests of the health agent's own code: a private root and
// scenario (the bundled healthy server unless a test changes it), and the
// agent's process-wide state put back afterwards.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "agents/health/state.h"
#include "common/agent.h"
#include "common/obj.h"
#include "common/registry.h"
#include "sim_fixture.h"

class HealthTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        healthy();
        make_dirs(health_group_dir().c_str(), 1);
    }
    void TearDown() override {
        alarm(0);
        reset_health_state();
        set_poll_period(DEFAULT_POLL_PERIOD);
        SimTest::TearDown();
    }

    // The image of an object file of the group, or null (free() it).
    static mib_obj *file(const char *name) { return read_obj(health_obj_path(name).c_str()); }
    // A 32-bit item of an object file; -1 when the file cannot be read.
    static int32_t file_int(const char *name, int item) {
        mib_obj *img = file(name);
        if (!img) return -1;
        int32_t v = -1;
        if (uint32_t(item) < img->item_count) std::memcpy(&v, item_value(obj_items(img) + item), sizeof v);
        std::free(img);
        return v;
    }
};
