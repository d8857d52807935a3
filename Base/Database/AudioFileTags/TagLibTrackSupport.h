#pragma once
// What the TagLib-based tag classes share: text conversion between the
// system's UTF-16 and the library's strings, the road of a read (the earlier
// track, the private tag decoded into a copy, the merge) and the private tag
// encoded with its padding for a write.

#include "Base/Database/ContentEntryTrack.h"
#include "Base/Utils/SmartPtr.h"

#include "OM/GP/Types.h"

#include <taglib/tstring.h>

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace TagLib {
class IOStream;
}

namespace taglibtrack {

// Both sides hold UTF-16 units (the library one per wchar_t), taken one for
// one, so a character beyond U+FFFF travels as its surrogate pair both ways.
// A surrogate without its partner reaches the library as U+FFFD.
TagLib::String convertFromGPString(const OM::GP::WString& sText);
// Whether the library's text holds the system text: unit for unit, or as
// convertFromGPString gives it (U+FFFD where the system text has a lone
// surrogate). Makes no text of either.
bool holdsText(const TagLib::String& text, const OM::GP::WString& sText);
// The same for a text read back from a tag this program writes as UTF-8.
bool holdsText(const OM::GP::WString& text, const OM::GP::WString& sText);
OM::GP::WString convertToGPString(const TagLib::String& sText);
// The same into `out`, whose storage is reused.
void convertToGPString(const TagLib::String& sText, OM::GP::WString& out);
// The text as a track takes it: converted, then cleaned by the tag kind's
// own rule. Made in a text kept per thread (a value equal to the track's, as
// a second read of a file finds most of them, is compared and left there);
// valid until the next call on the thread.
const OM::GP::WString& cleanedText(const TagLib::String& sText, void (*limit)(OM::GP::WString&));
// The clean-up of a text a read takes: control characters become blanks,
// a text of blanks becomes empty. Letters stay in the form they are stored
// in (composed or with combining marks), so that a text reads back as it
// was written.
void limitText(OM::GP::WString& sText);
// The text's characters as bytes, one per character (Latin-1).
std::string latin1(const TagLib::String& sText);

// The system path of the track's file; empty for key 0 or a missing file.
// pState, when given, receives the file's state.
std::string existingFileOf(const ContentEntryTrack& track, struct stat* pState = nullptr);

// The track as a new track object, or null.
SmartPtr<ContentEntryTrack> copyAsTrack(const ContentEntryTrack& track);
// The same with no modified bit set: what a read decodes and merges into, so
// that the bits show afterwards what changed (see mergeRead).
SmartPtr<ContentEntryTrack> scratchCopyOf(const ContentEntryTrack& track);

// A cover-art id that the cover-art cache does not know any more is cleared.
void dropStaleCoverArt(ContentEntryTrack& track);

// Codec flags for the analysis-data switch of the tag classes.
inline int codecFlags(bool bWithAnalysisData) { return bWithAnalysisData ? 0 : 1; }

// Decodes a private tag into the track; true on success.
bool decodePrivateTag(const unsigned char* pData, std::size_t uSize, const SmartPtr<ContentEntryTrack>& track,
                      int nFlags);

// Whether a private tag that a carrier of the file holds decodes, as a read
// of the track would decode it (nothing is stored in the caches). A write
// replaces such a tag and keeps every other one byte for byte: a tag of a
// newer version, a damaged one or another writer's is never destroyed.
// `fresh`, the tag the write stores, answers for its own bytes without a
// decode.
bool privateTagDecodes(const unsigned char* pData, std::size_t uSize, const ContentEntryTrack& track,
                       const std::vector<unsigned char>& fresh);

// The track's private tag, padded for the space the last read found.
std::vector<unsigned char> encodePrivateTag(const SmartPtr<const ContentEntryTrack>& track, int nFlags);
// The same into `out`, whose room a caller that encodes tag after tag keeps.
void encodePrivateTag(std::vector<unsigned char>& out, const SmartPtr<const ContentEntryTrack>& track, int nFlags);

// The end of every full read: merges the standard values read into `track`
// with the earlier track and the private-tag track, copies the result into
// `track` as copyTo would and, when the private tag was found, records its
// size (and keeps the chunks it carried that this program does not
// interpret, so that a later write gives them back). Both copies are scratch
// copies of the track made before the standard values were read into it
// (scratchCopyOf).
void mergeRead(const SmartPtr<ContentEntryTrack>& track, const SmartPtr<ContentEntryTrack>& earlier,
               const SmartPtr<ContentEntryTrack>& privateTrack, bool bFound, std::size_t uPrivateSize);

// Offers a picture to the cover-art extraction; on success the id becomes the
// track's cover-art id.
bool takeCoverArt(ContentEntryTrack& track, const unsigned char* pData, std::size_t uSize);

// An optional leading "-", then the value of the leading decimal digits; 0
// when there are none.
int leadingInt(const TagLib::String& sText);
int leadingInt(const OM::GP::WString& sText);

// A BPM text as the user's applications write it ("128", "127.6", "127,6"):
// the leading decimal number, 0 when there is none.
double parseBpmText(const std::string& sText);

// Lets `edit` open and save the file through the library over a stream that
// keeps the changes in memory (NewFileStream), then writes the new file
// beside the original once, from start to end, and replaces the original
// with it when all went well. For containers whose tag is not a plain
// prefix: the library may move data freely, but only in the new file. The
// original's bytes are taken from nSourceFd, the caller's descriptor of the
// file at sPath, or, with -1, from the file opened here; pState, when given,
// is the state the caller found the file in (a file changed since is left
// alone). `read`:
// bytes of the file as the caller read them that the edit replaces or makes
// its tags from (see SafeFileReplace::expectHeld). `audio`: the range of the
// file that is its audio; every other byte copied outside `read` is held as
// copied (SafeFileReplace::copyHeldFrom). By default the whole file counts as
// audio.
struct ReadRegion {
    std::uint64_t uAt = 0;
    const unsigned char* p = nullptr;
    std::size_t uSize = 0;
};
struct AudioRange {
    std::uint64_t uAt = 0;
    std::uint64_t uSize = std::numeric_limits<std::uint64_t>::max();
};
[[nodiscard]] bool saveThroughCopy(const std::string& sPath, int nSourceFd, const struct stat* pState,
                                   const std::function<bool(TagLib::IOStream&)>& edit, std::string* pError,
                                   const std::vector<ReadRegion>& read = {}, const AudioRange& audio = AudioRange());

} // namespace taglibtrack
