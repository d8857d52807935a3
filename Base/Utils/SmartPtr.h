#pragma once
// Holder of one reference on a RefCount object.
//
// Made from a plain pointer it takes the reference unconditionally: use it
// only for an object known to be alive (a factory's new object, a cast of an
// object another SmartPtr holds). Made or assigned from another SmartPtr it
// uses addRef(false) and comes out empty when that object's count already
// reached 0 on another thread. The held pointer is only ever replaced by an
// atomic exchange, so a SmartPtr may be copied on one thread while another
// assigns or resets it.
//
// Factories: a class derived from RefCount is made by a static create() that
// returns SmartPtr<T>(new T(...)), holding the first reference.

#include "Base/Utils/RefCount.h"

#include <atomic>
#include <cstddef>
#include <type_traits>
#include <utility>

template <class T>
class SmartPtr {
public:
    SmartPtr() noexcept : m_pObject(nullptr) {}
    SmartPtr(std::nullptr_t) noexcept : m_pObject(nullptr) {}
    explicit SmartPtr(T* pObject) noexcept : m_pObject(pObject)
    {
        if (pObject)
            pObject->addRef(true);
    }
    SmartPtr(const SmartPtr& other) noexcept : m_pObject(nullptr) { assignFromSmartPointer(other.get()); }
    template <class U, class = typename std::enable_if<std::is_convertible<U*, T*>::value>::type>
    SmartPtr(const SmartPtr<U>& other) noexcept : m_pObject(nullptr)
    {
        assignFromSmartPointer(other.get());
    }
    // Moves hand the reference over without touching the count.
    SmartPtr(SmartPtr&& other) noexcept : m_pObject(other.m_pObject.exchange(nullptr)) {}
    template <class U, class = typename std::enable_if<std::is_convertible<U*, T*>::value>::type>
    SmartPtr(SmartPtr<U>&& other) noexcept : m_pObject(other.m_pObject.exchange(nullptr))
    {
    }
    ~SmartPtr()
    {
        // Here rather than at class level: a class may hold a SmartPtr to its
        // own type while it is still incomplete.
        static_assert(std::is_base_of<RefCount, typename std::remove_const<T>::type>::value,
                      "SmartPtr holds RefCount objects only");
        reset();
    }

    // The new reference is taken before the old one goes, so assigning a
    // pointer to itself leaves the count as it was.
    SmartPtr& operator=(const SmartPtr& other) noexcept
    {
        releaseObject(assignFromSmartPointer(other.get()));
        return *this;
    }
    template <class U, class = typename std::enable_if<std::is_convertible<U*, T*>::value>::type>
    SmartPtr& operator=(const SmartPtr<U>& other) noexcept
    {
        releaseObject(assignFromSmartPointer(other.get()));
        return *this;
    }
    SmartPtr& operator=(SmartPtr&& other) noexcept
    {
        if (this != &other)
            releaseObject(m_pObject.exchange(other.m_pObject.exchange(nullptr)));
        return *this;
    }
    template <class U, class = typename std::enable_if<std::is_convertible<U*, T*>::value>::type>
    SmartPtr& operator=(SmartPtr<U>&& other) noexcept
    {
        releaseObject(m_pObject.exchange(other.m_pObject.exchange(nullptr)));
        return *this;
    }
    SmartPtr& operator=(std::nullptr_t) noexcept
    {
        reset();
        return *this;
    }

    void reset() noexcept { releaseObject(m_pObject.exchange(nullptr)); }

    // Holds pObject when its addRef(false) succeeds, else nothing; gives the
    // pointer held before, for the caller to release.
    T* assignFromSmartPointer(T* pObject) noexcept
    {
        if (pObject && pObject->addRef(false) > 1)
            return m_pObject.exchange(pObject);
        return m_pObject.exchange(nullptr);
    }

    T* get() const noexcept { return m_pObject.load(); }
    T& operator*() const noexcept { return *get(); }
    T* operator->() const noexcept { return get(); }
    bool isNull() const noexcept { return get() == nullptr; }
    explicit operator bool() const noexcept { return get() != nullptr; }

    // One empty pointer per T, for lookups that return a reference to a
    // SmartPtr and found nothing.
    static const SmartPtr& getNull()
    {
        static const SmartPtr s_null;
        return s_null;
    }

private:
    template <class U>
    friend class SmartPtr;

    static void releaseObject(T* pObject) noexcept
    {
        if (pObject)
            pObject->release();
    }

    std::atomic<T*> m_pObject;
};

template <class T, class U>
bool operator==(const SmartPtr<T>& a, const SmartPtr<U>& b) noexcept
{
    return a.get() == b.get();
}
template <class T, class U>
bool operator!=(const SmartPtr<T>& a, const SmartPtr<U>& b) noexcept
{
    return a.get() != b.get();
}
template <class T>
bool operator==(const SmartPtr<T>& a, std::nullptr_t) noexcept
{
    return a.isNull();
}
template <class T>
bool operator!=(const SmartPtr<T>& a, std::nullptr_t) noexcept
{
    return !a.isNull();
}
