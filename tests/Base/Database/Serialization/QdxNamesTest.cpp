/*
 * Checks that every static name in QdxNodeNames and TrackXmlNames holds the exact text the
 * collection file uses for that element or attribute. A table pairs the address of each static
 * WString with its expected ASCII text. A count check pins the table's length, and one loop
 * converts each member to UTF-8 and compares it. Several texts, such as TYPE, ENTRY, TITLE and
 * DIR, belong to more than one member, so each row is checked by its member and no text is
 * expected to be unique.
 */
#include "Base/Database/Serialization/QdxNames.h"

#include "OM/GP/String.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using QdxSax::QdxNodeNames;
using QdxSax::TrackXmlNames;

// The file's vocabulary, member by member: a misspelt name makes files that
// no other program of the family reads.
TEST(QdxNames, EveryMemberHasItsText)
{
    // The rows are an array of an unnamed struct, so the count check below can take its length
    // with sizeof and the loop can walk it with a range-for.
    const struct {
        // Holds the member's address, so each string is read only when the loop compares it.
        const OM::GP::WString* member;
        // Plain ASCII, whose UTF-8 bytes equal its chars, so it can be compared directly with the
        // converted member.
        const char* text;
    } names[] = {
        {&QdxNodeNames::sHeadNodeName, "HEAD"},
        {&QdxNodeNames::sMusicFoldersNodeName, "MUSICFOLDERS"},
        {&QdxNodeNames::sMusicFoldersFolderName, "MUSICFOLDER"},
        {&QdxNodeNames::sMusicFoldersDir, "DIR"},
        {&QdxNodeNames::sContentListNodeName, "COLLECTION"},
        {&QdxNodeNames::sContentListEntries, "ENTRIES"},
        {&QdxNodeNames::sPlayListsNodeName, "PLAYLISTS"},
        {&QdxNodeNames::sListStructNodeName, "NODE"},
        {&QdxNodeNames::sListStructType, "TYPE"},
        {&QdxNodeNames::sListStructName, "NAME"},
        {&QdxNodeNames::sSubNodesName, "SUBNODES"},
        {&QdxNodeNames::sSubNodesCount, "COUNT"},
        {&QdxNodeNames::sPlayListNodeName, "PLAYLIST"},
        {&QdxNodeNames::sPlayListEntries, "ENTRIES"},
        {&QdxNodeNames::sPlayListType, "TYPE"},
        {&QdxNodeNames::sV9PlayListMode, "MODE"},
        {&QdxNodeNames::sV9PlayListBaseDir, "BASE_DIR"},
        {&QdxNodeNames::sEntryNodeName, "ENTRY"},
        {&QdxNodeNames::sKeyNodeName, "PRIMARYKEY"},
        {&QdxNodeNames::sKeyType, "TYPE"},
        {&QdxNodeNames::sKeyAttribute, "KEY"},
        {&QdxNodeNames::sExtendedDataNodeName, "EXTENDEDDATA"},
        {&QdxNodeNames::sExtendedType, "EXTENDEDTYPE"},
        {&QdxNodeNames::sExtendedTypeHistory, "HistoryData"},
        {&TrackXmlNames::sEntryNodeName, "ENTRY"},
        {&TrackXmlNames::sModifiedDateName, "MODIFIED_DATE"},
        {&TrackXmlNames::sModifiedTimeName, "MODIFIED_TIME"},
        {&TrackXmlNames::sAudioIdName, "AUDIO_ID"},
        {&TrackXmlNames::sTitleName, "TITLE"},
        {&TrackXmlNames::sArtistName, "ARTIST"},
        {&TrackXmlNames::sLocationNodeName, "LOCATION"},
        {&TrackXmlNames::sLocationDirName, "DIR"},
        {&TrackXmlNames::sLocationFileName, "FILE"},
        {&TrackXmlNames::sLocationVolumeName, "VOLUME"},
        {&TrackXmlNames::sLocationVolumeIdName, "VOLUMEID"},
        {&TrackXmlNames::sAlbumNodeName, "ALBUM"},
        {&TrackXmlNames::sAlbumTrackNumOf, "OF_TRACKS"},
        {&TrackXmlNames::sAlbumTrackNum, "TRACK"},
        {&TrackXmlNames::sAlbumTitle, "TITLE"},
        {&TrackXmlNames::sInfoNodeName, "INFO"},
        {&TrackXmlNames::sInfoBitRate, "BITRATE"},
        {&TrackXmlNames::sInfoGenreId, "GENRE_ID"},
        {&TrackXmlNames::sInfoGenre, "GENRE"},
        {&TrackXmlNames::sInfoLabel, "LABEL"},
        {&TrackXmlNames::sInfoComment, "COMMENT"},
        {&TrackXmlNames::sInfoKeyLyrics, "KEY_LYRICS"},
        {&TrackXmlNames::sInfoComment2, "RATING"},
        {&TrackXmlNames::sInfoRemixer, "REMIXER"},
        {&TrackXmlNames::sInfoProducer, "PRODUCER"},
        {&TrackXmlNames::sInfoCoverArtMD5ID, "COVERARTID"},
        {&TrackXmlNames::sInfoMix, "MIX"},
        {&TrackXmlNames::sInfoCatalogNo, "CATALOG_NO"},
        {&TrackXmlNames::sInfoKey, "KEY"},
        {&TrackXmlNames::sInfoPlayCount, "PLAYCOUNT"},
        {&TrackXmlNames::sInfoPlayTime, "PLAYTIME"},
        {&TrackXmlNames::sInfoRating, "RANKING"},
        {&TrackXmlNames::sInfoImportDate, "IMPORT_DATE"},
        {&TrackXmlNames::sInfoLastPlayedDate, "LAST_PLAYED"},
        {&TrackXmlNames::sInfoReleaseDate, "RELEASE_DATE"},
        {&TrackXmlNames::sInfoPersistentFlags, "FLAGS"},
        {&TrackXmlNames::sInfoFileSize, "FILESIZE"},
        {&TrackXmlNames::sInfoLastPlayedTime, "LASTPLAYEDTIME"},
        {&TrackXmlNames::sInfoBeatportID, "BEATPORT_ID"},
        {&TrackXmlNames::sInfoSubGenre, "SUBGENRE"},
        {&TrackXmlNames::sInfoColor, "COLOR"},
        {&TrackXmlNames::sInfoArtwork, "ARTWORK"},
        {&TrackXmlNames::sInfoVinylTrack, "VINYLTRACK"},
        {&TrackXmlNames::sInfoISRCCode, "ISRC"},
        {&TrackXmlNames::sTempoNodeName, "TEMPO"},
        {&TrackXmlNames::sTempoTransientCoherenceBpm, "BPM_TRANSIENTCOHERENCE"},
        {&TrackXmlNames::sTempoBpm, "BPM"},
        {&TrackXmlNames::sTempoBpmQuality, "BPM_QUALITY"},
        {&TrackXmlNames::sLoudnessNodeName, "LOUDNESS"},
        {&TrackXmlNames::sLoudnessPeakDB, "PEAK_DB"},
        {&TrackXmlNames::sLoudnessPerceivedDB, "PERCEIVED_DB"},
        {&TrackXmlNames::sCuesNodeName, "CUE_V2"},
        {&TrackXmlNames::sCueName, "NAME"},
        {&TrackXmlNames::sDisplayOrder, "DISPL_ORDER"},
        {&TrackXmlNames::sType, "TYPE"},
        {&TrackXmlNames::sStartPos, "START"},
        {&TrackXmlNames::sLength, "LEN"},
        {&TrackXmlNames::sRepeats, "REPEATS"},
        {&TrackXmlNames::sHotCueIndex, "HOTCUE"},
        {&TrackXmlNames::sCueNodeName, "CUE"},
        {&TrackXmlNames::sCuePointNodeName, "POINT"},
        {&TrackXmlNames::sCuePointLabel, "LABEL"},
        {&TrackXmlNames::sCuePointPos, "POS"},
        {&TrackXmlNames::sCuePointType, "TYPE"},
        {&TrackXmlNames::sLoopsNodeName, "LOOPS"},
        {&TrackXmlNames::sLoopNodeName, "LOOP"},
        {&TrackXmlNames::sLoopStart, "START"},
        {&TrackXmlNames::sLoopEnd, "END"},
        {&TrackXmlNames::sLoopRepeats, "REPEATS"},
        {&TrackXmlNames::sExtendedStarttime, "STARTTIME"},
        {&TrackXmlNames::sExtendedStartdate, "STARTDATE"},
        {&TrackXmlNames::sExtendedDuration, "DURATION"},
        {&TrackXmlNames::sExtendedDeck, "DECK"}    };
    // The element count is the array's size divided by one row's size, 97 here. Adding or removing
    // a row without changing this number fails the test.
    EXPECT_EQ(sizeof names / sizeof names[0], 97u);
    // EXPECT_EQ compares the std::string from wstrToUTF8 with the char pointer by content. It
    // keeps going after a mismatch, so one run reports every wrong name, not just the first.
    for (const auto& n : names)
        EXPECT_EQ(OM::GP::wstrToUTF8(*n.member), n.text);
}

} // namespace
