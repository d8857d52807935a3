#pragma once
// Element and attribute names of the track-list file. The reader and writer
// of that file are not part of this program; the names are kept so they
// start from the same values when built.

namespace STF {

struct Entry {
    static const char* const sc_strRootNodeTag;      // "TRACKLIST"
    static const char* const sc_strEntryNodeTag;     // "TRACK"
    static const char* const sc_strEntryTitleAttr;   // "TITLE"
    static const char* const sc_strEntryMixAttr;     // "MIX"
    static const char* const sc_strEntryArtistAttr;  // "ARTIST"
    static const char* const sc_strEntryLabelAttr;   // "LABEL"
    static const char* const sc_strEntryBPMAttr;     // "BPM"
    static const char* const sc_strEntryAlbumAttr;   // "ALBUM"
    static const char* const sc_strEntryGenreAttr;   // "GENRE"
    static const char* const sc_strEntryDurationAttr;  // "DURATION"
    static const char* const sc_strEntryCatalogNrAttr; // "CATALOGNR"
    static const char* const sc_strEntrySourceAttr;  // "SOURCE"
    static const char* const sc_strEntryDestPathAttr; // "DEST"
    static const char* const sc_strEntryVolumeAttr;  // "VOL"
};

} // namespace STF
