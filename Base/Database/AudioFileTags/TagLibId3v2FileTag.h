#pragma once
// Base of the tag classes whose files carry an ID3v2 tag read and written
// through TagLib: MPEG audio and AIFF files (and FLAC files, which nothing
// tags this way). It holds no state.
//
// A read takes the standard frames into the track, decodes the private tag
// of the first "PRIV" frame owned by "ZENDRIX4" that decodes into a copy,
// merges the two, takes the first picture when the track has no cover art,
// and hands the Serato marker object to the marker decoder. A write puts
// the track's values into the frames this program owns (others' comments,
// lyrics, ratings and private frames stay, and so do frames owned by
// "ZENDRIX4" whose private tag does not decode) and the private tag into
// its frame; the file is changed only where its tag lies, or replaced whole
// by a checked new file.

#include "Base/Utils/SmartPtr.h"

#include "OM/GP/Types.h"

#include <string>
#include <vector>

class ContentEntryTrack;

namespace TagLib {
class String;
namespace ID3v2 {
class Frame;
class PrivateFrame;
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
    // The first frame of the ID; for "COMM" the first comment without
    // description. Null when there is none.
    TagLib::ID3v2::Frame* getID3v2FrameWithID(TagLib::ID3v2::Tag* pTag, const char* pId);
    // The first "PRIV" frame owned by "ZENDRIX4".
    TagLib::ID3v2::PrivateFrame* getID3v2ZendrixBinaryFrame(TagLib::ID3v2::Tag* pTag);
    // The frame as a private frame owned by "ZENDRIX4", else null.
    static TagLib::ID3v2::PrivateFrame* asZendrixBinaryFrame(TagLib::ID3v2::Frame* pFrame);
    // Whether the frame is owned by "ZENDRIX4" and its private tag decodes.
    static bool isReadableZendrixBinaryFrame(TagLib::ID3v2::Frame* pFrame, const ContentEntryTrack& track,
                                             const std::vector<unsigned char>& fresh);
    void ripAllID3v2FramesWithID(TagLib::ID3v2::Tag* pTag, const char* pId);
    // Removes the frames owned by "ZENDRIX4" whose private tag decodes
    // (taglibtrack::privateTagDecodes); any other stays as it is.
    void ripReadableZendrixBinaryFrames(TagLib::ID3v2::Tag* pTag, const ContentEntryTrack& track,
                                        const std::vector<unsigned char>& fresh);

    // Control characters become blanks, a text of blanks becomes empty, and
    // a combining diaeresis is folded into the vowel before it (A, O, U, a,
    // o, u) or dropped.
    static void limitString(OM::GP::WString& sText);
    // The frame's text as the reader takes it before the clean-up: a text
    // frame's values joined by blanks (its toString()), one value as it is.
    static TagLib::String frameText(const TagLib::ID3v2::Frame& frame);
    // A genre text as the track takes it: "17" names genre 17 by the family's
    // table ("017", " 17" or "148" do not), any other text is cleaned up.
    static OM::GP::WString genreAsRead(const TagLib::String& text);
    // Whether a text reads as the track's (non-empty) value once cleaned
    // up: then the track did not change what the frame holds, and a write
    // leaves the frame as it is, its several values or pairs, line breaks
    // and encoding included.
    static bool readsAs(const TagLib::String& text, const OM::GP::WString& sValue);

    // Whether the file starts as an AIFF or AIFF-C file does ("FORM", a size,
    // "AIFF" or "AIFC").
    static bool isAiffFile(const std::string& sPath);
    // The same for the file open at nFd.
    static bool isAiffFile(int nFd);

    // The owner address of the rating frame this program writes.
    static const char* const kRatingOwner;
};
