// The overall condition of the server's health: health/health holds the
// worst condition that seven components report.
#pragma once

enum health_component {
    COMP_CRITICAL_LOG,      // critical error log
    COMP_CORRECTABLE_LOG,   // correctable memory log
    COMP_ASR,               // automatic server recovery
    COMP_THERMAL,
    COMP_FTPS,              // fault-tolerant power supply summary
    COMP_POST,              // POST messages
    COMP_EVENT_LOG,
    COMP_COUNT,
};

// Creates health/health (detecting the memory layout meanwhile) with the
// condition 2 and writes it. 0, or -1 when it cannot be created.
int health_init();
// Records a component's condition (1-4) and rewrites health/health with the
// worst recorded one (1 when only 1s or nothing). 0, or -1 when the
// component is out of range or health/health does not exist (the value is
// then kept all the same).
int set_component_condition(int condition, int component);
// The reporting rule of most components: 1, 3 and 4 are reported at every
// call and arm `marker` (-1); 2 is reported only while it is armed, which
// then disarms it (0). A module's marker starts at -1.
void report_component(int condition, int component, int *marker);
