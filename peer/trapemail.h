// The "trapemail" commands of the configuration file: every trap is fed to
// each of them.
#pragma once

#include "common/queue.h"

constexpr char ALARM_KEY_MAIL = ':';   // a "trapemail" command
constexpr int ALARM_TEXT_MAX = 511;

struct alarm_entry {
    char key;
    char text[ALARM_TEXT_MAX + 1];
};

// The commands in file order, filled once at start-up.
extern queue_t alarm_Q;

// Reads the commands of the file into alarm_Q; 0 always.
int read_agents_config(const char *path);
// 0 after reading, -1 when the file could not be opened.
int parse_trapemail(const char *path);
// 0 appended, -1 when no memory.
int add_alarm_entry(char key, const char *text);
