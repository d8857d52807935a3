// The item list of an MP4 rewrite: the items of every value the track holds
// as the file gives it stay byte for byte in their places, duplicates
// included; the items of a value the track changed are replaced by one new
// item at the end; every other item travels unchanged.

#include "Base/Database/AudioFileTags/mp4/Mp4QtTag.h"

#include "Base/Database/AudioFileTags/TagLibTrackSupport.h"
#include "Base/Database/AudioFileTags/mp4/Mp4Values.h"
#include "Base/Database/ContentEntryTrack.h"

#include "OM/GP/String.h"

#include <cstdio>
#include <string>

namespace {

// One bit per standard value, in the order addIlstTags writes their items.
enum : std::uint32_t {
    eItemDay = 1u << 0,
    eItemTitle = 1u << 1,
    eItemAlbum = 1u << 2,
    eItemArtist = 1u << 3,
    eItemGenre = 1u << 4,
    eItemComment = 1u << 5,
    eItemTrack = 1u << 6,
    eItemTempo = 1u << 7,
    eItemLabel = 1u << 8,
    eItemKey = 1u << 9,
    eItemRating = 1u << 10,
    eItemRemixer = 1u << 11,
};

// The value an item of the item list carries; 0 for an item of no standard
// value (pictures, items of other applications, freeform items this system
// does not read).
std::uint32_t itemOf(std::uint32_t uType, const OM::GP::BoundedReader& payload)
{
    switch (uType) {
    case mp4::kDay:
        return eItemDay;
    case mp4::kTitle:
        return eItemTitle;
    case mp4::kAlbum:
        return eItemAlbum;
    case mp4::kArtist:
        return eItemArtist;
    case mp4::kGenreText:
    case mp4::kGenreId:
        return eItemGenre;
    case mp4::kComment:
        return eItemComment;
    case mp4::kTrackNumber:
        return eItemTrack;
    case mp4::kTempo:
        return eItemTempo;
    case mp4::kFreeform: {
        OM::GP::BoundedReader values = payload;
        std::string sName;
        switch (mp4::readITunesName(values, sName) ? mp4::freeformOf(sName) : mp4::eFreeform::eNone) {
        case mp4::eFreeform::eRating:
            return eItemRating;
        case mp4::eFreeform::eRemixer:
            return eItemRemixer;
        case mp4::eFreeform::eLabel:
            return eItemLabel;
        case mp4::eFreeform::eKey:
            return eItemKey;
        case mp4::eFreeform::eNone:
            return 0;
        }
        return 0;
    }
    default:
        return 0;
    }
}

std::string decimal(int n)
{
    char digits[16];
    std::snprintf(digits, sizeof(digits), "%d", n);
    return digits;
}

} // namespace

std::uint32_t Mp4QtTag::unchangedItems(const mp4::MovieValues& values) const
{
    const ContentEntryTrack& track = *m_spTrack;
    using Values = mp4::MovieValues;
    // A text the file does not give is the track's when the track has none.
    auto holds = [&](Values::eText eText) {
        const Values::Value<OM::GP::WString>& text = values.text(eText);
        const OM::GP::WString& sTrack = track.getText(Values::kTextProperties[eText]);
        // The item holds U+FFFD where the track's text has a lone surrogate.
        return text.bRead ? taglibtrack::holdsText(text.value, sTrack) : sTrack.empty();
    };
    std::uint32_t uUnchanged = 0;
    auto keep = [&uUnchanged](std::uint32_t uItem, bool bSame) {
        if (bSame)
            uUnchanged |= uItem;
    };
    keep(eItemTitle, holds(Values::eTextTitle));
    keep(eItemAlbum, holds(Values::eTextAlbum));
    keep(eItemArtist, holds(Values::eTextArtist));
    keep(eItemGenre, holds(Values::eTextGenre));
    keep(eItemComment, holds(Values::eTextComment));
    keep(eItemLabel, holds(Values::eTextLabel));
    keep(eItemKey, holds(Values::eTextKey));
    keep(eItemRemixer, holds(Values::eTextRemixer));

    // The track keeps years only: a full date ("2009-05-01") of the track's
    // year is the track's.
    const std::int32_t nDate = track.getInt(eReleaseDate);
    const Values::Value<std::int32_t>& date = values.releaseDate();
    keep(eItemDay, !date.bRead ? nDate <= 0 : nDate > 0 ? date.value / 65536 == nDate / 65536 : date.value <= 0);

    const int nTrack = track.getInt(eTrackNum);
    const int nCount = track.getInt(eOfTracks);
    keep(eItemTrack, (values.trackNumber().bRead ? values.trackNumber().value == nTrack : nTrack <= 0) &&
                         (values.trackCount().bRead ? values.trackCount().value == nCount : nTrack <= 0));

    // The item holds the whole beats of the tempo, as it is written.
    const float fBpm = track.getFloat(eBpm);
    const int nBpm = fBpm > 0.0f ? static_cast<int>(fBpm) & 0xFFFF : 0;
    keep(eItemTempo, values.tempo().bRead ? values.tempo().value == nBpm : nBpm == 0);

    const int nRating = track.getInt(eRating);
    keep(eItemRating, values.rating().bRead ? values.rating().value == nRating : nRating < 0);
    return uUnchanged;
}

bool Mp4QtTag::rebuildIlst(OM::GP::BoundedReader& payload, std::vector<unsigned char>& out)
{
    m_bIlstWritten = true;
    m_bPrivateItemWritten = false;
    mp4::Atom atom;
    for (;;) {
        switch (mp4::nextAtom(payload, atom, 0)) {
        case mp4::eStep::eEnd:
            if (!payload.atEnd())
                return fail("an item of size 0 in the item list");
            addIlstTags(out);
            return m_bPrivateItemWritten || rebuildPrivateItem(nullptr, out);
        case mp4::eStep::eBroken:
            return fail("damaged item in the item list");
        case mp4::eStep::eAtom:
            break;
        }
        if (atom.uType == mp4::kFree)
            continue;
        if (atom.uType == mp4::kPrivateItem) {
            // Every private item keeps its place; the first takes the new
            // tag, so the file carries one tag this program reads.
            if (!rebuildPrivateItem(&atom.payload, out))
                return false;
            continue;
        }
        const std::uint32_t uItem = itemOf(atom.uType, atom.payload);
        if (uItem == 0 || (m_uUnchangedItems & uItem) != 0)
            mp4::copyAtom(out, atom);
    }
}

void Mp4QtTag::addIlstTags(std::vector<unsigned char>& out)
{
    const ContentEntryTrack& track = *m_spTrack;
    auto changed = [this](std::uint32_t uItem) { return (m_uUnchangedItems & uItem) == 0; };
    const std::int32_t nDate = track.getInt(eReleaseDate);
    if (nDate > 0 && changed(eItemDay)) {
        const std::string sYear = decimal(static_cast<int>(nDate / 65536));
        mp4::writeDataString(out, mp4::kDay, OM::GP::StringASCII(OM::GP::CharSequence<char>(sYear.c_str())));
    }
    static const struct {
        std::uint32_t uItem;
        std::uint32_t uType;
        EContentEntryProperties eProperty;
    } kTexts[] = {{eItemTitle, mp4::kTitle, eTitle},
                  {eItemAlbum, mp4::kAlbum, eAlbum},
                  {eItemArtist, mp4::kArtist, eArtist},
                  {eItemGenre, mp4::kGenreText, eGenre},
                  {eItemComment, mp4::kComment, eComment}};
    for (const auto& text : kTexts) {
        if (changed(text.uItem) && !track.getText(text.eProperty).empty())
            mp4::writeDataString(out, text.uType, track.getText(text.eProperty));
    }
    if (changed(eItemTrack) && track.getInt(eTrackNum) > 0)
        mp4::writeDataTrkn(out, track.getInt(eTrackNum), track.getInt(eOfTracks));
    if (changed(eItemTempo) && track.getFloat(eBpm) > 0.0f)
        mp4::writeDataBPM(out, static_cast<int>(track.getFloat(eBpm)));
    if (changed(eItemLabel) && !track.getText(eLabel).empty())
        mp4::writeDataITunes(out, "publisher", track.getText(eLabel));
    if (changed(eItemKey) && !track.getText(eKey).empty())
        mp4::writeDataITunes(out, "initialkey", track.getText(eKey));
    if (changed(eItemRating) && track.getInt(eRating) >= 0) {
        const std::string sRating = decimal(static_cast<int>(track.getInt(eRating)));
        mp4::writeDataITunes(out, "rating wmp", OM::GP::StringASCII(OM::GP::CharSequence<char>(sRating.c_str())));
    }
    if (changed(eItemRemixer) && !track.getText(eRemixer).empty())
        mp4::writeDataITunes(out, "mixartist", track.getText(eRemixer));
}

bool Mp4QtTag::rebuildPrivateItem(OM::GP::BoundedReader* pPayload, std::vector<unsigned char>& out)
{
    const bool bFirst = !m_bPrivateItemWritten;
    m_bPrivateItemWritten = true;
    const std::size_t uStart = out.size();
    mp4::putU32(out, 0);
    mp4::putU32(out, mp4::kPrivateItem);
    if (pPayload) {
        mp4::Atom atom;
        mp4::eStep eStep;
        while ((eStep = mp4::nextAtom(*pPayload, atom, 0)) == mp4::eStep::eAtom) {
            if (atom.uType == mp4::kFree)
                continue;
            const unsigned char* pTag = nullptr;
            std::size_t uTag = 0;
            if (atom.uType == mp4::kPrivateTag && mp4::privateTagOf(atom.payload, pTag, uTag) &&
                taglibtrack::privateTagDecodes(pTag, uTag, *m_spTrack, m_vecPrivateTag))
                continue;
            mp4::copyAtom(out, atom);
        }
        if (eStep == mp4::eStep::eBroken || !pPayload->atEnd())
            return fail("damaged private item");
    }
    if (bFirst && m_bWritePrivateTag)
        mp4::writeDataArray(out, mp4::kPrivateTag, m_vecPrivateTag);
    if (!bFirst && out.size() == uStart + mp4::kHeaderSize) {
        out.resize(uStart);
        return true;
    }
    mp4::patchU32(out, uStart, static_cast<std::uint32_t>(out.size() - uStart));
    return true;
}
