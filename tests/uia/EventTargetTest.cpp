/*
 * Tests the hook chain of event targets. A RecordingTarget and RecordingHooks all append to one
 * shared log, and each test compares that log, in order, with the path an event took. Hooks
 * installed on a HookableEventTarget see sendEvent's event newest first. Each hook passes it on by
 * calling the base onHookEvent, which leads to the next older hook and finally to the target's
 * onEvent, whose result travels back through the chain. The tests also pin down installing twice,
 * hooks that stop an event, one hook shared by two targets, and destroying hooks or targets in any
 * order.
 */
#include "OM/UIA/EventTarget.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using OM::UIA::EventData;
using OM::UIA::EventHook;
using OM::UIA::EventTarget;
using OM::UIA::HookableEventTarget;

namespace {

// The data every event in these tests carries; RecordingTarget::onEvent casts to it without a
// check, so each sendEvent here must pass a Payload.
struct Payload : EventData {
    int m_nValue = 0;
};

using Log = std::vector<std::string>;

class RecordingTarget : public HookableEventTarget {
public:
    RecordingTarget(Log& log, std::string name, bool result)
        : m_log(log), m_sName(std::move(name)), m_bResult(result)
    {
    }
    // Logs "name:event:value", e.g. "T:42:7", and answers with the fixed result given at
    // construction, so a test can tell the target's answer apart from a hook's.
    bool onEvent(unsigned int eventId, EventData* data) override
    {
        m_log.push_back(m_sName + ":" + std::to_string(eventId) + ":" +
                        std::to_string(static_cast<Payload*>(data)->m_nValue));
        return m_bResult;
    }

private:
    Log& m_log;
    std::string m_sName;
    bool m_bResult;
};

// Passes the event on unless it is told to stop it.
class RecordingHook : public EventHook {
public:
    RecordingHook(Log& log, std::string name, bool stop = false, bool stopResult = false)
        : m_log(log), m_sName(std::move(name)), m_bStop(stop), m_bStopResult(stopResult)
    {
    }
    bool onHookEvent(EventHookHandle handle, HookableEventTarget* target, unsigned int eventId,
                     EventData* data) override
    {
        // The target's address shows which target the hook was called for; tests build the same
        // text with at().
        m_log.push_back(m_sName + "@" + std::to_string(reinterpret_cast<std::uintptr_t>(target)));
        // Counted before deciding whether to stop, so a stopping hook counts its own call too.
        ++m_nSeen;
        if (m_bStop)
            return m_bStopResult;
        // Passing on through the base lets the next older hook, or the target when none is left,
        // handle the event.
        return EventHook::onHookEvent(handle, target, eventId, data);
    }
    int m_nSeen = 0;

private:
    Log& m_log;
    std::string m_sName;
    bool m_bStop;
    bool m_bStopResult;
};

// A target's address as text, matching what RecordingHook logs after "@".
std::string at(const HookableEventTarget& target)
{
    return std::to_string(reinterpret_cast<std::uintptr_t>(&target));
}

TEST(EventTarget, PlainTargetsHandleNothingByDefault)
{
    EventTarget plain;
    Payload payload;
    // Neither the base onEvent nor a send to a target without hooks handles the event: both answer
    // false.
    EXPECT_FALSE(plain.onEvent(1, &payload));

    HookableEventTarget hookable;
    EXPECT_FALSE(hookable.sendEvent(1, &payload));
}

TEST(EventTarget, SendWithoutHooksReturnsTheTargetsResult)
{
    // Run with both results, so a target that always answered the same could not pass by chance.
    for (bool result : {true, false}) {
        Log log;
        RecordingTarget target(log, "T", result);
        Payload payload;
        payload.m_nValue = 7;
        EXPECT_EQ(result, target.sendEvent(42, &payload));
        EXPECT_EQ(Log({"T:42:7"}), log);
    }
}

TEST(EventTarget, NewestHookSeesTheEventFirstAndTheResultTravelsBack)
{
    Log log;
    RecordingTarget target(log, "T", true);
    RecordingHook h1(log, "H1");
    RecordingHook h2(log, "H2");
    RecordingHook h3(log, "H3");
    target.installHook(&h1);
    target.installHook(&h2);
    target.installHook(&h3);

    Payload payload;
    payload.m_nValue = 3;
    EXPECT_TRUE(target.sendEvent(9, &payload));
    const std::string t = at(target);
    // Installed as H1, H2, H3, so H3 sees the event first and T last; T's true result comes back
    // through all three hooks.
    EXPECT_EQ(Log({"H3@" + t, "H2@" + t, "H1@" + t, "T:9:3"}), log);
}

TEST(EventTarget, InstallingTwiceKeepsOneInstallation)
{
    Log log;
    RecordingTarget target(log, "T", false);
    RecordingHook hook(log, "H");
    target.installHook(&hook);
    target.installHook(&hook);
    Payload payload;
    target.sendEvent(1, &payload);
    // One hook call plus one target call: the second install left the chain as it was.
    EXPECT_EQ(1, hook.m_nSeen);
    EXPECT_EQ(2u, log.size());
}

TEST(EventTarget, AHookThatDoesNotPassOnStopsTheEvent)
{
    for (bool stopResult : {true, false}) {
        Log log;
        // The target answers the opposite, so the result equals stopResult only if it came from
        // the stopper.
        RecordingTarget target(log, "T", !stopResult);
        RecordingHook older(log, "Old");
        RecordingHook stopper(log, "Stop", true, stopResult);
        target.installHook(&older);
        target.installHook(&stopper);
        Payload payload;
        EXPECT_EQ(stopResult, target.sendEvent(5, &payload));
        // Neither the older hook nor the target is reached once the newest hook stops the event.
        EXPECT_EQ(Log({"Stop@" + at(target)}), log);
        EXPECT_EQ(0, older.m_nSeen);
    }
}

TEST(EventTarget, OneHookOnTwoTargetsSeesEachWithItsOwnTarget)
{
    Log log;
    RecordingTarget a(log, "A", true);
    RecordingTarget b(log, "B", false);
    RecordingHook hook(log, "H");
    a.installHook(&hook);
    b.installHook(&hook);

    Payload payload;
    EXPECT_TRUE(a.sendEvent(1, &payload));
    EXPECT_FALSE(b.sendEvent(2, &payload));
    // The same hook logs each target's own address, and each send returns its own target's result.
    EXPECT_EQ(Log({"H@" + at(a), "A:1:0", "H@" + at(b), "B:2:0"}), log);
}

TEST(EventTarget, DestroyingAHookTakesItOutOfEveryChain)
{
    Log log;
    RecordingTarget a(log, "A", true);
    RecordingTarget b(log, "B", true);
    RecordingHook keep(log, "Keep");
    a.installHook(&keep);
    {
        RecordingHook gone(log, "Gone");
        a.installHook(&gone);
        b.installHook(&gone);
    }
    // Gone was destroyed at the end of the block while installed on both targets; a still reaches
    // Keep, and b goes straight to its own handler.
    Payload payload;
    a.sendEvent(1, &payload);
    b.sendEvent(2, &payload);
    EXPECT_EQ(Log({"Keep@" + at(a), "A:1:0", "B:2:0"}), log);
}

TEST(EventTarget, DestroyingATargetTakesItOutOfItsHooks)
{
    Log log;
    RecordingHook hook(log, "H");
    auto first = std::make_unique<RecordingTarget>(log, "A", true);
    RecordingTarget second(log, "B", true);
    first->installHook(&hook);
    second.installHook(&hook);
    // The hook is still installed on first when first dies, so the hook must drop that target.
    first.reset();

    // The hook may be installed on a new target at the old one's address and
    // still be seen there only once.
    RecordingTarget third(log, "C", true);
    third.installHook(&hook);
    Payload payload;
    second.sendEvent(1, &payload);
    third.sendEvent(2, &payload);
    EXPECT_EQ(Log({"H@" + at(second), "B:1:0", "H@" + at(third), "C:2:0"}), log);
}

TEST(EventTarget, HooksDestroyedInAnyOrderLeaveTheChainIntact)
{
    Log log;
    RecordingTarget target(log, "T", true);
    auto h1 = std::make_unique<RecordingHook>(log, "H1");
    auto h2 = std::make_unique<RecordingHook>(log, "H2");
    auto h3 = std::make_unique<RecordingHook>(log, "H3");
    target.installHook(h1.get());
    target.installHook(h2.get());
    target.installHook(h3.get());
    // Removing the middle hook must link H3 straight to H1.
    h2.reset();
    Payload payload;
    target.sendEvent(1, &payload);
    const std::string t = at(target);
    EXPECT_EQ(Log({"H3@" + t, "H1@" + t, "T:1:0"}), log);

    log.clear();
    h3.reset();
    h1.reset();
    target.sendEvent(2, &payload);
    // With every hook gone, the event goes straight to the target.
    EXPECT_EQ(Log({"T:2:0"}), log);
}

} // namespace
