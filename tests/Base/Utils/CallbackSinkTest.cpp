/*
 * Exercises CallbackSink, a registry of opaque listener pointers whose add and remove requests are
 * queued and take effect when the next dispatch runs. Each test builds a sink and submits requests
 * through addSink and removeSink, some with atomic done flags. It then reads back, through
 * dispatchNames, the order in which a dispatch visits listeners. The fixture supplies 26
 * one-letter listeners, so an expected call order reads as a string such as "CAB". The tests cover
 * request order, done flags, removal during a dispatch, exceptions, a lock set up after
 * construction, and many threads submitting while one thread dispatches.
 */
#include "Base/Utils/CallbackSink.h"

#include "LibraryScope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// To the sink a listener is only an address; its one-letter name lets a dispatch's call order be
// recorded as a string.
struct Listener {
    char m_cName;
};

// The names of the listeners one dispatch calls, in call order.
std::string dispatchNames(CallbackSink& sink)
{
    std::string names;
    // The sink hands each listener back as void*, so the cast restores the Listener pointer that
    // addSink was given.
    sink.dispatch([&names](void* pSink) { names.push_back(static_cast<Listener*>(pSink)->m_cName); });
    return names;
}

// The registry's lock takes its record from the library's pool: start the
// library for the suite unless someone else already did.
class CallbackSinkTestBase : public omtest::LibraryTest {
protected:
    // Expects an upper-case letter: 'A' gives element 0 and 'Z' element 25.
    Listener* listener(char cName) { return &m_listeners[cName - 'A']; }

    // Each letter has a fixed address, so adding the same letter twice submits the same pointer;
    // the duplicate cases below rely on this.
    Listener m_listeners[26] = {{'A'}, {'B'}, {'C'}, {'D'}, {'E'}, {'F'}, {'G'}, {'H'}, {'I'},
                                {'J'}, {'K'}, {'L'}, {'M'}, {'N'}, {'O'}, {'P'}, {'Q'}, {'R'},
                                {'S'}, {'T'}, {'U'}, {'V'}, {'W'}, {'X'}, {'Y'}, {'Z'}};
};

class CallbackSinkTest : public CallbackSinkTestBase {};
class CallbackSinkConcurrency : public CallbackSinkTestBase {};

// Requests submitted before one dispatch: "+A" adds A, "-A" removes it.
TEST_F(CallbackSinkTest, PendingRequestsAreAppliedInSubmissionOrder)
{
    // pCalled is the call order expected from the first dispatch after all of the case's requests
    // are queued.
    struct Case {
        std::vector<std::string> requests;
        const char* pCalled;
    };
    // Duplicate adds collapse ("+A +A" calls A once), removing an unknown listener changes
    // nothing, and a listener removed and added again goes to the end: "+A +B +C -B +B" yields
    // "ACB".
    const Case cases[] = {
        {{"+A", "+B", "-A"}, "B"},
        {{"-A", "+A"}, "A"},
        {{"+A", "-A"}, ""},
        {{"+A", "+A"}, "A"},
        {{"-A"}, ""},
        {{"+C", "+A", "+B"}, "CAB"},
        {{"+A", "+B", "+C", "-B", "+B"}, "ACB"},
        {{}, ""},
    };
    // Each case uses a fresh sink, so listeners left by one case cannot show up in the next.
    for (const Case& c : cases) {
        std::string trace;
        for (const std::string& r : c.requests)
            trace += r + " ";
        SCOPED_TRACE(trace);
        // Passing true gives the sink its lock at construction; StaticRegistryGetsItsLockLater
        // passes false and calls initLock itself.
        CallbackSink sink(true);
        for (const std::string& r : c.requests) {
            if (r[0] == '+')
                sink.addSink(listener(r[1]));
            else
                sink.removeSink(listener(r[1]));
        }
        EXPECT_EQ(dispatchNames(sink), c.pCalled);
        // Nothing pending any more: a second dispatch calls the same.
        EXPECT_EQ(dispatchNames(sink), c.pCalled);
    }
}

// The flags are std::atomic<bool> so that a submitting thread can poll them while another thread
// dispatches, as the concurrency test does.
TEST_F(CallbackSinkTest, DoneFlagIsSetWhenTheRequestIsApplied)
{
    CallbackSink sink(true);
    std::atomic<bool> added{false};
    std::atomic<bool> addedAgain{false};
    std::atomic<bool> removedUnknown{false};
    sink.addSink(listener('A'), &added);
    sink.addSink(listener('A'), &addedAgain);
    sink.removeSink(listener('B'), &removedUnknown);
    EXPECT_FALSE(added.load());

    EXPECT_EQ(dispatchNames(sink), "A");
    EXPECT_TRUE(added.load());
    // Requests that change nothing report done all the same.
    EXPECT_TRUE(addedAgain.load());
    EXPECT_TRUE(removedUnknown.load());
}

// 26 adds followed by 13 removes (A, C, ..., Y) queue 39 requests before a single dispatch; all of
// them must be kept, leaving B, D, ..., Z.
TEST_F(CallbackSinkTest, MoreRequestsThanPreparedNodesAreAllKept)
{
    CallbackSink sink(true);
    for (char c = 'A'; c <= 'Z'; ++c)
        sink.addSink(listener(c));
    for (char c = 'A'; c <= 'Z'; c += 2)
        sink.removeSink(listener(c));
    EXPECT_EQ(dispatchNames(sink), "BDFHJLNPRTVXZ");
}

TEST_F(CallbackSinkTest, RemovalDuringDispatchTakesEffectAtTheNextOne)
{
    CallbackSink sink(true);
    sink.addSink(listener('A'));
    sink.addSink(listener('B'));
    std::string names;
    // The callback runs inside dispatch, so the removeSink below is a request made while the
    // listener set is being walked.
    sink.dispatch([&](void* pSink) {
        Listener* pListener = static_cast<Listener*>(pSink);
        names.push_back(pListener->m_cName);
        EXPECT_TRUE(sink.isInDispatch());
        if (pListener->m_cName == 'A')
            sink.removeSink(listener('B'));
    });
    // B was still called in this dispatch, because the removal queued during A's call does not
    // change the set being walked.
    EXPECT_EQ(names, "AB");
    EXPECT_FALSE(sink.isInDispatch());
    EXPECT_EQ(dispatchNames(sink), "A");
}

TEST_F(CallbackSinkTest, ListenerExceptionEndsTheDispatchCleanly)
{
    CallbackSink sink(true);
    sink.addSink(listener('A'));
    // The listener's exception propagates out of dispatch to the caller.
    EXPECT_THROW(sink.dispatch([](void*) { throw std::runtime_error("listener failed"); }), std::runtime_error);
    EXPECT_FALSE(sink.isInDispatch());
    // The lock was left: another thread can dispatch.
    std::string names;
    // If the failed dispatch had kept its lock, this thread would block and the join would not
    // return.
    std::thread other([&] { names = dispatchNames(sink); });
    other.join();
    EXPECT_EQ(names, "A");
}

TEST_F(CallbackSinkTest, DestroyedWithPendingRequestsAppliesNone)
{
    // The flag outlives the sink so that it can be read after the sink is destroyed.
    std::atomic<bool> done{false};
    {
        CallbackSink sink(true);
        sink.addSink(listener('A'), &done);
        sink.removeSink(listener('A'));
    }
    // Destroying the sink discards queued requests without setting their done flags.
    EXPECT_FALSE(done.load());
}

TEST_F(CallbackSinkTest, StaticRegistryGetsItsLockLater)
{
    // false builds the sink without a lock; requests can still be queued, and the queued add is
    // applied by the first dispatch after initLock.
    CallbackSink sink(false);
    EXPECT_FALSE(sink.isLockInitialized());
    sink.addSink(listener('A'));
    ASSERT_TRUE(sink.initLock());
    EXPECT_EQ(dispatchNames(sink), "A");
    // deInitLock undoes initLock and returns the sink to its unlocked state.
    sink.deInitLock();
    EXPECT_FALSE(sink.isLockInitialized());
}

// Threads add and remove their listeners while the owner dispatches: every
// request is applied exactly once, each in its thread's order, and none waits
// for the registry's lock.
TEST_F(CallbackSinkConcurrency, RequestsFromManyThreadsDuringDispatches)
{
    // Each worker runs 200 rounds, and every add and every remove must be applied by a dispatch on
    // the owner thread before the worker goes on: 6 × 200 × 2 = 2400 waits.
    const int kThreads = 6;
    const int kRounds = 200;
    CallbackSink sink(true);
    std::atomic<bool> stop{false};
    std::atomic<long> calls{0};

    std::thread owner([&] {
        // The owner keeps dispatching until all workers are done; without these dispatches no done
        // flag would be set and the workers would spin forever.
        while (!stop.load()) {
            sink.dispatch([&](void* pSink) {
                ASSERT_NE(pSink, nullptr);
                calls.fetch_add(1);
            });
            std::this_thread::yield();
        }
    });

    // Each worker has its own listener, so no two workers submit requests for the same pointer.
    std::vector<Listener> own(kThreads);
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            // own is sized before any thread starts and is never resized, so this pointer stays
            // valid.
            Listener* pMine = &own[static_cast<std::size_t>(t)];
            for (int round = 0; round < kRounds; ++round) {
                std::atomic<bool> added{false};
                sink.addSink(pMine, &added);
                // The worker spins rather than blocking, because only a dispatch on the owner
                // thread reports the request as done.
                while (!added.load())
                    std::this_thread::yield();
                std::atomic<bool> removed{false};
                sink.removeSink(pMine, &removed);
                while (!removed.load())
                    std::this_thread::yield();
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    // stop is set only after every worker has joined, so no worker is left waiting for a dispatch
    // that never comes.
    stop.store(true);
    owner.join();

    // Each worker's last request was a removal that had already been applied, so the set ends up
    // empty.
    EXPECT_EQ(dispatchNames(sink), "");
    EXPECT_GT(calls.load(), 0);
}

} // namespace
