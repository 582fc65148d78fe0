// Traps raised by an agent: the message in its long and short forms, traps
// disabled, and mail to root with delivery after the next connect.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/agent.h"
#include "common/obj.h"
#include "fake_mail.h"
#include "queue_root.h"

// Raises traps with send_trap, takes them off the message queue again and compares the decoded
// record field by field. Two globals choose the path: a trap_state of -1 drops the trap, and a
// peer_mbox of -1 mails it to root and keeps it pending. With traps enabled and a mailbox set it
// goes straight to the queue. Pending traps leave once peer_mbox is set again and
// send_pending_traps is called. Mail ends in a fake mailer under the test's root, where the tests
// read it.
queue_t obj_list = nullptr;

namespace {

// Holds copies of the received fields, because the receive buffer exists only inside next_trap.
struct trap_seen {
    int count = 0;
    int seq = 0;
    std::string name;
    int id = 0;
    std::vector<int> index;
    int index_len = 0;
    unsigned size = 0;
    std::vector<int> items;
    std::string text;
    bool spare_zero = false;
};

class FAMILY_SUITE(AgentTrap) : public QueueRoot {
protected:
    void SetUp() override {
        QueueRoot::SetUp();
        install_fake_mail(root);
        trap_state = 0;
        // Travels as the sender of each message, where next_trap expects to find the 999.
        my_mbox = 999;
        // The numbers at the end of the file name are the object's index, 3 and 7, which a long
        // form trap has to carry.
        std::string path = registry_root() + "/tgrp/temp.3.7";
        carrier = create_obj(&obj_list, next_obj_key(), path.c_str(), 1, 8, 2);
        ASSERT_NE(carrier, nullptr);
    }
    void TearDown() override {
        delete_obj(&obj_list, nullptr, 0);
        QueueRoot::TearDown();
    }

    // The next trap for mailbox 1, decoded; count 0 when there is none.
    trap_seen next_trap() {
        trap_seen t;
        mail_buffer<PEER_RECV_LIMIT> in;
        // Filled with a nonzero pattern before the receive, so that bytes the message did not
        // bring cannot pass for zeros.
        std::memset(in.bytes, 0xEE, sizeof in.bytes);
        int n = ipc_receive(PEER_MAIN_MBOX, in.msg(), PEER_RECV_LIMIT, 1);
        if (n <= 0) return t;
        EXPECT_EQ(in.msg()->cmd, C_TRAP);
        EXPECT_EQ(in.msg()->from, 999);
        const auto *p = reinterpret_cast<const trap_msg *>(in.payload());
        t.count = n;
        t.seq = in.msg()->seq;
        // The length is bounded by the field, so a name without a NUL is not read beyond it.
        t.name = std::string(p->obj_name, strnlen(p->obj_name, sizeof p->obj_name));
        t.id = p->trap_id;
        t.index.assign(p->index, p->index + OBJ_MAX_INDEX);
        t.index_len = p->index_len;
        t.size = p->size;
        t.items.assign(trap_items(p), trap_items(p) + p->var_count);
        t.text = trap_text(p);
        // The NUL, the 4 spare bytes and the 4 that travel behind the record.
        const unsigned char *end = in.bytes + n - 5;
        // Nine bytes are checked, from 5 before offset n to 3 after it: for n = 100 these are
        // offsets 95 to 103.
        t.spare_zero = std::all_of(end, end + 9, [](unsigned char b) { return b == 0; });
        return t;
    }

    mib_obj *carrier = nullptr;
};

}  // namespace

TEST_F(FAMILY_SUITE(AgentTrap), LongAndShortForms) {
    create_queue();
    const int two[] = {1, 0};
    struct Case {
        const char *what;
        bool with_obj;
        const int *items;
        int n;
        const char *text;
        int id;
        bool long_form;
    };
    // Only an object together with at least one item gives the long form. In the short form the
    // items and the index are dropped, even when an object supplies the name.
    const Case cases[] = {
        {"long form", true, two, 2, "fan failed", 6017, true},
        {"no object, no items", false, nullptr, 0, "x", 6017, false},
        {"object without items", true, nullptr, 0, "y", 1001, false},
        {"object, items, n 0", true, two, 0, "", 9003, false},
        {"items without object", false, two, 2, "z", 3008, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(send_trap(c.with_obj ? carrier : nullptr, c.items, c.n, c.text, c.id), 0);
        trap_seen t = next_trap();
        std::string text = "Trap-ID=" + std::to_string(c.id) + "\n\n" + c.text;
        int n = c.long_form ? c.n : 0;
        // Each item adds 4 bytes. The first case has 8 for its two items and 24 for the text, 14
        // of them for the Trap-ID line with its blank line and 10 for "fan failed".
        EXPECT_EQ(t.count, static_cast<int>(TRAP_COUNT_BASE + 4 * n + text.size()));
        EXPECT_EQ(t.size, static_cast<unsigned>(t.count));
        EXPECT_EQ(t.name, c.with_obj ? "tgrp/temp.3.7" : "NOOBJNEEDED");
        EXPECT_EQ(t.id, c.id);
        EXPECT_EQ(t.text, text);
        EXPECT_TRUE(t.spare_zero);
        if (c.long_form) {
            EXPECT_EQ(t.items, std::vector<int>(c.items, c.items + c.n));
            EXPECT_EQ(t.index_len, 2);
            EXPECT_EQ(t.index[0], 3);
            EXPECT_EQ(t.index[1], 7);
        } else {
            EXPECT_TRUE(t.items.empty());
            EXPECT_EQ(t.index_len, 0);
            EXPECT_EQ(t.index, std::vector<int>(OBJ_MAX_INDEX, 0));
        }
    }
    EXPECT_EQ(next_trap().count, 0);
}

TEST_F(FAMILY_SUITE(AgentTrap), DisabledTrapsAreDropped) {
    create_queue();
    trap_state = -1;
    EXPECT_EQ(send_trap(nullptr, nullptr, 0, "x", 6017), 0);
    EXPECT_EQ(next_trap().count, 0);
    // Traps are still disabled here, so the missing connection must lead neither to a pending trap
    // nor to a mail.
    peer_mbox = -1;
    EXPECT_EQ(send_trap(nullptr, nullptr, 0, "x", 6017), 0);
    EXPECT_EQ(pending_trap_count(), 0);
    EXPECT_TRUE(fake_mails(root).empty());
    trap_state = 0;
}

TEST_F(FAMILY_SUITE(AgentTrap), UnconnectedTrapsAreMailedThenSentInOrder) {
    create_queue();
    peer_mbox = -1;
    const char *texts[] = {"first", "second", "third"};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(send_trap(carrier, nullptr, 0, texts[i], 6020 + i), 0);
    EXPECT_EQ(pending_trap_count(), 3);
    EXPECT_EQ(next_trap().count, 0) << "nothing is sent while unconnected";
    if (mail_can_arrive()) {
        std::vector<std::string> mails = fake_mails(root);
        ASSERT_EQ(mails.size(), 3u);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(mails[i], "ARGS: -s VARNEL Agent Trap Alert root\nTrap-ID=" + std::to_string(6020 + i) +
                                    "\n\n" + texts[i] + "\n");
    }
    EXPECT_TRUE(std::filesystem::is_empty(root + "/tmp")) << "no mail file stays behind";

    // The mailbox has to be set before the call, since nothing is sent while it is -1.
    peer_mbox = qid;
    send_pending_traps();
    EXPECT_EQ(pending_trap_count(), 0);
    // Starting at 0 also requires the first delivery to have a nonzero number.
    int last_seq = 0;
    for (int i = 0; i < 3; ++i) {
        trap_seen t = next_trap();
        EXPECT_EQ(t.id, 6020 + i);
        EXPECT_EQ(t.text, "Trap-ID=" + std::to_string(6020 + i) + "\n\n" + texts[i]);
        EXPECT_NE(t.seq, last_seq) << "each delivery takes a fresh sequence number";
        last_seq = t.seq;
    }
    EXPECT_EQ(next_trap().count, 0);
}

TEST_F(FAMILY_SUITE(AgentTrap), MailFileFailureIsReportedAndTheTrapKept) {
    peer_mbox = -1;
    // Without this directory the mail file cannot be written, which makes send_trap return -1.
    std::filesystem::remove_all(root + "/tmp");
    EXPECT_EQ(send_trap(nullptr, nullptr, 0, "lost mail", 6017), -1);
    EXPECT_EQ(pending_trap_count(), 1);
    // The queue comes into being only now, and the trap still arrives although its mail failed.
    create_queue();
    send_pending_traps();
    EXPECT_EQ(next_trap().text, "Trap-ID=6017\n\nlost mail");
}

TEST_F(FAMILY_SUITE(AgentTrap), FailuresToSend) {
    create_queue();
    // Beyond what the Peer Manager receives: it would block its mailbox.
    std::string big(PEER_RECV_LIMIT, 'x');
    EXPECT_EQ(send_trap(nullptr, nullptr, 0, big.c_str(), 6017), -1);
    // The longest text that fits: together with the base and the 14 bytes in front it makes
    // exactly PEER_RECV_LIMIT, and one more character is refused.
    std::string fits(PEER_RECV_LIMIT - TRAP_COUNT_BASE - 14, 'x');  // "Trap-ID=6017\n\n" is 14
    EXPECT_EQ(send_trap(nullptr, nullptr, 0, (fits + "x").c_str(), 6017), -1);
    EXPECT_EQ(send_trap(nullptr, nullptr, 0, fits.c_str(), 6017), 0);
    // The first message found is the one that fits, so the two refused sends put nothing on the
    // queue.
    EXPECT_EQ(next_trap().count, PEER_RECV_LIMIT);
    EXPECT_EQ(next_trap().count, 0);

    ipc_remove(qid);
    qid = -1;
    // peer_mbox is left as it was, so the trap takes the connected path and fails there.
    EXPECT_EQ(send_trap(nullptr, nullptr, 0, "gone", 6017), -1) << "the queue was removed";
    EXPECT_EQ(pending_trap_count(), 0) << "a failed send while connected is not kept";
}
