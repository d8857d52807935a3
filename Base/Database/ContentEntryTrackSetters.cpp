/*
 * Thin setters that store each track property through setText or setInt under its property id,
 * with dates packed into one integer by ContentCollectionClock.
 */
#include "Base/Database/ContentCollectionClock.h"
#include "Base/Database/ContentEntryTrack.h"

void ContentEntryTrack::setTitle(const OM::GP::WString& sTitle)
{
    setText(eTitle, sTitle);
}

void ContentEntryTrack::setArtist(const OM::GP::WString& sArtist)
{
    setText(eArtist, sArtist);
}

void ContentEntryTrack::setAlbum(const OM::GP::WString& sAlbum)
{
    setText(eAlbum, sAlbum);
}

void ContentEntryTrack::setGenre(const OM::GP::WString& sGenre)
{
    setText(eGenre, sGenre);
}

void ContentEntryTrack::setComment(const OM::GP::WString& sComment)
{
    setText(eComment, sComment);
}

void ContentEntryTrack::setBitRate(int nBitRate)
{
    setInt(eBitRate, nBitRate);
}

void ContentEntryTrack::setPlayTime(int nSeconds)
{
    setInt(ePlayTime, nSeconds);
}

void ContentEntryTrack::setRating(int nRating)
{
    setInt(eRating, nRating);
}

void ContentEntryTrack::setTrackNum(int nTrackNum)
{
    setInt(eTrackNum, nTrackNum);
}

void ContentEntryTrack::setImportDate(int nDay, int nMonth, int nYear)
{
    // The arguments arrive day first, but packDate takes year, month, day, so they are reordered
    // here. setLastPlayedDate does the same.
    setInt(eImportDate, ContentCollectionClock::packDate(nYear, nMonth, nDay));
}

void ContentEntryTrack::setLastPlayedDate(int nDay, int nMonth, int nYear)
{
    setInt(eLastPlayedDate, ContentCollectionClock::packDate(nYear, nMonth, nDay));
}
