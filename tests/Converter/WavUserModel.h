#pragma once
// What a user did to the tags of one WAV file, and what each conversion must
// therefore show: a model kept by the edit-sequence test beside the file,
// from the edits alone. It knows nothing of how the converter tells its
// copies from the user's values; it knows which values the user set, in
// which tag and when, and which values the converter copied.
//
// The rules:
// - Every value the user sets is stamped with the number of conversions
//   made before it. The value a conversion shows for a field is the user's
//   newest: of the two tags' values, the one with the later stamp; where
//   both were set since the same conversion (or both stood there before the
//   first), the INFO list's.
// - A value the user removes (a field cleared or removed, the whole tag
//   removed, or a tag rebuilt without it) is no value; the other tag's, if
//   the user keeps one there, is then the newest, else there is none (the
//   file's name stands for a title in the export).
// - A copy the converter made in the INFO list is never the user's value.
//   Only where no ID3v2 tag is left in the file since the last conversion
//   (no "id3 " chunk, or one holding no frame, which the tag library
//   removes when it saves) do the copies left in the list count as the
//   list's own.
// - After a conversion the INFO list holds the shown value of every field:
//   the user's item where it is the shown one, else a copy of the ID3v2
//   tag's value. A copy is made of the title in every file; of another
//   field where the list held an item of it (which the copy replaces), or
//   where the file carries copies: a file without a "bext" chunk with an
//   ID3v2 tag, once a conversion found no INFO item holding the shown value
//   of any field.

#include <array>
#include <cstddef>
#include <optional>
#include <string>

namespace wavmodel {

enum Field { eTitle, eArtist, eComment, kFields };

inline const char* fieldName(int f)
{
    static const char* const kNames[] = {"title", "artist", "comment"};
    return kNames[f];
}

struct UserValue {
    std::string text;
    int stamp = 0;
};

// What the INFO list holds of a field.
struct InfoItem {
    enum Kind { eNone, eUser, eCopy } kind = eNone;
    std::string text;
    int stamp = 0; // of a user's value
};

struct FieldState {
    std::optional<UserValue> id3;
    InfoItem info;
};

class UserModel {
public:
    explicit UserModel(bool bBext) : m_bBext(bBext) {}

    // The user's edits, between conversions.
    void setId3(int f, const std::string& text) { m_fields[f].id3 = UserValue{text, m_nConversions}; }
    void removeId3(int f) { m_fields[f].id3.reset(); }
    void removeId3Tag()
    {
        for (FieldState& field : m_fields)
            field.id3.reset();
    }
    void setInfo(int f, const std::string& text)
    {
        m_fields[f].info = InfoItem{InfoItem::eUser, text, m_nConversions};
    }
    void removeInfo(int f) { m_fields[f].info = InfoItem(); }
    void removeInfoTag()
    {
        for (FieldState& field : m_fields)
            field.info = InfoItem();
    }

    // A conversion; bId3Tag: the file holds an ID3v2 tag (an "id3 " chunk
    // holding a frame) as the conversion begins, bId3Chunk: any "id3 "
    // chunk.
    void convert(bool bId3Tag, bool bId3Chunk)
    {
        if (!bId3Tag && m_bId3TagAtLastConversion) {
            for (FieldState& field : m_fields) {
                if (field.info.kind == InfoItem::eCopy)
                    field.info = InfoItem{InfoItem::eUser, field.info.text, m_nConversions};
            }
        }
        std::array<std::optional<std::string>, kFields> shown;
        bool bAnyHeld = false;
        for (int f = 0; f < kFields; ++f) {
            shown[f] = newest(m_fields[f]);
            const InfoItem& info = m_fields[f].info;
            bAnyHeld = bAnyHeld || (info.kind != InfoItem::eNone && shown[f] && info.text == *shown[f]);
        }
        m_bCarriesCopies = bId3Chunk && !m_bBext && (m_bCarriesCopies || !bAnyHeld);
        for (int f = 0; f < kFields; ++f) {
            InfoItem& info = m_fields[f].info;
            if (!shown[f]) {
                info = InfoItem();
                continue;
            }
            if (info.kind != InfoItem::eNone && info.text == *shown[f])
                continue;
            // Shown from the ID3v2 tag.
            if (f == eTitle || info.kind != InfoItem::eNone || m_bCarriesCopies)
                info = InfoItem{InfoItem::eCopy, *shown[f], 0};
            else
                info = InfoItem();
        }
        m_shown = shown;
        m_bId3TagAtLastConversion = bId3Tag;
        ++m_nConversions;
    }

    // What the last conversion showed (none: no value).
    const std::optional<std::string>& shown(int f) const { return m_shown[f]; }
    // What the INFO list holds of a field (the user's or a copy), and the
    // ID3v2 tag's user value; "" for none.
    std::string infoText(int f) const
    {
        return m_fields[f].info.kind == InfoItem::eNone ? std::string() : m_fields[f].info.text;
    }
    std::string id3Text(int f) const { return m_fields[f].id3 ? m_fields[f].id3->text : std::string(); }
    bool infoIsUsers(int f) const { return m_fields[f].info.kind == InfoItem::eUser; }
    int conversions() const { return m_nConversions; }

private:
    static std::optional<std::string> newest(const FieldState& field)
    {
        const bool bInfo = field.info.kind == InfoItem::eUser;
        if (bInfo && (!field.id3 || field.info.stamp >= field.id3->stamp))
            return field.info.text;
        if (field.id3)
            return field.id3->text;
        return std::nullopt;
    }

    bool m_bBext;
    std::array<FieldState, kFields> m_fields;
    std::array<std::optional<std::string>, kFields> m_shown;
    int m_nConversions = 0;
    bool m_bId3TagAtLastConversion = false;
    bool m_bCarriesCopies = false;
};

} // namespace wavmodel
