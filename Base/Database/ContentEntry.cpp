/*
 * Builds track and directory entries and gives them their shared behaviour: keys, copying,
 * comparison and the type-name conversions. copy makes an empty entry of the same type through
 * createInternal and lets the virtual copyTo fill it, so each subclass's copyTo decides what a
 * copy holds. The collection is kept by plain pointer, and its manager is fetched from it on each
 * call.
 */
#include "Base/Database/ContentEntry.h"

#include "Base/Database/ContentCollection.h"
#include "Base/Database/ContentCollectionMgr.h"
#include "Base/Database/ContentEntryDir.h"
#include "Base/Database/ContentEntryTrack.h"
#include "Base/Database/TextSearch.h"

#include "OM/GP/String.h"

#include <cstddef>

namespace {

const OM::GP::WChar kTrackTypeName[] = u"TRACK";
const OM::GP::WChar kUnknownTypeName[] = u"???";

} // namespace

CallbackSink ContentEntry::m_callbackSinkContentEntrySink(false);

// Both keys start at 0, the key of the empty file name.
ContentEntry::ContentEntry(IAppBase* pApplication, const SmartPtr<ContentCollection>& collection) noexcept
    : m_primaryKey(0), m_checkoutPrimaryKey(0), m_pApplication(pApplication),
      m_pContentCollection(collection.get())
{
}

ContentEntry::~ContentEntry() = default;

// The entry comes back with no reference held. The local collection reference ends when the
// function returns, so the entry never keeps the collection alive.
ContentEntry* ContentEntry::createInternal(IAppBase* pApplication, EContentEntryTypes eType,
                                           ContentCollection* pCollection, const OM::GP::FileName& name)
{
    if (eType != eContentEntryTypeTrack && eType != eContentEntryTypeDir)
        return nullptr;

    // The collection is held while the entry is built. An entry may carry the
    // pointer of a collection that has just lost its last reference; such a
    // collection is not revived (it is already queued for deletion), and the
    // new entry belongs to no collection.
    SmartPtr<ContentCollection> collection;
    if (pCollection)
        collection.assignFromSmartPointer(pCollection);

    if (eType == eContentEntryTypeTrack)
        return new ContentEntryTrack(pApplication, collection, name);
    return new ContentEntryDir(pApplication, collection);
}

SmartPtr<ContentEntry> ContentEntry::copy() const
{
    // An empty name is enough: the copyTo below runs with bOnlyModified false, so it copies the
    // location and the keys.
    SmartPtr<ContentEntry> entry(
        createInternal(m_pApplication, getEntryType(), m_pContentCollection, OM::GP::FileName()));
    if (!entry)
        return SmartPtr<ContentEntry>();
    // A failed copyTo lets the SmartPtr free the new entry, and null is returned.
    if (!copyTo(entry, false))
        return SmartPtr<ContentEntry>();
    return entry;
}

bool ContentEntry::copyTo(const SmartPtr<ContentEntry>& target, bool) const
{
    ContentEntry* pTarget = target.get();
    if (!pTarget)
        return false;
    pTarget->m_primaryKey = m_primaryKey;
    pTarget->m_checkoutPrimaryKey = m_checkoutPrimaryKey;
    return true;
}

void ContentEntry::setPrimaryKey(const ContentEntryPrimaryKey& key)
{
    if (m_primaryKey != key)
        m_primaryKey = key;
}

void ContentEntry::setCheckoutPrimaryKey()
{
    // Records the current key. resetToNew calls it after the key has gone back to 0.
    m_checkoutPrimaryKey = m_primaryKey;
}

bool ContentEntry::isEqual(const SmartPtr<const ContentEntry>& other) const
{
    const ContentEntry* pOther = other.get();
    if (!pOther)
        return false;
    // Only the type and the key count here; ContentEntryTrack compares its properties as well.
    if (pOther->getEntryType() != getEntryType())
        return false;
    return pOther->m_primaryKey == m_primaryKey;
}

SmartPtr<ContentCollectionMgr> ContentEntry::getContentCollectionMgr() const
{
    if (!m_pContentCollection)
        return SmartPtr<ContentCollectionMgr>();
    // The collection answers; an entry the collection has dropped has a null pointer and gets
    // null.
    return m_pContentCollection->getContentCollectionMgr();
}

EContentEntryTypes ContentEntry::translateTypeStringToEnum(const OM::GP::WChar* pText)
{
    if (!pText)
        return eContentEntryTypeNone;
    // Only a track has a type name, matching translateTypeEnumToString, so a directory round-trips
    // to eContentEntryTypeNone.
    return OM::GP::wstrcmpASCII(pText, "TRACK") == 0 ? eContentEntryTypeTrack : eContentEntryTypeNone;
}

const OM::GP::WString& ContentEntry::translateTypeEnumToString(EContentEntryTypes eType)
{
    // Written for every playlist row: the two texts are made once.
    static const OM::GP::WString s_sTrack(kTrackTypeName);
    static const OM::GP::WString s_sUnknown(kUnknownTypeName);
    return eType == eContentEntryTypeTrack ? s_sTrack : s_sUnknown;
}

int ContentEntry::find(const OM::GP::WString& text, const OM::GP::WString& pattern) const
{
    return findInString(text, pattern);
}
