#pragma once
// The fields of a Vorbis comment (Ogg Vorbis and FLAC files) as they are
// stored, and a comment made anew from them.
//
// Each field is "NAME=value"; its bytes are kept as the file holds them and
// decoded only where a value is asked for: UTF-8 as the format declares,
// else code page 1252, which taggers that ignore the declaration write. A
// write changes only the fields whose values change: every other field, the
// vendor text and whatever follows the fields (the framing bit that ends an
// Ogg packet) stay byte for byte, in their order.

#include "OM/GP/Types.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xiphfields {

class Comment {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    // Takes the fields of the comment whose bytes (from its vendor length
    // on) begin at pBytes; the bytes must outlive the object. False, with
    // no field, when they do not hold a comment.
    bool parse(const unsigned char* pBytes, std::size_t uSize);

    std::size_t count() const { return m_vecFields.size(); }
    // The index of the first field of the name from uFrom on (names are
    // compared with ASCII letters in either case), or npos.
    std::size_t find(std::string_view sUpperName, std::size_t uFrom = 0) const;
    // The bytes of the field's value; empty for a field without "=".
    std::string_view value(std::size_t i) const;
    // Whether the value holds a text: some bytes before any zero byte.
    bool hasText(std::size_t i) const;
    // The value as text: UTF-8, else code page 1252, up to a zero byte.
    OM::GP::WString text(std::size_t i) const;

private:
    friend class CommentEdit;
    struct Field {
        std::size_t uAt;     // of the field's bytes, after their length
        std::size_t uLength; // of "NAME=value"
        std::size_t uName;   // bytes before "=", uLength when there is none
    };
    const unsigned char* m_pBytes = nullptr;
    std::size_t m_uSize = 0;
    std::size_t m_uFieldsAt = 0; // of the field count
    std::size_t m_uTailAt = 0;   // what follows the last field
    std::vector<Field> m_vecFields;
};

// A comment made from one parsed comment by replacing, removing and
// appending fields.
class CommentEdit {
public:
    explicit CommentEdit(const Comment& comment);

    // Field i becomes "NAME=value", in its place; an empty value removes it.
    void replace(std::size_t i, std::string_view sName, std::string_view sValue);
    void remove(std::size_t i);
    // A new field after all others; an empty value adds none.
    void append(std::string_view sName, std::string_view sValue);
    // Whether the comment differs from the one parsed.
    bool changed() const;
    // The comment's bytes, from its vendor length on.
    void render(std::vector<unsigned char>& out) const;

private:
    enum class eState : std::uint8_t { eKept, eRemoved, eReplaced };
    const Comment& m_comment;
    std::vector<eState> m_vecState;
    // The new bytes of replaced fields, by field, and of appended ones.
    std::vector<std::string> m_vecNew;
    std::vector<std::string> m_vecAppended;
};

} // namespace xiphfields
