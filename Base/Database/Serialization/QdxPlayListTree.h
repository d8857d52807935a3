#pragma once
// The folder/playlist tree of a QDX file: "PLAYLISTS" holds the manager's
// root "NODE"; a folder "NODE" holds "SUBNODES" with its written children, a
// playlist "NODE" one "PLAYLIST" whose rows are "ENTRY" elements naming their
// track by path ("PRIMARYKEY") and, in a play history, carrying the row's
// history data ("EXTENDEDDATA").
//
// Playlists whose name begins with '$' are the system's own and are not
// written. Rows whose entry is not a track of the collection are not written
// either (a directory row could not be read back), and "ENTRIES" counts the
// rows written.

#include "Base/Database/ContentCollectionMgr.h"
#include "Base/Database/ContentList.h"
#include "Base/Database/ListStructure.h"
#include "Base/Database/Serialization/SaxNode.h"
#include "Base/Utils/SmartPtr.h"

#include "OM/GP/FileName.h"

#include <cstdint>
#include <map>
#include <vector>

namespace QdxSax {

class PlayListsWrapper : public SaxNode {
public:
    PlayListsWrapper(const SmartPtr<ContentCollectionMgr>& manager, ListStructure* pRoot, std::int32_t nVersion);

    const OM::GP::WString& getSaxNodeName() const override;
    void handleSaxParseAttrs(const SaxNodeAttributes& attributes) override;
    SaxNodeRead* handleSaxParseChild(const XMLCh* name) override;
    void handleSaxParseEndElem() override;
    void putSaxNodeAttributes(SaxNodeAttributes& attributes) const override;
    void putSaxNodeChildren(SaxWriter* writer) const override;

private:
    SmartPtr<ContentCollectionMgr> m_spManager;
    ListStructure* m_pRoot;
    std::int32_t m_nVersion;
};

class ListStructureWrapper : public SaxNode {
public:
    ListStructureWrapper(const SmartPtr<ContentCollectionMgr>& manager, ListStructure* pNode, std::int32_t nVersion,
                         const OM::GP::WString& sParentPath = OM::GP::WString());

    const OM::GP::WString& getSaxNodeName() const override;
    void handleSaxParseAttrs(const SaxNodeAttributes& attributes) override;
    // Makes the node in the tree at its first child.
    SaxNodeRead* handleSaxParseChild(const XMLCh* name) override;
    void handleSaxParseEndElem() override;
    void putSaxNodeAttributes(SaxNodeAttributes& attributes) const override;
    // Throws std::runtime_error for a node that is neither folder nor
    // playlist.
    void putSaxNodeChildren(SaxWriter* writer) const override;

private:
    SmartPtr<ContentCollectionMgr> m_spManager;
    ListStructure* m_pNode;
    std::int32_t m_nVersion;
    OM::GP::WString m_sParentPath;
    ListStructure::EType m_eTypeRead = ListStructure::eUnknown;
    OM::GP::WString m_sNameRead;
};

class SubNodesWrapper : public SaxNode {
public:
    SubNodesWrapper(const SmartPtr<ContentCollectionMgr>& manager, ListStructure* pFolder, std::int32_t nVersion,
                    const OM::GP::WString& sPath);

    const OM::GP::WString& getSaxNodeName() const override;
    void handleSaxParseAttrs(const SaxNodeAttributes& attributes) override;
    SaxNodeRead* handleSaxParseChild(const XMLCh* name) override;
    void handleSaxParseEndElem() override;
    void putSaxNodeAttributes(SaxNodeAttributes& attributes) const override;
    void putSaxNodeChildren(SaxWriter* writer) const override;

private:
    std::int32_t m_nVersion;
    SmartPtr<ContentCollectionMgr> m_spManager;
    ListStructure* m_pFolder;
    OM::GP::WString m_sPath;
};

class PlayListWrapper : public SaxNode {
public:
    // One row to write: its index in the list and its track's file name.
    struct Row {
        int nIndex;
        const OM::GP::FileName* pFileName;
    };

    class EntryWriteNode : public SaxNodeWrite {
    public:
        EntryWriteNode(const OM::GP::FileName* pFileName, EContentEntryTypes eType, const SmartPtr<ContentList>& list,
                       int nRow)
            : m_pFileName(pFileName), m_eType(eType), m_spList(list), m_nRow(nRow)
        {
        }
        const OM::GP::WString& getSaxNodeName() const override;
        void putSaxNodeAttributes(SaxNodeAttributes& attributes) const override;
        void putSaxNodeChildren(SaxWriter* writer) const override;
        // "EXTENDEDDATA" for a row of a play history.
        void putNodeExtended(SaxWriter* writer) const;

    private:
        const OM::GP::FileName* m_pFileName;
        EContentEntryTypes m_eType;
        SmartPtr<ContentList> m_spList;
        int m_nRow;
    };

    class KeyWriteNode : public SaxNodeWrite {
    public:
        KeyWriteNode(const OM::GP::FileName* pFileName, EContentEntryTypes eType)
            : m_pFileName(pFileName), m_eType(eType)
        {
        }
        const OM::GP::WString& getSaxNodeName() const override;
        void putSaxNodeAttributes(SaxNodeAttributes& attributes) const override;

    private:
        const OM::GP::FileName* m_pFileName;
        EContentEntryTypes m_eType;
    };

    // Attributes ordered by name, unit by unit.
    class ExtendedEntryWriteNode : public SaxNodeWrite {
    public:
        explicit ExtendedEntryWriteNode(const std::map<OM::GP::WString, OM::GP::WString>& attributes)
            : m_attributes(attributes)
        {
        }
        const OM::GP::WString& getSaxNodeName() const override;
        void putSaxNodeAttributes(SaxNodeAttributes& attributes) const override;

    private:
        std::map<OM::GP::WString, OM::GP::WString> m_attributes;
    };

    // The three row readers share the playlist's manager, list and version.
    class RowReadNode : public SaxNodeRead {
    public:
        RowReadNode(const SmartPtr<ContentCollectionMgr>& manager, const SmartPtr<ContentList>& list,
                    std::int32_t nVersion)
            : m_spManager(manager), m_spList(list), m_nVersion(nVersion)
        {
        }
        void handleSaxParseEndElem() override;

    protected:
        SmartPtr<ContentCollectionMgr> m_spManager;
        SmartPtr<ContentList> m_spList;
        std::int32_t m_nVersion;
    };

    class EntryReadNode : public RowReadNode {
    public:
        using RowReadNode::RowReadNode;
        const OM::GP::WString& getSaxNodeName() const override;
        void handleSaxParseAttrs(const SaxNodeAttributes& attributes) override;
        SaxNodeRead* handleSaxParseChild(const XMLCh* name) override;
    };

    class KeyReadNode : public RowReadNode {
    public:
        using RowReadNode::RowReadNode;
        const OM::GP::WString& getSaxNodeName() const override;
        // Appends the row of the track the path names.
        void handleSaxParseAttrs(const SaxNodeAttributes& attributes) override;
    };

    class ExtendedEntryReadNode : public RowReadNode {
    public:
        using RowReadNode::RowReadNode;
        const OM::GP::WString& getSaxNodeName() const override;
        // Sets the history data of the last row; ignored outside a play
        // history or without "EXTENDEDTYPE" "HistoryData".
        void handleSaxParseAttrs(const SaxNodeAttributes& attributes) override;
    };

    // Writing.
    PlayListWrapper(const SmartPtr<ContentList>& list, std::int32_t nVersion);
    // Reading: the list is made from "TYPE" and attached to the node at the
    // end tag.
    PlayListWrapper(const SmartPtr<ContentCollectionMgr>& manager, ListStructure* pNode, std::int32_t nVersion,
                    const OM::GP::WString& sPath);

    const OM::GP::WString& getSaxNodeName() const override;
    void handleSaxParseAttrs(const SaxNodeAttributes& attributes) override;
    SaxNodeRead* handleSaxParseChild(const XMLCh* name) override;
    void handleSaxParseEndElem() override;
    void putSaxNodeAttributes(SaxNodeAttributes& attributes) const override;
    void putSaxNodeChildren(SaxWriter* writer) const override;

private:
    // The rows that are written: those whose entry is a track of the
    // collection.
    const std::vector<Row>& rowsToWrite() const;

    SmartPtr<ContentList> m_spList;
    std::int32_t m_nVersion;
    SmartPtr<ContentCollectionMgr> m_spManager;
    ListStructure* m_pNode = nullptr;
    OM::GP::WString m_sPath;
    mutable std::vector<Row> m_rows;
    mutable bool m_bRowsKnown = false;
};

} // namespace QdxSax
