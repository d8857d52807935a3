#include "Base/Database/ListStructure.h"

#include "OM/GP/String.h"

#include <utility>
#include <vector>

ListStructure::~ListStructure()
{
    clear();
}

void ListStructure::clear()
{
    m_spList.reset();
    // A path with thousands of segments makes a tree as deep: free it from a
    // work list instead of recursing once per level.
    std::vector<ListStructure*> pending;
    for (auto& child : m_mapChildren)
        pending.push_back(child.second);
    m_mapChildren.clear();
    while (!pending.empty()) {
        ListStructure* pNode = pending.back();
        pending.pop_back();
        for (auto& child : pNode->m_mapChildren)
            pending.push_back(child.second);
        pNode->m_mapChildren.clear();
        delete pNode;
    }
}

ListStructure::EType ListStructure::translateTypeStringToEnum(const OM::GP::WChar* pText)
{
    if (!pText)
        return eUnknown;
    if (OM::GP::wstrcmpASCII(pText, "FOLDER") == 0)
        return eFolder;
    if (OM::GP::wstrcmpASCII(pText, "PLAYLIST") == 0)
        return ePlaylist;
    return eUnknown;
}

OM::GP::WString ListStructure::translateTypeEnumToString(EType eType)
{
    switch (eType) {
    case eFolder:
        return u"FOLDER";
    case ePlaylist:
        return u"PLAYLIST";
    default:
        return u"???";
    }
}
