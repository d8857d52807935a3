#pragma once
// The shared base of every collection entry, track or directory.
//
// An entry knows the primary key of its file or folder name, the key it had
// when it was last checked out, the application it was made for and the
// collection that stores it. Entries are made only by createInternal, copied
// with copy and copyTo, compared with isEqual and shared through SmartPtr.

#include "Base/Database/ContentEntryPrimaryKey.h"
#include "Base/Database/EContentEntryProperties.h"
#include "Base/Database/EContentEntryTypes.h"
#include "Base/Utils/CallbackSink.h"
#include "Base/Utils/RefCount.h"
#include "Base/Utils/SmartPtr.h"

#include "OM/GP/FileName.h"
#include "OM/GP/Types.h"

#include <cstdint>

class ContentCollection;
class ContentCollectionMgr;
class IAppBase;
class SearchExpression;

class ContentEntry : public RefCount {
public:
    // A new entry of the type with a reference count of 0, for the caller to
    // wrap in a SmartPtr; null for a type that is neither track nor
    // directory. The name is the file name of a track; a directory starts
    // without one. The collection may be null.
    [[nodiscard]] static ContentEntry* createInternal(IAppBase* pApplication, EContentEntryTypes eType,
                                                      ContentCollection* pCollection, const OM::GP::FileName& name);

    // 0 for null and for anything but exactly "TRACK".
    static EContentEntryTypes translateTypeStringToEnum(const OM::GP::WChar* pText);
    // "TRACK" for a track, "???" for anything else, directories included.
    static const OM::GP::WString& translateTypeEnumToString(EContentEntryTypes eType);

    virtual EContentEntryTypes getEntryType() const = 0;
    virtual bool matchRegularExpression(const SearchExpression& expression) const = 0;
    // A new entry of the same type, application and collection with
    // everything copied; null when it cannot be made or filled.
    virtual SmartPtr<ContentEntry> copy() const;
    // Copies the two keys into the target; false (changing nothing) for a
    // null target. Subclasses copy their own data as well.
    virtual bool copyTo(const SmartPtr<ContentEntry>& target, bool bOnlyModified) const;
    virtual bool verify() = 0;
    virtual bool isVerified() const = 0;
    virtual bool isReadable() const = 0;
    virtual void resetModifiedFlags() = 0;
    virtual bool isModified(EContentEntryProperties eProperty) const = 0;
    virtual void setPrimaryKey(const ContentEntryPrimaryKey& key);
    virtual void setCheckoutPrimaryKey();
    // Same entry type and same primary key.
    virtual bool isEqual(const SmartPtr<const ContentEntry>& other) const;

    const ContentEntryPrimaryKey& getPrimaryKey() const noexcept { return m_primaryKey; }
    const ContentEntryPrimaryKey& getCheckoutPrimaryKey() const noexcept { return m_checkoutPrimaryKey; }
    IAppBase* getApplication() const noexcept { return m_pApplication; }
    ContentCollection* getContentCollection() const noexcept { return m_pContentCollection; }
    // The collection sets itself when it stores the entry and null when it
    // drops it.
    void setContentCollection(ContentCollection* pCollection) noexcept { m_pContentCollection = pCollection; }

    // The manager of the collection that stores the entry, with a reference
    // taken; null outside a collection.
    SmartPtr<ContentCollectionMgr> getContentCollectionMgr() const;

    // Position of the pattern in the text, or -1: findInString
    // (TextSearch.h), the test the track index's text columns use too.
    int find(const OM::GP::WString& text, const OM::GP::WString& pattern) const;

    // Hands the entry out as the interface T when it is one (T =
    // ContentEntryTrack: a track). Then out holds a reference to the entry,
    // what it held before is released, and the answer is true; otherwise out
    // stays as it was.
    template <class T>
    bool queryInterface(SmartPtr<T>& out);

    // Where listeners to entry changes would register; no one dispatches
    // through it yet.
    static CallbackSink m_callbackSinkContentEntrySink;

protected:
    // Holds the collection by plain pointer only: no reference is taken.
    ContentEntry(IAppBase* pApplication, const SmartPtr<ContentCollection>& collection) noexcept;
    ~ContentEntry() override;

private:
    ContentEntryPrimaryKey m_primaryKey;
    ContentEntryPrimaryKey m_checkoutPrimaryKey;
    IAppBase* m_pApplication;
    ContentCollection* m_pContentCollection;
};

class ContentEntryTrack;
template <>
bool ContentEntry::queryInterface<ContentEntryTrack>(SmartPtr<ContentEntryTrack>& out);
