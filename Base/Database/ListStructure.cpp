#include "Base/Database/ListStructure.h"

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
