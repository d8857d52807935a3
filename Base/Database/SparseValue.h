#pragma once
// A value of a record that most records leave at its default: kept on the
// heap only while IsDefault says it is not the default, so the common record
// carries one pointer instead of the whole value. Reads of a default value
// give one shared T(). Copies are deep. IsDefault must be cheap and must
// hold for T(); a value it calls default reads back as T().

#include <memory>

template <class T, class IsDefault>
class SparseValue {
public:
    SparseValue() = default;
    explicit SparseValue(const T& value) { assign(value); }
    SparseValue(const SparseValue& other) : m_pValue(other.m_pValue ? std::make_unique<T>(*other.m_pValue) : nullptr) {}
    SparseValue& operator=(const SparseValue& other)
    {
        if (this == &other)
            return *this;
        if (!other.m_pValue)
            m_pValue.reset();
        else if (m_pValue)
            *m_pValue = *other.m_pValue;
        else
            m_pValue = std::make_unique<T>(*other.m_pValue);
        return *this;
    }
    SparseValue& operator=(const T& value)
    {
        assign(value);
        return *this;
    }

    const T& get() const noexcept { return m_pValue ? *m_pValue : none(); }
    // Only a value IsDefault rejects takes a node: no node, no value.
    bool isDefault() const noexcept { return !m_pValue; }
    operator const T&() const noexcept { return get(); }
    bool operator==(const SparseValue& other) const { return get() == other.get(); }
    bool operator!=(const SparseValue& other) const { return !(get() == other.get()); }
    bool operator==(const T& value) const { return get() == value; }
    bool operator!=(const T& value) const { return !(get() == value); }

private:
    static const T& none() noexcept
    {
        static const T s_none{};
        return s_none;
    }
    // The new value is made before the old one goes: a failed allocation
    // leaves the old value.
    void assign(const T& value)
    {
        if (IsDefault()(value))
            m_pValue.reset();
        else if (m_pValue)
            *m_pValue = value;
        else
            m_pValue = std::make_unique<T>(value);
    }

    std::unique_ptr<T> m_pValue;
};
