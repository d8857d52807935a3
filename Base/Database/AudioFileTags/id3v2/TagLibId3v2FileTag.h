#pragma once
// Base of the tag classes whose files carry an ID3v2 tag: MPEG audio and
// AIFF files (and FLAC files, which nothing tags this way). It holds no
// state.
//
// A read takes the standard frames into the track, decodes the private tag
// of the first "PRIV" frame owned by "ZENDRIX4" that decodes into a copy,
// merges the two, takes the first picture when the track has no cover art,
// and hands the Serato marker object to the marker decoder. The frames are
// read from the tag's bytes in the tag's own version (Id3v2Layout), text
// that does not decode as declared leniently; a tag that cannot be read
// whole fails the read and is never written.
//
// A write changes only what the track changed: a frame, ID3v1 field or APE
// item that reads as the track's value stays as the file holds it, byte for
// byte, and the tag keeps its version; the frames the track changed are
// replaced as this program writes them (others' comments, lyrics, ratings
// and private frames stay, and so do frames owned by "ZENDRIX4" whose
// private tag does not decode), and the private tag goes into its frame. A
// write that changes nothing leaves the file untouched. The file is changed
// only where its tag lies, or replaced whole by a checked new file.

#include "Base/Utils/SmartPtr.h"

#include "OM/GP/Types.h"

#include <string>
#include <vector>

class ContentEntryTrack;

namespace TagLib {
namespace ID3v2 {
class Tag;
} // namespace ID3v2
} // namespace TagLib

class TagLibId3v2FileTag {
public:
    enum EFileID3v2 : int {
        eFileMPEG = 0,
        // No caller: FLAC files are tagged through their Xiph comment only.
        eFileFLAC = 1,
        eFileAIFF = 2,
    };

    // Year, month and day found in the "TDRC" frames; a part counts only
    // within 1001 to 2999, 1 to 12 and 1 to 31.
    struct TimeStamp {
        int nYear = 0;
        int nMonth = 0;
        int nDay = 0;
    };

    // True when the file was opened and read, also without any tag.
    bool readTagLibID3v2(EFileID3v2 eKind, const SmartPtr<ContentEntryTrack>& track, bool bQuickRead,
                         bool bWithAnalysisData);
    // True when the file now holds the track's tags; false, with the file
    // unchanged, when it could not be written.
    bool writeTagLibID3v2(EFileID3v2 eKind, const SmartPtr<const ContentEntryTrack>& track, bool bWritePrivateTag,
                          bool bWithAnalysisData, bool bPrivateTagOnly);

    // The name of an ID3v1 genre number 0 to 147, else the empty text.
    static OM::GP::WString getGenreString(int nNumber);
    // 0, or -1 when the tag has no "TDRC" frame (date unchanged).
    int getReleaseDate(TagLib::ID3v2::Tag* pTag, TimeStamp& date);
    // The date of the texts of the date frames, in the tag's order: a later
    // frame only fills what the date still lacks, and then the whole date
    // comes from it.
    static void releaseDateOf(const std::vector<OM::GP::WString>& texts, TimeStamp& date);

    // Control characters become blanks and a text of blanks becomes empty
    // (taglibtrack::limitText): letters stay in the form they are stored
    // in, so that a title made from a decomposed file name reads back as it
    // was written.
    static void limitString(OM::GP::WString& sText);
    // A genre text as the track takes it: "17" names genre 17 by the family's
    // table ("017", " 17" or "148" do not), any other text is cleaned up.
    static OM::GP::WString genreAsRead(const OM::GP::WString& sGenre);

    // Whether the file starts as an AIFF or AIFF-C file does ("FORM", a size,
    // "AIFF" or "AIFC").
    static bool isAiffFile(const std::string& sPath);
    // The same for the file open at nFd.
    static bool isAiffFile(int nFd);

    // The owner address of the rating frame this program writes.
    static const char* const kRatingOwner;
};
