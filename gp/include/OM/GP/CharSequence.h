#pragma once
// A view of 8-bit or UTF-16 text that the caller keeps alive.

#include <cstddef>
#include <string>

#include "OM/GP/Types.h"

namespace OM {
namespace GP {

// Pointer and length in characters. Used with char and WChar. The view never
// owns its characters; whoever builds it keeps them alive while it is used.
template <typename C>
class CharSequence {
public:
    CharSequence() = default;
    CharSequence(const C* pChars, std::size_t uLength) : m_pChars(pChars), m_uLength(uLength) {}
    // A NUL-terminated text (null gives the empty sequence); the length leaves
    // out the terminator.
    CharSequence(const C* pChars)
        : m_pChars(pChars), m_uLength(pChars ? std::char_traits<C>::length(pChars) : 0)
    {
    }
    CharSequence(const std::basic_string<C>& s) : m_pChars(s.c_str()), m_uLength(s.size()) {}

    const C* getPtr() const { return m_pChars; }
    std::size_t getLength() const { return m_uLength; }
    bool isEmpty() const { return m_uLength == 0; }

private:
    const C* m_pChars = nullptr;
    std::size_t m_uLength = 0;
};

} // namespace GP
} // namespace OM
