// Mail handed to the configured mail command.
#pragma once

// Hands `text` to the shell command `mail_cmd`, run as root, on its
// standard input through a private temporary file. 0 when handed over (also
// when the command then fails), -1 when the file could not be written.
int send_mail(const char *mail_cmd, const char *text);
// A malloc'ed copy of `text` with "\n" appended, or null.
char *make_mail_text(const char *text);
