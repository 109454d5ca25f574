/*
 * Circular lists whose back is reached as head->prev, so work at either end needs no scan. The
 * first node of a list is linked to itself; later insertions go through link_before, and removals
 * go through unlink_node, which also frees the node. Searches and scans run as do-while loops that
 * stop on returning to the head, so an empty list is turned away before they start.
 */
#include "queue.h"

#include <new>

namespace {

// Links node into a non-empty ring just before pos.
void link_before(queue_node *pos, queue_node *node)
{
    node->next = pos;
    node->prev = pos->prev;
    // Must run while pos->prev still names the old neighbour; with the last two lines swapped,
    // node->next would end up pointing at node itself.
    pos->prev->next = node;
    pos->prev = node;
}

// Unlinks node from the list, moving or clearing the head as needed, frees
// it and returns its data.
void *unlink_node(queue_node **head, queue_node *node)
{
    void *data = node->data;
    // A node that follows itself is the only one, so removing it empties the list.
    if (node->next == node) {
        *head = nullptr;
    } else {
        node->prev->next = node->next;
        node->next->prev = node->prev;
        if (*head == node)
            *head = node->next;
    }
    delete node;
    return data;
}

}  // namespace

void *queue_insert(queue_node **head, void *data, unsigned char where)
{
    if (head == nullptr)
        return nullptr;
    queue_node *node = new (std::nothrow) queue_node{nullptr, nullptr, data};
    if (node == nullptr)
        return nullptr;
    if (*head == nullptr) {
        node->next = node->prev = node;
        *head = node;
        return data;
    }
    // Just before the head is also the back of the ring, so both cases link here and only the head
    // move differs: adding C to A, B gives A, B, C, or C, A, B once the head is C.
    link_before(*head, node);
    if (where == QUEUE_HEAD)
        *head = node;
    return data;
}

void *queue_insert_sorted(queue_node **head, void *data, queue_compare_fn cmp)
{
    if (head == nullptr || cmp == nullptr)
        return nullptr;
    if (*head == nullptr)
        return queue_insert(head, data, QUEUE_TAIL);

    // Scan past every node the new data does not sort before; stopping back
    // at the head means it goes at the back.
    queue_node *pos = *head;
    bool sorts_before = false;
    do {
        // The new data is passed as the key, so cmp must accept stored data on both sides.
        if (cmp(data, pos->data) < 0) {
            sorts_before = true;
            break;
        }
        pos = pos->next;
    } while (pos != *head);

    queue_node *node = new (std::nothrow) queue_node{nullptr, nullptr, data};
    if (node == nullptr)
        return nullptr;
    // The scan ends at the head in two cases, told apart by sorts_before. With 10, 20 in the list,
    // 5 stops there at once and becomes the head, while 30 comes full circle and stays at the
    // back.
    bool new_head = sorts_before && pos == *head;
    link_before(pos, node);
    if (new_head)
        *head = node;
    return data;
}

void *queue_remove(queue_node **head, unsigned char where)
{
    if (head == nullptr || *head == nullptr)
        return nullptr;
    queue_node *node = (where == QUEUE_HEAD) ? *head : (*head)->prev;
    return unlink_node(head, node);
}

void *queue_remove_match(queue_node **head, const void *key, queue_compare_fn cmp)
{
    queue_node *node = queue_find_node(head, key, cmp);
    return node ? unlink_node(head, node) : nullptr;
}

queue_node *queue_find_node(queue_node **head, const void *key, queue_compare_fn cmp)
{
    if (head == nullptr || *head == nullptr || cmp == nullptr)
        return nullptr;
    queue_node *node = *head;
    do {
        if (cmp(key, node->data) == 0)
            return node;
        node = node->next;
    } while (node != *head);
    return nullptr;
}

void *queue_find(queue_node **head, const void *key, queue_compare_fn cmp)
{
    queue_node *node = queue_find_node(head, key, cmp);
    return node ? node->data : nullptr;
}

void *queue_walk(queue_node **head, queue_node **cursor, signed char op)
{
    if (head == nullptr || *head == nullptr)
        return nullptr;
    queue_node *first = *head;
    switch (op) {
    case QUEUE_WALK_LAST:
        return first->prev->data;
    case QUEUE_WALK_FIRST:
        return first->data;
    case QUEUE_WALK_NEXT:
    case QUEUE_WALK_PREV: {
        if (cursor == nullptr || *cursor == nullptr)
            return nullptr;
        queue_node *node = *cursor;
        // The cursor moves on before the data is returned, so a forward walk may unlink the node
        // it was just given. Arriving back at the head clears the cursor and ends the walk.
        queue_node *step = (op == QUEUE_WALK_NEXT) ? node->next : node->prev;
        *cursor = (step == first || step == node) ? nullptr : step;
        return node->data;
    }
    case QUEUE_WALK_SECOND_NODE:
        return first->next;
    case QUEUE_WALK_LAST_NODE:
        return first->prev;
    default:
        return nullptr;
    }
}

void queue_foreach(queue_node **head, void (*fn)(void *data))
{
    if (head == nullptr || *head == nullptr || fn == nullptr)
        return;
    queue_node *node = *head;
    do {
        // The node is read again after fn returns, so fn must not unlink it.
        fn(node->data);
        node = node->next;
    } while (node != *head);
}
