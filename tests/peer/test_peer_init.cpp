// Start-up of the Peer Manager in this process: the settings it leaves and
// what they mean for the files it creates.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "common/mail.h"
#include "common/shell.h"
#include "common/vipclib.h"
#include "family.h"
#include "peer/init.h"
#include "peer_harness.h"

namespace {

TEST(FAMILY_SUITE(PeerInit), MailFileStaysOwnerOnlyUnderThePeersUmask) {
    auto root = make_queue_root();
    root->make_dir(REGISTRY_ROOT);
    root->make_dir("/tmp");
    char start_dir[4096];
    ASSERT_NE(getcwd(start_dir, sizeof start_dir), nullptr);
    testing::internal::CaptureStderr();
    ASSERT_EQ(do_init(), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(std::string("Started ") + PEER_SERVICE_WORDS + "\n"), std::string::npos) << err;

    mode_t now = umask(0);
    EXPECT_EQ(now, 0u) << "the Peer Manager runs with umask 0";
    // The mail command sees the mail file on its standard input.
    std::string seen = root->path("/seen");
    std::string cmd = "stat -L -c %a /dev/stdin > " + shell_quote(seen);
    EXPECT_EQ(send_mail(cmd.c_str(), "trap text\n"), 0);
    std::string mode;
    std::ifstream(seen) >> mode;
    EXPECT_EQ(mode, "600");

    ipc_remove(peer_mbox);
    peer_mbox = -1;
    ASSERT_EQ(chdir(start_dir), 0);
}

}  // namespace
