#pragma once
// The tag class of MP4/M4A files, with its own atom walker (no tag library).
//
// Reading takes the iTunes items of moov/udta/meta/ilst into the track, the
// private tag from the item "OMZD", and the Serato markers from a top-level
// "----" atom (data/mark), merges standard and private values and migrates
// the markers. Writing makes a complete new file: the movie atom is rebuilt
// in memory with the new items, every other atom is copied unchanged, the
// chunk offsets ("stco", "co64") are moved with the data they point at, the
// new file is re-walked and compared with the original, and only then
// renamed over it. Layouts it cannot carry over faithfully (fragmented
// movies, 64-bit atom sizes, files of 4 GiB and more, chunk offsets that
// point outside the copied data) are refused with the file untouched.

#include "Base/Database/AudioFileTags/ContainerTag.h"
#include "Base/Database/AudioFileTags/Mp4Atoms.h"

#include "OM/GP/Types.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ContentEntryTrack;
class TagReadRoad;

class MP4QtTag : public ContainerTag {
public:
    MP4QtTag();
    ~MP4QtTag();

    int readTagInternal(const SmartPtr<ContentEntryTrack>& track, bool bQuickRead, bool bWithAnalysisData) override;
    int writeTagInternal(const SmartPtr<const ContentEntryTrack>& track, bool bWritePrivateTag,
                         bool bWithAnalysisData, bool bPrivateTagOnly) override;

private:
    // Read path (one level handler per container on the way to the items).
    void readMoov(OM::GP::BoundedReader& payload);
    void readUdta(OM::GP::BoundedReader& payload);
    void readMeta(OM::GP::BoundedReader& payload);
    void readIlst(OM::GP::BoundedReader& payload);
    void readIlstTag(std::uint32_t uType, const OM::GP::BoundedReader& payload);
    void readITunesItem(const OM::GP::BoundedReader& payload);
    void readZendrixExtended(OM::GP::BoundedReader& payload);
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
    // A private item: its children but "free" and the private tags that
    // decode (tags of a newer version, damaged ones stay byte for byte);
    // the first item also takes the new tag. A later item left empty is
    // dropped.
    bool rebuildPrivateItem(OM::GP::BoundedReader* pPayload, std::vector<unsigned char>& out);
    bool addIlstTags(std::vector<unsigned char>& out);
    // Whether an existing standard item already holds what the writer would
    // write for it; it then stays as it is, in its place.
    bool keepStandardItem(std::uint32_t uType, const OM::GP::BoundedReader& payload);

    SmartPtr<ContentEntryTrack> m_spPrivateTrack;
    std::uint32_t m_nPrivateTagSize;
    bool m_bPrivateTagFound;
    bool m_bPrivateItemWritten;
    // An item list was rebuilt during this write.
    bool m_bIlstWritten = false;
    // Standard items already kept or written during one item-list rewrite,
    // by the order of addIlstTags.
    std::uint32_t m_uItemsDone;
    // During a read: the road the private tag is decoded through.
    TagReadRoad* m_pReadRoad = nullptr;
};
