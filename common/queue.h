// Circular doubly linked list of element pointers. The list never owns the
// elements. A queue is a pointer to its head node, null when empty.
#pragma once

struct queue_node {
    queue_node *next;
    queue_node *prev;
    void *data;
};
using queue_t = queue_node *;

// Order function: negative when `elem` sorts before `stored`.
using queue_order_fn = int (*)(const void *elem, const void *stored);
// Match function: zero when `stored` matches `key`.
using queue_match_fn = int (*)(const void *key, const void *stored);

constexpr int Q_TAIL = 1;   // queue_insert / queue_remove modes
constexpr int Q_HEAD = 2;

void *queue_insert(queue_t *q, void *elem, int mode);
void *queue_insert_sorted(queue_t *q, void *elem, queue_order_fn order);
void *queue_remove(queue_t *q, int mode);
queue_node *queue_find_node(queue_t *q, const void *key, queue_match_fn match);
void *queue_find(queue_t *q, const void *key, queue_match_fn match);
void *queue_remove_match(queue_t *q, const void *key, queue_match_fn match);
// Operations: 1 tail, 2 head, 3 cursor then next, 4 cursor then previous,
// 5 node after the head, 6 tail node.
void *queue_get(queue_t *q, queue_node **cursor, int op);
