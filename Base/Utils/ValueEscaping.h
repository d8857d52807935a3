#pragma once
// Escaping rules of list values (elements separated by ';') and of
// whitespace. Only the constants exist in this program: nothing escapes or
// unescapes with them yet.

#include "OM/GP/Types.h"

#include <array>

class Value {
public:
    // ";"
    static const OM::GP::WString s_sArraySeparator;
    // The separator, its escaped form "\s", the escape character "\" and its
    // escaped form "\b", in that order.
    static const std::array<OM::GP::WString, 4> s_theEscaper;
};

class EscapeWhiteSpace {
public:
    static const OM::GP::WString s_sWhiteSpace;        // " "
    static const OM::GP::WString s_sTab;               // U+0009
    static const OM::GP::WString s_sEscapedWhiteSpace; // "\w"
    static const OM::GP::WString s_sEscaper;           // "\"
    static const OM::GP::WString s_sEscapedEscaper;    // "\b"
};
