/*
 * Reads a FLAC track's tags. The Xiph comment is read first, then, only when that gave no cover
 * art, every PICTURE block is walked with libFLAC through the platform storage. readTagInternal
 * yields 1 when the track or its comment cannot be read and 0 otherwise, even when the picture
 * walk fails.
 */
#include "Base/Database/AudioFileTags/xiph/FlacTag.h"

#include "Base/Database/AudioFileTags/TagLibTrackSupport.h"
#include "Base/Database/AudioFileTags/xiph/FlacFileCallbacks.h"
#include "Base/Database/ContentEntryTrack.h"
#include "Base/Database/PrimaryKeyManager.h"

#include "OM/GP/FileStorage.h"

#include <FLAC/metadata.h>

namespace {

// Offers every PICTURE block of the file to the cover-art extraction, in
// file order; the last picture taken names the track's cover art. A file
// libFLAC cannot walk is no failure: the comment has been read.
void scanPictures(ContentEntryTrack& track)
{
    OM::GP::FileStorage storage;
    if (!storage.open(PrimaryKeyManager::getInstance()->getFileNameFromPrimaryKey(track.getPrimaryKey()),
                      OM::GP::IStorage::eRead))
        return;
    FLAC__Metadata_Chain* pChain = FLAC__metadata_chain_new();
    if (!pChain)
        return;
    // The stack storage is libFLAC's handle, so it lives until this function returns, after the
    // chain is deleted.
    if (FLAC__metadata_chain_read_with_callbacks(pChain, &storage, FlacFileCallbacks::callbacks())) {
        if (FLAC__Metadata_Iterator* pIterator = FLAC__metadata_iterator_new()) {
            FLAC__metadata_iterator_init(pIterator, pChain);
            do {
                // In a do-while, continue jumps to the condition, so a non-picture block still
                // advances the iterator.
                if (FLAC__metadata_iterator_get_block_type(pIterator) != FLAC__METADATA_TYPE_PICTURE)
                    continue;
                const FLAC__StreamMetadata* pBlock = FLAC__metadata_iterator_get_block(pIterator);
                const FLAC__StreamMetadata_Picture& picture = pBlock->data.picture;
                if (picture.data && picture.data_length > 0)
                    taglibtrack::takeCoverArt(track, picture.data, picture.data_length);
            } while (FLAC__metadata_iterator_next(pIterator));
            FLAC__metadata_iterator_delete(pIterator);
        }
    }
    FLAC__metadata_chain_delete(pChain);
}

} // namespace

int FlacTag::readTagInternal(const SmartPtr<ContentEntryTrack>& track, bool bQuickRead, bool bWithAnalysisData)
{
    if (!track || track->getPrimaryKey().isNull())
        return 1;
    if (!readTagLibXiph(TagLibXiphCommentTag::eFileFLAC, track, bQuickRead, bWithAnalysisData))
        return 1;
    // Cover art already set by the comment read skips opening the file a second time.
    if (!track->getText(eCoverArtId).empty())
        return 0;
    scanPictures(*track);
    return 0;
}
