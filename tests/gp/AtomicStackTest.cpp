/*
 * Tests StackBase, a tagged head word, and PreAllocatedAtomicStack, onto which producers push
 * records that a consumer takes out in one unroll, using preallocated nodes. The Stack helper sets
 * the growth mode, allocates 16 nodes (or the count given) and calls deInit on destruction; drain
 * gathers one unroll's records into a vector, in push order when reverse is true and newest first
 * otherwise. Single-thread tests cover the head word and its tag, growth modes and drop counting,
 * node reuse, release of held records, and visitors that throw. The concurrency tests check that
 * each producer's records arrive exactly once and in push order.
 */
#include "OM/GP/PreAllocatedAtomicStack.h"
#include "OM/GP/StackBase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using OM::GP::PreAllocatedAtomicStack;
using OM::GP::Atomic::StackBase;

namespace {

// The owners' set-up: 16 nodes ahead and the given growth mode.
template <class T>
class Stack : public PreAllocatedAtomicStack<T> {
public:
    explicit Stack(std::int32_t mode, int nodes = 16)
    {
        this->setGrowthMode(mode);
        this->allocateElements(nodes);
    }
    ~Stack() override { this->deInit(); }

    std::vector<T> drain(bool reverse)
    {
        std::vector<T> seen;
        this->unroll([&](T& record) { seen.push_back(record); }, reverse);
        return seen;
    }
};

using Strings = std::vector<std::string>;

TEST(StackBaseTest, HeadWordAndTag)
{
    StackBase head;
    // s_eMode is static, so the value expected here applies to every StackBase.
    EXPECT_EQ(StackBase::s_eMode.load(), 1);
    EXPECT_EQ(head.read(), 0u);
    EXPECT_TRUE(head.isEmpty());
    // makeWord puts the tag in the upper 32 bits and the top handle in the lower 32: tag 3 and top
    // 7 give 0x0000000300000007.
    EXPECT_EQ(StackBase::makeWord(7, 3), 0x0000000300000007u);

    // Handles start at 1 so that 0 can mean empty; link maps handle h to links[h - 1], the
    // next-field that a push writes.
    std::atomic<std::uint32_t> links[3];
    auto link = [&](std::uint32_t handle) -> std::atomic<std::uint32_t>& { return links[handle - 1]; };
    head.push(1, link);
    head.push(2, link);
    EXPECT_EQ(StackBase::topOf(head.read()), 2u);
    // Each successful push, pop or detach bumps the tag: two pushes give 2, the pop 3, the
    // repeated push 4 and detachAll 5, so a reused top still gives a new word.
    EXPECT_EQ(StackBase::tagOf(head.read()), 2u);
    EXPECT_EQ(head.pop(link), 2u);
    head.push(2, link); // same top as before, but a new tag
    EXPECT_EQ(StackBase::tagOf(head.read()), 4u);
    // detachAll empties the stack in one step and returns the old top; the links show 2 pointing
    // to 1, and 1 ending the chain with 0.
    EXPECT_EQ(head.detachAll(), 2u);
    EXPECT_EQ(links[1].load(), 1u);
    EXPECT_EQ(links[0].load(), 0u);
    EXPECT_EQ(head.detachAll(), 0u);
    EXPECT_EQ(head.pop(link), 0u);
    EXPECT_EQ(StackBase::tagOf(head.read()), 5u); // failed operations change nothing
}

TEST(HandOverStackTest, VisitsInSubmissionOrderOrNewestFirst)
{
    Stack<std::string> stack(1);
    for (const char* record : {"A", "B", "C"})
        EXPECT_TRUE(stack.push(record));
    EXPECT_TRUE(stack.hasPending());
    // reverse true delivers in push order, A B C, and the unroll leaves nothing pending.
    EXPECT_EQ(stack.drain(true), Strings({"A", "B", "C"}));
    EXPECT_FALSE(stack.hasPending());
    for (const char* record : {"A", "B", "C"})
        stack.push(record);
    EXPECT_EQ(stack.drain(false), Strings({"C", "B", "A"}));
    EXPECT_TRUE(stack.drain(true).empty()); // nothing pending: no visit
}

TEST(HandOverStackTest, GrowthModes)
{
    struct Case {
        std::int32_t mode;
        std::int32_t countAfter;
        std::size_t delivered;
        std::uint64_t dropped;
    };
    // With 16 nodes full, the 17th push: doubling gives 32 nodes and eGrowthOne gives 17, while
    // eGrowthNone or any unknown mode refuses the push and counts one drop.
    const Case cases[] = {
        {PreAllocatedAtomicStack<int>::eGrowthDouble, 32, 17, 0},
        {PreAllocatedAtomicStack<int>::eGrowthOne, 17, 17, 0},
        {PreAllocatedAtomicStack<int>::eGrowthNone, 16, 16, 1},
        {0, 16, 16, 1}, // any other mode adds nothing either
        {7, 16, 16, 1},
    };
    for (const Case& c : cases) {
        Stack<int> stack(c.mode);
        for (int i = 0; i < 16; ++i)
            ASSERT_TRUE(stack.push(i));
        EXPECT_EQ(stack.push(16), c.dropped == 0) << "mode " << c.mode;
        EXPECT_EQ(stack.getElementCount(), c.countAfter) << "mode " << c.mode;
        EXPECT_EQ(stack.getDroppedCount(), c.dropped) << "mode " << c.mode;
        // Delivered records come out as 0, 1, 2 and so on, in push order.
        const auto seen = stack.drain(true);
        EXPECT_EQ(seen.size(), c.delivered) << "mode " << c.mode;
        for (std::size_t i = 0; i < seen.size(); ++i)
            EXPECT_EQ(seen[i], static_cast<int>(i));
    }
}

TEST(HandOverStackTest, ConstructedStackHasNoNodeAndDropsUntilGiven)
{
    // A default-constructed stack has mode eGrowthNone and no nodes, so the first push is dropped.
    PreAllocatedAtomicStack<int> stack;
    EXPECT_EQ(stack.getGrowthMode(), PreAllocatedAtomicStack<int>::eGrowthNone);
    EXPECT_EQ(stack.getElementCount(), 0);
    EXPECT_FALSE(stack.push(1));
    EXPECT_EQ(stack.getDroppedCount(), 1u);
    stack.setGrowthMode(PreAllocatedAtomicStack<int>::eGrowthDouble);
    // Each push that finds no free node doubles the count from 0: first to 1, then 2, then 4.
    EXPECT_TRUE(stack.push(2)); // grows from nothing to one node
    EXPECT_EQ(stack.getElementCount(), 1);
    EXPECT_TRUE(stack.push(3));
    EXPECT_EQ(stack.getElementCount(), 2);
    EXPECT_TRUE(stack.push(4));
    EXPECT_EQ(stack.getElementCount(), 4);
    stack.deInit();
}

TEST(HandOverStackTest, NodesComeBackAfterAnUnroll)
{
    Stack<int> stack(PreAllocatedAtomicStack<int>::eGrowthNone);
    // With no growth, three rounds of 16 pushes succeed only if each unroll, in either direction,
    // hands every node back for reuse.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 16; ++i)
            ASSERT_TRUE(stack.push(i));
        EXPECT_EQ(stack.drain(round % 2 == 0).size(), 16u);
    }
    EXPECT_EQ(stack.getElementCount(), 16);
    EXPECT_EQ(stack.getDroppedCount(), 0u);
}

TEST(HandOverStackTest, DeInitReleasesWhatRecordsHold)
{
    auto shared = std::make_shared<int>(5);
    Stack<std::shared_ptr<int>> stack(PreAllocatedAtomicStack<int>::eGrowthDouble);
    stack.push(shared);
    stack.push(shared);
    EXPECT_EQ(stack.drain(true).size(), 2u);
    // Visited records stay in their free nodes until reused or freed.
    EXPECT_EQ(shared.use_count(), 3);
    stack.push(shared); // waiting, never visited
    // deInit destroys the waiting record and the two copies left in free nodes, leaving only the
    // local pointer, and frees every node.
    stack.deInit();
    EXPECT_EQ(shared.use_count(), 1);
    EXPECT_EQ(stack.getElementCount(), 0);

    // After deInit a growing stack starts over.
    EXPECT_TRUE(stack.push(shared));
    EXPECT_EQ(stack.getElementCount(), 1);
}

TEST(HandOverStackTest, AThrowingVisitLosesNoNode)
{
    Stack<int> stack(PreAllocatedAtomicStack<int>::eGrowthNone);
    for (bool reverse : {true, false}) {
        for (int i = 0; i < 16; ++i)
            ASSERT_TRUE(stack.push(i));
        int visits = 0;
        // The visitor throws on its third record. The 16 pushes that follow must still succeed
        // without growth, so every node came back, and the later drain sees only the new 16, so
        // unvisited records are not kept pending.
        EXPECT_THROW(stack.unroll(
                         [&](int&) {
                             if (++visits == 3)
                                 throw std::runtime_error("visit failed");
                         },
                         reverse),
                     std::runtime_error);
        for (int i = 0; i < 16; ++i)
            EXPECT_TRUE(stack.push(i)) << "reverse " << reverse;
        EXPECT_EQ(stack.drain(true).size(), 16u);
    }
}

TEST(HandOverStackTest, ManyNodesAcrossSegments)
{
    // From one node with doubling, 5000 pushes grow the count through 1, 2, 4 and on to 8192, the
    // first power of two at or above 5000.
    Stack<int> stack(PreAllocatedAtomicStack<int>::eGrowthDouble, 1);
    constexpr int kRecords = 5000;
    for (int i = 0; i < kRecords; ++i)
        ASSERT_TRUE(stack.push(i));
    EXPECT_EQ(stack.getElementCount(), 8192);
    const auto seen = stack.drain(true);
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kRecords));
    for (int i = 0; i < kRecords; ++i)
        ASSERT_EQ(seen[i], i);
}

struct Record {
    int producer = -1;
    int sequence = -1;
};

// Several producers push while one consumer unrolls, over many rounds; every
// producer's records must come out exactly once and in the order it pushed them.
TEST(HandOverStackConcurrency, MultiProducerPushesDrainInSubmissionOrder)
{
    // 6 producers × 40 rounds × 250 = 60000 records, starting from 4 nodes with doubling.
    constexpr int kProducers = 6;
    constexpr int kRounds = 40;
    constexpr int kPerRound = 250;
    Stack<Record> stack(PreAllocatedAtomicStack<Record>::eGrowthDouble, 4);

    std::vector<int> next(kProducers, 0);
    std::size_t received = 0;
    bool inOrder = true;
    // Runs only on the consumer thread, so next, received and inOrder need no lock; a record is in
    // order only if its sequence is the next one expected from its producer.
    auto consume = [&](Record& record) {
        ++received;
        if (record.producer < 0 || record.producer >= kProducers || record.sequence != next[record.producer])
            inOrder = false;
        else
            ++next[record.producer];
    };

    std::atomic<int> running{kProducers};
    std::atomic<int> roundsDone{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            int sequence = 0;
            for (int round = 0; round < kRounds; ++round) {
                for (int i = 0; i < kPerRound; ++i)
                    stack.push(Record{p, sequence++});
                // roundsDone counts finished rounds across all producers; after its first round a
                // producer waits until 6 − 3 = 3 rounds have finished in total.
                ++roundsDone;
                // Let the rounds of the producers overlap only loosely.
                while (roundsDone.load() < (round + 1) * kProducers - kProducers / 2)
                    std::this_thread::yield();
            }
            --running;
        });
    }
    std::size_t unrolls = 0;
    while (running.load() > 0) {
        // A nonzero result means something was delivered; more than one such unroll shows that
        // delivery overlapped the pushes.
        if (stack.unroll(consume, true))
            ++unrolls;
        std::this_thread::yield();
    }
    for (auto& producer : producers)
        producer.join();
    // A last unroll after the joins picks up whatever was pushed after the loop's final unroll.
    stack.unroll(consume, true);

    EXPECT_TRUE(inOrder);
    EXPECT_EQ(received, static_cast<std::size_t>(kProducers * kRounds * kPerRound));
    for (int p = 0; p < kProducers; ++p)
        EXPECT_EQ(next[p], kRounds * kPerRound) << "producer " << p;
    EXPECT_GT(unrolls, 1u);
    EXPECT_EQ(stack.getDroppedCount(), 0u);
}

// When the pushes of several threads are ordered among themselves, the
// consumer sees exactly that order.
TEST(HandOverStackConcurrency, OrderedSubmissionsFromManyThreadsKeepTheirOrder)
{
    constexpr int kProducers = 4;
    constexpr int kPerProducer = 3000;
    // This stack grows one node at a time.
    Stack<Record> stack(PreAllocatedAtomicStack<Record>::eGrowthOne, 16);
    std::mutex order;
    int ticket = 0;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kPerProducer; ++i) {
                // The lock makes ticket numbers and push order the same total order across all
                // threads.
                std::lock_guard<std::mutex> lock(order);
                stack.push(Record{p, ticket++});
            }
        });
    }
    int expected = 0;
    bool inOrder = true;
    auto consume = [&](Record& record) {
        if (record.sequence != expected++)
            inOrder = false;
    };
    // Drains until an unroll finds nothing, then joins that producer; one more unroll after the
    // loop collects whatever is left.
    for (auto& producer : producers) {
        while (stack.unroll(consume, true) > 0) {
        }
        producer.join();
    }
    stack.unroll(consume, true);
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(expected, kProducers * kPerProducer);
}

// Without growth, every push either arrives or is counted as dropped.
TEST(HandOverStackConcurrency, DropsWithoutGrowthAreCounted)
{
    constexpr int kProducers = 4;
    constexpr int kPushes = 5000;
    // No growth: 32 nodes are all this stack will ever have, as the last check confirms.
    Stack<Record> stack(PreAllocatedAtomicStack<Record>::eGrowthNone, 32);
    std::atomic<int> accepted{0};
    std::atomic<int> running{kProducers};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kPushes; ++i) {
                if (stack.push(Record{p, i}))
                    ++accepted;
            }
            --running;
        });
    }
    std::vector<int> last(kProducers, -1);
    std::size_t received = 0;
    bool inOrder = true;
    auto consume = [&](Record& record) {
        ++received;
        // Dropped pushes leave gaps in a producer's sequence, so order is checked as strictly
        // increasing rather than consecutive.
        if (record.sequence <= last[record.producer])
            inOrder = false;
        last[record.producer] = record.sequence;
    };
    while (running.load() > 0)
        stack.unroll(consume, true);
    for (auto& producer : producers)
        producer.join();
    stack.unroll(consume, true);

    EXPECT_TRUE(inOrder);
    EXPECT_EQ(received, static_cast<std::size_t>(accepted.load()));
    // Every push counts exactly once, either delivered or dropped: 20000 minus the accepted ones.
    EXPECT_EQ(stack.getDroppedCount(), static_cast<std::uint64_t>(kProducers * kPushes - accepted.load()));
    EXPECT_EQ(stack.getElementCount(), 32);
}

} // namespace
