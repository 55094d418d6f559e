// EventList: ordering, copying and the moves of resume and a jumping clock.
#include "beatdelay/frame/event_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

namespace {

// (time, tag) of every pending event, head first; the tag rides in param1.
std::vector<std::pair<uint32_t, int32_t>> contents(const EventList& list) {
    std::vector<std::pair<uint32_t, int32_t>> found;
    for (const TimedEvent* e = list.head(); e != nullptr; e = e->next) found.emplace_back(e->time, e->param1);
    return found;
}

void insertTagged(EventList& list, uint32_t time, int32_t tag, uint32_t clock) {
    ASSERT_TRUE(list.insert(LegacyEventRecord{time, legacy::EventPinStatus, tag, 0, 0}, clock));
}

using Order = std::vector<std::pair<uint32_t, int32_t>>;

}  // namespace

TEST(EventList, EqualTimesKeepInsertionOrder) {
    EventList list;
    insertTagged(list, 5, 1, 0);
    insertTagged(list, 3, 2, 0);
    insertTagged(list, 5, 3, 0);
    insertTagged(list, 1, 4, 0);
    EXPECT_EQ(contents(list), (Order{{1, 4}, {3, 2}, {5, 1}, {5, 3}}));
}

TEST(EventList, CopiesEveryFieldOfTheRecord) {
    EventList list;
    LegacyEventRecord record{77, legacy::EventData, -3, 0x12345678, 9};
    ASSERT_TRUE(list.insert(record, 0));
    std::memset(&record, 0xA5, sizeof record);
    const TimedEvent* e = list.head();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->time, 77u);
    EXPECT_EQ(e->type, legacy::EventData);
    EXPECT_EQ(e->param1, -3);
    EXPECT_EQ(e->param2, 0x12345678);
    EXPECT_EQ(e->target, 9u);
    EXPECT_EQ(e->next, nullptr);
}

TEST(EventList, UnlinkHeadTakesTheEarliestFirst) {
    EventList list;
    insertTagged(list, 30, 1, 0);
    insertTagged(list, 10, 2, 0);
    TimedEvent* first = list.unlinkHead();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->time, 10u);
    EXPECT_EQ(first->next, nullptr);
    list.release(first);
    EXPECT_EQ(contents(list), (Order{{30, 1}}));
    list.release(list.unlinkHead());
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.unlinkHead(), nullptr);
}

// Appending at the tail and inserting inside must agree, also after the
// list ran empty.
TEST(EventList, TailStaysRightThroughInsertsAndRemovals) {
    EventList list;
    insertTagged(list, 10, 1, 0);
    insertTagged(list, 30, 2, 0);
    insertTagged(list, 20, 3, 0);
    insertTagged(list, 30, 4, 0);
    insertTagged(list, 40, 5, 0);
    EXPECT_EQ(contents(list), (Order{{10, 1}, {20, 3}, {30, 2}, {30, 4}, {40, 5}}));
    while (!list.empty()) list.release(list.unlinkHead());
    insertTagged(list, 7, 6, 0);
    insertTagged(list, 8, 7, 0);
    insertTagged(list, 6, 8, 0);
    EXPECT_EQ(contents(list), (Order{{6, 8}, {7, 6}, {8, 7}}));
    list.reorderFrom(0x80000007u);  // 6 is now far ahead, 7 and 8 behind
    insertTagged(list, 9, 9, 0x80000007u);
    EXPECT_EQ(contents(list), (Order{{7, 6}, {8, 7}, {9, 9}, {6, 8}}));
}

// Times count from the clock: just after the wrap is later than just before.
TEST(EventList, OrdersAcrossTheWrapOfTheClock) {
    struct Case {
        const char* what;
        uint32_t clock;
        std::vector<uint32_t> inserted;  // tags 1, 2, 3... in this order
        Order expected;
    };
    const Case cases[] = {
        {"ahead, both sides of the wrap", 0xFFFFFFF0u, {3, 0xFFFFFFF8u, 0}, {{0xFFFFFFF8u, 2}, {0, 3}, {3, 1}}},
        {"overdue from the last lap first", 5, {10, 2, 0xFFFFFFFEu}, {{0xFFFFFFFEu, 3}, {2, 2}, {10, 1}}},
        {"plain order away from the wrap", 1000, {1500, 900, 1000, 1500}, {{900, 2}, {1000, 3}, {1500, 1}, {1500, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EventList list;
        int32_t tag = 0;
        for (uint32_t time : c.inserted) insertTagged(list, time, ++tag, c.clock);
        EXPECT_EQ(contents(list), c.expected);
    }
}

TEST(EventList, RaiseOverdueMovesEarlierEventsUpInTheirOrder) {
    EventList list;
    insertTagged(list, 200, 1, 0);
    insertTagged(list, 600, 2, 0);
    list.raiseOverdueTo(500);
    EXPECT_EQ(contents(list), (Order{{500, 1}, {600, 2}}));

    EventList several;
    insertTagged(several, 100, 1, 0);
    insertTagged(several, 300, 2, 0);
    insertTagged(several, 500, 3, 0);
    insertTagged(several, 501, 4, 0);
    several.raiseOverdueTo(500);
    EXPECT_EQ(contents(several), (Order{{500, 1}, {500, 2}, {500, 3}, {501, 4}}));
}

// Across the wrap "earlier" is seen from the new clock too.
TEST(EventList, RaiseOverdueAcrossTheWrap) {
    EventList list;
    insertTagged(list, 0xFFFFFF00u, 1, 0xFFFFFE00u);
    insertTagged(list, 0x10, 2, 0xFFFFFE00u);
    list.raiseOverdueTo(0x8);
    EXPECT_EQ(contents(list), (Order{{0x8, 1}, {0x10, 2}}));
}

// After a jump of about 2^31 samples the old order no longer matches the
// new distances; the list is reordered, stably.
TEST(EventList, ReorderFromAJumpedClockIsStable) {
    EventList list;
    insertTagged(list, 100, 1, 0);
    insertTagged(list, 100, 2, 0);
    insertTagged(list, 0x7FFFFF00u, 3, 0);
    insertTagged(list, 0x7FFFFF00u, 4, 0);
    list.reorderFrom(0x80000100u);  // 0x7FFFFF00 is now 0x200 behind, 100 far ahead
    EXPECT_EQ(contents(list), (Order{{0x7FFFFF00u, 3}, {0x7FFFFF00u, 4}, {100, 1}, {100, 2}}));
    list.reorderFrom(0x80000100u);
    EXPECT_EQ(contents(list), (Order{{0x7FFFFF00u, 3}, {0x7FFFFF00u, 4}, {100, 1}, {100, 2}}));
}

TEST(EventList, AheadIsTheSignedDistanceFromTheClock) {
    EXPECT_EQ(EventList::ahead(10, 0), 10);
    EXPECT_EQ(EventList::ahead(0, 10), -10);
    EXPECT_EQ(EventList::ahead(2, 0xFFFFFFFEu), 4);
    EXPECT_EQ(EventList::ahead(0xFFFFFFFEu, 2), -4);
    EXPECT_EQ(EventList::ahead(0x7FFFFFFFu, 0), INT32_MAX);
    EXPECT_EQ(EventList::ahead(0x80000000u, 0), INT32_MIN);
}

// The tail that appending relies on, after every move that can change it:
// inserts in front of and inside the list, the head taken until one or no
// event is left, resume raising overdue times (the tail among them), and a
// jump of the clock that relinks the list. Each step ends with an append,
// which must land behind everything and keep the list whole.
TEST(EventList, AppendingAfterEveryMoveOfTheTail) {
    EventList list;
    insertTagged(list, 10, 1, 0);
    insertTagged(list, 30, 2, 0);
    insertTagged(list, 20, 3, 0);  // inside
    insertTagged(list, 5, 4, 0);   // in front
    insertTagged(list, 30, 5, 0);  // equal to the tail: behind it
    insertTagged(list, 31, 6, 0);
    EXPECT_EQ(contents(list), (Order{{5, 4}, {10, 1}, {20, 3}, {30, 2}, {30, 5}, {31, 6}}));

    while (contents(list).size() > 1) list.release(list.unlinkHead());
    insertTagged(list, 31, 7, 0);  // one left, which is head and tail
    EXPECT_EQ(contents(list), (Order{{31, 6}, {31, 7}}));

    list.raiseOverdueTo(40);  // both overdue, the tail moves to 40
    insertTagged(list, 40, 8, 40);
    insertTagged(list, 39, 9, 40);  // overdue as it arrives: in front
    EXPECT_EQ(contents(list), (Order{{39, 9}, {40, 6}, {40, 7}, {40, 8}}));

    list.raiseOverdueTo(45);
    insertTagged(list, 46, 10, 45);
    EXPECT_EQ(contents(list), (Order{{45, 9}, {45, 6}, {45, 7}, {45, 8}, {46, 10}}));

    // From this clock 45 lies 2^31 - 1 ahead and 46 2^31 behind: the list
    // is relinked and its tail is no longer the last node appended.
    list.reorderFrom(0x8000002Eu);
    insertTagged(list, 45, 11, 0x8000002Eu);
    EXPECT_EQ(contents(list), (Order{{46, 10}, {45, 9}, {45, 6}, {45, 7}, {45, 8}, {45, 11}}));

    list.clear();
    EXPECT_TRUE(list.empty());
    insertTagged(list, 3, 13, 0);
    insertTagged(list, 4, 14, 0);
    EXPECT_EQ(contents(list), (Order{{3, 13}, {4, 14}}));
}

// The nodes: an applied event's node is the next event's, the heap is asked
// only when no node is spare, and a reservation tops up to what it names.
TEST(EventList, ReleasedNodesCarryTheNextEvents) {
    EventList list;
    EXPECT_TRUE(list.reserve(3));
    EXPECT_EQ(list.ownedNodes(), 3u);
    EXPECT_EQ(list.spareNodes(), 3u);
    insertTagged(list, 10, 1, 0);
    insertTagged(list, 20, 2, 0);
    EXPECT_EQ(list.spareNodes(), 1u);
    TimedEvent* applied = list.unlinkHead();
    list.release(applied);
    insertTagged(list, 30, 3, 0);
    EXPECT_EQ(list.head()->next, applied) << "the node released last carries the next event";
    EXPECT_EQ(applied->time, 30u);
    EXPECT_EQ(applied->param1, 3);
    EXPECT_EQ(applied->next, nullptr) << "a reused node keeps no link of its last life";
    EXPECT_EQ(list.ownedNodes(), 3u);

    insertTagged(list, 40, 4, 0);  // the last spare one
    insertTagged(list, 50, 5, 0);  // none spare: one more from the heap
    EXPECT_EQ(list.ownedNodes(), 4u);
    EXPECT_EQ(list.spareNodes(), 0u);
    EXPECT_EQ(contents(list), (Order{{20, 2}, {30, 3}, {40, 4}, {50, 5}}));

    EXPECT_TRUE(list.reserve(2));  // owns more already: nothing taken
    EXPECT_EQ(list.ownedNodes(), 4u);
    list.clear();  // pending nodes become spare
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.spareNodes(), 4u);
    EXPECT_TRUE(list.reserve(6));
    EXPECT_EQ(list.ownedNodes(), 6u);
    EXPECT_EQ(list.spareNodes(), 6u);
}
