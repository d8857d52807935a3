/*
 * Indexes a Vorbis comment in place and rebuilds it with some fields changed. Comment::parse
 * records each field's offset, length and name length within the caller's bytes, which it points
 * to rather than copies, so they must outlive the Comment and any CommentEdit made from it. find
 * matches names regardless of ASCII case, and value, hasText and text read a value from those
 * bytes. A CommentEdit marks each field kept, replaced or removed and gathers appended fields.
 * changed tells whether render would give other bytes, and render writes the vendor, the fields in
 * their first order, the appended ones, then the tail.
 */
#include "Base/Database/AudioFileTags/xiph/XiphCommentFields.h"

#include "Base/Database/AudioFileTags/TagText.h"

#include "OM/GP/BoundedReader.h"

#include <cstring>

namespace xiphfields {

namespace {

char upperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

void putU32LE(std::vector<unsigned char>& out, std::uint32_t u)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(u >> (8 * i)));
}

std::string fieldBytes(std::string_view sName, std::string_view sValue)
{
    std::string s;
    s.reserve(sName.size() + 1 + sValue.size());
    s.append(sName).append(1, '=').append(sValue);
    return s;
}

} // namespace

bool Comment::parse(const unsigned char* pBytes, std::size_t uSize)
{
    m_pBytes = pBytes;
    m_uSize = uSize;
    m_vecFields.clear();
    OM::GP::BoundedReader in(pBytes, uSize, OM::GP::Endian::eLittleEndian);
    const std::uint32_t uVendor = in.u32();
    in.skip(uVendor);
    m_uFieldsAt = in.pos();
    const std::uint32_t uCount = in.u32();
    if (!in.ok() || !in.checkCount(uCount, 4))
        return false;
    m_vecFields.reserve(uCount);
    for (std::uint32_t i = 0; i < uCount; ++i) {
        const std::uint32_t uLength = in.u32();
        const std::size_t uAt = in.pos();
        if (!in.ok() || !in.skip(uLength)) {
            m_vecFields.clear();
            return false;
        }
        // A field with no '=' gets a name length equal to its length, which find and value treat
        // as having neither name nor value. For "TITLE=Song", uLength is 10 and uName is 5, so the
        // value is the 4 bytes from offset 6.
        const void* pEquals = uLength > 0 ? std::memchr(pBytes + uAt, '=', uLength) : nullptr;
        const std::size_t uName =
            pEquals ? static_cast<std::size_t>(static_cast<const unsigned char*>(pEquals) - (pBytes + uAt)) : uLength;
        m_vecFields.push_back({uAt, uLength, uName});
    }
    m_uTailAt = in.pos();
    return true;
}

std::size_t Comment::find(std::string_view sUpperName, std::size_t uFrom) const
{
    for (std::size_t i = uFrom; i < m_vecFields.size(); ++i) {
        const Field& field = m_vecFields[i];
        if (field.uName != sUpperName.size() || field.uName == field.uLength)
            continue;
        const char* pName = reinterpret_cast<const char*>(m_pBytes + field.uAt);
        std::size_t n = 0;
        // Only the stored name is upper-cased, so sUpperName must already be upper case: "ARTIST"
        // matches a stored "Artist", while "artist" never matches anything.
        while (n < field.uName && upperAscii(pName[n]) == sUpperName[n])
            ++n;
        if (n == field.uName)
            return i;
    }
    return npos;
}

std::string_view Comment::value(std::size_t i) const
{
    const Field& field = m_vecFields[i];
    if (field.uName == field.uLength)
        return std::string_view();
    return std::string_view(reinterpret_cast<const char*>(m_pBytes + field.uAt) + field.uName + 1,
                            field.uLength - field.uName - 1);
}

bool Comment::hasText(std::size_t i) const
{
    const std::string_view sValue = value(i);
    // A value that begins with a NUL byte counts as no text.
    return !sValue.empty() && sValue.front() != '\0';
}

OM::GP::WString Comment::text(std::size_t i) const
{
    const std::string_view sValue = value(i);
    return tagtext::readUtf8OrWindowsLatin1(sValue.data(), sValue.size());
}

CommentEdit::CommentEdit(const Comment& comment)
    : m_comment(comment), m_vecState(comment.count(), eState::eKept), m_vecNew(comment.count())
{
}

void CommentEdit::replace(std::size_t i, std::string_view sName, std::string_view sValue)
{
    // An empty value removes the field rather than keeping an empty one; append likewise drops an
    // empty value.
    if (sValue.empty()) {
        remove(i);
        return;
    }
    m_vecState[i] = eState::eReplaced;
    m_vecNew[i] = fieldBytes(sName, sValue);
}

void CommentEdit::remove(std::size_t i)
{
    m_vecState[i] = eState::eRemoved;
    m_vecNew[i].clear();
}

void CommentEdit::append(std::string_view sName, std::string_view sValue)
{
    if (!sValue.empty())
        m_vecAppended.push_back(fieldBytes(sName, sValue));
}

bool CommentEdit::changed() const
{
    if (!m_vecAppended.empty())
        return true;
    for (std::size_t i = 0; i < m_vecState.size(); ++i) {
        if (m_vecState[i] == eState::eRemoved)
            return true;
        // A replacement that yields the very bytes already stored, such as TITLE=Song over
        // TITLE=Song, is not counted as a change.
        if (m_vecState[i] == eState::eReplaced) {
            const Comment::Field& field = m_comment.m_vecFields[i];
            if (m_vecNew[i].size() != field.uLength ||
                std::memcmp(m_vecNew[i].data(), m_comment.m_pBytes + field.uAt, field.uLength) != 0)
                return true;
        }
    }
    return false;
}

void CommentEdit::render(std::vector<unsigned char>& out) const
{
    const unsigned char* pBytes = m_comment.m_pBytes;
    // The vendor length and text are copied as they were.
    out.assign(pBytes, pBytes + m_comment.m_uFieldsAt);
    // The count is the kept and replaced fields plus the appended ones; removed fields drop out.
    std::size_t uCount = m_vecAppended.size();
    for (const eState eField : m_vecState)
        uCount += eField != eState::eRemoved ? 1 : 0;
    putU32LE(out, static_cast<std::uint32_t>(uCount));
    const auto put = [&out](const void* p, std::size_t n) {
        putU32LE(out, static_cast<std::uint32_t>(n));
        const auto* pChars = static_cast<const unsigned char*>(p);
        out.insert(out.end(), pChars, pChars + n);
    };
    for (std::size_t i = 0; i < m_vecState.size(); ++i) {
        const Comment::Field& field = m_comment.m_vecFields[i];
        if (m_vecState[i] == eState::eKept)
            put(pBytes + field.uAt, field.uLength);
        else if (m_vecState[i] == eState::eReplaced)
            put(m_vecNew[i].data(), m_vecNew[i].size());
    }
    for (const std::string& sField : m_vecAppended)
        put(sField.data(), sField.size());
    // Whatever follows the last field, such as an Ogg packet's framing bit, is copied unchanged.
    out.insert(out.end(), pBytes + m_comment.m_uTailAt, pBytes + m_comment.m_uSize);
}

} // namespace xiphfields
