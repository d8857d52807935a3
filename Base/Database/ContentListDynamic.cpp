/*
 * Construction and destruction only; the dynamic list keeps no state beyond the plain list's.
 */
#include "Base/Database/ContentListDynamic.h"

ContentListDynamic::ContentListDynamic(IAppBase* pApplication, const SmartPtr<ContentCollectionMgr>& manager,
                                       bool bCollectionList)
    : ContentList(pApplication, manager, bCollectionList)
{
}

ContentListDynamic::~ContentListDynamic() = default;
