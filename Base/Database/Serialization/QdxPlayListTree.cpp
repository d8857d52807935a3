/*
 * Reads and writes the playlist tree. PLAYLISTS holds one NODE for the root, a folder NODE holds
 * SUBNODES with one NODE per child, and a playlist NODE holds a PLAYLIST of ENTRY rows, each with
 * a PRIMARYKEY and, for history lists, an EXTENDEDDATA. Readers are made with new by their parent,
 * carry the tree path built so far down to their children, and delete themselves at their end tag.
 * Writers are built on the stack around the tree and handed to SaxWriter::putNode. A row names its
 * track by file path, so the tracks must already be in the manager when a playlist is read.
 */
#include "Base/Database/Serialization/QdxPlayListTree.h"

#include "Base/Database/ContentEntry.h"
#include "Base/Database/ContentListHistory.h"
#include "Base/Database/PrimaryKeyManager.h"
#include "Base/Database/Serialization/QdxNames.h"
#include "Base/Database/Serialization/QdxPath.h"
#include "Base/Database/Serialization/QdxText.h"

#include "OM/GP/String.h"

#include <stdexcept>

namespace QdxSax {

namespace {

bool isSystemName(const OM::GP::WString& sName)
{
    // Only the first unit counts: "$x" is a system name, "a$" is not, and an empty name is not.
    return !sName.empty() && sName[0] == u'$';
}

// A playlist of the system's own is left out of the file; folders are
// written whatever their names.
bool isWritten(const ListStructure* pChild)
{
    // Both SUBNODES writers use this same filter, so COUNT and the NODEs written agree.
    return !(pChild->m_eType == ListStructure::ePlaylist && isSystemName(pChild->m_sName));
}

} // namespace

// ---- PLAYLISTS ---------------------------------------------------------------

PlayListsWrapper::PlayListsWrapper(const SmartPtr<ContentCollectionMgr>& manager, ListStructure* pRoot,
                                   std::int32_t nVersion)
    : m_spManager(manager), m_pRoot(pRoot), m_nVersion(nVersion)
{
}

const OM::GP::WString& PlayListsWrapper::getSaxNodeName() const
{
    return QdxNodeNames::sPlayListsNodeName;
}

void PlayListsWrapper::handleSaxParseAttrs(const SaxNodeAttributes&) {}

SaxNodeRead* PlayListsWrapper::handleSaxParseChild(const XMLCh*)
{
    // Every child is read as a NODE of the root, starting with an empty parent path.
    return new ListStructureWrapper(m_spManager, m_pRoot, m_nVersion);
}

void PlayListsWrapper::handleSaxParseEndElem()
{
    delete this;
}

void PlayListsWrapper::putSaxNodeAttributes(SaxNodeAttributes&) const {}

void PlayListsWrapper::putSaxNodeChildren(SaxWriter* writer) const
{
    // The root is written as the one NODE whatever its name; only children inside SUBNODES are
    // filtered.
    const ListStructureWrapper root(m_spManager, m_pRoot, m_nVersion);
    writer->putNode(&root);
}

// ---- NODE --------------------------------------------------------------------

ListStructureWrapper::ListStructureWrapper(const SmartPtr<ContentCollectionMgr>& manager, ListStructure* pNode,
                                           std::int32_t nVersion, const OM::GP::WString& sParentPath)
    : m_spManager(manager), m_pNode(pNode), m_nVersion(nVersion), m_sParentPath(sParentPath)
{
}

const OM::GP::WString& ListStructureWrapper::getSaxNodeName() const
{
    return QdxNodeNames::sListStructNodeName;
}

void ListStructureWrapper::handleSaxParseAttrs(const SaxNodeAttributes& attributes)
{
    OM::GP::WString sType;
    // NAME is required only when TYPE is present. A missing TYPE, or one that translates to
    // eUnknown, is refused just below.
    if (attributes.getValue(QdxNodeNames::sListStructType, sType)) {
        m_eTypeRead = ListStructure::translateTypeStringToEnum(sType.c_str());
        if (!attributes.getValue(QdxNodeNames::sListStructName, m_sNameRead))
            throw std::runtime_error("missing node name in ListStructureWrapper");
    }
    if (m_eTypeRead == ListStructure::eUnknown)
        throw std::runtime_error("missing node type in ListStructureWrapper");
}

SaxNodeRead* ListStructureWrapper::handleSaxParseChild(const XMLCh* name)
{
    // An empty NAME fails only at the first child, so a NODE without children is accepted with any
    // name.
    if (m_sNameRead.empty())
        throw std::runtime_error("missing element name in ListStruct");
    ListStructure* pTarget = m_pNode;
    OM::GP::WString sPath;
    // A system name maps onto the node handed in, with an empty path. The root's own NODE
    // therefore fills the root itself instead of making a child under it.
    if (!isSystemName(m_sNameRead)) {
        // A name holding the path separator becomes nodes of its segments;
        // empty segments are dropped as for every tree path, since a node
        // without a name is written but refused when read. A name of
        // separators alone names nothing.
        const OM::GP::WString sName = m_spManager->normalizeListPath(m_sNameRead);
        if (sName.empty())
            throw std::runtime_error("missing element name in ListStruct");
        // Example: parent path "Sets" and NAME "Club" give "Sets\Club". At the top level the path
        // is just "Club".
        sPath = m_sParentPath.empty() ? sName : m_sParentPath + u'\\' + sName;
        pTarget = m_spManager->createListStructureFromPath(m_eTypeRead, sPath);
        // Only a path deeper than the tree takes gives no node.
        if (!pTarget)
            throw std::runtime_error("could not create node in ListStructureWrapper");
    }
    // The child element must match the NODE's TYPE: SUBNODES for a folder and PLAYLIST for a
    // playlist. Anything else throws.
    if (QdxNodeNames::sSubNodesName == name) {
        if (m_eTypeRead != ListStructure::eFolder)
            throw std::runtime_error("type mismatch in ListStructureWrapper");
        return new SubNodesWrapper(m_spManager, pTarget, m_nVersion, sPath);
    }
    if (QdxNodeNames::sPlayListNodeName == name) {
        if (m_eTypeRead != ListStructure::ePlaylist)
            throw std::runtime_error("type mismatch in ListStructureWrapper");
        return new PlayListWrapper(m_spManager, pTarget, m_nVersion, sPath);
    }
    throw std::runtime_error("unknown type in ListStructureWrapper");
}

void ListStructureWrapper::handleSaxParseEndElem()
{
    delete this;
}

void ListStructureWrapper::putSaxNodeAttributes(SaxNodeAttributes& attributes) const
{
    // TYPE and NAME are written for every node, the root included. The reader takes a name
    // starting with '$' to mean the node it was given.
    attributes.setValue(QdxNodeNames::sListStructType, ListStructure::translateTypeEnumToString(m_pNode->m_eType));
    attributes.setValue(QdxNodeNames::sListStructName, m_pNode->m_sName);
}

void ListStructureWrapper::putSaxNodeChildren(SaxWriter* writer) const
{
    switch (m_pNode->m_eType) {
    case ListStructure::ePlaylist: {
        // Uses the writing constructor, which has no manager or tree node, only the list attached
        // to this node.
        const PlayListWrapper playlist(m_pNode->m_spList, m_nVersion);
        writer->putNode(&playlist);
        break;
    }
    case ListStructure::eFolder: {
        // The path is only used when reading, so the writer passes an empty one.
        const SubNodesWrapper subNodes(m_spManager, m_pNode, m_nVersion, OM::GP::WString());
        writer->putNode(&subNodes);
        break;
    }
    default:
        // Any other node type aborts the write by exception.
        throw std::runtime_error("unknown type of ListStructure element");
    }
}

// ---- SUBNODES ----------------------------------------------------------------

SubNodesWrapper::SubNodesWrapper(const SmartPtr<ContentCollectionMgr>& manager, ListStructure* pFolder,
                                 std::int32_t nVersion, const OM::GP::WString& sPath)
    : m_nVersion(nVersion), m_spManager(manager), m_pFolder(pFolder), m_sPath(sPath)
{
}

const OM::GP::WString& SubNodesWrapper::getSaxNodeName() const
{
    return QdxNodeNames::sSubNodesName;
}

void SubNodesWrapper::handleSaxParseAttrs(const SaxNodeAttributes&) {}

SaxNodeRead* SubNodesWrapper::handleSaxParseChild(const XMLCh*)
{
    // Each child NODE is created under this folder, with its path extending m_sPath.
    return new ListStructureWrapper(m_spManager, m_pFolder, m_nVersion, m_sPath);
}

void SubNodesWrapper::handleSaxParseEndElem()
{
    delete this;
}

void SubNodesWrapper::putSaxNodeAttributes(SaxNodeAttributes& attributes) const
{
    // Counts with the same filter as putSaxNodeChildren, so COUNT equals the number of NODEs that
    // follow. Reading ignores COUNT.
    std::int64_t nCount = 0;
    for (const auto& child : m_pFolder->m_mapChildren) {
        if (isWritten(child.second))
            ++nCount;
    }
    attributes.setInt(QdxNodeNames::sSubNodesCount, nCount);
}

void SubNodesWrapper::putSaxNodeChildren(SaxWriter* writer) const
{
    for (const auto& child : m_pFolder->m_mapChildren) {
        if (!isWritten(child.second))
            continue;
        const ListStructureWrapper node(m_spManager, child.second, m_nVersion);
        writer->putNode(&node);
    }
}

// ---- PLAYLIST ----------------------------------------------------------------

PlayListWrapper::PlayListWrapper(const SmartPtr<ContentList>& list, std::int32_t nVersion)
    : m_spList(list), m_nVersion(nVersion)
{
}

PlayListWrapper::PlayListWrapper(const SmartPtr<ContentCollectionMgr>& manager, ListStructure* pNode,
                                 std::int32_t nVersion, const OM::GP::WString& sPath)
    : m_nVersion(nVersion), m_spManager(manager), m_pNode(pNode), m_sPath(sPath)
{
}

const OM::GP::WString& PlayListWrapper::getSaxNodeName() const
{
    return QdxNodeNames::sPlayListNodeName;
}

void PlayListWrapper::handleSaxParseAttrs(const SaxNodeAttributes& attributes)
{
    OM::GP::WString sType;
    // Without TYPE no list is made, and the check below throws.
    if (attributes.getValue(QdxNodeNames::sPlayListType, sType)) {
        m_spList = ContentList::create(m_spManager->getApplication(), ContentList::translateTypeStringToEnum(sType.c_str()),
                                       m_spManager, false);
    }
    if (!m_spList)
        throw std::runtime_error("could not create content list");
}

SaxNodeRead* PlayListWrapper::handleSaxParseChild(const XMLCh*)
{
    // Every child is taken as an ENTRY row added to m_spList.
    return new EntryReadNode(m_spManager, m_spList, m_nVersion);
}

void PlayListWrapper::handleSaxParseEndElem()
{
    // The list is attached to the tree node only at the end tag, after every row has been added,
    // and it takes the node's path. m_pNode is null only for the writing constructor.
    if (m_spList && m_pNode) {
        m_spList->setTreePath(m_sPath);
        m_pNode->m_spList = m_spList;
    }
    delete this;
}

const std::vector<PlayListWrapper::Row>& PlayListWrapper::rowsToWrite() const
{
    // Computed once and cached, so the ENTRIES count and the ENTRY children come from the same
    // scan, even though two calls ask for them.
    if (m_bRowsKnown)
        return m_rows;
    m_bRowsKnown = true;
    if (!m_spList)
        return m_rows;
    PrimaryKeyManager* pKeys = PrimaryKeyManager::getInstance();
    const int nRows = m_spList->getNumEntries();
    m_rows.reserve(static_cast<std::size_t>(nRows));
    // Example: five entries with the third not a track give rows for indices 0, 1, 3 and 4, and
    // ENTRIES 4. The index kept is the list position, which is what the history data is looked up
    // by.
    for (int i = 0; i < nRows; ++i) {
        const SmartPtr<const ContentEntry> entry = m_spList->getEntry(i);
        if (!entry || entry->getEntryType() != eContentEntryTypeTrack)
            continue;
        // Keeps the address of the file name returned by reference from the primary-key manager,
        // not a copy.
        m_rows.push_back(Row{i, &pKeys->getFileNameFromPrimaryKey(entry->getPrimaryKey())});
    }
    return m_rows;
}

void PlayListWrapper::putSaxNodeAttributes(SaxNodeAttributes& attributes) const
{
    // Usually the first call to rowsToWrite, which fills the cache that putSaxNodeChildren reuses.
    attributes.setInt(QdxNodeNames::sPlayListEntries, static_cast<std::int64_t>(rowsToWrite().size()));
    // A playlist node whose list is not attached yet is written as an empty
    // plain list, so that the file still reads.
    attributes.setValue(QdxNodeNames::sPlayListType,
                        m_spList ? m_spList->getContentListTypeAsString()
                                 : ContentList::translateTypeEnumToString(eContentListTypeList));
}

void PlayListWrapper::putSaxNodeChildren(SaxWriter* writer) const
{
    for (const Row& row : rowsToWrite()) {
        const EntryWriteNode node(row.pFileName, eContentEntryTypeTrack, m_spList, row.nIndex);
        writer->putNode(&node);
    }
}

// ---- ENTRY, PRIMARYKEY, EXTENDEDDATA: writing ------------------------------

const OM::GP::WString& PlayListWrapper::EntryWriteNode::getSaxNodeName() const
{
    return QdxNodeNames::sEntryNodeName;
}

void PlayListWrapper::EntryWriteNode::putSaxNodeAttributes(SaxNodeAttributes&) const {}

void PlayListWrapper::EntryWriteNode::putSaxNodeChildren(SaxWriter* writer) const
{
    // PRIMARYKEY must come before EXTENDEDDATA, because the reader attaches extended data to the
    // last row added.
    const KeyWriteNode key(m_pFileName, m_eType);
    writer->putNode(&key);
    putNodeExtended(writer);
}

void PlayListWrapper::EntryWriteNode::putNodeExtended(SaxWriter* writer) const
{
    // Only a history list with extended data writes EXTENDEDDATA. Any other list writes the key
    // alone.
    if (!m_spList || m_spList->getContentListType() == eContentListTypeList || !m_spList->hasExtendedData() ||
        m_spList->getContentListType() != eContentListTypeHistory)
        return;
    const ContentListHistory* pHistory = dynamic_cast<const ContentListHistory*>(m_spList.get());
    if (!pHistory)
        return;
    float fStartTime = 0.0f;
    int nStartDate = 0;
    float fDuration = 0.0f;
    int nDeck = 0;
    // m_nRow is the row's index in the whole list, so skipped non-track entries do not shift the
    // data.
    pHistory->getExtendedData(m_nRow, fStartTime, nStartDate, fDuration, nDeck);
    // A std::map keeps the attributes sorted by name, so they are set in that order rather than in
    // the order built here.
    std::map<OM::GP::WString, OM::GP::WString> attributes;
    attributes[QdxNodeNames::sExtendedType] = QdxNodeNames::sExtendedTypeHistory;
    attributes[TrackXmlNames::sExtendedStarttime] = floatText(fStartTime);
    attributes[TrackXmlNames::sExtendedStartdate] = intText(nStartDate);
    attributes[TrackXmlNames::sExtendedDuration] = floatText(fDuration);
    attributes[TrackXmlNames::sExtendedDeck] = intText(nDeck);
    const ExtendedEntryWriteNode node(attributes);
    writer->putNode(&node);
}

const OM::GP::WString& PlayListWrapper::KeyWriteNode::getSaxNodeName() const
{
    return QdxNodeNames::sKeyNodeName;
}

void PlayListWrapper::KeyWriteNode::putSaxNodeAttributes(SaxNodeAttributes& attributes) const
{
    attributes.setValue(QdxNodeNames::sKeyType, ContentEntry::translateTypeEnumToString(m_eType));
    // The key is spelt in the notation of the version being written. The view from pathToFile is
    // used here, before any other call on this thread could replace it.
    attributes.setValue(QdxNodeNames::sKeyAttribute,
                        pathToFile(ContentCollectionMgr::getFileVersion(), m_pFileName->getFull()));
}

const OM::GP::WString& PlayListWrapper::ExtendedEntryWriteNode::getSaxNodeName() const
{
    return QdxNodeNames::sExtendedDataNodeName;
}

void PlayListWrapper::ExtendedEntryWriteNode::putSaxNodeAttributes(SaxNodeAttributes& attributes) const
{
    for (const auto& attribute : m_attributes)
        attributes.setValue(attribute.first, attribute.second);
}

// ---- ENTRY, PRIMARYKEY, EXTENDEDDATA: reading ------------------------------

void PlayListWrapper::RowReadNode::handleSaxParseEndElem()
{
    // The shared end of the row readers. Each one is made with new, and nothing may use it after
    // this.
    delete this;
}

const OM::GP::WString& PlayListWrapper::EntryReadNode::getSaxNodeName() const
{
    return QdxNodeNames::sEntryNodeName;
}

void PlayListWrapper::EntryReadNode::handleSaxParseAttrs(const SaxNodeAttributes&) {}

SaxNodeRead* PlayListWrapper::EntryReadNode::handleSaxParseChild(const XMLCh* name)
{
    // Any child other than EXTENDEDDATA is read as PRIMARYKEY, whatever its name.
    if (QdxNodeNames::sExtendedDataNodeName == name)
        return new ExtendedEntryReadNode(m_spManager, m_spList, m_nVersion);
    return new KeyReadNode(m_spManager, m_spList, m_nVersion);
}

const OM::GP::WString& PlayListWrapper::KeyReadNode::getSaxNodeName() const
{
    return QdxNodeNames::sKeyNodeName;
}

void PlayListWrapper::KeyReadNode::handleSaxParseAttrs(const SaxNodeAttributes& attributes)
{
    OM::GP::WString sType;
    // TYPE must name a known entry type. Its value is not used otherwise, because the key alone
    // finds the entry.
    if (!attributes.getValue(QdxNodeNames::sKeyType, sType) ||
        ContentEntry::translateTypeStringToEnum(sType.c_str()) == eContentEntryTypeNone)
        throw std::runtime_error("missing xml attribute in playlist");
    OM::GP::WString sKey;
    if (!attributes.getValue(QdxNodeNames::sKeyAttribute, sKey))
        throw std::runtime_error("missing xml attribute in playlist");
    // The key text is read back in the notation of the file's own version, which may differ from
    // the one written now.
    const OM::GP::FileName name(convertPath(false, m_nVersion, sKey));
    const ContentEntryPrimaryKey key = PrimaryKeyManager::getInstance()->getPrimaryKeyFromFileName(name);
    const SmartPtr<const ContentEntry> entry = m_spManager->getEntry(key);
    // A track missing from the collection aborts the read, so the collection must be loaded before
    // the playlists.
    if (!entry)
        throw std::runtime_error("playlist references non existent track");
    // -1 appends the entry, keeping the file's row order.
    m_spList->add(entry, -1, false, false, false, nullptr, 0);
}

const OM::GP::WString& PlayListWrapper::ExtendedEntryReadNode::getSaxNodeName() const
{
    return QdxNodeNames::sExtendedDataNodeName;
}

void PlayListWrapper::ExtendedEntryReadNode::handleSaxParseAttrs(const SaxNodeAttributes& attributes)
{
    ContentListHistory* pHistory = dynamic_cast<ContentListHistory*>(m_spList.get());
    // The element is ignored unless the list is a history list with extended data and holds at
    // least one row.
    if (!pHistory || m_spList->getContentListType() != eContentListTypeHistory || !m_spList->hasExtendedData() ||
        m_spList->getNumEntries() < 1)
        return;
    // The data belongs to the row added last, which is the PRIMARYKEY read just before in the same
    // ENTRY.
    const int nRow = m_spList->getNumEntries() - 1;
    OM::GP::WString sText;
    if (!attributes.getValue(QdxNodeNames::sExtendedType, sText) || sText != QdxNodeNames::sExtendedTypeHistory)
        return;

    float fStartTime = 0.0f;
    std::int32_t nStartDate = 0;
    float fDuration = 0.0f;
    std::int32_t nDeck = -1;
    sText.clear();
    // Each value is optional. Malformed text falls back on the default instead of failing the
    // read.
    if (attributes.getValue(TrackXmlNames::sExtendedStarttime, sText) && !readStrictFloat(sText, fStartTime))
        fStartTime = 0.0f;
    sText.clear();
    if (attributes.getValue(TrackXmlNames::sExtendedStartdate, sText) && !readStrictInt(sText, nStartDate))
        nStartDate = 0;
    sText.clear();
    if (attributes.getValue(TrackXmlNames::sExtendedDuration, sText) && !readStrictFloat(sText, fDuration))
        fDuration = 0.0f;
    sText.clear();
    if (attributes.getValue(TrackXmlNames::sExtendedDeck, sText) && !readStrictInt(sText, nDeck))
        nDeck = -1;
    // Only decks 0 to 3 are kept; a missing, malformed or out-of-range deck such as DECK="5" is
    // stored as -1.
    if (nDeck < 0 || nDeck > 3)
        nDeck = -1;
    pHistory->setExtendedData(nRow, fStartTime, nStartDate, fDuration, nDeck);
}

} // namespace QdxSax
