/*
 * Gives the display value of one list column for a track. textPropertyOf first picks out the
 * columns that show a stored text as it is, and returns eWholeEntry for every other column.
 * getValue tries that mapping first, and only then formats the numeric, date and derived columns
 * through TrackDisplayText.
 */
#include "Base/Database/ContentEntryTrack.h"

#include "Base/Database/EContentListColumns.h"
#include "Base/Database/PrimaryKeyManager.h"
#include "Base/Database/TrackDisplayText.h"

#include "OM/OKL/AlphaNumericalValue.h"

namespace {

// The text columns that show one text property as it is.
EContentEntryProperties textPropertyOf(int nColumn)
{
    // eWholeEntry means "not a plain text column", so adding a column here makes getValue skip its
    // formatting case below.
    switch (nColumn) {
    case eColumnTitle:
        return eTitle;
    case eColumnArtist:
        return eArtist;
    case eColumnRelease:
        return eAlbum;
    case eColumnLabel:
        return eLabel;
    case eColumnGenre:
        return eGenre;
    case eColumnKey:
        return eKey;
    case eColumnComment:
        return eComment;
    case eColumnLyrics:
        return eLyrics;
    case eColumnComment2:
        return eComment2;
    case eColumnRemixer:
        return eRemixer;
    case eColumnProducer:
        return eProducer;
    case eColumnMix:
        return eMix;
    case eColumnCatalogNo:
        return eCatalogNo;
    default:
        return eWholeEntry;
    }
}

} // namespace

void ContentEntryTrack::getValue(int nColumn, OM::OKL::AlphaNumericalValue& value) const
{
    const EContentEntryProperties eText = textPropertyOf(nColumn);
    // A plain text column copies the stored text unchanged. For example, eColumnRelease shows the
    // eAlbum text.
    if (eText != eWholeEntry) {
        value.setString(getText(eText));
        return;
    }
    switch (nColumn) {
    case eColumnTime:
        value.setString(TrackDisplayText::playTime(m_nPlayTime));
        break;
    case eColumnBpm:
        value.setString(TrackDisplayText::bpm(m_fBpm));
        break;
    case eColumnTrack:
        value.setString(TrackDisplayText::trackNumber(m_nTrackNum, m_nOfTracks));
        break;
    case eColumnFile:
        // The path is not a field of the track: the key registry resolves it from the primary key
        // each time.
        value.setString(PrimaryKeyManager::getInstance()->getFileNameFromPrimaryKey(getPrimaryKey()).getFull());
        break;
    case eColumnAnalyzed:
        value.setString(getAnalyzeString());
        break;
    case eColumnReleaseDate:
        value.setString(TrackDisplayText::date(m_nReleaseDate));
        break;
    case eColumnBitrate:
        value.setString(TrackDisplayText::bitRate(m_nBitRate));
        break;
    case eColumnRating:
        value.setString(TrackDisplayText::rating(m_nRating));
        break;
    case eColumnPlayCount:
        // Play count is the only column stored as an integer rather than as text.
        value.setInt(m_nPlayCount);
        break;
    // These columns show an empty string here.
    case eColumnEmpty24:
    case eColumnCoverArt:
        value.setString(OM::GP::WString());
        break;
    case eColumnLastPlayed:
        value.setString(TrackDisplayText::date(m_nLastPlayedDate));
        break;
    case eColumnImportDate:
        value.setString(TrackDisplayText::date(m_nImportDate));
        break;
    // Any column not handled above shows this fixed text rather than leaving the value unchanged.
    default:
        value.setString(u"unknown property");
        break;
    }
}
