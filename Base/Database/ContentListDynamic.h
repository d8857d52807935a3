#pragma once
// The dynamic list ("DYNAMIC"): a list whose rows its owner fills from a
// search. As a list it behaves exactly like a plain one; only its type
// differs, which decides how the collection file names it.

#include "Base/Database/ContentList.h"

class ContentListDynamic : public ContentList {
public:
    EContentListTypes getContentListType() const override { return eContentListTypeDynamic; }

protected:
    // Made only by ContentList::create.
    friend class ContentList;

    ContentListDynamic(IAppBase* pApplication, const SmartPtr<ContentCollectionMgr>& manager, bool bCollectionList);
    ~ContentListDynamic() override;
};
