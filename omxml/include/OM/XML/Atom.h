#pragma once
// A typed text value: one UTF-16 text with conversions to and from int,
// float, double and Base64-coded bytes. Collection-file attributes are carried
// as Atoms, so the texts the setters make are the texts of numbers and byte
// strings in that file; they never depend on the user's locale.

#include "OM/GP/Types.h"

namespace OM {
namespace XML {

class Atom {
public:
    Atom() = default;

    // Copies the text up to its first NUL; null gives the empty text.
    void set(const GP::WChar* text);
    // The NUL-terminated text; valid until the next change of the Atom.
    const GP::WChar* get() const { return m_sText.c_str(); }

    void setString(const GP::WString& text) { m_sText = text; }
    const GP::WString& getString() const { return m_sText; }

    // Decimal digits with a leading '-' for negative values.
    void setInt(int value);
    // %g-style text with 9 significant digits ("0.100000001", "1e+10").
    void setFloat(float value);
    // %g-style text with 17 significant digits ("0.10000000000000001").
    void setDouble(double value);

    // The text read as a number: leading white space skipped, then an
    // optional sign and the longest prefix that forms a number of the type;
    // the rest is ignored. No number, or one out of range, gives 0.
    int getInt() const;
    float getFloat() const;
    double getDouble() const;

    // Base64 of the bytes without line breaks; a length of 0 or less gives
    // the empty text. Needs the XML layer started.
    void setBinary(const unsigned char* data, int length);
    // Decodes the text as Base64 into the buffer; false (buffer untouched)
    // when it does not decode or needs more than `capacity` bytes. Needs the
    // XML layer started.
    bool getBinary(unsigned char* buffer, int capacity) const;

private:
    GP::WString m_sText;
};

} // namespace XML
} // namespace OM
