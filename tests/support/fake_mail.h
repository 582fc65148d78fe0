// A stand-in for the mail program under a test root: the agents' trap mail
// command names "<root>/bin/mailx" there, so no test reaches the real one.
// It appends its arguments and its standard input to "<root>/mail.out".
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

inline void install_fake_mail(const std::string &root) {
    std::filesystem::create_directories(root + "/bin");
    std::filesystem::create_directories(root + "/tmp");
    std::string path = root + "/bin/mailx";
    std::ofstream(path) << "#!/bin/sh\n"
                        << "{ echo \"ARGS: $*\"; cat; echo \"--END--\"; } >> \"" << root << "/mail.out\"\n";
    chmod(path.c_str(), 0755);
}

// The mails received so far, each "ARGS: ...\n" and the text.
inline std::vector<std::string> fake_mails(const std::string &root) {
    std::ifstream in(root + "/mail.out");
    std::vector<std::string> mails;
    std::string line, cur;
    while (std::getline(in, line)) {
        if (line == "--END--") {
            mails.push_back(cur);
            cur.clear();
        } else {
            cur += line + "\n";
        }
    }
    return mails;
}

// Mail runs the command through su as root; elsewhere it cannot arrive.
inline bool mail_can_arrive() { return geteuid() == 0 && access("/bin/su", X_OK) == 0; }
