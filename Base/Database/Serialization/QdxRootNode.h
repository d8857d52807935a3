#pragma once
// The frame of a QDX collection and playlist file: the root element "QDX"
// with its "VERSION", the header "HEAD", the music folders "MUSICFOLDERS",
// the tracks "COLLECTION" and the folder/playlist tree "PLAYLISTS". Files up
// to version 14 are read; 15 and above are refused.

#include "Base/Database/ContentCollection.h"
#include "Base/Database/ContentCollectionMgr.h"
#include "Base/Database/Serialization/SaxNode.h"
#include "Base/Utils/SmartPtr.h"

#include "OM/GP/AtomicCounter.h"
#include "OM/GP/FileName.h"

#include <cstdint>

namespace QdxSax {

// The maker's name in "HEAD": a host name of the family's own.
extern const OM::GP::WString sCompanyName;
// "Zendrix".
extern const OM::GP::WString sProgramName;

// The document element. Lives on the stack of the load or save; the reader
// never deletes it.
class QdxRootNode : public SaxNode {
public:
    // The base folder is the folder of the file; the stamp flag is handed to
    // the track readers (BPM quality 1.0 and a stamping commit).
    QdxRootNode(const SmartPtr<ContentCollectionMgr>& manager, const OM::GP::WString& sName,
                const OM::GP::FileName& baseFolder, std::int32_t nVersion, bool bStamp);

    // After a read: the file's "VERSION", as far as the read got to it.
    std::int32_t getVersion() const noexcept { return m_nVersion; }

    const OM::GP::WString& getSaxNodeName() const override;
    // "VERSION" is required and must be below 15.
    void handleSaxParseAttrs(const SaxNodeAttributes& attributes) override;
    SaxNodeRead* handleSaxParseChild(const XMLCh* name) override;
    void putSaxNodeAttributes(SaxNodeAttributes& attributes) const override;
    // HEAD, MUSICFOLDERS, COLLECTION, PLAYLISTS.
    void putSaxNodeChildren(SaxWriter* writer) const override;

private:
    OM::GP::WString m_sName;
    OM::GP::FileName m_baseFolder;
    std::int32_t m_nVersion;
    bool m_bStamp;
    SmartPtr<ContentCollectionMgr> m_spManager;
};

// "HEAD": the maker and the program. Read with its attributes ignored.
class HeadNode : public SaxNode {
public:
    HeadNode(const OM::GP::WString& sCompany, const OM::GP::WString& sProgram)
        : m_sCompany(sCompany), m_sProgram(sProgram)
    {
    }
    const OM::GP::WString& getSaxNodeName() const override;
    void handleSaxParseAttrs(const SaxNodeAttributes& attributes) override;
    void handleSaxParseEndElem() override;
    void putSaxNodeAttributes(SaxNodeAttributes& attributes) const override;

private:
    OM::GP::WString m_sCompany;
    OM::GP::WString m_sProgram;
};

// "MUSICFOLDERS": one "MUSICFOLDER" per music folder of the collection, its
// "DIR" the folder's native path. Reading appends every folder, duplicates
// included; every child is read as a folder whatever its name.
class MusicFoldersWrapper : public SaxNode {
public:
    class FolderWriteNode : public SaxNodeWrite {
    public:
        explicit FolderWriteNode(const OM::GP::FileName* pFolder) : m_pFolder(pFolder) {}
        const OM::GP::WString& getSaxNodeName() const override;
        void putSaxNodeAttributes(SaxNodeAttributes& attributes) const override;

    private:
        const OM::GP::FileName* m_pFolder;
    };

    class FolderReadNode : public SaxNodeRead {
    public:
        explicit FolderReadNode(const SmartPtr<ContentCollection>& collection) : m_spCollection(collection) {}
        const OM::GP::WString& getSaxNodeName() const override;
        // "DIR" is required.
        void handleSaxParseAttrs(const SaxNodeAttributes& attributes) override;
        void handleSaxParseEndElem() override;

    private:
        SmartPtr<ContentCollection> m_spCollection;
    };

    explicit MusicFoldersWrapper(const SmartPtr<ContentCollection>& collection) : m_spCollection(collection) {}
    const OM::GP::WString& getSaxNodeName() const override;
    void handleSaxParseAttrs(const SaxNodeAttributes& attributes) override;
    SaxNodeRead* handleSaxParseChild(const XMLCh* name) override;
    void handleSaxParseEndElem() override;
    void putSaxNodeAttributes(SaxNodeAttributes& attributes) const override;
    void putSaxNodeChildren(SaxWriter* writer) const override;

private:
    SmartPtr<ContentCollection> m_spCollection;
};

// "COLLECTION": every track of the collection, in key order, and the
// progress of the pass (phase 1 writing, 0 reading) to the manager's
// listeners. Reading commits the tracks in one batch that spans the element.
class ContentListWrapper : public SaxNode {
public:
    ContentListWrapper(const SmartPtr<ContentCollectionMgr>& manager, const OM::GP::FileName& baseFolder,
                       std::int32_t nVersion, bool bStamp);

    const OM::GP::WString& getSaxNodeName() const override;
    void handleSaxParseAttrs(const SaxNodeAttributes& attributes) override;
    // Every child, whatever its name, is read as a new track.
    SaxNodeRead* handleSaxParseChild(const XMLCh* name) override;
    void handleSaxParseEndElem() override;
    void putSaxNodeAttributes(SaxNodeAttributes& attributes) const override;
    void putSaxNodeChildren(SaxWriter* writer) const override;

private:
    OM::GP::FileName m_baseFolder;
    SmartPtr<ContentCollectionMgr> m_spManager;
    OM::GP::AtomicCounter m_counter;
    std::int32_t m_nVersion;
    bool m_bStamp;
    bool m_bCommitOpen = false;
    std::int32_t m_nRead = 0;
    std::int32_t m_nAnnounced = 0;
    float m_fLastPercent = 0.0f;
};

} // namespace QdxSax
