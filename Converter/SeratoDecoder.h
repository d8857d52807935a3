#pragma once
// Serato's cue points and loops, as Serato keeps them inside an audio file's
// own tag, decoded into cues and moved into a track's cue list.
//
// Three carriers hold the same markers: the ID3v2 "GEOB" frame "Serato
// Markers_" (MP3, AIFF, the ID3v2 block of a WAV file), a payload inside an
// MP4 file and the Xiph comment field "SERATO_MARKERS". Each parse adds what
// it decodes to the two tables below (cue points in slots 1 to 5, loops in
// slots 1 to 9) and never empties them; a later parse overwrites the slots it
// stores. The tag reader that made the decoder then lets it migrate the
// markers into the track it is filling.

#include "Base/Database/AudioFileTags/TagHandOver.h"
#include "Base/Database/ContentEntryTrackCue.h"
#include "Base/Utils/SmartPtr.h"

#include <boost/container/flat_map.hpp>
#include <boost/container/small_vector.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

class ContentEntryTrack;

namespace OM {
namespace GP {
class BoundedReader;
}
} // namespace OM

namespace TagLib {
class ByteVector;
class String;
namespace ID3v2 {
class Frame;
class Tag;
} // namespace ID3v2
namespace Ogg {
class XiphComment;
}
} // namespace TagLib

class SeratoDecoder {
public:
    enum eSeratoDecoderMergeOptions : std::int32_t {
        // The process-wide s_eMergeOptions decides.
        eMergeOptionsDefault = 0,
        // The track's cues are dropped first.
        eMergeOptionsOverwrite = 1,
        // The track's cues stay, lose their hot-cue slots and give way to
        // the Serato markers lying within kSimilarCueDistanceMs of them.
        eMergeOptionsMerge = 2,
    };

    // By slot, in slot order. A parse stores at most one marker per slot, so
    // the markers of a whole body are held without an allocation.
    using CueMap = boost::container::flat_map<
        std::int32_t, ContentEntryTrackCue, std::less<std::int32_t>,
        boost::container::small_vector<std::pair<std::int32_t, ContentEntryTrackCue>, 9>>;

    static constexpr std::int32_t kCueSlotCount = 5;
    static constexpr std::int32_t kLoopSlotCount = 9;
    static constexpr double kSimilarCueDistanceMs = 100.0;

    // The migration mode of the run: the converter sets it before its first
    // track; the tag readers migrate with eMergeOptionsDefault.
    static eSeratoDecoderMergeOptions s_eMergeOptions;

    // The carriers. Each is true when this call stored at least one cue or
    // loop and walked the whole body; false when the carrier is missing or
    // not recognised, or the walk stopped early (markers stored before the
    // stop stay).
    bool parseSeratoID3Tag(TagLib::ID3v2::Tag* pTag);
    bool parseSeratoXiphTag(TagLib::Ogg::XiphComment* pComment);
    // The field's value as UTF-8 text.
    bool parseSeratoXiphText(const std::string& sText);
    // The payload of an MP4 marker atom: the reader stands at its first byte
    // and size is its length. The reader moves past what was read.
    bool parseSeratoMP4Frame(OM::GP::BoundedReader& reader, std::uint32_t size);

    // The marker body shared by the ID3v2 and MP4 carriers: a 6-byte header,
    // then 5 cue entries and 9 loop entries of nEntrySize bytes, each value
    // in nValueBytes bytes of which nBitsPerByte low bits count.
    bool parseSeratoMarkersBinaryFrame(const unsigned char* pBody, std::size_t nSize, std::uint32_t nEntrySize,
                                       std::uint32_t nValueBytes, std::uint32_t nBitsPerByte);

    // Moves the decoded markers into the track's cue list (mode
    // eMergeOptionsDefault takes s_eMergeOptions). A track without cues is
    // always overwritten. False only for a null track; with no marker
    // decoded the track is left alone.
    bool migrateSeratoCueLoopsToZendrix(SmartPtr<ContentEntryTrack> track, eSeratoDecoderMergeOptions mode);
    // The index of the track's cue that a Serato marker replaces when
    // merging: the one whose start lies nearest to the marker's, within
    // kSimilarCueDistanceMs (the first of equally near ones); -1 for none.
    static std::int32_t checkIfSimilarCue(const SmartPtr<ContentEntryTrack>& track, const ContentEntryTrackCue& cue);

    // The receiver the tag readers hand the marker payloads of a file to:
    // decodes each in the form its carrier fixes, into one set of markers in
    // the order given, and when markers were decoded migrates them into the
    // track once, in the run's mode. A payload whose walk stops early
    // counts for nothing. App::init registers it with the tag layer.
    static bool receiveSeratoMarkers(const TagHandOver::SeratoPayload* pPayloads, std::size_t uCount,
                                     const SmartPtr<ContentEntryTrack>& track);

    const CueMap& getCues() const noexcept { return m_mapCues; }
    const CueMap& getLoops() const noexcept { return m_mapLoops; }

    // The first GEOB frame of the tag whose text form is the given one, or
    // null.
    static TagLib::ID3v2::Frame* getID3Frame(TagLib::ID3v2::Tag* pTag, const TagLib::ByteVector& frameId,
                                             const TagLib::ByteVector& textForm);
    // The field's first value that is not empty, or TagLib::String::null.
    static TagLib::String getXiphField(TagLib::Ogg::XiphComment* pComment, const std::string& sName);

private:
    // Decodes one payload in the form its carrier fixes.
    bool parsePayload(const TagHandOver::SeratoPayload& payload);
    // Takes over the other decoder's markers, each into its slot.
    void takeMarkersOf(SeratoDecoder&& other);
    void storeCue(std::int32_t nSlot, std::int64_t nStart);
    void storeLoop(std::int32_t nSlot, std::int64_t nStart, std::int64_t nEnd);

    CueMap m_mapCues;
    CueMap m_mapLoops;
};
