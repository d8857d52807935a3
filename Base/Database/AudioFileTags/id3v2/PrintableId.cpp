/*
 * Turns the n bytes at p into text one byte at a time; an escaped byte takes four characters, so
 * 0x1B becomes "\x1B" and a backslash "\x5C".
 */
#include "Base/Database/AudioFileTags/id3v2/PrintableId.h"

std::string printableId(const unsigned char* p, std::size_t n)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string sText;
    sText.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char c = p[i];
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            sText += static_cast<char>(c);
        } else {
            sText += "\\x";
            sText += kDigits[c >> 4];
            sText += kDigits[c & 0xF];
        }
    }
    return sText;
}
