#include "Base/Database/Serialization/SaxXmlStreamWriter.h"

#include <cerrno>

#include "Base/Database/Serialization/SaxNodeAttrsImplVector.h"

#include <xercesc/util/XMLString.hpp>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace SaxSerializationHelper {

namespace {

const XMLCh kDeclaration[] = u"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n";

bool needsAttrEscapes(std::u16string_view value)
{
    return std::any_of(value.begin(), value.end(), isAttrEscaped);
}

// The size at which the formatter's bytes go to the file.
constexpr std::size_t kByteBlock = 64 * 1024;

// The room of the byte buffer: a block and the slack one write may add
// before the block goes to the file.
constexpr std::size_t kByteRoom = kByteBlock + 16 * 1024;

// Copies the leading ASCII units of p[0, n) to d as the bytes UTF-8 gives
// them (the same values) and returns how many there were. Bytes beyond
// those may be written too, within d[0, n).
std::size_t copyAscii(const XMLCh* p, std::size_t n, char* d)
{
    std::size_t i = 0;
#ifdef __SSE2__
    if (n >= 16) {
        // Sixteen units a step. Adding 0x7F80 with saturation sets the top
        // bit of exactly the units from 0x80 up; the signed narrowing keeps
        // it, one byte per unit, so the mask finds the first such unit.
        const __m128i lift = _mm_set1_epi16(0x7F80);
        const auto stop = [&](std::size_t at) {
            const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
            const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at + 8));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + at), _mm_packus_epi16(low, high));
            return static_cast<unsigned>(
                _mm_movemask_epi8(_mm_packs_epi16(_mm_adds_epu16(low, lift), _mm_adds_epu16(high, lift))));
        };
        // Most of the markup is ASCII: two steps at a time, with one test.
        for (; n - i >= 32; i += 32) {
            const unsigned nFirst = stop(i);
            const unsigned nSecond = stop(i + 16);
            if ((nFirst | nSecond) != 0)
                return i + (nFirst != 0 ? static_cast<std::size_t>(__builtin_ctz(nFirst))
                                        : 16 + static_cast<std::size_t>(__builtin_ctz(nSecond)));
        }
        for (; n - i >= 16; i += 16) {
            if (const unsigned nStop = stop(i))
                return i + static_cast<std::size_t>(__builtin_ctz(nStop));
        }
        // The last sixteen units: those before i are ASCII and written
        // again with the same bytes.
        if (i < n) {
            if (const unsigned nStop = stop(n - 16))
                return n - 16 + static_cast<std::size_t>(__builtin_ctz(nStop));
        }
        return n;
    }
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
    while (n - i >= 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const unsigned stop =
            ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(units, high), _mm_setzero_si128()))) &
            0xFFFFu;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + i), _mm_packus_epi16(units, units));
        if (stop)
            return i + static_cast<std::size_t>(__builtin_ctz(stop)) / 2;
        i += 8;
    }
#endif
    for (; i < n && p[i] < 0x80; ++i)
        d[i] = static_cast<char>(p[i]);
    return i;
}

} // namespace

SaxXmlStreamWriter::SaxXmlStreamWriter()
    : m_formatter("UTF-8", this, xercesc::XMLFormatter::NoEscapes, xercesc::XMLFormatter::UnRep_Fail)
{
    m_pBytes.reset(new char[kByteRoom]);
}

SaxXmlStreamWriter::~SaxXmlStreamWriter() = default;

bool SaxXmlStreamWriter::open(const OM::GP::FileName& target)
{
    m_bWriteFailed = false;
    m_attributes.dropText();
    m_uBytes = 0;
    return m_file.begin(target);
}

void SaxXmlStreamWriter::writeDeclaration()
{
    m_attributes.appendText(kDeclaration);
}

bool SaxXmlStreamWriter::finish()
{
    flushMarkup();
    flushBytes();
    if (m_bWriteFailed) {
        m_file.abandon();
        return false;
    }
    return m_file.commit();
}

void SaxXmlStreamWriter::format(std::u16string_view text, xercesc::XMLFormatter::EscapeFlags escapes)
{
    // After a failed write nothing more reaches the file.
    if (text.empty() || m_bWriteFailed)
        return;
    if (escapes != xercesc::XMLFormatter::NoEscapes) {
        m_formatter.formatBuf(text.data(), text.size(), escapes);
        return;
    }
    // Without escapes, ASCII is its own UTF-8: runs of it go straight to the
    // bytes, and only the runs of other characters through the formatter.
    // Both halves of a surrogate pair lie above ASCII, so no pair is split.
    while (!text.empty()) {
        // Below a block there is always room left.
        const std::size_t nAscii =
            copyAscii(text.data(), std::min(text.size(), kByteRoom - m_uBytes), m_pBytes.get() + m_uBytes);
        m_uBytes += nAscii;
        text.remove_prefix(nAscii);
        if (m_uBytes >= kByteBlock)
            flushBytes();
        std::size_t nOther = 0;
        while (nOther < text.size() && text[nOther] >= 0x80)
            ++nOther;
        // A high surrogate without its partner goes with the unit after it,
        // as the formatter takes it within one text: alone at the end of a
        // run, the formatter would wait for that partner for ever.
        if (nOther != 0 && nOther < text.size() && text[nOther - 1] >= 0xD800 && text[nOther - 1] <= 0xDBFF)
            ++nOther;
        if (nOther != 0) {
            m_formatter.formatBuf(text.data(), nOther, xercesc::XMLFormatter::NoEscapes);
            text.remove_prefix(nOther);
        }
    }
}

void SaxXmlStreamWriter::flushMarkup()
{
    const std::u16string_view text = m_attributes.text();
    // Forgotten first: should the formatter refuse a character, the text is
    // not handed to it again.
    m_attributes.dropText();
    format(text, xercesc::XMLFormatter::NoEscapes);
}

void SaxXmlStreamWriter::flushBytes()
{
    // After a failed write the file is abandoned anyway; the walk over the
    // nodes goes on, but nothing more is written.
    writeToFile(m_pBytes.get(), m_uBytes);
    m_uBytes = 0;
}

void SaxXmlStreamWriter::writeToFile(const char* p, std::size_t n)
{
    if (!m_bWriteFailed && n != 0 && m_file.storage().write(p, n) != n) {
        m_bWriteFailed = true;
        m_file.noteWriteError(errno);
    }
}

void SaxXmlStreamWriter::startElement(const XMLCh* const name, xercesc::AttributeList& attributes)
{
    const XMLSize_t count = attributes.getLength();
    if (&attributes == &m_attributes && count > 0) {
        // Starting the tag forgets the writer's own attributes, so they are
        // read from a copy.
        std::vector<std::u16string> copy;
        copy.reserve(2 * count);
        for (XMLSize_t i = 0; i < count; ++i) {
            copy.emplace_back(attributes.getName(i));
            copy.emplace_back(attributes.getValue(i));
        }
        openStartTag(name);
        for (std::size_t i = 0; i < copy.size(); i += 2)
            putAttribute(copy[i], copy[i + 1]);
    } else {
        openStartTag(name);
        for (XMLSize_t i = 0; i < count; ++i)
            putAttribute(attributes.getName(i), attributes.getValue(i));
    }
    m_attributes.appendText(u'>');
    flushIfFull();
}

void SaxXmlStreamWriter::putAttribute(std::u16string_view name, std::u16string_view value)
{
    m_attributes.appendText(u' ');
    m_attributes.appendText(name);
    m_attributes.appendText(u"=\"");
    if (needsAttrEscapes(value)) {
        flushMarkup();
        format(value, xercesc::XMLFormatter::AttrEscapes);
    } else {
        m_attributes.appendText(value);
    }
    m_attributes.appendText(u'"');
}

void SaxXmlStreamWriter::endElement(const XMLCh* const name)
{
    writeEndTag(name);
}

void SaxXmlStreamWriter::putEscapedValues()
{
    // Of each value that needs them, the part from its first to its last
    // character the escapes change goes to the formatter with the escapes;
    // the rest of the text, before, between and after those parts, without:
    // its bytes are the same either way.
    const std::u16string_view text = m_attributes.text();
    std::size_t nFrom = 0;
    const std::size_t count = m_attributes.getLength();
    for (std::size_t i = 0; i < count; ++i) {
        if (!m_attributes.valueNeedsEscapes(i))
            continue;
        const std::size_t nValue = static_cast<std::size_t>(m_attributes.value(i).data() - text.data());
        const std::size_t nPlain = nValue + m_attributes.plainLength(i);
        const std::size_t nEscaped = nValue + m_attributes.escapedLength(i);
        format(text.substr(nFrom, nPlain - nFrom), xercesc::XMLFormatter::NoEscapes);
        format(text.substr(nPlain, nEscaped - nPlain), xercesc::XMLFormatter::AttrEscapes);
        nFrom = nEscaped;
    }
    m_attributes.dropTextBefore(nFrom);
    flushIfFull();
}

void SaxXmlStreamWriter::writeChars(const XMLByte* const bytes, const XMLSize_t count, xercesc::XMLFormatter* const)
{
    if (m_bWriteFailed)
        return;
    const char* const p = reinterpret_cast<const char*>(bytes);
    if (count > kByteRoom - m_uBytes) {
        flushBytes();
        if (count > kByteRoom) {
            writeToFile(p, count);
            return;
        }
    }
    std::memcpy(m_pBytes.get() + m_uBytes, p, count);
    m_uBytes += count;
    if (m_uBytes >= kByteBlock)
        flushBytes();
}

void SaxWriterImpl::putNode(const SaxNodeWrite* node)
{
    const OM::GP::WString& name = node->getSaxNodeName();
    openStartTag(name);
    node->putSaxNodeAttributes(m_attributes);
    closeStartTag();
    node->putSaxNodeChildren(this);
    writeEndTag(name);
}

} // namespace SaxSerializationHelper
