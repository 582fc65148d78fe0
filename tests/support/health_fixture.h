// In-process tests of the health agent's own code: a private root and
// scenario (the bundled healthy server unless a test changes it), and the
// agent's process-wide state put back afterwards.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "agents/health/correctable.h"
#include "agents/health/devices.h"
#include "agents/health/ftps.h"
#include "agents/health/group.h"
#include "agents/health/health.h"
#include "agents/health/powerconv.h"
#include "agents/health/ps.h"
#include "agents/health/syndrome.h"
#include "agents/health/thermal.h"
#include "agents/health/thermal_fan.h"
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
        delete_obj(&obj_list, nullptr, 0);
        close_health_devices();
        health_vars = health_driver_vars{};
        memory_layout = memory_layout_state{};
        thermal_reset();
        thermal_fan_reset();
        corr_log_reset();
        power_supply_reset();
        ftps_reset();
        power_conv_reset();
        for (int &c : component_condition) c = 0;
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
