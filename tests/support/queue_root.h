// A private VLX_ROOT for one test whose family queue key no other queue on
// the machine uses, so tests running side by side never meet (the key
// keeps only a few bits of the key path's inode).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "common/paths.h"
#include "common/vipclib.h"
#include "family.h"
#include "queue_key_root.h"
#include "tmp_root.h"

class QueueRoot : public TmpRoot {
protected:
    QueueRoot() : TmpRoot("vlxq") {}

    void SetUp() override {
        for (int attempt = 0; attempt < QUEUE_ROOT_ATTEMPTS; ++attempt) {
            TmpRoot::SetUp();
            std::filesystem::create_directories(vlx_path(QUEUE_KEY_PATH));
            if (queue_key_free(vlx_path(QUEUE_KEY_PATH))) return;
            TmpRoot::TearDown();
        }
        FAIL() << "no free queue key";
    }

    void TearDown() override {
        if (qid != -1) ipc_remove(qid);
        qid = -1;
        peer_mbox = -1;
        TmpRoot::TearDown();
    }

    // Creates the family queue as the Peer Manager does and uses it here.
    void create_queue() {
        qid = ipc_create();
        ASSERT_NE(qid, -1);
        peer_mbox = qid;
    }

    int qid = -1;
};

// Test suites named per build family, so both builds of a test program can
// run side by side under one CTest.
#if defined(VLX_FAMILY_SERVER)
#define FAMILY_SUITE(name) name##Server
#else
#define FAMILY_SUITE(name) name##Storage
#endif
