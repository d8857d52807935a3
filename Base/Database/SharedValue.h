#pragma once
// A value of a record that most records leave at its default and that, where
// set, many records hold alike: every copy of a record, and records made one
// after the other from the same value (the tracks a collection file reader
// makes with its folder). The value lives in one immutable node shared by
// count, so a record carries one pointer and a copy allocates nothing. Reads
// of a default value give one shared T(); IsDefault must hold for T().
//
// The count is atomic: records are copied on one thread and destroyed on
// another. A value is never changed in place, only replaced.

#include <atomic>
#include <cstdint>

template <class T, class IsDefault>
class SharedValue {
public:
    SharedValue() noexcept = default;
    SharedValue(const SharedValue& other) noexcept : m_pNode(other.m_pNode) { addRef(); }
    SharedValue& operator=(const SharedValue& other) noexcept
    {
        if (m_pNode != other.m_pNode) {
            Node* pOld = m_pNode;
            m_pNode = other.m_pNode;
            addRef();
            release(pOld);
        }
        return *this;
    }
    ~SharedValue() { release(m_pNode); }

    // Holds the value. Same(a, b) tells whether a held value may stand for
    // the given one: the last value made into a node on this thread is taken
    // again when it may.
    template <class Same>
    void assign(const T& value, Same same)
    {
        if (IsDefault()(value)) {
            *this = SharedValue();
            return;
        }
        thread_local SharedValue s_last;
        if (!s_last.m_pNode || !same(s_last.m_pNode->value, value)) {
            SharedValue made;
            made.m_pNode = new Node(value);
            s_last = made;
        }
        *this = s_last;
    }

    const T& get() const noexcept { return m_pNode ? m_pNode->value : none(); }

private:
    struct Node {
        explicit Node(const T& v) : value(v) {}
        std::atomic<std::uint32_t> count{1};
        const T value;
    };

    static const T& none() noexcept
    {
        static const T s_none{};
        return s_none;
    }
    void addRef() noexcept
    {
        if (m_pNode)
            m_pNode->count.fetch_add(1, std::memory_order_relaxed);
    }
    static void release(Node* pNode) noexcept
    {
        if (pNode && pNode->count.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete pNode;
    }

    Node* m_pNode = nullptr;
};
