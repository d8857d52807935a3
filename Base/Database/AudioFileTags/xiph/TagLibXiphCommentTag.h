#pragma once
// Base of the tag classes whose files carry a Xiph comment read and written
// through TagLib: Ogg Vorbis and FLAC files. It holds no state.
//
// The private tag travels as basE91 text in the field "ZENDRIX4"; Serato
// keeps its markers in "SERATO_MARKERS", which is handed to the marker
// decoder and never written. The fields are read from the comment's own
// bytes (xiphfields), a value that is not UTF-8 as code page 1252. A write
// changes only the fields whose values the track changed, and only those
// bytes: other comments, a longer date or track text that still says the
// same value, a label under its older name, fields it does not know, their
// order and encoding stay as they were; a file that holds the track's values
// already is not written at all. A comment that does not read whole
// (xiphcheck) is neither read nor written: the track fails with the cause,
// and the file stays as it is.

#include "Base/Utils/SmartPtr.h"

#include "OM/GP/Types.h"

#include <taglib/tstring.h>

class ContentEntryTrack;

namespace TagLib {
namespace Ogg {
class XiphComment;
}
} // namespace TagLib

class TagLibXiphCommentTag {
public:
    enum EFileXiph : int {
        eFileOggVorbis = 0,
        eFileFLAC = 1,
    };

    // True when the file was read. With bQuickRead only title, album and
    // artist are taken.
    bool readTagLibXiph(EFileXiph eKind, const SmartPtr<ContentEntryTrack>& track, bool bQuickRead,
                        bool bWithAnalysisData);
    // True when the file now holds the track's fields; false, with the file
    // unchanged, when it could not be written.
    bool writeTagLibXiph(EFileXiph eKind, const SmartPtr<const ContentEntryTrack>& track, bool bWritePrivateTag,
                         bool bWithAnalysisData, bool bPrivateTagOnly);

    // The first non-empty value of the field (upper-case name), else empty.
    TagLib::String getField(const TagLib::Ogg::XiphComment* pComment, const char* pName);

    // Control characters become blanks; a text of blanks becomes empty.
    static void limitString(OM::GP::WString& sText);
};
