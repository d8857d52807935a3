#pragma once
// The playlist files of an older layout: one "PLAYLIST" directly below "QDX"
// holding whole track entries. Read into the list "$OLD_PLAYLIST" at the top
// of the manager's tree; a second such element replaces the list of the
// first (its tracks stay in the collection). Never written.

#include "Base/Database/ContentCollectionMgr.h"
#include "Base/Database/ContentList.h"
#include "Base/Database/Serialization/SaxNode.h"
#include "Base/Utils/SmartPtr.h"

#include "OM/GP/FileName.h"

#include <cstdint>

namespace QdxSax {

// Made on the heap by the root's reader; deletes itself at its end tag.
class V9PlayListWrapper : public SaxNodeRead {
public:
    V9PlayListWrapper(const OM::GP::FileName& baseFolder, const SmartPtr<ContentCollectionMgr>& manager,
                      std::int32_t nVersion, bool bStamp);

    const OM::GP::WString& getSaxNodeName() const override;
    // "MODE" (the list type) is required; "BASE_DIR" is added to the music
    // folders as it stands.
    void handleSaxParseAttrs(const SaxNodeAttributes& attributes) override;
    // "MUSICFOLDERS" and "ENTRY"; any other child ends the read.
    SaxNodeRead* handleSaxParseChild(const XMLCh* name) override;
    void handleSaxParseEndElem() override;

private:
    OM::GP::FileName m_baseFolder;
    SmartPtr<ContentList> m_spList;
    SmartPtr<ContentCollectionMgr> m_spManager;
    std::int32_t m_nVersion;
    bool m_bStamp;
};

} // namespace QdxSax
