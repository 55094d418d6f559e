#include "event_list.h"

#include <new>

EventList::~EventList() {
    freeChain(first);
    freeChain(spare);
}

void EventList::freeChain(TimedEvent* node) {
    while (node != nullptr) {
        TimedEvent* following = node->next;
        delete node;
        node = following;
    }
}

bool EventList::reserve(std::size_t count) noexcept {
    while (owned < count) {
        auto* node = new (std::nothrow) TimedEvent{};
        if (node == nullptr) return false;
        ++owned;
        release(node);
    }
    return true;
}

bool EventList::insert(const LegacyEventRecord& record, uint32_t clock) noexcept {
    TimedEvent* event = spare;
    if (event != nullptr) {
        spare = event->next;
        --spareCount;
    } else {
        event = new (std::nothrow) TimedEvent;
        if (event == nullptr) return false;
        ++owned;
    }
    *event = TimedEvent{record.time, record.type, record.param1, record.param2, record.target, nullptr};
    link(event, clock);
    return true;
}

void EventList::link(TimedEvent* event, uint32_t clock) {
    const int32_t key = ahead(event->time, clock);
    event->next = nullptr;
    if (last == nullptr || ahead(last->time, clock) <= key) {
        (last == nullptr ? first : last->next) = event;
        last = event;
        return;
    }
    TimedEvent** slot = &first;
    while (ahead((*slot)->time, clock) <= key) slot = &(*slot)->next;  // stops at the tail at the latest
    event->next = *slot;
    *slot = event;
}

TimedEvent* EventList::unlinkHead() {
    TimedEvent* event = first;
    if (event != nullptr) {
        first = event->next;
        if (first == nullptr) last = nullptr;
        event->next = nullptr;
    }
    return event;
}

void EventList::release(TimedEvent* event) noexcept {
    event->next = spare;
    spare = event;
    ++spareCount;
}

void EventList::raiseOverdueTo(uint32_t clock) {
    for (TimedEvent* event = first; event != nullptr; event = event->next)
        if (ahead(event->time, clock) < 0) event->time = clock;
    reorderFrom(clock);
}

void EventList::reorderFrom(uint32_t clock) {
    bool ordered = true;
    for (const TimedEvent* event = first; event != nullptr && event->next != nullptr; event = event->next)
        if (ahead(event->next->time, clock) < ahead(event->time, clock)) ordered = false;
    if (ordered) return;
    // Only after a jump of the clock by about 2^31 samples: relink one by one,
    // each after its equals, which keeps the sort stable.
    TimedEvent* rest = first;
    first = nullptr;
    last = nullptr;
    while (rest != nullptr) {
        TimedEvent* event = rest;
        rest = rest->next;
        link(event, clock);
    }
}

void EventList::clear() {
    while (TimedEvent* event = unlinkHead()) release(event);
}
