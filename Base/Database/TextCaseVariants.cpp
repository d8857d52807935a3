/*
 * Keeps each key's own letter-case text by number. set interns the text, counts one more holder
 * and then releases the key's old number. When a text's count reaches zero, it leaves the hash
 * index, loses its storage, and its number goes onto the free list, which the next intern takes
 * first.
 */
#include "Base/Database/TextCaseVariants.h"

#include "Base/Database/TextSearch.h"
#include "Base/Database/ValueHash.h"

#include <algorithm>
#include <utility>

using OM::GP::WString;

void TextCaseVariants::set(std::uint32_t key, const WString& sText)
{
    const std::uint32_t old = numberOf(key);
    // Setting the same text again returns at once, so the holder counts stay right.
    if (old != kNone && m_texts[old].sText == sText)
        return;
    const std::size_t needed = std::size_t(key) + 1;
    if (m_numberByKey.size() < needed) {
        // Keys come mostly in increasing order: the room grows by half.
        if (m_numberByKey.capacity() < needed)
            m_numberByKey.reserve(std::max(needed, m_numberByKey.capacity() + m_numberByKey.capacity() / 2));
        m_numberByKey.resize(needed, kNone);
    }
    // intern is the last step that may fail; the counts and the key's number change only after it.
    const std::uint32_t n = intern(sText);
    ++m_texts[n].nHolders;
    if (old != kNone)
        release(old);
    else
        ++m_nKeys;
    m_numberByKey[key] = n;
}

void TextCaseVariants::remove(std::uint32_t key) noexcept
{
    const std::uint32_t old = numberOf(key);
    if (old == kNone)
        return;
    m_numberByKey[key] = kNone;
    --m_nKeys;
    release(old);
}

void TextCaseVariants::swap(TextCaseVariants& other) noexcept
{
    m_texts.swap(other.m_texts);
    m_free.swap(other.m_free);
    m_index.swap(other.m_index);
    m_numberByKey.swap(other.m_numberByKey);
    std::swap(m_nKeys, other.m_nKeys);
}

std::uint32_t TextCaseVariants::intern(const WString& sText)
{
    const std::uint32_t hash = std::uint32_t(ValueHash::ofUnits(sText.data(), sText.size()));
    const std::uint32_t found =
        m_index.find(hash, [&](std::uint32_t n) { return m_texts[n].sText == sText; });
    if (found != OpenHashIndex::kNone)
        return found;
    // Everything that may fail comes before the first change.
    Text text;
    text.sText = sText;
    text.nHash = hash;
    text.mask = findInStringMask(sText);
    // Counts the held texts, leaving out slot 0 and the freed numbers, and reserves index room for
    // one more before anything changes.
    const std::size_t nHeld = m_texts.empty() ? 0 : m_texts.size() - 1 - m_free.size();
    m_index.reserve(nHeld + 1);
    std::uint32_t n;
    if (!m_free.empty()) {
        n = m_free.back();
        m_free.pop_back();
        m_texts[n] = std::move(text);
    } else {
        // Slot 0 is added with the first text, so an empty list needs room for 2 (max(0, 1) + 1),
        // and a list of 5 needs room for 6.
        const std::size_t count = std::max<std::size_t>(m_texts.size(), 1) + 1;
        if (m_texts.capacity() < count)
            m_texts.reserve(std::max({count, m_texts.capacity() + m_texts.capacity() / 2, std::size_t(16)}));
        if (m_free.capacity() < count)
            m_free.reserve(m_texts.capacity());
        if (m_texts.empty())
            m_texts.emplace_back();
        n = std::uint32_t(m_texts.size());
        m_texts.push_back(std::move(text));
    }
    m_index.insert(hash, n);
    return n;
}

void TextCaseVariants::release(std::uint32_t n) noexcept
{
    Text& text = m_texts[n];
    if (--text.nHolders != 0)
        return;
    m_index.erase(text.nHash, n);
    // Swapping with an empty text frees the storage, not only the length.
    WString().swap(text.sText);
    m_free.push_back(n);
}
