#pragma once
// Synchronous events between objects: a target receives (event id, payload)
// pairs; a hookable target lets hooks see every event before it does.
//
// Nothing here locks or queues. An event runs on the sender's thread, down
// the hook chain (newest hook first) to the target, before sendEvent returns.
// Installing a hook and destroying a hook or target must not overlap a
// sendEvent on the same target; the owners of the objects arrange that.

namespace OM {
namespace UIA {

// Base of every event payload. Each event id defines which derived payload
// travels with it; the sender owns it and it lives only for the call.
struct EventData {
};

class EventTarget {
public:
    virtual ~EventTarget() = default;
    // True when the event was handled. The default handles nothing.
    virtual bool onEvent(unsigned int eventId, EventData* data);
};

class EventHook;
class HookableEventTarget;

namespace DETAIL {

// One installation of one hook on one target: a record of the target's chain.
struct HookChainRecord {
    HookChainRecord* m_pPrev = nullptr;
    HookChainRecord* m_pNext = nullptr;
    EventHook* m_pHook = nullptr;
    HookableEventTarget* m_pOwner = nullptr;
};

// One target a hook is installed on: an entry of the hook's list.
struct HookTargetEntry {
    HookTargetEntry* m_pPrev = nullptr;
    HookTargetEntry* m_pNext = nullptr;
    HookableEventTarget* m_pTarget = nullptr;
};

} // namespace DETAIL

class HookableEventTarget : public EventTarget {
public:
    HookableEventTarget() = default;
    HookableEventTarget(const HookableEventTarget&) = delete;
    HookableEventTarget& operator=(const HookableEventTarget&) = delete;
    // Takes this target out of the lists of all hooks installed on it.
    ~HookableEventTarget() override;

    // Runs the event down the hook chain to onEvent; returns the result of
    // the first hook (or of onEvent when no hook is installed).
    virtual bool sendEvent(unsigned int eventId, EventData* data);
    bool onEvent(unsigned int eventId, EventData* data) override;

    // Puts the hook in front of the chain; a hook already installed here is
    // left where it is. Installations end only when the hook or the target
    // is destroyed.
    void installHook(EventHook* hook);

private:
    friend class EventHook;

    // Unlinks the record from the chain and frees it.
    void removeRecord(DETAIL::HookChainRecord* pRecord);

    DETAIL::HookChainRecord* m_pHead = nullptr; // newest hook
    DETAIL::HookChainRecord* m_pTail = nullptr;
};

class EventHook {
public:
    // Designates one installation of this hook on one target, so that the
    // hook can hand an event on to the installation after it.
    class EventHookHandle {
    public:
        EventHookHandle() = default;
        explicit EventHookHandle(DETAIL::HookChainRecord* pRecord) : m_pRecord(pRecord) {}
        DETAIL::HookChainRecord* getRecord() const { return m_pRecord; }

    private:
        DETAIL::HookChainRecord* m_pRecord = nullptr;
    };

    EventHook() = default;
    EventHook(const EventHook&) = delete;
    EventHook& operator=(const EventHook&) = delete;
    // Takes this hook out of the chains of all targets it is installed on.
    virtual ~EventHook();

    // Sees an event sent to `target` before every older hook and the target.
    // The default hands it on: to the next hook of the chain, or to the
    // target's onEvent after the last one, and returns that result. An
    // override that does not call it stops the event.
    virtual bool onHookEvent(EventHookHandle handle, HookableEventTarget* target,
                             unsigned int eventId, EventData* data);

private:
    friend class HookableEventTarget;

    DETAIL::HookTargetEntry* findEntry(const HookableEventTarget* pTarget) const;
    // Unlinks the entry from the list and frees it.
    void removeEntry(DETAIL::HookTargetEntry* pEntry);

    DETAIL::HookTargetEntry* m_pHead = nullptr;
    DETAIL::HookTargetEntry* m_pTail = nullptr;
};

} // namespace UIA
} // namespace OM
