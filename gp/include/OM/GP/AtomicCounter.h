#pragma once
// 32-bit signed counter changed only by atomic additions.

#include <atomic>
#include <cstdint>

namespace OM {
namespace GP {

class AtomicCounter {
public:
    constexpr AtomicCounter() noexcept : m_nValue(0) {}
    constexpr AtomicCounter(int value) noexcept : m_nValue(value) {}
    // Copies take the current value.
    AtomicCounter(const AtomicCounter& other) noexcept : m_nValue(other.get()) {}
    AtomicCounter& operator=(const AtomicCounter& other) noexcept
    {
        set(other.get());
        return *this;
    }
    ~AtomicCounter() = default;

    // Adds delta; gives the value before the addition.
    int fetchAdd(int delta) noexcept { return m_nValue.fetch_add(delta); }
    // Give the value after the change.
    int operator++() noexcept { return m_nValue.fetch_add(1) + 1; }
    int operator--() noexcept { return m_nValue.fetch_sub(1) - 1; }

    int get() const noexcept { return m_nValue.load(); }
    void set(int value) noexcept { m_nValue.store(value); }

private:
    std::atomic<std::int32_t> m_nValue;
};

} // namespace GP
} // namespace OM
