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
//
// Nodes. The list owns every node it ever took from the heap: the pending
// ones and the spare ones, which wait on a free list of their own. An
// applied event's node goes back to the spare ones (release), and a new
// event takes a spare node; the heap is asked only when none is spare, and
// the node then stays with the list. Rationale: OpAddEvent and processBlock
// run on the host's audio thread, where a heap call may take a lock and
// stall; a steady stream of events thus allocates nothing once the list
// holds as many nodes as were ever pending at once. Destruction frees every
// node, pending or spare.
#pragma once

#include <cstddef>
#include <cstdint>

#include "legacy_records.h"

// One pending event: the five fields of the host's record, then the link.
// Owned by its EventList, pending, handed out by unlinkHead until released,
// or spare.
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
    // Nodes reserved when an instance opens (reserve), so that the first
    // events of its life take no heap call on the audio thread either.
    // Rationale for 64: a host hands over the changes of the coming block,
    // and the tempo module has three inputs; 64 pending at once is more than
    // a player's pin changes, notes and tempo steps of one period make, and
    // costs 64 nodes of 32 bytes (24 in 32-bit builds) plus the heap's own
    // words, about 3 KiB per instance. A host that queues more grows the list
    // once, and it keeps the nodes. Open is not on the audio path, so the
    // reservation may take its heap calls there.
    static constexpr std::size_t kReservedNodes = 64;

    EventList() = default;
    EventList(const EventList&) = delete;
    EventList& operator=(const EventList&) = delete;
    EventList(EventList&&) = delete;
    EventList& operator=(EventList&&) = delete;
    // Frees every node, pending and spare.
    ~EventList();

    // Signed distance of `time` from `clock`: > 0 ahead, 0 now, < 0 overdue.
    static int32_t ahead(uint32_t time, uint32_t clock) { return static_cast<int32_t>(time - clock); }

    // Takes nodes from the heap until the list owns at least `count`,
    // pending and spare together; a list that owns as many already takes
    // none. False when the heap refused one: the list then owns fewer, and
    // grows by itself when an insert finds no spare node.
    bool reserve(std::size_t count) noexcept;

    // Copies `record` into a spare node, or into one taken from the heap when
    // none is spare, and places it after every event that is not later than
    // it (seen from `clock`). Returns false, and changes nothing, when no
    // node is spare and the heap refuses one: the event is then dropped.
    bool insert(const LegacyEventRecord& record, uint32_t clock) noexcept;

    bool empty() const { return first == nullptr; }
    // The next due event, or null.
    const TimedEvent* head() const { return first; }
    // Removes the head and hands it to the caller, who MUST release it to
    // this list.
    TimedEvent* unlinkHead();
    // Takes back a node that unlinkHead handed out, as a spare one; no heap
    // call.
    void release(TimedEvent* event) noexcept;

    // Moves every event that is overdue at `clock` up to `clock`, keeping
    // their order, then restores the ordering invariant for `clock`.
    void raiseOverdueTo(uint32_t clock);
    // Restores the ordering invariant after the clock jumped to `clock`.
    // Stable: events that compare equal keep their order.
    void reorderFrom(uint32_t clock);
    // Drops every pending event; their nodes become spare.
    void clear();

    // Nodes the list owns (pending, handed out and spare), and the spare ones.
    std::size_t ownedNodes() const { return owned; }
    std::size_t spareNodes() const { return spareCount; }

private:
    // Links `event` after every node not later than it, seen from `clock`.
    // Rationale for the tail: hosts hand events over in time order, and
    // each of those then goes to the end without walking the list.
    void link(TimedEvent* event, uint32_t clock);

    // Returns every node of the chain from `node` on to the heap.
    static void freeChain(TimedEvent* node);

    TimedEvent* first = nullptr;  // head of the list; null when empty
    TimedEvent* last = nullptr;   // tail, for appending in constant time; null when empty
    TimedEvent* spare = nullptr;  // free list, linked through `next`; the last released first
    std::size_t spareCount = 0;   // nodes on `spare`
    std::size_t owned = 0;        // nodes taken from the heap and not yet freed
};
