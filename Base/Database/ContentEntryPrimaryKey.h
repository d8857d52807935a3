#pragma once
// The 32-bit key of a collection entry. Keys are handed out by
// PrimaryKeyManager as small consecutive numbers, so a key can index plain
// arrays; 0 is the key of the empty file name and means "no file".

#include <cstddef>
#include <cstdint>
#include <functional>

class ContentEntryPrimaryKey {
public:
    constexpr ContentEntryPrimaryKey() noexcept = default;
    constexpr explicit ContentEntryPrimaryKey(std::uint32_t value) noexcept : m_nKey(value) {}

    constexpr std::uint32_t getValue() const noexcept { return m_nKey; }
    constexpr bool isNull() const noexcept { return m_nKey == 0; }

    friend constexpr bool operator==(ContentEntryPrimaryKey a, ContentEntryPrimaryKey b) noexcept
    {
        return a.m_nKey == b.m_nKey;
    }
    friend constexpr bool operator!=(ContentEntryPrimaryKey a, ContentEntryPrimaryKey b) noexcept
    {
        return a.m_nKey != b.m_nKey;
    }
    friend constexpr bool operator<(ContentEntryPrimaryKey a, ContentEntryPrimaryKey b) noexcept
    {
        return a.m_nKey < b.m_nKey;
    }
    friend constexpr bool operator>(ContentEntryPrimaryKey a, ContentEntryPrimaryKey b) noexcept
    {
        return a.m_nKey > b.m_nKey;
    }
    friend constexpr bool operator<=(ContentEntryPrimaryKey a, ContentEntryPrimaryKey b) noexcept
    {
        return a.m_nKey <= b.m_nKey;
    }
    friend constexpr bool operator>=(ContentEntryPrimaryKey a, ContentEntryPrimaryKey b) noexcept
    {
        return a.m_nKey >= b.m_nKey;
    }

private:
    std::uint32_t m_nKey = 0;
};

namespace std {
template <>
struct hash<ContentEntryPrimaryKey> {
    std::size_t operator()(ContentEntryPrimaryKey key) const noexcept { return key.getValue(); }
};
} // namespace std
