/*
 * Gives each element and attribute name of the track-list file its text, one constant per name,
 * with the same values the header lists beside each declaration.
 */
#include "Base/Utils/TrackListNames.h"

namespace STF {

// The root element name. The entry element name and the attribute names of an entry follow.
const char* const Entry::sc_strRootNodeTag = "TRACKLIST";
const char* const Entry::sc_strEntryNodeTag = "TRACK";
const char* const Entry::sc_strEntryTitleAttr = "TITLE";
const char* const Entry::sc_strEntryMixAttr = "MIX";
const char* const Entry::sc_strEntryArtistAttr = "ARTIST";
const char* const Entry::sc_strEntryLabelAttr = "LABEL";
const char* const Entry::sc_strEntryBPMAttr = "BPM";
const char* const Entry::sc_strEntryAlbumAttr = "ALBUM";
const char* const Entry::sc_strEntryGenreAttr = "GENRE";
const char* const Entry::sc_strEntryDurationAttr = "DURATION";
const char* const Entry::sc_strEntryCatalogNrAttr = "CATALOGNR";
const char* const Entry::sc_strEntrySourceAttr = "SOURCE";
const char* const Entry::sc_strEntryDestPathAttr = "DEST";
const char* const Entry::sc_strEntryVolumeAttr = "VOL";

} // namespace STF
