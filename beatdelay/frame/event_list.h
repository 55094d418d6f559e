// EventList: the time-ordered queue of pin changes waiting for their sample.
//
// The host hands every pin change over ahead of time, stamped with the sample
// at which it takes effect (OpAddEvent). The list keeps a copy of each record
// until processBlock reaches that sample, so the record the host passed in is
// never referred to after the call.
//
// Ordering. Times are positions on the host's unsigned 32-bit sample clock,
// which wraps after 2^32 samples (about 27 hours at 44.1 kHz). The list
// therefore orders and compares times by their signed distance from the
// current sample clock, int32_t(time - clock): a time up to 2^31 - 1 samples
// ahead of the clock lies in the future, one up to 2^31 samples behind it is
// overdue. Near the clock this is exactly the plain unsigned order; across the
// wrap it keeps an event that falls just after the wrap behind one that falls
// just before it, where a plain comparison would put it first and stall it.
// Rationale: a block whose end wraps must apply the events inside it, not
// leave them pending for another lap of the clock.
//
// Invariants, with "ahead" meaning the signed distance from the clock:
// - ahead never decreases from the head to the tail;
// - events of equal time stand in the order in which they were inserted.
// Rendering moves the clock forward only past events it has applied, which
// keeps the order; a clock that jumps (open, resume) calls reorderFrom.
#pragma once

#include <cstdint>

#include "legacy_records.h"

// One pending event: the five fields of the host's record, then the link.
// Owned by the EventList from insertion until it is unlinked and released.
struct TimedEvent {
    uint32_t time;     // sample time at which the event takes effect
    int32_t type;      // legacy::EventType; other values are dropped when due
    int32_t param1;    // EventPinStatus: new PinStatus; EventData: data word
    int32_t param2;    // EventPinStatus: new value word; EventData: low 16 bits used
    uint32_t target;   // EventPinStatus: pin number
    TimedEvent* next;  // the following event, or null at the tail
};

class EventList {
public:
    EventList() = default;
    EventList(const EventList&) = delete;
    EventList& operator=(const EventList&) = delete;
    EventList(EventList&&) = delete;
    EventList& operator=(EventList&&) = delete;
    // Frees every node still pending.
    ~EventList();

    // Signed distance of `time` from `clock`: > 0 ahead, 0 now, < 0 overdue.
    static int32_t ahead(uint32_t time, uint32_t clock) { return static_cast<int32_t>(time - clock); }

    // Copies `record` into a new node placed after every event that is not
    // later than it (seen from `clock`). Returns false, and changes nothing,
    // when no node can be allocated: the event is then dropped.
    bool insert(const LegacyEventRecord& record, uint32_t clock) noexcept;

    bool empty() const { return first == nullptr; }
    // The next due event, or null.
    const TimedEvent* head() const { return first; }
    // Removes the head and hands it to the caller, who MUST release it.
    TimedEvent* unlinkHead();
    static void release(TimedEvent* event);

    // Moves every event that is overdue at `clock` up to `clock`, keeping
    // their order, then restores the ordering invariant for `clock`.
    void raiseOverdueTo(uint32_t clock);
    // Restores the ordering invariant after the clock jumped to `clock`.
    // Stable: events that compare equal keep their order.
    void reorderFrom(uint32_t clock);
    // Frees every pending event.
    void clear();

private:
    // Links `event` after every node not later than it, seen from `clock`.
    // Rationale for the tail: hosts hand events over in time order, and
    // each of those then goes to the end without walking the list.
    void link(TimedEvent* event, uint32_t clock);

    TimedEvent* first = nullptr;  // head of the list; null when empty
    TimedEvent* last = nullptr;   // tail, for appending in constant time; null when empty
};
