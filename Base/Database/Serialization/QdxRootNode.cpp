/*
 * Reads and writes the document element of a QDX file. On reading, handleSaxParseAttrs takes the
 * file's VERSION first. handleSaxParseChild then makes a new reader for each known child, passing
 * it that version along with the manager, the base folder and the stamp flag; any other name
 * yields nullptr. On writing, putSaxNodeChildren builds each child wrapper on the stack and writes
 * head, music folders, collection and playlist tree in that order.
 */
#include "Base/Database/Serialization/QdxRootNode.h"

#include "Base/Database/Serialization/QdxLegacyPlayList.h"
#include "Base/Database/Serialization/QdxNames.h"
#include "Base/Database/Serialization/QdxPlayListTree.h"
#include "Base/Database/Serialization/QdxText.h"

#include "OM/XML/Atom.h"

#include <stdexcept>

namespace QdxSax {

namespace {

const OM::GP::WString sVersionName(u"VERSION");

// Versions from here on are a layout this reader does not know.
constexpr std::int32_t kFirstUnsupportedVersion = 15;

} // namespace

QdxRootNode::QdxRootNode(const SmartPtr<ContentCollectionMgr>& manager, const OM::GP::WString& sName,
                         const OM::GP::FileName& baseFolder, std::int32_t nVersion, bool bStamp)
    : m_sName(sName), m_baseFolder(baseFolder), m_nVersion(nVersion), m_bStamp(bStamp), m_spManager(manager)
{
}

const OM::GP::WString& QdxRootNode::getSaxNodeName() const
{
    return m_sName;
}

void QdxRootNode::handleSaxParseAttrs(const SaxNodeAttributes& attributes)
{
    OM::XML::Atom value;
    if (!attributes.getValue(sVersionName, value))
        throw std::runtime_error("missing qdx version");
    // Stored before the range check, so after a refused file getVersion still reports the version
    // that was found.
    m_nVersion = value.getInt();
    if (m_nVersion >= kFirstUnsupportedVersion)
        throw std::runtime_error("unsupported version");
}

SaxNodeRead* QdxRootNode::handleSaxParseChild(const XMLCh* name)
{
    if (QdxNodeNames::sHeadNodeName == name)
        return new HeadNode(sCompanyName, sProgramName);
    if (QdxNodeNames::sMusicFoldersNodeName == name)
        return new MusicFoldersWrapper(m_spManager->getContentCollection());
    if (QdxNodeNames::sContentListNodeName == name)
        return new ContentListWrapper(m_spManager, m_baseFolder, m_nVersion, m_bStamp);
    if (QdxNodeNames::sPlayListsNodeName == name)
        return new PlayListsWrapper(m_spManager, &m_spManager->getRootStructure(), m_nVersion);
    // A root-level "PLAYLIST", as distinct from the "PLAYLISTS" tree, is read by
    // V9PlayListWrapper; putSaxNodeChildren never writes this element.
    if (QdxNodeNames::sPlayListNodeName == name)
        return new V9PlayListWrapper(m_baseFolder, m_spManager, m_nVersion, m_bStamp);
    return nullptr;
}

void QdxRootNode::putSaxNodeAttributes(SaxNodeAttributes& attributes) const
{
    attributes.setValue(sVersionName, intText(m_nVersion));
}

void QdxRootNode::putSaxNodeChildren(SaxWriter* writer) const
{
    const HeadNode head(sCompanyName, sProgramName);
    writer->putNode(&head);
    const MusicFoldersWrapper folders(m_spManager->getContentCollection());
    writer->putNode(&folders);
    // Writing always passes false for the stamp flag, so m_bStamp only reaches the collection
    // reader.
    const ContentListWrapper collection(m_spManager, m_baseFolder, m_nVersion, false);
    writer->putNode(&collection);
    const PlayListsWrapper tree(m_spManager, &m_spManager->getRootStructure(), m_nVersion);
    writer->putNode(&tree);
}

} // namespace QdxSax
