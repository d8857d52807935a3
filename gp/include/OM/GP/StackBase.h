#pragma once
// Head of a lock-free stack of pre-allocated nodes. The head is one 64-bit
// word {top node, tag}, changed only by compare-and-exchange, and every
// successful change increments the tag, so a node that was popped and pushed
// back between another thread's read and exchange is never mistaken for an
// unchanged stack (the ABA problem). Nodes are named by 32-bit handles
// (0: none) rather than pointers, which keeps the word at 64 bits; the owner
// maps handles to nodes and never frees a node while the stack is in use, so
// reading the link of a node another thread popped meanwhile is harmless.
//
// A 32-bit tag can in theory come round again, but only for a thread stalled
// between its read and its exchange across 2^32 changes of the same stack.

#include <atomic>
#include <cstdint>

namespace OM {
namespace GP {
namespace Atomic {

class StackBase {
public:
    using Word = std::uint64_t;

    static constexpr std::uint32_t topOf(Word word) noexcept { return static_cast<std::uint32_t>(word); }
    static constexpr std::uint32_t tagOf(Word word) noexcept { return static_cast<std::uint32_t>(word >> 32); }
    static constexpr Word makeWord(std::uint32_t top, std::uint32_t tag) noexcept
    {
        return (Word(tag) << 32) | top;
    }

    // Empty stack, tag 0. Chooses the lock-free mode if none was chosen yet.
    StackBase() noexcept;
    ~StackBase() = default;
    StackBase(const StackBase&) = delete;
    StackBase& operator=(const StackBase&) = delete;

    // Library start: chooses the lock-free mode if none was chosen yet.
    static void staticInit() noexcept;
    static void staticDeinit() noexcept {}
    // Hooks of a locked mode that nothing selects; they do nothing.
    void lockCS() noexcept {}
    void unlockCS() noexcept {}

    // 0 not yet chosen, 1 lock-free (the only mode there is).
    static std::atomic<std::int32_t> s_eMode;

    Word read() const noexcept { return m_pair.load(std::memory_order_acquire); }
    bool isEmpty() const noexcept { return topOf(read()) == 0; }

    // link(handle) gives the std::atomic<std::uint32_t>& that holds the
    // node's next handle.
    template <class Link>
    void push(std::uint32_t node, Link&& link) noexcept
    {
        Word current = m_pair.load(std::memory_order_relaxed);
        for (;;) {
            link(node).store(topOf(current), std::memory_order_relaxed);
            if (m_pair.compare_exchange_weak(current, makeWord(node, tagOf(current) + 1),
                                             std::memory_order_release, std::memory_order_relaxed))
                return;
        }
    }

    // The handle of the node taken, 0 when the stack is empty.
    template <class Link>
    std::uint32_t pop(Link&& link) noexcept
    {
        Word current = m_pair.load(std::memory_order_acquire);
        for (;;) {
            const std::uint32_t top = topOf(current);
            if (top == 0)
                return 0;
            const std::uint32_t next = link(top).load(std::memory_order_relaxed);
            if (m_pair.compare_exchange_weak(current, makeWord(next, tagOf(current) + 1),
                                             std::memory_order_acq_rel, std::memory_order_acquire))
                return top;
        }
    }

    // Takes the whole chain in one step; the caller then owns it (newest
    // first). 0 when the stack was empty.
    std::uint32_t detachAll() noexcept
    {
        Word current = m_pair.load(std::memory_order_acquire);
        for (;;) {
            const std::uint32_t top = topOf(current);
            if (top == 0)
                return 0;
            if (m_pair.compare_exchange_weak(current, makeWord(0, tagOf(current) + 1),
                                             std::memory_order_acq_rel, std::memory_order_acquire))
                return top;
        }
    }

private:
    std::atomic<Word> m_pair;
    static_assert(std::atomic<Word>::is_always_lock_free, "the stack head needs a lock-free 64-bit exchange");
};

} // namespace Atomic
} // namespace GP
} // namespace OM
