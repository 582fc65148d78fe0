// The "trapemail" commands of the configuration file: read once at start-up
// into alarm_Q, and every trap's text fed to each of them.
#pragma once

#include <string>
#include <vector>

constexpr char ALARM_KEY_MAIL = ':';   // a "trapemail" command
constexpr int ALARM_TEXT_MAX = 511;

struct alarm_entry {
    char key;
    char text[ALARM_TEXT_MAX + 1];
};

// Reads the commands of the file into alarm_Q; 0 always.
int read_agents_config(const char *path);
// 0 after reading, -1 when the file could not be opened.
int parse_trapemail(const char *path);
// 0 appended, -1 when no memory.
int add_alarm_entry(char key, const char *text);

// Feeds `text` to each "trapemail" command in turn, on its standard input:
// 0, or -1 at the first one whose mail file could not be written (the
// later ones are skipped; a command that fails by itself is no failure).
int send_trap_mail(const char *text);

// The entries of alarm_Q in order, and emptying it (tests only).
std::vector<alarm_entry> alarm_entries();
void clear_alarm_entries();
