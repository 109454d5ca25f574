// Circular doubly linked lists of untyped data pointers. A list is known by
// its head pointer (null when empty), and every operation takes the address
// of that pointer so it can move the head. The list owns its nodes, never
// the data they point to.
#pragma once

struct queue_node {
    queue_node *next;
    queue_node *prev;
    void *data;
};

// Where codes of queue_insert and queue_remove: QUEUE_HEAD works at the
// front; every other value works at the back.
inline constexpr unsigned char QUEUE_TAIL = 1;
inline constexpr unsigned char QUEUE_HEAD = 2;

// Operations of queue_walk.
inline constexpr signed char QUEUE_WALK_LAST = 1;       // data of the last node
inline constexpr signed char QUEUE_WALK_FIRST = 2;      // data of the head
inline constexpr signed char QUEUE_WALK_NEXT = 3;       // data at cursor, cursor forward
inline constexpr signed char QUEUE_WALK_PREV = 4;       // data at cursor, cursor backward
inline constexpr signed char QUEUE_WALK_SECOND_NODE = 5;  // node after the head
inline constexpr signed char QUEUE_WALK_LAST_NODE = 6;    // last node

// Compares a key with a node's data: 0 for a match; for ordering, negative
// when the key sorts before the data.
using queue_compare_fn = int (*)(const void *key, const void *data);

// Adds data at the front (QUEUE_HEAD, becoming the head) or at the back.
// Returns data, or null when no memory (the list is left as it was).
void *queue_insert(queue_node **head, void *data, unsigned char where);

// Adds data before the first node, from the head, whose data it sorts before
// (cmp(data, node data) < 0); equal keys go after those already present.
// Returns data, or null when no memory.
void *queue_insert_sorted(queue_node **head, void *data, queue_compare_fn cmp);

// Unlinks the front (QUEUE_HEAD) or back node and returns its data; null for
// an empty list.
void *queue_remove(queue_node **head, unsigned char where);

// Unlinks the first node from the head whose data matches key and returns
// its data; null when none matches.
void *queue_remove_match(queue_node **head, const void *key, queue_compare_fn cmp);

// First node from the head whose data matches key; null when none.
queue_node *queue_find_node(queue_node **head, const void *key, queue_compare_fn cmp);

// Data of the first node from the head whose data matches key; null when none.
void *queue_find(queue_node **head, const void *key, queue_compare_fn cmp);

// Steps through a list with a cursor (see the QUEUE_WALK_ operations). A
// forward walk sets the cursor to the head node and calls QUEUE_WALK_NEXT
// until the cursor is null. Ops 5 and 6 return a node, not data. Null for an
// empty list or an unknown op.
void *queue_walk(queue_node **head, queue_node **cursor, signed char op);

// Calls fn with each data pointer, from the head to the last node.
void queue_foreach(queue_node **head, void (*fn)(void *data));
