/*
 * Exercises a circular doubly linked list whose queue_t points at the head node and is null when
 * the queue is empty. The tests store addresses of local ints and compare addresses, so elements
 * of equal value can still be told apart. walk reads the order through queue_get, check_ring
 * verifies the links, and drain empties a queue that a test leaves filled.
 */
#include <gtest/gtest.h>

#include <vector>

#include "common/queue.h"

namespace {

// Negative, zero or positive, as for qsort; the subtraction cannot overflow with the small values
// used here.
int by_value(const void *elem, const void *stored) {
    return *static_cast<const int *>(elem) - *static_cast<const int *>(stored);
}
// Zero means a match, the reverse of what the name suggests: key 20 against a stored 20 gives 0.
int same_value(const void *key, const void *stored) {
    return *static_cast<const int *>(key) != *static_cast<const int *>(stored);
}

// Elements in cursor-walk order (operation 3 from the head).
std::vector<const int *> walk(queue_t *q, int op = 3) {
    std::vector<const int *> out;
    // queue_get moves cur on by itself and returns null once the walk is over, which ends the
    // loop.
    queue_node *cur = *q;
    // Operation 4 goes backwards, so the cursor has to start at the tail, which is the head's prev
    // in a ring.
    if (op == 4 && cur) cur = cur->prev;
    while (void *e = queue_get(q, &cur, op)) out.push_back(static_cast<int *>(e));
    return out;
}

// The ring must be consistent in both directions.
void check_ring(queue_t q, size_t n) {
    if (n == 0) { ASSERT_EQ(q, nullptr); return; }
    queue_node *p = q;
    for (size_t i = 0; i < n; ++i) {
        ASSERT_EQ(p->next->prev, p);
        p = p->next;
    }
    // Following next n times must lead back to the head.
    ASSERT_EQ(p, q);
}

void drain(queue_t *q) { while (queue_remove(q, Q_HEAD)) {} }

}  // namespace

TEST(Queue, SortedInsertOrdersAndKeepsTiesInInsertionOrder) {
    int a[] = {5, 3, 9, 5, 1, 5};
    queue_t q = nullptr;
    for (int &x : a) ASSERT_EQ(queue_insert_sorted(&q, &x, by_value), &x);
    check_ring(q, 6);
    auto got = walk(&q);
    ASSERT_EQ(got.size(), 6u);
    // The values sort to 1, 3, 5, 5, 5, 9, and the fives from indexes 0, 3 and 5 keep that order.
    std::vector<const int *> want = {&a[4], &a[1], &a[0], &a[3], &a[5], &a[2]};
    EXPECT_EQ(got, want);
    EXPECT_EQ(queue_get(&q, nullptr, 2), &a[4]);  // head
    EXPECT_EQ(queue_get(&q, nullptr, 1), &a[2]);  // tail
    drain(&q);
}

TEST(Queue, FifoWithTailAppendAndHeadRemoval) {
    int a[] = {1, 2, 3};
    queue_t q = nullptr;
    for (int &x : a) queue_insert(&q, &x, Q_TAIL);
    check_ring(q, 3);
    EXPECT_EQ(queue_remove(&q, Q_HEAD), &a[0]);
    EXPECT_EQ(queue_remove(&q, Q_HEAD), &a[1]);
    EXPECT_EQ(queue_remove(&q, Q_HEAD), &a[2]);
    EXPECT_EQ(q, nullptr);
    EXPECT_EQ(queue_remove(&q, Q_HEAD), nullptr);
}

TEST(Queue, HeadInsertAndTailRemoval) {
    int a[] = {1, 2, 3};
    queue_t q = nullptr;
    queue_insert(&q, &a[0], Q_TAIL);
    queue_insert(&q, &a[1], Q_HEAD);
    queue_insert(&q, &a[2], Q_TAIL);
    EXPECT_EQ(walk(&q), (std::vector<const int *>{&a[1], &a[0], &a[2]}));
    EXPECT_EQ(queue_remove(&q, Q_TAIL), &a[2]);
    EXPECT_EQ(queue_remove(&q, Q_TAIL), &a[0]);
    EXPECT_EQ(queue_remove(&q, Q_TAIL), &a[1]);
    EXPECT_EQ(q, nullptr);
}

TEST(Queue, OneElementQueue) {
    int x = 7;
    for (int mode : {Q_HEAD, Q_TAIL}) {
        queue_t q = nullptr;
        queue_insert(&q, &x, Q_TAIL);
        EXPECT_EQ(q->next, q);
        EXPECT_EQ(q->prev, q);
        EXPECT_EQ(walk(&q), (std::vector<const int *>{&x}));
        // The only node is both tail and head, so the backward walk still yields it once before
        // the cursor turns null.
        EXPECT_EQ(walk(&q, 4), (std::vector<const int *>{&x}));
        EXPECT_EQ(queue_remove(&q, mode), &x);
        EXPECT_EQ(q, nullptr);
    }
}

TEST(Queue, FindAndRemoveMatch) {
    int a[] = {10, 20, 30};
    queue_t q = nullptr;
    for (int &x : a) queue_insert(&q, &x, Q_TAIL);
    int key = 20, missing = 99, head = 10;
    EXPECT_EQ(queue_find(&q, &key, same_value), &a[1]);
    EXPECT_EQ(queue_find_node(&q, &key, same_value)->data, &a[1]);
    EXPECT_EQ(queue_find(&q, &missing, same_value), nullptr);
    EXPECT_EQ(queue_remove_match(&q, &missing, same_value), nullptr);
    check_ring(q, 3);
    // Removing the head node must also move q on, or q would keep pointing at a node no longer in
    // the ring.
    EXPECT_EQ(queue_remove_match(&q, &head, same_value), &a[0]);
    EXPECT_EQ(queue_get(&q, nullptr, 2), &a[1]);  // head moved on
    check_ring(q, 2);
    drain(&q);
}

TEST(Queue, GetOperations) {
    queue_t q = nullptr;
    queue_node *cur = nullptr;
    for (int op = 1; op <= 7; ++op) EXPECT_EQ(queue_get(&q, &cur, op), nullptr) << op;
    int a[] = {1, 2, 3};
    for (int &x : a) queue_insert(&q, &x, Q_TAIL);
    // Operations 5 and 6 return nodes, the head's neighbours, and not stored elements.
    EXPECT_EQ(queue_get(&q, nullptr, 5), q->next);
    EXPECT_EQ(queue_get(&q, nullptr, 6), q->prev);
    EXPECT_EQ(queue_get(&q, nullptr, 0), nullptr);
    EXPECT_EQ(queue_get(&q, nullptr, 7), nullptr);
    cur = nullptr;
    EXPECT_EQ(queue_get(&q, &cur, 3), nullptr);  // null cursor
    // A backward walk from the tail ends when the cursor reaches the head.
    cur = q->prev;
    EXPECT_EQ(queue_get(&q, &cur, 4), &a[2]);
    EXPECT_EQ(queue_get(&q, &cur, 4), &a[1]);
    // The cursor turns null as soon as it would reach the head, so a[0] is not handed out by this
    // walk.
    EXPECT_EQ(cur, nullptr);
    EXPECT_EQ(queue_get(&q, &cur, 4), nullptr);
    drain(&q);
}
