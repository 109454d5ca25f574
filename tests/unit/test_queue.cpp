/*
 * Exercises a circular doubly linked queue whose nodes carry untyped data pointers, mostly by
 * running tables of cases. Each test stores the addresses of ints held in a local vector, acts on
 * the ring through the queue functions, and reads the result back by order, by address or through
 * the queue's own walkers. Since the ring holds addresses, a vector must neither be resized nor
 * destroyed while a list built on it is in use. Tests that build a list drain it at the end,
 * before the vector goes out of scope.
 */
#include "queue.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The search key comes first and the stored item second, so a negative result means the key sorts
// before the item. Comparing instead of subtracting avoids signed overflow for values far apart.
int cmp_int(const void *key, const void *data)
{
    int k = *static_cast<const int *>(key);
    int d = *static_cast<const int *>(data);
    return k < d ? -1 : (k > d ? 1 : 0);
}

// The data pointers from the head round to the last node, checking on the
// way that the ring is linked consistently in both directions.
std::vector<int *> items(queue_node *head)
{
    std::vector<int *> out;
    if (head == nullptr)
        return out;
    queue_node *n = head;
    // The test sits at the bottom because a ring ends where it began: checked first, n != head
    // would be false at once and nothing would be collected.
    do {
        // On the last node this also checks the closing link, that head->prev is the last node.
        EXPECT_EQ(n->next->prev, n);
        out.push_back(static_cast<int *>(n->data));
        n = n->next;
    } while (n != head && out.size() < 100);
    // Fails if the loop stopped at the cap of 100 instead of coming back to the head, as with a
    // broken ring or a list longer than that.
    EXPECT_EQ(n, head);
    return out;
}

std::vector<int> values(queue_node *head)
{
    std::vector<int> out;
    for (int *p : items(head))
        out.push_back(*p);
    return out;
}

void clear(queue_node **head)
{
    // A null return is taken to mean empty, which works because the tests only store addresses of
    // real ints; a stored null would end the draining early.
    while (queue_remove(head, QUEUE_HEAD) != nullptr) {
    }
}

// A list built at the back from vals; vals must outlive it.
queue_node *make_list(std::vector<int> &vals)
{
    queue_node *head = nullptr;
    // The loop variable must be a reference, so that &v is the address of the vector's element and
    // not of a temporary copy.
    for (int &v : vals)
        EXPECT_EQ(queue_insert(&head, &v, QUEUE_TAIL), &v);
    return head;
}

TEST(Queue, InsertAtFrontAndBack)
{
    struct Case {
        const char *name;
        std::vector<unsigned char> where;   // one per value 1, 2, 3, ...
        std::vector<int> expected;
    };
    // In "mixed" the list grows as 1, then 2 1, then 2 1 3, then 4 2 1 3.
    const Case cases[] = {
        {"all back", {QUEUE_TAIL, QUEUE_TAIL, QUEUE_TAIL}, {1, 2, 3}},
        {"all front", {QUEUE_HEAD, QUEUE_HEAD, QUEUE_HEAD}, {3, 2, 1}},
        {"mixed", {QUEUE_TAIL, QUEUE_HEAD, QUEUE_TAIL, QUEUE_HEAD}, {4, 2, 1, 3}},
        {"any code but 2 is the back", {0, 7, 255, QUEUE_HEAD}, {4, 1, 2, 3}},
        {"front into empty", {QUEUE_HEAD}, {1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Sized up front, because growing the vector inside the loop could move the elements
        // already linked into the list.
        std::vector<int> vals(c.where.size());
        queue_node *head = nullptr;
        for (size_t i = 0; i < c.where.size(); ++i) {
            vals[i] = static_cast<int>(i) + 1;
            EXPECT_EQ(queue_insert(&head, &vals[i], c.where[i]), &vals[i]);
        }
        EXPECT_EQ(values(head), c.expected);
        clear(&head);
    }
}

TEST(Queue, SortedInsertKeepsEqualKeysInArrivalOrder)
{
    struct Case {
        std::vector<int> input;
        std::vector<int> expected_order;   // indices into input
    };
    // For 5, 3, 5, 1 the indices build up as 0, then 1 0, then 1 0 2, then 3 1 0 2: the second 5
    // lands behind the first.
    const Case cases[] = {
        {{5, 3, 5, 1}, {3, 1, 0, 2}},
        {{1, 2, 3}, {0, 1, 2}},
        {{3, 2, 1}, {2, 1, 0}},
        {{4, 4, 4}, {0, 1, 2}},
        {{2, 9, 1, 5, 9, 0}, {5, 2, 0, 3, 1, 4}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.input));
        std::vector<int> vals = c.input;
        queue_node *head = nullptr;
        for (int &v : vals)
            EXPECT_EQ(queue_insert_sorted(&head, &v, cmp_int), &v);
        // Addresses are compared, not values, since 4, 4, 4 would look right in any order.
        std::vector<int *> expected;
        for (int i : c.expected_order)
            expected.push_back(&vals[static_cast<size_t>(i)]);
        EXPECT_EQ(items(head), expected);
        clear(&head);
    }
}

TEST(Queue, Remove)
{
    struct Case {
        const char *name;
        std::vector<int> list;
        unsigned char where;
        // Zero is reserved as the marker, so no list in the table may hold a 0 that is to be
        // removed.
        int removed;   // 0: expect null
        std::vector<int> rest;
    };
    const Case cases[] = {
        {"empty, front", {}, QUEUE_HEAD, 0, {}},
        {"empty, back", {}, QUEUE_TAIL, 0, {}},
        {"only node, front", {7}, QUEUE_HEAD, 7, {}},
        {"only node, back", {7}, QUEUE_TAIL, 7, {}},
        {"front of three", {1, 2, 3}, QUEUE_HEAD, 1, {2, 3}},
        {"back of three", {1, 2, 3}, QUEUE_TAIL, 3, {1, 2}},
        {"other code is the back", {1, 2, 3}, 0, 3, {1, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> vals = c.list;
        queue_node *head = make_list(vals);
        int *got = static_cast<int *>(queue_remove(&head, c.where));
        if (c.removed == 0) {
            EXPECT_EQ(got, nullptr);
        } else {
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(*got, c.removed);
        }
        EXPECT_EQ(values(head), c.rest);
        EXPECT_EQ(head == nullptr, c.rest.empty());
        clear(&head);
    }
}

TEST(Queue, RemoveMatchAndFind)
{
    struct Case {
        const char *name;
        std::vector<int> list;
        int key;
        bool found;
        std::vector<int> rest;
    };
    const Case cases[] = {
        {"head moves on", {1, 2, 3}, 1, true, {2, 3}},
        {"middle", {1, 2, 3}, 2, true, {1, 3}},
        {"last", {1, 2, 3}, 3, true, {1, 2}},
        {"first of duplicates", {2, 1, 2}, 2, true, {1, 2}},
        {"only node", {4}, 4, true, {}},
        {"no match", {1, 2, 3}, 9, false, {1, 2, 3}},
        {"empty", {}, 1, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> vals = c.list;
        queue_node *head = make_list(vals);

        // Both lookups come before the removal, which takes the node out of the ring. The data
        // pointer refers to vals, not to the node, so it can still be compared afterwards.
        queue_node *node = queue_find_node(&head, &c.key, cmp_int);
        int *data = static_cast<int *>(queue_find(&head, &c.key, cmp_int));
        if (c.found) {
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(node->data, data);
            // The first match from the head, not just an equal value.
            size_t first = 0;
            // Has no bound of its own: a case marked found must have its key in the list. For 2,
            // 1, 2 with key 2 it stops at index 0.
            while (vals[first] != c.key)
                ++first;
            EXPECT_EQ(data, &vals[first]);
        } else {
            EXPECT_EQ(node, nullptr);
            EXPECT_EQ(data, nullptr);
        }

        EXPECT_EQ(queue_remove_match(&head, &c.key, cmp_int), data);
        EXPECT_EQ(values(head), c.rest);
        clear(&head);
    }
}

TEST(Queue, WalkForwardYieldsEveryItemOnce)
{
    for (size_t n : {1u, 2u, 3u}) {
        SCOPED_TRACE(n);
        std::vector<int> vals(n);
        for (size_t i = 0; i < n; ++i)
            vals[i] = static_cast<int>(i) + 1;
        queue_node *head = make_list(vals);

        std::vector<int> seen;
        queue_node *cursor = head;
        // The size limit lets a walk that never clears the cursor stop after n + 1 items and fail
        // the comparison below, rather than loop forever.
        while (cursor != nullptr && seen.size() <= n) {
            void *d = queue_walk(&head, &cursor, QUEUE_WALK_NEXT);
            ASSERT_NE(d, nullptr);
            seen.push_back(*static_cast<int *>(d));
        }
        EXPECT_EQ(seen, vals);
        EXPECT_EQ(cursor, nullptr);
        EXPECT_EQ(queue_walk(&head, &cursor, QUEUE_WALK_NEXT), nullptr);
        clear(&head);
    }
}

TEST(Queue, WalkBackwardStopsBeforeHead)
{
    std::vector<int> vals = {1, 2, 3};
    queue_node *head = make_list(vals);

    // This operation returns the node itself, not its data, and needs no cursor.
    queue_node *cursor = static_cast<queue_node *>(queue_walk(&head, nullptr, QUEUE_WALK_LAST_NODE));
    std::vector<int> seen;
    while (cursor != nullptr && seen.size() <= vals.size()) {
        void *d = queue_walk(&head, &cursor, QUEUE_WALK_PREV);
        ASSERT_NE(d, nullptr);
        seen.push_back(*static_cast<int *>(d));
    }
    // The cursor becomes null on reaching the head, so the value 1 is never returned.
    EXPECT_EQ(seen, (std::vector<int>{3, 2}));
    EXPECT_EQ(queue_walk(&head, &cursor, QUEUE_WALK_PREV), nullptr);
    clear(&head);
}

TEST(Queue, WalkEndsAndStartingCursors)
{
    std::vector<int> vals = {1, 2, 3};
    queue_node *head = make_list(vals);
    queue_node *cursor = nullptr;

    EXPECT_EQ(queue_walk(&head, &cursor, QUEUE_WALK_LAST), &vals[2]);
    EXPECT_EQ(queue_walk(&head, &cursor, QUEUE_WALK_FIRST), &vals[0]);
    EXPECT_EQ(queue_walk(&head, &cursor, QUEUE_WALK_SECOND_NODE), head->next);
    EXPECT_EQ(queue_walk(&head, &cursor, QUEUE_WALK_LAST_NODE), head->prev);
    for (signed char op : {0, 7, -1})
        EXPECT_EQ(queue_walk(&head, &cursor, op), nullptr) << int(op);
    clear(&head);

    queue_node *empty = nullptr;
    // A non-null cursor that points at ints, not at a node: an empty list must give null whatever
    // the cursor holds.
    queue_node *stale = reinterpret_cast<queue_node *>(&vals[0]);
    for (signed char op = 1; op <= 6; ++op)
        EXPECT_EQ(queue_walk(&empty, &stale, op), nullptr) << int(op);
}

// The callback receives only the data pointer and its lambda captures nothing, so results go
// through this pointer, which must be set before queue_foreach runs.
std::vector<int> *foreach_seen;

TEST(Queue, ForeachVisitsHeadToLast)
{
    std::vector<int> vals = {4, 1, 3};
    queue_node *head = make_list(vals);
    std::vector<int> seen;
    foreach_seen = &seen;
    queue_foreach(&head, [](void *d) { foreach_seen->push_back(*static_cast<int *>(d)); });
    EXPECT_EQ(seen, vals);

    queue_node *empty = nullptr;
    queue_foreach(&empty, [](void *) { ADD_FAILURE() << "called on an empty list"; });
    clear(&head);
}

}  // namespace
