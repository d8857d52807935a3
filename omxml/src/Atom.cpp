#include "OM/XML/Atom.h"

#include <locale>
#include <sstream>
#include <string>

#include "OM/XML/Document.h"

namespace OM {
namespace XML {

namespace {

template <typename T>
GP::WString numberText(T value, int precision)
{
    std::ostringstream os;
    os.imbue(std::locale::classic());
    if (precision > 0)
        os.precision(precision);
    os << value;
    const std::string& s = os.str();
    return GP::WString(s.begin(), s.end());
}

// Every character a number can be made of is ASCII, so the text is read as
// 8-bit text in the classic locale: each unit outside ASCII becomes a control
// character, which ends a number just as the unit itself would, and is no
// white space. This gives the same results as a 16-bit stream with '.' as the
// decimal point and no grouping.
template <typename T>
T readNumber(const GP::WString& text)
{
    std::string narrow(text.size(), '\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        narrow[i] = text[i] < 0x80 ? static_cast<char>(text[i]) : '\x7f';
    std::istringstream is(narrow);
    is.imbue(std::locale::classic());
    T value = 0;
    is >> value;
    if (is.fail())
        return 0;
    return value;
}

} // namespace

void Atom::set(const GP::WChar* text)
{
    if (text)
        m_sText.assign(text);
    else
        m_sText.clear();
}

void Atom::setInt(int value)
{
    m_sText = numberText(value, 0);
}

void Atom::setFloat(float value)
{
    m_sText = numberText(static_cast<double>(value), 9);
}

void Atom::setDouble(double value)
{
    m_sText = numberText(value, 17);
}

int Atom::getInt() const
{
    return readNumber<int>(m_sText);
}

float Atom::getFloat() const
{
    return readNumber<float>(m_sText);
}

double Atom::getDouble() const
{
    return readNumber<double>(m_sText);
}

void Atom::setBinary(const unsigned char* data, int length)
{
    if (!data || length <= 0) {
        m_sText.clear();
        return;
    }
    m_sText = Document::binaryToBase64(data, static_cast<unsigned>(length));
}

bool Atom::getBinary(unsigned char* buffer, int capacity) const
{
    if (capacity < 0)
        return false;
    return Document::base64ToBinary(m_sText, buffer, static_cast<unsigned>(capacity));
}

} // namespace XML
} // namespace OM
