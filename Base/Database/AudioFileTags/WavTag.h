#pragma once
// The tag class of WAV files, with its own RIFF chunk walker (no tag
// library, but for the ID3v2 block of an "id3 " chunk).
//
// Reading takes the text items of the "LIST" chunk of type "INFO" into the
// track, the private tag from its "OMZD" sub-chunk and the Serato markers
// from the "id3 " chunk, merges standard and private values and migrates
// the markers. Writing makes a complete new file: every chunk is copied
// unchanged but "free" chunks and the INFO list, which is rebuilt from the
// track with the private tag (a file without an INFO list gets one at the
// end of the RIFF body); the new file is walked again and compared with the
// original before it is renamed over it.

#include "Base/Database/AudioFileTags/ContainerTag.h"
#include "Base/Database/AudioFileTags/RiffChunks.h"
#include "Base/Database/EContentEntryProperties.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ContentEntryTrack;
class TagReadRoad;

class WavTag : public ContainerTag {
public:
    WavTag();
    ~WavTag();

    int readTagInternal(const SmartPtr<ContentEntryTrack>& track, bool bQuickRead, bool bWithAnalysisData) override;
    int writeTagInternal(const SmartPtr<const ContentEntryTrack>& track, bool bWritePrivateTag,
                         bool bWithAnalysisData, bool bPrivateTagOnly) override;

    // The INFO text items and the track's properties they carry, in the
    // order the writer appends them.
    struct InfoText {
        std::uint32_t uId;
        EContentEntryProperties eProperty;
    };
    static constexpr InfoText kInfoTexts[] = {{riff::kTitle, eTitle},
                                              {riff::kAlbum, eAlbum},
                                              {riff::kArtist, eArtist},
                                              {riff::kGenre, eGenre},
                                              {riff::kComment, eComment}};

    // INFO text: the bytes up to the first zero, however many, read as
    // UTF-8, or as Windows code page 1252 when they are not UTF-8.
    static OM::GP::WString readDataString(const unsigned char* pBytes, std::size_t uSize);

private:
    bool readList(OM::GP::BoundedReader& body);
    bool readZendrixExtended(OM::GP::BoundedReader& body);
    bool readZendrixBinary(OM::GP::BoundedReader& body);
    void readSerato(const std::vector<unsigned char>& body);

    // Appends the rebuilt body of an INFO list (type included). Only the
    // first INFO list takes the track's items and the private tag.
    bool rebuildInfoList(OM::GP::BoundedReader body, bool bFirst, std::vector<unsigned char>& out);
    // A private chunk: its sub-chunks but "free" and the private tags that
    // decode (tags of a newer version, damaged ones stay byte for byte),
    // and with bFresh the new tag. Without bFresh a chunk left empty is
    // dropped.
    bool writeZendrixExtended(OM::GP::BoundedReader* pBody, bool bFresh, std::vector<unsigned char>& out);
    // The private tag an "OZDB" chunk carries: the body of its last "data"
    // sub-chunk. False when it has none.
    static bool privateTagOf(OM::GP::BoundedReader body, const unsigned char*& pTag, std::size_t& uTag);
    // Appends the text items of the track but those kept (bit i: the item
    // of kInfoTexts[i]), then the track number.
    void addInfoTags(std::vector<unsigned char>& out, std::uint32_t uKept) const;

    std::uint32_t m_nPrivateTagSize;
    bool m_bExtendedWritten;
    bool m_bPrivateTagFound;
    TagReadRoad* m_pReadRoad = nullptr;
};
