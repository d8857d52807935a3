#pragma once
// The keyed store of a collection manager's entries. Entries know the
// collection that stores them by a plain pointer and reach the manager
// through it; storing and dropping entries come with the collection itself.

#include "Base/Utils/RefCount.h"
#include "Base/Utils/SmartPtr.h"

class ContentCollectionMgr;
class IAppBase;

class ContentCollection : public RefCount {
public:
    // A new, empty collection of the manager; the manager is not referenced,
    // since it owns the collection.
    static SmartPtr<ContentCollection> create(IAppBase* pApplication, ContentCollectionMgr* pMgr);

    // The manager with a reference taken; null without one.
    SmartPtr<ContentCollectionMgr> getContentCollectionMgr() const;
    IAppBase* getApplication() const noexcept { return m_pApplication; }

protected:
    ContentCollection(IAppBase* pApplication, ContentCollectionMgr* pMgr) noexcept;
    ~ContentCollection() override;

private:
    IAppBase* m_pApplication;
    ContentCollectionMgr* m_pContentCollectionMgr;
};
