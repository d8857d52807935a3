/*
 * Reads the top-level playlist of an older file into a fresh list of the collection manager. The
 * attributes must come first, because they set up the list that each ENTRY child then fills
 * through a track reader. A MUSICFOLDERS child goes to the music-folder reader instead. The reader
 * lives on the heap from its start tag to its end tag.
 */
#include "Base/Database/Serialization/QdxLegacyPlayList.h"

#include "Base/Database/ContentEntry.h"
#include "Base/Database/ContentEntryTrack.h"
#include "Base/Database/Serialization/QdxNames.h"
#include "Base/Database/Serialization/QdxRootNode.h"
#include "Base/Database/Serialization/QdxTrackRead.h"
#include "Base/Database/Serialization/SaxSerialization.h"

#include <stdexcept>

namespace QdxSax {

namespace {

const OM::GP::WString sOldPlayListPath(u"$OLD_PLAYLIST");

} // namespace

V9PlayListWrapper::V9PlayListWrapper(const OM::GP::FileName& baseFolder, const SmartPtr<ContentCollectionMgr>& manager,
                                     std::int32_t nVersion, bool bStamp)
    : m_baseFolder(baseFolder), m_spManager(manager), m_nVersion(nVersion), m_bStamp(bStamp)
{
}

const OM::GP::WString& V9PlayListWrapper::getSaxNodeName() const
{
    return QdxNodeNames::sPlayListNodeName;
}

void V9PlayListWrapper::handleSaxParseAttrs(const SaxNodeAttributes& attributes)
{
    OM::GP::WString sMode;
    if (!attributes.getValue(QdxNodeNames::sV9PlayListMode, sMode))
        throw std::runtime_error("MODE-attribute missing in V9 playlist");
    const EContentListTypes eType = ContentList::translateTypeStringToEnum(sMode.c_str());
    m_spManager->deleteList(sOldPlayListPath);
    // This must run before the ENTRY children, because they are handed m_spList, which stays null
    // until this line.
    m_spList = m_spManager->createList(eType, sOldPlayListPath, false);
    OM::GP::WString sBaseDir;
    if (attributes.getValue(QdxNodeNames::sV9PlayListBaseDir, sBaseDir))
        m_spManager->getContentCollection()->addMusicFolder(OM::GP::FileName(sBaseDir));
}

SaxNodeRead* V9PlayListWrapper::handleSaxParseChild(const XMLCh* name)
{
    if (QdxNodeNames::sMusicFoldersNodeName == name)
        return new MusicFoldersWrapper(m_spManager->getContentCollection());
    if (TrackXmlNames::sEntryNodeName == name) {
        // Entries are made against the base folder handed to this reader. A null or non-track
        // entry is released through a SmartPtr that goes out of scope at once, and its element is
        // skipped through a dummy node.
        ContentEntry* pEntry = ContentEntry::createInternal(m_spManager->getApplication(), eContentEntryTypeTrack,
                                                            nullptr, m_baseFolder);
        if (!pEntry || pEntry->getEntryType() != eContentEntryTypeTrack) {
            SmartPtr<ContentEntry> release(pEntry);
            return SaxSerialization::createDummyReadNode(name);
        }
        const SmartPtr<ContentEntryTrack> track(static_cast<ContentEntryTrack*>(pEntry));
        // The track reader gets an empty manager pointer and the legacy list, along with the
        // file's version and stamp flag.
        return new ContentEntryTrackReadWrapper(track, SmartPtr<ContentCollectionMgr>(), nullptr, m_nVersion, m_bStamp,
                                                m_spList);
    }
    return nullptr;
}

void V9PlayListWrapper::handleSaxParseEndElem()
{
    // The object was made with new, so no member may be used after this line.
    delete this;
}

} // namespace QdxSax
