#pragma once
// The vocabulary of the QDX collection and playlist file: every element and
// attribute name but "QDX" (handed to the root node by its owner) and
// "VERSION" (spelt by the root node). Names are compared exactly, with case.
// The strings are made before main runs and never change, so any thread may
// read them; nothing may use them from another static initialiser.
//
// Some texts stand in several members ("TYPE", "ENTRY", "DIR", ...): each node
// uses its own member. "GENRE_ID" and the legacy names (CUE, POINT, LOOPS,
// LOOP, MODE, BASE_DIR) are only read; "ARTWORK" is neither read nor written.

#include "OM/GP/Types.h"

namespace QdxSax {

// The file's frame and the playlist tree.
struct QdxNodeNames {
    // header
    static const OM::GP::WString sHeadNodeName;
    // music folders
    static const OM::GP::WString sMusicFoldersNodeName;
    static const OM::GP::WString sMusicFoldersFolderName;
    static const OM::GP::WString sMusicFoldersDir;
    // collection
    static const OM::GP::WString sContentListNodeName;
    static const OM::GP::WString sContentListEntries;
    // playlist tree
    static const OM::GP::WString sPlayListsNodeName;
    // tree node
    static const OM::GP::WString sListStructNodeName;
    static const OM::GP::WString sListStructType;
    static const OM::GP::WString sListStructName;
    // folder contents
    static const OM::GP::WString sSubNodesName;
    static const OM::GP::WString sSubNodesCount;
    // playlist (at the top level the legacy playlist)
    static const OM::GP::WString sPlayListNodeName;
    static const OM::GP::WString sPlayListEntries;
    static const OM::GP::WString sPlayListType;
    static const OM::GP::WString sV9PlayListMode;
    static const OM::GP::WString sV9PlayListBaseDir;
    // playlist row
    static const OM::GP::WString sEntryNodeName;
    // row key
    static const OM::GP::WString sKeyNodeName;
    static const OM::GP::WString sKeyType;
    static const OM::GP::WString sKeyAttribute;
    // row history data
    static const OM::GP::WString sExtendedDataNodeName;
    static const OM::GP::WString sExtendedType;
    static const OM::GP::WString sExtendedTypeHistory;
};

// A track entry and its children, the cue element included. "RATING" holds
// the second comment and "RANKING" the rating.
struct TrackXmlNames {
    // track entry
    static const OM::GP::WString sEntryNodeName;
    static const OM::GP::WString sModifiedDateName;
    static const OM::GP::WString sModifiedTimeName;
    static const OM::GP::WString sAudioIdName;
    static const OM::GP::WString sTitleName;
    static const OM::GP::WString sArtistName;
    // location
    static const OM::GP::WString sLocationNodeName;
    static const OM::GP::WString sLocationDirName;
    static const OM::GP::WString sLocationFileName;
    static const OM::GP::WString sLocationVolumeName;
    static const OM::GP::WString sLocationVolumeIdName;
    // album
    static const OM::GP::WString sAlbumNodeName;
    static const OM::GP::WString sAlbumTrackNumOf;
    static const OM::GP::WString sAlbumTrackNum;
    static const OM::GP::WString sAlbumTitle;
    // information
    static const OM::GP::WString sInfoNodeName;
    static const OM::GP::WString sInfoBitRate;
    static const OM::GP::WString sInfoGenreId;
    static const OM::GP::WString sInfoGenre;
    static const OM::GP::WString sInfoLabel;
    static const OM::GP::WString sInfoComment;
    static const OM::GP::WString sInfoKeyLyrics;
    static const OM::GP::WString sInfoComment2;
    static const OM::GP::WString sInfoRemixer;
    static const OM::GP::WString sInfoProducer;
    static const OM::GP::WString sInfoCoverArtMD5ID;
    static const OM::GP::WString sInfoMix;
    static const OM::GP::WString sInfoCatalogNo;
    static const OM::GP::WString sInfoKey;
    static const OM::GP::WString sInfoPlayCount;
    static const OM::GP::WString sInfoPlayTime;
    static const OM::GP::WString sInfoRating;
    static const OM::GP::WString sInfoImportDate;
    static const OM::GP::WString sInfoLastPlayedDate;
    static const OM::GP::WString sInfoReleaseDate;
    static const OM::GP::WString sInfoPersistentFlags;
    static const OM::GP::WString sInfoFileSize;
    static const OM::GP::WString sInfoLastPlayedTime;
    static const OM::GP::WString sInfoBeatportID;
    static const OM::GP::WString sInfoSubGenre;
    static const OM::GP::WString sInfoColor;
    static const OM::GP::WString sInfoArtwork;
    static const OM::GP::WString sInfoVinylTrack;
    static const OM::GP::WString sInfoISRCCode;
    // tempo
    static const OM::GP::WString sTempoNodeName;
    static const OM::GP::WString sTempoTransientCoherenceBpm;
    static const OM::GP::WString sTempoBpm;
    static const OM::GP::WString sTempoBpmQuality;
    // loudness
    static const OM::GP::WString sLoudnessNodeName;
    static const OM::GP::WString sLoudnessPeakDB;
    static const OM::GP::WString sLoudnessPerceivedDB;
    // cue or loop
    static const OM::GP::WString sCuesNodeName;
    static const OM::GP::WString sCueName;
    static const OM::GP::WString sDisplayOrder;
    static const OM::GP::WString sType;
    static const OM::GP::WString sStartPos;
    static const OM::GP::WString sLength;
    static const OM::GP::WString sRepeats;
    static const OM::GP::WString sHotCueIndex;
    // legacy cues
    static const OM::GP::WString sCueNodeName;
    static const OM::GP::WString sCuePointNodeName;
    static const OM::GP::WString sCuePointLabel;
    static const OM::GP::WString sCuePointPos;
    static const OM::GP::WString sCuePointType;
    // legacy loops
    static const OM::GP::WString sLoopsNodeName;
    static const OM::GP::WString sLoopNodeName;
    static const OM::GP::WString sLoopStart;
    static const OM::GP::WString sLoopEnd;
    static const OM::GP::WString sLoopRepeats;
    // row history data (the element is QdxNodeNames::sExtendedDataNodeName)
    static const OM::GP::WString sExtendedStarttime;
    static const OM::GP::WString sExtendedStartdate;
    static const OM::GP::WString sExtendedDuration;
    static const OM::GP::WString sExtendedDeck;
};

} // namespace QdxSax
