/*
 * Builds the element tree of an iTunes property list while the SAX parse runs. Each tag name maps
 * to an element class, and each open element's createChild decides what the next nested tag
 * becomes and where it is kept, so the structure is checked as each tag opens. Dictionaries pair
 * each key with the value that follows it, and the specialised dictionaries register their members
 * under fixed keys beforehand so the file's values land in them. Text arrives through characters,
 * and some elements finish their data in endElement.
 */
#include "Base/Database/Serialization/ITunesPList.h"

#include "OM/GP/Format.h"

namespace ITunesSAX {

using OM::GP::WString;

const WString PListElem::s_sEmpty;
const WString IPList::s_sName = u"plist";
const WString IDict::s_sName = u"dict";
const WString IKey::s_sName = u"key";
const WString IString::s_sName = u"string";
const WString IInteger::s_sName = u"integer";
const WString IDate::s_sName = u"date";
const WString IArray::s_sName = u"array";
const WString IData::s_sName = u"data";
const WString ITrue::s_sName = u"true";
const WString IFalse::s_sName = u"false";

namespace {

// XMLCh is a 16-bit UTF-16 unit, so the text is taken over unchanged; null gives an empty string.
WString textOf(const XMLCh* p)
{
    return p ? WString(reinterpret_cast<const char16_t*>(p)) : WString();
}

// The name table, filled once on first use (a thread-safe local static).
const std::map<WString, PListElem::EObjectType>& nameTable()
{
    static const std::map<WString, PListElem::EObjectType> table = {
        {u"plist", PListElem::ePList},   {u"dict", PListElem::eDict}, {u"key", PListElem::eKey},
        {u"string", PListElem::eString}, {u"integer", PListElem::eInteger}, {u"date", PListElem::eDate},
        {u"array", PListElem::eArray},   {u"data", PListElem::eData}, {u"true", PListElem::eTrue},
        {u"false", PListElem::eFalse},
    };
    return table;
}

} // namespace

// Names are matched exactly and case-sensitively; any other tag gives eAnyOtherType.
PListElem::EObjectType PListElem::getTypeFromName(const XMLCh* pName)
{
    const auto& table = nameTable();
    const auto it = table.find(textOf(pName));
    return it == table.end() ? eAnyOtherType : it->second;
}

// Unknown tags are not rejected: they become IAnyOtherType, which holds text and refuses children.
// Only plist receives the attributes, for its version check.
PListElem* PListElem::createStatic(const XMLCh* pName, xercesc::AttributeList& attributes)
{
    switch (getTypeFromName(pName)) {
    case eArray: return new IArray;
    case eData: return new IData;
    case eDate: return new IDate;
    case eDict: return new IDict;
    case eInteger: return new IInteger;
    case eString: return new IString;
    case eTrue: return new ITrue;
    case eFalse: return new IFalse;
    case ePList: return new IPList(attributes);
    case eKey: return new IKey;
    default: return new IAnyOtherType;
    }
}

// The new element is returned without being kept. Only the handler's stack holds it until its end
// tag, so children of true and false are dropped once they close.
PListElem* PListElem::createChild(const XMLCh* pName, xercesc::AttributeList& attributes)
{
    return createStatic(pName, attributes);
}

// SAX may deliver one text in several pieces, so the pieces are appended.
void AtomarPListElem::characters(const XMLCh* pChars, unsigned long nLength)
{
    m_sText.append(reinterpret_cast<const char16_t*>(pChars), nLength);
}

// Any tag nested inside a text element is a structure error.
PListElem* AtomarPListElem::createChild(const XMLCh*, xercesc::AttributeList&)
{
    throw ITunesImportException("this element may not have children");
}

void IIntKey::characters(const XMLCh* pChars, unsigned long nLength)
{
    AtomarPListElem::characters(pChars, nLength);
    // The number is parsed again after each piece, so it reflects all the text received so far; it
    // stays -1 until text arrives.
    m_nValue = OM::GP::LexicalCast<int>(m_sText);
}

PListElem* IArray::createChild(const XMLCh* pName, xercesc::AttributeList& attributes)
{
    // Children are kept in file order.
    PListElem* pChild = createStatic(pName, attributes);
    m_children.push_back(PListElemPtr(pChild));
    return pChild;
}

void IDict::setEntry(const WString& sKey, PListElem* pElement)
{
    // Replaces any element stored under the key. The IPlayList and IRootDict constructors use this
    // to register their members before the parse fills them.
    m_entries[sKey] = PListElemPtr(pElement);
}

// Children alternate between key and value. A key is held pending and returned, so the handler
// feeds its text into it before the value tag opens, and that text is read here.
PListElem* IDict::createChild(const XMLCh* pName, xercesc::AttributeList& attributes)
{
    PListElemPtr child(createStatic(pName, attributes));
    if (!m_pendingKey) {
        if (child->getType() != eKey)
            throw ITunesImportException("dict elements in wrong order");
        m_pendingKey = child;
        return child.get();
    }
    const WString sKey = m_pendingKey->getCharacterData();
    const auto it = m_entries.find(sKey);
    PListElem* pResult = nullptr;
    // Example: in a playlist, "Name" was registered as an IString, so a string value returns that
    // IString and its text becomes getPlayListName; the child made here is dropped. An integer
    // under "Name" throws instead.
    if (it == m_entries.end()) {
        m_entries.emplace(sKey, child);
        pResult = child.get();
    } else if (it->second->getType() == child->getType()) {
        // A repeated key or an advance entry: the value's content goes into
        // the element stored already.
        pResult = it->second.get();
    } else {
        throw ITunesImportException("type mismatch in IDict");
    }
    // Clearing the pending key means the next child must again be a key.
    m_pendingKey.reset();
    return pResult;
}

PListElem* IDict::getProperty(const WString& sKey) const
{
    const auto it = m_entries.find(sKey);
    return it == m_entries.end() ? nullptr : it->second.get();
}

// The track list alternates an integer key and a track dict. When an ID appears twice the later
// dict replaces the earlier one. The key still holds -1 if no text arrived before the dict.
PListElem* ITrackList::createChild(const XMLCh* pName, xercesc::AttributeList&)
{
    switch (getTypeFromName(pName)) {
    case eKey: {
        if (m_pendingKey)
            throw ITunesImportException("wrong order of keys in track list");
        auto* pKey = new IIntKey;
        m_pendingKey = SmartPtr<IIntKey>(pKey);
        return pKey;
    }
    case eDict: {
        if (!m_pendingKey || m_pendingKey->getValue() == -1)
            throw ITunesImportException("wrong order of keys in track list");
        auto* pTrack = new ITrack;
        m_tracks[m_pendingKey->getValue()] = SmartPtr<ITrack>(pTrack);
        m_pendingKey.reset();
        return pTrack;
    }
    default:
        throw ITunesImportException("unexpected element in track list");
    }
}

// Runs when the items array closes, once every item dict is complete. IDs are kept in item order,
// and an item without an integer Track ID throws.
void IPlayListItems::endElement(const XMLCh*)
{
    for (const SmartPtr<IDict>& item : m_elements) {
        const PListElem* pID = item->getProperty(u"Track ID");
        if (!pID)
            throw ITunesImportException("missing Track ID in playlist");
        if (pID->getType() != eInteger)
            throw ITunesImportException("type mismatch: expected integer");
        m_trackIDs.push_back(OM::GP::LexicalCast<int>(pID->getCharacterData()));
    }
}

// Each member is registered under the file's key, so that key's value fills it. A playlist that
// lacks a key keeps an empty member.
IPlayList::IPlayList()
    : m_items(new IPlayListItems), m_name(new IString), m_persistentID(new IString),
      m_parentPersistentID(new IString), m_smartInfo(new IData)
{
    setEntry(u"Playlist Items", m_items.get());
    setEntry(u"Name", m_name.get());
    setEntry(u"Playlist Persistent ID", m_persistentID.get());
    setEntry(u"Parent Persistent ID", m_parentPersistentID.get());
    setEntry(u"Smart Info", m_smartInfo.get());
}

// The same registration for "Tracks" (ITrackList reports eDict, matching dict) and "Playlists"
// (eArray, matching array).
IRootDict::IRootDict() : m_tracks(new ITrackList), m_playLists(new IPlayListArray)
{
    setEntry(u"Tracks", m_tracks.get());
    setEntry(u"Playlists", m_playLists.get());
}

IPList::IPList(xercesc::AttributeList& attributes)
{
    const XMLCh* pVersion = attributes.getValue(reinterpret_cast<const XMLCh*>(u"version"));
    if (!pVersion)
        throw ITunesImportException("plist is missing version information");
    if (textOf(pVersion) != u"1.0")
        throw ITunesImportException("plist has wrong version (expected 1.0)");
}

// The plist takes exactly one child, which must be a dict; that child becomes an IRootDict.
PListElem* IPList::createChild(const XMLCh* pName, xercesc::AttributeList&)
{
    if (m_child)
        throw ITunesImportException("plist has more than one child");
    if (getTypeFromName(pName) != eDict)
        throw ITunesImportException("plist has wrong child type");
    auto* pRoot = new IRootDict;
    m_child = SmartPtr<IRootDict>(pRoot);
    return pRoot;
}

} // namespace ITunesSAX
