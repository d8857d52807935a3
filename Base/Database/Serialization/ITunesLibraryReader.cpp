/*
 * Turns an iTunes XML library into collection content in two stages. A SAX handler grows the
 * element tree of ITunesPList.h and keeps a stack of the open elements, so each new tag is made by
 * the innermost one. importLibrary then commits one track entry for each track with a local file
 * location and remembers each track ID's primary key. Afterwards it builds folders and playlists,
 * whose paths TreeBuilder derives from the parent persistent IDs and makes unique. Playlist items
 * are resolved through the remembered keys, so the tracks must be committed first.
 */
#include "Base/Database/Serialization/ITunesLibraryReader.h"

#include "Base/Database/ContentCollectionMgr.h"
#include "Base/Database/ContentEntryTrack.h"
#include "Base/Database/ContentList.h"
#include "Base/Database/Serialization/ParseXMLWithSAX.h"

#include "OM/GP/Format.h"
#include "OM/GP/String.h"

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax/HandlerBase.hpp>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace ITunesSAX {

using OM::GP::WString;

namespace {

// Far deeper than any property list iTunes writes (about six levels).
constexpr std::size_t kMaxDepth = 1024;

// SAX callbacks arrive strictly nested, so the back of m_open is always the element that the
// current text or end tag belongs to.
class LibraryHandler : public xercesc::HandlerBase {
public:
    void startElement(const XMLCh* const pName, xercesc::AttributeList& attributes) override
    {
        // Bounding the stack makes a deeply nested file fail with an exception instead of growing
        // memory without limit.
        if (m_open.size() >= kMaxDepth)
            throw ITunesImportException("plist nests too deeply");
        // The first tag has no parent and is made directly. Every later tag is made by the
        // innermost open element, which decides whether and where it keeps the child and may
        // return an element it holds already.
        PListElem* pElement = m_open.empty() ? PListElem::createStatic(pName, attributes)
                                             : m_open.back()->createChild(pName, attributes);
        m_open.push_back(PListElemPtr(pElement));
        // The first element opened becomes the root whatever its type; rootOf checks the type
        // afterwards.
        if (!m_root)
            m_root = m_open.back();
    }
    void characters(const XMLCh* const pChars, const XMLSize_t nLength) override
    {
        if (!m_open.empty())
            m_open.back()->characters(pChars, static_cast<unsigned long>(nLength));
    }
    void endElement(const XMLCh* const pName) override
    {
        if (m_open.empty())
            return;
        // The element finishes its own work before it leaves the stack; a playlist item array
        // converts its track IDs here.
        m_open.back()->endElement(pName);
        m_open.pop_back();
    }

    PListElemPtr m_root;

private:
    std::vector<PListElemPtr> m_open;
};

// The value of one hexadecimal digit of either case, or -1 for any other character.
int hexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

const PListElem* entry(const IDict& dict, const char16_t* pKey)
{
    return dict.getProperty(pKey);
}

// Empty both when the key is absent and when its element holds no text; containers and true/false
// give an empty text too.
WString textOf(const IDict& dict, const char16_t* pKey)
{
    const PListElem* p = entry(dict, pKey);
    return p ? p->getCharacterData() : WString();
}

// value is written only when the result is true. An element of another type under the key, such as
// a string, counts as absent.
bool hasInt(const IDict& dict, const char16_t* pKey, int& value)
{
    const PListElem* p = entry(dict, pKey);
    if (!p || p->getType() != PListElem::eInteger)
        return false;
    value = OM::GP::LexicalCast<int>(p->getCharacterData());
    return true;
}

bool isTrue(const IDict& dict, const char16_t* pKey)
{
    const PListElem* p = entry(dict, pKey);
    return p && p->getType() == PListElem::eTrue;
}

// "2009-03-07T12:00:00Z" as day, month and year.
bool dateOf(const IDict& dict, const char16_t* pKey, int& day, int& month, int& year)
{
    const PListElem* p = entry(dict, pKey);
    if (!p || p->getType() != PListElem::eDate)
        return false;
    const WString& s = p->getCharacterData();
    // Only the first ten characters are read, so the time of day and the zone are ignored.
    if (s.size() < 10 || s[4] != u'-' || s[7] != u'-')
        return false;
    year = OM::GP::LexicalCast<int>(s.substr(0, 4));
    month = OM::GP::LexicalCast<int>(s.substr(5, 2));
    day = OM::GP::LexicalCast<int>(s.substr(8, 2));
    return year > 0 && month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// A playlist or folder name as one level of the tree: the tree separates
// levels with '\'.
WString levelName(WString sName)
{
    // A '\' inside a name would split it into two levels, so "AC\DC" becomes "AC/DC" and stays one
    // level.
    for (char16_t& c : sName) {
        if (c == u'\\')
            c = u'/';
    }
    if (sName.empty())
        sName = u"Untitled";
    return sName;
}

// Null when the entry cannot be created or refuses the file name; the caller skips such tracks.
SmartPtr<ContentEntryTrack> makeTrack(const ITrack& dict, const OM::GP::FileName& file)
{
    SmartPtr<ContentEntryTrack> track(static_cast<ContentEntryTrack*>(
        ContentEntry::createInternal(nullptr, eContentEntryTypeTrack, nullptr, OM::GP::FileName())));
    if (!track || !track->setFileName(file, WString()))
        return SmartPtr<ContentEntryTrack>();
    const std::pair<const char16_t*, void (ContentEntryTrack::*)(const WString&)> texts[] = {
        {u"Name", &ContentEntryTrack::setTitle},   {u"Artist", &ContentEntryTrack::setArtist},
        {u"Album", &ContentEntryTrack::setAlbum},  {u"Genre", &ContentEntryTrack::setGenre},
        {u"Comments", &ContentEntryTrack::setComment},
    };
    // A key that is present is passed on even when its text is empty, as an empty string.
    for (const auto& t : texts) {
        if (entry(dict, t.first))
            (track.get()->*t.second)(textOf(dict, t.first));
    }
    int n = 0;
    if (hasInt(dict, u"Track Number", n))
        track->setTrackNum(n);
    if (hasInt(dict, u"Rating", n))
        track->setRating(n);
    // Total Time is in milliseconds and is rounded to the nearest second: 183500 gives (183500 +
    // 500) / 1000 = 184. The sum is done in long long, so a value near INT_MAX cannot overflow.
    if (hasInt(dict, u"Total Time", n) && n >= 0)
        track->setPlayTime(static_cast<int>((static_cast<long long>(n) + 500) / 1000));
    // Bit Rate is in kbit/s and is stored in bit/s, so 320 becomes 320000. The bound keeps n *
    // 1000 below 2,000,000,000, which fits in int.
    if (hasInt(dict, u"Bit Rate", n) && n >= 0 && n < 2000000)
        track->setBitRate(n * 1000);
    // The import date is the collection's own: it stamps the day a track
    // joins it.
    int day = 0, month = 0, year = 0;
    if (dateOf(dict, u"Play Date UTC", day, month, year))
        track->setLastPlayedDate(day, month, year);
    return track;
}

// Gives each playlist and folder a '\'-separated tree path. m_byId is filled once from the whole
// array, so a parent listed after its child is still found.
class TreeBuilder {
public:
    TreeBuilder(ContentCollectionMgr& manager, const IPlayListArray& lists) : m_manager(manager)
    {
        for (const SmartPtr<IPlayList>& list : lists.getElements()) {
            const WString& id = list->getPersistentID().getCharacterData();
            // A list without a persistent ID can be nobody's parent. When IDs are duplicated,
            // emplace keeps the first list.
            if (!id.empty())
                m_byId.emplace(id, list.get());
        }
    }

    // The tree path of a playlist or folder, made unique among its siblings
    // the first time it is asked for.
    WString pathOf(const IPlayList& list, int nDepth = 0)
    {
        // Because of the cache, a folder's path that was reached through a child's call is the
        // same path the folder's own entry gets later.
        const auto known = m_paths.find(&list);
        if (known != m_paths.end())
            return known->second;
        WString sParent;
        const WString& parentId = list.getParentPersistentID().getCharacterData();
        // A path is cached only when its call returns, so in a loop of parents the recursion goes
        // on until nDepth reaches 64, and the list met there is placed at the top.
        const auto parent = parentId.empty() ? m_byId.end() : m_byId.find(parentId);
        // A parent that is no folder, or a loop of parents, puts the list at
        // the top.
        if (parent != m_byId.end() && parent->second != &list && isTrue(*parent->second, u"Folder") && nDepth < 64)
            sParent = pathOf(*parent->second, nDepth + 1) + u"\\";
        const WString sBase = sParent + levelName(list.getPlayListName().getCharacterData());
        WString sPath = sBase;
        // Tries the base, then "base 2", "base 3" and so on, until the path was neither handed out
        // earlier in this import (compared in the manager's normalised form) nor exists in the
        // collection. A second "Mix" becomes "Mix 2".
        for (int n = 2; m_taken.count(m_manager.normalizeListPath(sPath)) ||
                        m_manager.getListStructureFromPath(sPath) != nullptr;
             ++n)
            sPath = sBase + u" " + OM::GP::StringASCII(std::to_string(n).c_str());
        m_taken.insert(m_manager.normalizeListPath(sPath));
        m_paths.emplace(&list, sPath);
        return sPath;
    }

private:
    ContentCollectionMgr& m_manager;
    std::map<WString, const IPlayList*> m_byId;
    std::map<const IPlayList*, WString> m_paths;
    // The normalised paths already handed out, so two lists with the same name under one parent
    // get different paths.
    std::set<WString> m_taken;
};

} // namespace

namespace {

// Only a root of type ePList is accepted, and the cast depends on that check.
SmartPtr<IPList> rootOf(const LibraryHandler& handler)
{
    if (!handler.m_root || handler.m_root->getType() != PListElem::ePList)
        throw ITunesImportException("plist expected");
    return SmartPtr<IPList>(static_cast<IPList*>(handler.m_root.get()));
}

} // namespace

SmartPtr<IPList> parseLibrary(const OM::GP::FileName& file)
{
    LibraryHandler handler;
    ParseXMLWithSAX(file, &handler);
    return rootOf(handler);
}

SmartPtr<IPList> parseLibrary(const unsigned char* pData, std::size_t uSize)
{
    LibraryHandler handler;
    // With adoptBuffer false the parser reads the caller's buffer in place, so the caller keeps
    // ownership and the buffer must outlive the parse.
    const xercesc::MemBufInputSource source(pData, uSize, "iTunes Library.xml", false);
    ParseXMLWithSAX(source, &handler);
    return rootOf(handler);
}

OM::GP::FileName fileNameFromLocation(const WString& sLocation)
{
    static const WString kFile = u"file://";
    static const WString kLocalhost = u"localhost";
    if (sLocation.compare(0, kFile.size(), kFile) != 0)
        return OM::GP::FileName();
    WString sRest = sLocation.substr(kFile.size());
    if (sRest.compare(0, kLocalhost.size(), kLocalhost) == 0)
        sRest.erase(0, kLocalhost.size());
    if (sRest.empty() || sRest[0] != u'/')
        return OM::GP::FileName();
    // Percent escapes are bytes of the UTF-8 path.
    std::string utf8;
    const std::string plain = OM::GP::wstrToUTF8(sRest);
    for (std::size_t i = 0; i < plain.size(); ++i) {
        // A '%' that is not followed by two hex digits is copied literally. Decoding works on
        // UTF-8 bytes, so "%C3%A9" yields the two bytes of one character.
        if (plain[i] == '%' && i + 2 < plain.size() && hexValue(static_cast<char16_t>(plain[i + 1])) >= 0 &&
            hexValue(static_cast<char16_t>(plain[i + 2])) >= 0) {
            utf8.push_back(static_cast<char>(hexValue(static_cast<char16_t>(plain[i + 1])) * 16 +
                                             hexValue(static_cast<char16_t>(plain[i + 2]))));
            i += 2;
        } else {
            utf8.push_back(plain[i]);
        }
    }
    // "%00" would decode to a NUL byte that would cut the path short at c_str, so such a location
    // is refused.
    if (utf8.find('\0') != std::string::npos)
        return OM::GP::FileName();
    OM::GP::FileName name;
    name.setFull(OM::GP::FileName::POSIX2HFSPath(reinterpret_cast<const unsigned char*>(utf8.c_str())));
    return name;
}

// The tracks are committed in one batch between beginCommit and endCommit. The playlists come
// afterwards, with one commitList each.
ImportCounts importLibrary(const OM::GP::FileName& file, ContentCollectionMgr& manager)
{
    const SmartPtr<IPList> plist = parseLibrary(file);
    ImportCounts counts;
    const IRootDict* pRoot = plist->getRootDict();
    if (!pRoot)
        return counts;

    // Maps a library track ID to the primary key of its committed entry, because playlist items
    // refer to tracks by that ID.
    std::map<std::int32_t, ContentEntryPrimaryKey> keys;
    OM::GP::AtomicCounter counter = manager.beginCommit();
    for (const auto& t : pRoot->getTrackList().getTracks()) {
        const OM::GP::FileName name = fileNameFromLocation(textOf(*t.second, u"Location"));
        if (name.getFull().empty())
            continue;
        SmartPtr<ContentEntryTrack> track = makeTrack(*t.second, name);
        // A track without a primary key could not be reached from a playlist, so it is not
        // committed.
        if (!track || track->getPrimaryKey().isNull())
            continue;
        manager.commitEntry(counter, SmartPtr<const ContentEntry>(track), 0);
        keys[t.first] = track->getPrimaryKey();
        ++counts.nTracks;
    }
    manager.endCommit(counter);

    const IPlayListArray& lists = pRoot->getPlayLists();
    TreeBuilder tree(manager, lists);
    for (const SmartPtr<IPlayList>& list : lists.getElements()) {
        // The master playlist is the library itself.
        if (isTrue(*list, u"Master"))
            continue;
        const WString sPath = tree.pathOf(*list);
        if (isTrue(*list, u"Folder")) {
            // A playlist listed before its folder has made the folder already.
            const ListStructure* pNode = manager.getListStructureFromPath(sPath);
            // A folder counts when a folder already stands at its path or createFolder succeeds.
            // Either way the loop moves on, so a folder never becomes a list.
            if ((pNode && pNode->m_eType == ListStructure::eFolder) || manager.createFolder(sPath))
                ++counts.nFolders;
            continue;
        }
        // When createList fails the playlist is skipped and not counted.
        SmartPtr<ContentList> target = manager.createList(eContentListTypeList, sPath, false);
        if (!target)
            continue;
        // Items whose track was skipped or is unknown are left out. The others keep their order
        // and are fetched back from the manager, so the list holds the stored entry.
        for (std::int32_t id : list->getItems().getTrackIDs()) {
            const auto key = keys.find(id);
            if (key == keys.end())
                continue;
            const SmartPtr<const ContentEntry> stored = manager.getEntry(key->second);
            if (stored)
                target->add(stored, -1, false, false, false, nullptr, 0);
        }
        // Committed once, after all its items have been added.
        manager.commitList(SmartPtr<const ContentList>(target));
        ++counts.nPlayLists;
    }
    return counts;
}

} // namespace ITunesSAX
