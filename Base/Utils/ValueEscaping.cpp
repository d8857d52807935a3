/*
 * Gives the list-separator and whitespace escaping constants their texts. In the array, each plain
 * string comes right before its escaped form.
 */
#include "Base/Utils/ValueEscaping.h"

const OM::GP::WString Value::s_sArraySeparator = u";";
const std::array<OM::GP::WString, 4> Value::s_theEscaper = {u";", u"\\s", u"\\", u"\\b"};

const OM::GP::WString EscapeWhiteSpace::s_sWhiteSpace = u" ";
const OM::GP::WString EscapeWhiteSpace::s_sTab = u"\t";
const OM::GP::WString EscapeWhiteSpace::s_sEscapedWhiteSpace = u"\\w";
const OM::GP::WString EscapeWhiteSpace::s_sEscaper = u"\\";
const OM::GP::WString EscapeWhiteSpace::s_sEscapedEscaper = u"\\b";
