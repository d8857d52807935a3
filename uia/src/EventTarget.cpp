/*
 * Links hooks to the targets they watch and routes events through them. A HookableEventTarget
 * keeps a doubly linked chain of HookChainRecords, newest first; an EventHook keeps a doubly
 * linked list of HookTargetEntries, one per watched target. installHook adds a node to each side,
 * and either destructor unlinks the matching node on the other side, so neither keeps a pointer to
 * the destroyed object.
 */
#include "OM/UIA/EventTarget.h"

namespace OM {
namespace UIA {

using DETAIL::HookChainRecord;
using DETAIL::HookTargetEntry;

bool EventTarget::onEvent(unsigned int, EventData*)
{
    return false;
}

HookableEventTarget::~HookableEventTarget()
{
    while (m_pHead) {
        HookChainRecord* pRecord = m_pHead;
        EventHook* pHook = pRecord->m_pHook;
        // The hook's entry for this target is unlinked as well, so the hook keeps no pointer to
        // this target.
        if (HookTargetEntry* pEntry = pHook->findEntry(this))
            pHook->removeEntry(pEntry);
        removeRecord(pRecord);
    }
}

// The newest hook receives the event with a handle to its own record, from which the base
// onHookEvent finds the next one.
bool HookableEventTarget::sendEvent(unsigned int eventId, EventData* data)
{
    if (!m_pHead)
        return onEvent(eventId, data);
    return m_pHead->m_pHook->onHookEvent(EventHook::EventHookHandle(m_pHead), this, eventId, data);
}

bool HookableEventTarget::onEvent(unsigned int eventId, EventData* data)
{
    return EventTarget::onEvent(eventId, data);
}

void HookableEventTarget::installHook(EventHook* hook)
{
    // A null hook, or one already installed on this target, is ignored, so a hook sits at most
    // once in a chain.
    if (!hook || hook->findEntry(this))
        return;

    auto* pEntry = new HookTargetEntry;
    pEntry->m_pTarget = this;
    pEntry->m_pNext = hook->m_pHead;
    if (hook->m_pHead)
        hook->m_pHead->m_pPrev = pEntry;
    else
        hook->m_pTail = pEntry;
    hook->m_pHead = pEntry;

    auto* pRecord = new HookChainRecord;
    pRecord->m_pHook = hook;
    pRecord->m_pOwner = this;
    pRecord->m_pNext = m_pHead;
    if (m_pHead)
        m_pHead->m_pPrev = pRecord;
    else
        m_pTail = pRecord;
    m_pHead = pRecord;
}

void HookableEventTarget::removeRecord(HookChainRecord* pRecord)
{
    if (pRecord->m_pPrev)
        pRecord->m_pPrev->m_pNext = pRecord->m_pNext;
    else
        m_pHead = pRecord->m_pNext;
    if (pRecord->m_pNext)
        pRecord->m_pNext->m_pPrev = pRecord->m_pPrev;
    else
        m_pTail = pRecord->m_pPrev;
    delete pRecord;
}

EventHook::~EventHook()
{
    while (m_pHead) {
        HookTargetEntry* pEntry = m_pHead;
        HookableEventTarget* pTarget = pEntry->m_pTarget;
        removeEntry(pEntry);
        // Only the first matching record needs removing, as installHook never adds a hook twice to
        // one target.
        for (HookChainRecord* pRecord = pTarget->m_pHead; pRecord; pRecord = pRecord->m_pNext) {
            if (pRecord->m_pHook == this) {
                pTarget->removeRecord(pRecord);
                break;
            }
        }
    }
}

bool EventHook::onHookEvent(EventHookHandle handle, HookableEventTarget* target,
                            unsigned int eventId, EventData* data)
{
    HookChainRecord* pRecord = handle.getRecord();
    if (!pRecord)
        return target ? target->onEvent(eventId, data) : false;
    // Forwarding passes the event to the next, older hook, and after the oldest one to the owning
    // target's onEvent.
    if (HookChainRecord* pNext = pRecord->m_pNext)
        return pNext->m_pHook->onHookEvent(EventHookHandle(pNext), target, eventId, data);
    return pRecord->m_pOwner->onEvent(eventId, data);
}

HookTargetEntry* EventHook::findEntry(const HookableEventTarget* pTarget) const
{
    for (HookTargetEntry* pEntry = m_pHead; pEntry; pEntry = pEntry->m_pNext) {
        if (pEntry->m_pTarget == pTarget)
            return pEntry;
    }
    return nullptr;
}

void EventHook::removeEntry(HookTargetEntry* pEntry)
{
    if (pEntry->m_pPrev)
        pEntry->m_pPrev->m_pNext = pEntry->m_pNext;
    else
        m_pHead = pEntry->m_pNext;
    if (pEntry->m_pNext)
        pEntry->m_pNext->m_pPrev = pEntry->m_pPrev;
    else
        m_pTail = pEntry->m_pPrev;
    delete pEntry;
}

} // namespace UIA
} // namespace OM
