#pragma once
// One node of a collection manager's folder and playlist tree. Folders hold
// further nodes, playlists hold one list. Nodes are addressed by the
// backslash-separated names of the path from the root ("Serato\Crates\House");
// the manager keeps a map from every node's path to the node beside the tree.
//
// A node owns its children. The root lives inside the manager; every other
// node is allocated on its own and freed by its parent. Names beginning with
// '$' are the system's own ("$ROOT", "$COLLECTION", "$OLD_PLAYLIST").

#include "Base/Database/ContentList.h"
#include "Base/Utils/SmartPtr.h"

#include "OM/GP/Types.h"

#include <map>

class ListStructure {
public:
    enum EType : int {
        eUnknown = 0,
        eFolder = 1,   // "FOLDER"
        ePlaylist = 2, // "PLAYLIST"
    };

    ListStructure() = default;
    ListStructure(EType eType, const OM::GP::WString& sName, ListStructure* pParent)
        : m_eType(eType), m_sName(sName), m_pParent(pParent)
    {
    }
    // As clear().
    ~ListStructure();
    ListStructure(const ListStructure&) = delete;
    ListStructure& operator=(const ListStructure&) = delete;

    // The node-type names of the collection file: "FOLDER" and "PLAYLIST"
    // (exact case); a null pointer or any other text gives eUnknown, any
    // other type "???".
    static EType translateTypeStringToEnum(const OM::GP::WChar* pText);
    static OM::GP::WString translateTypeEnumToString(EType eType);

    // Releases the node's list and frees every node below it, lowest name
    // first. Type, name and parent stay. Deep trees are taken down without
    // recursion.
    void clear();

    EType m_eType = eUnknown;
    // One path segment; never contains '\' when made from a path.
    OM::GP::WString m_sName;
    // Null for folders and for a playlist whose list is not attached yet.
    SmartPtr<ContentList> m_spList;
    // Null for the root.
    ListStructure* m_pParent = nullptr;
    // Owned; keyed by the children's names, ordered by UTF-16 code units.
    std::map<OM::GP::WString, ListStructure*> m_mapChildren;
};
