/*
 * Keeps a ring of malloc'd nodes whose head pointer is the whole queue. Insertion links a node
 * before another one, and as the tail is the head's prev, both ends are reached without a walk.
 * Removal frees the node and hands the element back to the caller.
 */
#include "common/queue.h"

#include <cstdlib>

namespace {

queue_node *new_node(void *elem) {
    auto *n = static_cast<queue_node *>(std::malloc(sizeof(queue_node)));
    if (n) n->data = elem;
    return n;
}

// Links `n` in before `at` (the ring must hold `at`).
void link_before(queue_node *n, queue_node *at) {
    // at->prev is read for the new node before it is overwritten; the other order would lose the
    // old neighbour.
    n->next = at;
    n->prev = at->prev;
    at->prev->next = n;
    at->prev = n;
}

void *unlink_node(queue_t *q, queue_node *n) {
    void *elem = n->data;
    if (n->next == n) {
        *q = nullptr;
    } else {
        n->prev->next = n->next;
        n->next->prev = n->prev;
        // Removing the head makes its successor the new head, so *q does not point to the freed
        // node.
        if (*q == n) *q = n->next;
    }
    std::free(n);
    return elem;
}

}  // namespace

void *queue_insert(queue_t *q, void *elem, int mode) {
    queue_node *n = new_node(elem);
    if (!n) return nullptr;
    if (!*q) {
        n->next = n->prev = n;
        *q = n;
    } else {
        link_before(n, *q);  // before the head is at the tail
        if (mode == Q_HEAD) *q = n;
    }
    return elem;
}

void *queue_insert_sorted(queue_t *q, void *elem, queue_order_fn order) {
    queue_node *n = new_node(elem);
    if (!n) return nullptr;
    if (!*q) {
        n->next = n->prev = n;
        *q = n;
        return elem;
    }
    queue_node *at = *q;
    do {
        // Strictly negative keeps equal elements in order of arrival: 5 put into 3, 5, 8 goes
        // before the 8.
        if (order(elem, at->data) < 0) {
            link_before(n, at);
            if (at == *q) *q = n;
            return elem;
        }
        at = at->next;
    } while (at != *q);
    // Nothing sorts after the element, so it becomes the tail and the head stays.
    link_before(n, *q);
    return elem;
}

void *queue_remove(queue_t *q, int mode) {
    if (!*q) return nullptr;
    return unlink_node(q, mode == Q_HEAD ? *q : (*q)->prev);
}

queue_node *queue_find_node(queue_t *q, const void *key, queue_match_fn match) {
    if (!*q) return nullptr;
    queue_node *n = *q;
    do {
        if (match(key, n->data) == 0) return n;
        n = n->next;
    } while (n != *q);
    return nullptr;
}

void *queue_find(queue_t *q, const void *key, queue_match_fn match) {
    queue_node *n = queue_find_node(q, key, match);
    return n ? n->data : nullptr;
}

void *queue_remove_match(queue_t *q, const void *key, queue_match_fn match) {
    queue_node *n = queue_find_node(q, key, match);
    return n ? unlink_node(q, n) : nullptr;
}

void *queue_get(queue_t *q, queue_node **cursor, int op) {
    if (!*q) return nullptr;
    switch (op) {
    case 1: return (*q)->prev->data;
    case 2: return (*q)->data;
    case 3:
    case 4: {
        if (!cursor || !*cursor) return nullptr;
        queue_node *cur = *cursor;
        // The cursor moves on before the element is returned, so the caller may remove that
        // element. With op 3 from the head of A, B, C the calls give A, B, C, and the cursor is
        // null after C.
        queue_node *step = op == 3 ? cur->next : cur->prev;
        *cursor = (step == *q || step == cur) ? nullptr : step;
        return cur->data;
    }
    case 5: return (*q)->next;
    case 6: return (*q)->prev;
    default: return nullptr;
    }
}
