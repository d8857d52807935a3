#pragma once
// The keys' own texts beside a case-insensitive text column. The column
// (DatabaseTableIndexedMap with lesscasecmp) stores one text per value, in the
// letter case it was first given, and keys whose text is another letter case
// of it share that value: equality and order are the value's. The tests that
// look at the letters themselves (contains, does not contain, and the
// comparisons in code-unit order) must see each key's own text, as the track
// matcher does: "STRASSE" is in "Straße" but not in "STRAẞE", and "Artist
// A\0Artist C" is one value with "Artist A\0Artist B". A key whose text is
// not the stored one keeps its own text here.
//
// Each distinct own text is kept once, with the number of keys holding it
// and its findInStringMask; a key points at its text by number, through an
// array indexed by the key that is made when the first key needs it, so a
// column without such keys costs nothing.
//
// Not locked: the column calls it under its own lock.

#include "Base/Database/OpenHashIndex.h"
#include "Base/Database/TextSearch.h"

#include "OM/GP/Types.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class TextCaseVariants {
public:
    // The number of no text: a key that holds its value's stored text.
    static constexpr std::uint32_t kNone = 0;

    // Allocates nothing until a key gets an own text.
    TextCaseVariants() = default;

    // The number of the key's own text, kNone for a key without one.
    std::uint32_t numberOf(std::uint32_t key) const
    {
        return key < m_numberByKey.size() ? m_numberByKey[key] : kNone;
    }
    const OM::GP::WString* find(std::uint32_t key) const
    {
        const std::uint32_t n = numberOf(key);
        return n == kNone ? nullptr : &m_texts[n].sText;
    }

    // The key's own text from now on, in place of any it had. All or
    // nothing: a failed allocation leaves everything as it was.
    void set(std::uint32_t key, const OM::GP::WString& sText);
    // The key has no own text any more.
    void remove(std::uint32_t key) noexcept;
    // A column clears by swapping with an empty one under its lock and
    // destroying the old contents after leaving it.
    void swap(TextCaseVariants& other) noexcept;

    // Whether any key has an own text.
    bool any() const { return m_nKeys != 0; }
    // The own texts by number, from 1 to below textCount(); those no key
    // holds any more are empty.
    std::size_t textCount() const { return m_texts.size(); }
    bool isHeld(std::uint32_t n) const { return m_texts[n].nHolders != 0; }
    const OM::GP::WString& text(std::uint32_t n) const { return m_texts[n].sText; }
    const TextMask& mask(std::uint32_t n) const { return m_texts[n].mask; }
    // The keys that have own texts are all below this.
    std::size_t keyLimit() const { return m_numberByKey.size(); }
    const std::uint32_t* numbersByKey() const { return m_numberByKey.data(); }

private:
    struct Text {
        OM::GP::WString sText;
        std::uint32_t nHolders = 0;
        std::uint32_t nHash = 0;
        TextMask mask{0, 0, 0};
    };

    // The number of the text, stored and indexed if it was not; no holder
    // counted yet.
    std::uint32_t intern(const OM::GP::WString& sText);
    void release(std::uint32_t n) noexcept;

    // Number 0 is kNone and holds nothing; empty until the first text.
    std::vector<Text> m_texts;
    // Numbers of texts no key holds, taken again first; room for every
    // number, so that freeing one never allocates.
    std::vector<std::uint32_t> m_free;
    // The held texts by ValueHash::ofUnits.
    OpenHashIndex m_index;
    // By key; grown to the highest key that has had an own text.
    std::vector<std::uint32_t> m_numberByKey;
    std::size_t m_nKeys = 0;
};
