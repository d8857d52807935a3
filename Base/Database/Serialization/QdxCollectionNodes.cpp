/*
 * Read and write nodes for the header, the music folders and the track list of the collection
 * file. Read nodes are made with new by their parent's handleSaxParseChild and delete themselves
 * in handleSaxParseEndElem, after ParseHandler has popped them. Write nodes are stack objects
 * handed to SaxWriter::putNode. ContentListWrapper opens a commit on the manager at its start tag
 * and hands the address of its counter to every track reader it makes. It ends the commit at its
 * end tag, and reports progress as kind 0 when reading and kind 1 when writing.
 */
#include "Base/Database/ContentEntry.h"
#include "Base/Database/ContentEntryTrack.h"
#include "Base/Database/Serialization/QdxNames.h"
#include "Base/Database/Serialization/QdxRootNode.h"
#include "Base/Database/Serialization/QdxText.h"
#include "Base/Database/Serialization/QdxTrackRead.h"
#include "Base/Database/Serialization/QdxTrackWrite.h"

#include "OM/XML/Atom.h"

#include <stdexcept>

namespace QdxSax {

const OM::GP::WString sCompanyName(u"www.zendrix.example");
const OM::GP::WString sProgramName(u"Zendrix");

namespace {

const OM::GP::WString sCompanyAttribute(u"COMPANY");
const OM::GP::WString sProgramAttribute(u"PROGRAM");

} // namespace

// ---- HEAD --------------------------------------------------------------------

const OM::GP::WString& HeadNode::getSaxNodeName() const
{
    return QdxNodeNames::sHeadNodeName;
}

void HeadNode::handleSaxParseAttrs(const SaxNodeAttributes&) {}

void HeadNode::handleSaxParseEndElem()
{
    // Nothing else owns a read node, so each frees itself here; the handler has already taken it
    // off the stack and will not touch it again.
    delete this;
}

void HeadNode::putSaxNodeAttributes(SaxNodeAttributes& attributes) const
{
    attributes.setValue(sCompanyAttribute, m_sCompany);
    attributes.setValue(sProgramAttribute, m_sProgram);
}

// ---- MUSICFOLDERS ------------------------------------------------------------

const OM::GP::WString& MusicFoldersWrapper::getSaxNodeName() const
{
    return QdxNodeNames::sMusicFoldersNodeName;
}

void MusicFoldersWrapper::handleSaxParseAttrs(const SaxNodeAttributes&) {}

SaxNodeRead* MusicFoldersWrapper::handleSaxParseChild(const XMLCh*)
{
    // Every child of this element is read as a music folder, whatever its name; the new node frees
    // itself at its end tag.
    return new FolderReadNode(m_spCollection);
}

void MusicFoldersWrapper::handleSaxParseEndElem()
{
    delete this;
}

void MusicFoldersWrapper::putSaxNodeAttributes(SaxNodeAttributes&) const {}

void MusicFoldersWrapper::putSaxNodeChildren(SaxWriter* writer) const
{
    // One element per folder, written from a node on the stack that only points at the folder.
    for (const OM::GP::FileName& folder : m_spCollection->getMusicFolders()) {
        const FolderWriteNode node(&folder);
        writer->putNode(&node);
    }
}

const OM::GP::WString& MusicFoldersWrapper::FolderWriteNode::getSaxNodeName() const
{
    return QdxNodeNames::sMusicFoldersFolderName;
}

void MusicFoldersWrapper::FolderWriteNode::putSaxNodeAttributes(SaxNodeAttributes& attributes) const
{
    attributes.setValue(QdxNodeNames::sMusicFoldersDir, m_pFolder->getFull());
}

const OM::GP::WString& MusicFoldersWrapper::FolderReadNode::getSaxNodeName() const
{
    return QdxNodeNames::sMusicFoldersFolderName;
}

void MusicFoldersWrapper::FolderReadNode::handleSaxParseAttrs(const SaxNodeAttributes& attributes)
{
    OM::GP::WString sDir;
    // A missing dir attribute fails the whole read: ParseHandler aborts every open node, and the
    // loader catches the runtime_error and resets the manager.
    if (!attributes.getValue(QdxNodeNames::sMusicFoldersDir, sDir))
        throw std::runtime_error("missing dir attribute in musicfolder");
    m_spCollection->addMusicFolder(OM::GP::FileName(sDir));
}

void MusicFoldersWrapper::FolderReadNode::handleSaxParseEndElem()
{
    delete this;
}

// ---- COLLECTION --------------------------------------------------------------

ContentListWrapper::ContentListWrapper(const SmartPtr<ContentCollectionMgr>& manager,
                                       const OM::GP::FileName& baseFolder, std::int32_t nVersion, bool bStamp)
    : m_baseFolder(baseFolder), m_spManager(manager), m_nVersion(nVersion), m_bStamp(bStamp)
{
}

const OM::GP::WString& ContentListWrapper::getSaxNodeName() const
{
    return QdxNodeNames::sContentListNodeName;
}

void ContentListWrapper::handleSaxParseAttrs(const SaxNodeAttributes& attributes)
{
    // The commit stays open from this start tag to the end tag; m_bCommitOpen lets the end tag end
    // only a commit that this node actually opened.
    m_counter = m_spManager->beginCommit();
    m_bCommitOpen = true;
    OM::XML::Atom value;
    // The announced count only drives progress; handleSaxParseChild reports nothing while it is
    // not positive.
    if (attributes.getValue(QdxNodeNames::sContentListEntries, value)) {
        m_nAnnounced = value.getInt();
        m_nRead = 0;
        m_fLastPercent = 0.0f;
    }
}

SaxNodeRead* ContentListWrapper::handleSaxParseChild(const XMLCh*)
{
    // Each child element becomes a new track entry of the manager's application, given the folder
    // of the collection file.
    SmartPtr<ContentEntryTrack> track(static_cast<ContentEntryTrack*>(ContentEntry::createInternal(
        m_spManager->getApplication(), eContentEntryTypeTrack, nullptr, m_baseFolder)));
    if (!track)
        throw std::runtime_error("could not create track entry");
    if (m_nAnnounced > 0) {
        ++m_nRead;
        // With 200 announced, each child adds 0.5, which is not more than 0.5, so every second
        // child reports: 1.0, 2.0 and so on. More children than announced push the figure past
        // 100.
        const float fPercent = (static_cast<float>(m_nRead) * 100.0f) / static_cast<float>(m_nAnnounced);
        if (fPercent - m_fLastPercent > 0.5f) {
            m_fLastPercent = fPercent;
            m_spManager->callCollectionProgress(0, fPercent);
        }
    }
    // The reader keeps the address of m_counter, so the commit must end before this node is
    // deleted.
    return new ContentEntryTrackReadWrapper(track, m_spManager, &m_counter, m_nVersion, m_bStamp);
}

void ContentListWrapper::handleSaxParseEndElem()
{
    // The batch's commits point at this node's counter: end it first.
    try {
        // If endCommit throws, the node still deletes itself and rethrows; it is already off the
        // stack, so the unwinding does not call onSaxParseAbort on it.
        if (m_bCommitOpen)
            m_spManager->endCommit(m_counter);
    } catch (...) {
        delete this;
        throw;
    }
    delete this;
}

void ContentListWrapper::putSaxNodeAttributes(SaxNodeAttributes& attributes) const
{
    // This count includes every entry, but putSaxNodeChildren writes only tracks, so a later
    // read's progress can stop short of 100.
    attributes.setValue(QdxNodeNames::sContentListEntries,
                        intText(static_cast<std::int64_t>(m_spManager->getContentCollection()->getEntryCount())));
}

void ContentListWrapper::putSaxNodeChildren(SaxWriter* writer) const
{
    const ContentCollection::EntryMap& entries = m_spManager->getContentCollection()->getEntries();
    const std::size_t nTotal = entries.size();
    std::size_t nDone = 0;
    float fLast = 0.0f;
    for (const auto& stored : entries) {
        ContentEntry* pEntry = stored.second.get();
        if (pEntry && pEntry->getEntryType() == eContentEntryTypeTrack) {
            // Entries of any other type are skipped, though they still advance the progress below.
            const ContentEntryTrackWriteWrapper node(SmartPtr<ContentEntryTrack>(static_cast<ContentEntryTrack*>(pEntry)));
            writer->putNode(&node);
        }
        if (nTotal > 0) {
            ++nDone;
            // With 256 entries each adds exactly 0.390625 percent, so every second entry reports:
            // 0.78125, 1.5625 and so on.
            const float fPercent = (1.0f / static_cast<float>(nTotal)) * 100.0f * static_cast<float>(nDone);
            if (fPercent - fLast > 0.5f) {
                m_spManager->callCollectionProgress(1, fPercent);
                fLast = fPercent;
            }
        }
    }
}

} // namespace QdxSax
