// Adding many entries at once: the rows of another list, and the files of a
// folder.

#include "Base/Database/ContentList.h"

#include "Base/Database/ContentCollectionMgr.h"
#include "Base/Database/ContentEntry.h"
#include "Base/Database/ContentEntryDir.h"
#include "Base/Database/ContentEntryTrack.h"
#include "Base/Utils/IAppBase.h"
#include "Base/Utils/Log.h"
#include "Base/Utils/ProgressIndicator.h"
#include "Base/Utils/ZendrixFileTypes.h"

#include "OM/GP/FileSearch.h"
#include "OM/GP/FileTypeManager.h"

namespace {

// The progress indicator hears about the first file and then every 16th.
constexpr int kProgressStep = 16;

} // namespace

OM::GP::FileTypeGroupHandle ContentList::getTracksGroup() const
{
    // The application's track group comes first. Without an application the group of the
    // ZendrixFileTypes instance is used, and 0 if that instance is missing too.
    if (m_pApplication)
        return m_pApplication->getTracksFileTypeGroup();
    // Without an application the family's own track types are meant.
    const ZendrixFileTypes* pTypes = ZendrixFileTypes::getInstance();
    return pTypes ? pTypes->m_hGroupTracks : 0;
}

// Adds each source row, or only the selected ones, and gives the row of the first entry added; it
// gives -1 for a null source or when nothing went in.
int ContentList::addContentList(const SmartPtr<const ContentList>& source, int nPosition, bool bForceCommit,
                                bool bSelectedOnly, bool bSpare, bool bExpandDirectories, bool bRejectDuplicate)
{
    const ContentList* pSource = source.get();
    if (!pSource)
        return -1;
    // Extended data is copied only between lists of the same type, so only then does a copied row
    // keep its record; other added rows get whatever add gives them.
    const bool bSameType = pSource->getContentListType() == getContentListType();

    int nResult = -1;
    const int nSourceRows = pSource->getNumEntries();
    for (int i = 0; i < nSourceRows; ++i) {
        if (bSelectedOnly && !pSource->getSelection(i))
            continue;
        const SmartPtr<const ContentEntry> entry = pSource->getEntry(i);

        int nFirstRow = -1;
        int nAdded = 0;
        // When expanding, a folder row is replaced by the track files under it, searched
        // recursively. If something went in, its first row is nPosition when that lies inside the
        // list; otherwise the rows were appended, so with 10 rows and nPosition -1 the first row
        // is 10.
        if (bExpandDirectories && entry && entry->getEntryType() == eContentEntryTypeDir) {
            const OM::GP::FileTypeGroupHandle hGroup = getTracksGroup();
            const int nRowsBefore = getNumEntries();
            nAdded = addDirectory(static_cast<const ContentEntryDir*>(entry.get())->getFileName(), nPosition, true,
                                  hGroup, bRejectDuplicate, nullptr, nullptr);
            if (nAdded > 0)
                nFirstRow = nPosition < 0 || nPosition >= nRowsBefore ? nRowsBefore : nPosition;
        } else {
            nFirstRow = add(entry, nPosition, bForceCommit, bSpare, bRejectDuplicate, nullptr, 0);
            // A refused add skips the row: nothing is copied and nPosition stays put.
            if (nFirstRow < 0)
                continue;
            nAdded = 1;
            if (bSameType)
                copyExtendedData(nFirstRow, source, i);
        }

        // A folder's rows all went in at the position: the next source row
        // follows behind the last of them, so the source's order holds.
        if (nPosition >= 0)
            nPosition += nAdded;
        // Only the first successful row is kept as the result.
        if (nResult < 0)
            nResult = nFirstRow;
    }
    return nResult;
}

// Adds a track entry for each file under the folder whose type is in hGroup and gives how many
// went in. One commit spans the whole scan.
int ContentList::addDirectory(const OM::GP::FileName& folder, int nPosition, bool bRecursive,
                              OM::GP::FileTypeGroupHandle hGroup, bool bRejectDuplicate,
                              const std::atomic<bool>* pAbort, ProgressIndicator* pProgress)
{
    ContentCollectionMgr* pMgr = m_spContentCollectionMgr.get();
    // Without a manager nothing is added and the progress indicator is not touched.
    if (!OM_RTCHECK(pMgr))
        return 0;
    if (pProgress)
        pProgress->setRange(0);

    // Only volume and folder are used, so any file name part of folder is ignored.
    const OM::GP::FileName directory(folder.getVolume() + folder.getDir());
    OM::GP::FileSearch search(OM::GP::FileTypeManager::getStdType(OM::GP::FileTypeManager::eUnknown), directory,
                              bRecursive ? OM::GP::FileSearch::eDescend : 0u);

    // Every add shares this counter, and endCommit after the loop closes it even when the scan is
    // aborted.
    OM::GP::AtomicCounter counter = pMgr->beginCommit();
    int nCountdown = 0;
    int nAdded = 0;
    OM::GP::FileName found;
    while (search.findNext(found)) {
        if (found.getKind() == OM::GP::FileName::eKindFile) {
            OM::GP::FileTypeManager::determineType(found);
            const OM::GP::FileTypeHandle hType = found.getType();
            if (hType != 0 && OM::GP::FileTypeManager::isTypeInGroup(hType, hGroup)) {
                // The entry is created without a file and then given the found one.
                SmartPtr<ContentEntryTrack> track(static_cast<ContentEntryTrack*>(ContentEntry::createInternal(
                    m_pApplication, eContentEntryTypeTrack, nullptr, OM::GP::FileName())));
                if (track) {
                    track->setFileName(found, OM::GP::WString());
                    const int nRow =
                        add(SmartPtr<const ContentEntry>(track), nPosition, false, true, bRejectDuplicate, &counter, 0);
                    if (nRow >= 0) {
                        ++nAdded;
                        if (nPosition >= 0)
                            ++nPosition;
                    }
                }
            }
        }

        // The abort flag is checked after each item, so the file just found is added before the
        // scan stops.
        if (pAbort && pAbort->load(std::memory_order_relaxed))
            break;

        // The countdown starts at 0, so the first item reports. The text shown is the folder of
        // the current item.
        if (pProgress && --nCountdown < 1) {
            pProgress->setText(found.getVolume() + found.getDir());
            pProgress->setPosition(0);
            nCountdown = kProgressStep;
        }
    }

    pMgr->endCommit(counter);
    return nAdded;
}
