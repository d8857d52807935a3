#pragma once
// The tag class of MP4/M4A files, with its own atom walker (no tag library).
//
// Reading takes the iTunes items of moov/udta/meta/ilst into the track (and
// the values the file keeps elsewhere where that list lacks them, see
// Mp4ValuesRead.h), the private tag from the item "OMZD", and the Serato
// markers from a top-level "----" atom (data/mark), merges standard and
// private values and migrates the markers. Writing makes a complete new
// file: the movie atom is rebuilt in memory, the items of the values the
// track changed replaced, every other item and atom copied unchanged (a
// movie without an item list, as ffmpeg's mov muxer and movie tools leave
// it with QuickTime text atoms only, gets one in the user data it has, or
// in new user data), the chunk offsets ("stco", "co64") are moved with the
// data they point at, the new file is re-walked and compared with the
// original, and only then renamed over it; a file that already holds what
// would be written is left untouched. Layouts it cannot carry over
// faithfully (fragmented movies, 64-bit atom sizes, files of 4 GiB and
// more, chunk offsets that point outside the copied data) and item lists
// not read whole are refused with the file untouched.

#include "Base/Database/AudioFileTags/ContainerTag.h"
#include "Base/Database/AudioFileTags/mp4/Mp4Atoms.h"
#include "Base/Database/AudioFileTags/mp4/Mp4ValuesRead.h"

#include "OM/GP/Types.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ContentEntryTrack;
class TagReadRoad;

class Mp4QtTag : public ContainerTag, private mp4::ItemSink {
public:
    Mp4QtTag();
    ~Mp4QtTag();

    int readTagInternal(const SmartPtr<ContentEntryTrack>& track, bool bQuickRead, bool bWithAnalysisData) override;
    int writeTagInternal(const SmartPtr<const ContentEntryTrack>& track, bool bWritePrivateTag,
                         bool bWithAnalysisData, bool bPrivateTagOnly) override;

private:
    // Read path: the standard values of a movie into the track; the private
    // item and the pictures of its item list as the walk meets them.
    void takeValues(mp4::MovieValues& values);
    void otherItem(std::uint32_t uType, OM::GP::BoundedReader& payload, int nTraceDepth) override;
    void readZendrixExtended(OM::GP::BoundedReader& payload, int nTraceDepth);
    void readZendrixExtendedBinary(const OM::GP::BoundedReader& payload);
    void readAdditionalMetaInfo(OM::GP::BoundedReader& payload);
    void readCover(const OM::GP::BoundedReader& payload);

    // Write path: the movie atom is rebuilt in memory; the positions of its
    // chunk-offset tables are kept for the correction.
    struct OffsetTable {
        std::size_t uPayloadPos; // in the rebuilt movie atom
        std::size_t uPayloadSize;
        bool b64;
    };
    bool rebuildContainer(OM::GP::BoundedReader& payload, std::uint32_t uLevelType, std::vector<unsigned char>& out,
                          std::vector<OffsetTable>& tables);
    bool rebuildIlst(OM::GP::BoundedReader& payload, std::vector<unsigned char>& out);
    // Appends a new item list: the items of the track's values and the
    // private item.
    bool addItemList(std::vector<unsigned char>& out);
    // Appends a new item list and what leads to it from the level
    // uLevelType (moov or udta): "udta" when the movie has none, then "meta"
    // with its handler, then "ilst".
    bool addItemPath(std::uint32_t uLevelType, std::vector<unsigned char>& out);
    // A private item: its children but "free" and the private tags that
    // decode (tags of a newer version, damaged ones stay byte for byte);
    // the first item also takes the new tag. A later item left empty is
    // dropped.
    bool rebuildPrivateItem(OM::GP::BoundedReader* pPayload, std::vector<unsigned char>& out);
    // Appends the items of the values the track changed.
    void addIlstTags(std::vector<unsigned char>& out);
    // The standard values the track holds as a read of the movie gives
    // them, one bit each (Mp4QtTagItems.cpp).
    std::uint32_t unchangedItems(const mp4::MovieValues& values) const;

    SmartPtr<ContentEntryTrack> m_spPrivateTrack;
    std::uint32_t m_nPrivateTagSize;
    bool m_bPrivateTagFound;
    bool m_bPrivateItemWritten;
    // An item list was rebuilt during this write.
    bool m_bIlstWritten = false;
    // During a write: the level whose end gets the path to a new item list,
    // for a movie without one: moov when it has no user data, the first
    // udta when no user data holds a meta atom; 0 when none is made.
    std::uint32_t m_uItemPathAt = 0;
    // During a write: the standard values the track holds as the file gives
    // them, whose items stay as they are and are not written anew.
    std::uint32_t m_uUnchangedItems = 0;
    // During a read: the road the private tag is decoded through.
    TagReadRoad* m_pReadRoad = nullptr;
};
