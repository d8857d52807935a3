#pragma once
// The element tree of an iTunes XML library (a property list). Every element
// of the file becomes one reference-counted object that makes the object of
// each child tag the parse meets inside it, so the finished tree mirrors the
// file. Where the library has a known layout, specialised classes take over:
// the root dictionary keeps the tracks by track ID and the playlists in file
// order; every playlist keeps its name, persistent IDs, smart data and the
// track IDs of its items.
//
// The structure is checked while the tree grows; every violation throws
// ITunesImportException with a fixed text.

#include "Base/Utils/RefCount.h"
#include "Base/Utils/SmartPtr.h"

#include "OM/GP/Types.h"

#include <xercesc/sax/AttributeList.hpp>

#include <cstdint>
#include <map>
#include <stdexcept>
#include <vector>

namespace ITunesSAX {

class ITunesImportException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Lets a caller end a read early; nothing here throws it.
class AbortException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PListElem : public RefCount {
public:
    enum EObjectType : std::int32_t {
        eArray = 0,
        eData = 1,
        eDate = 2,
        eDict = 3,
        eInteger = 5,
        eString = 6,
        eTrue = 7,
        eFalse = 8,
        ePList = 9,
        eKey = 10,
        eAnyOtherType = 11,
    };

    static EObjectType getTypeFromName(const XMLCh* pName);
    // A new element of the class the name stands for, with a count of 0.
    static PListElem* createStatic(const XMLCh* pName, xercesc::AttributeList& attributes);

    virtual EObjectType getType() const = 0;
    virtual const OM::GP::WString& getName() const { return s_sEmpty; }
    virtual const OM::GP::WString& getCharacterData() const { return s_sEmpty; }
    virtual void characters(const XMLCh* pChars, unsigned long nLength) {}
    virtual void endElement(const XMLCh* pName) {}
    virtual PListElem* createChild(const XMLCh* pName, xercesc::AttributeList& attributes);

    static const OM::GP::WString s_sEmpty;
};

using PListElemPtr = SmartPtr<PListElem>;

class AtomarPListElem : public PListElem {
public:
    const OM::GP::WString& getCharacterData() const override { return m_sText; }
    void characters(const XMLCh* pChars, unsigned long nLength) override;
    PListElem* createChild(const XMLCh* pName, xercesc::AttributeList& attributes) override;

protected:
    OM::GP::WString m_sText;
};

#define OM_ITUNES_TEXT_ELEMENT(Class, Code, NameText)                                                       \
    class Class : public AtomarPListElem {                                                                  \
    public:                                                                                                 \
        EObjectType getType() const override { return Code; }                                               \
        const OM::GP::WString& getName() const override { return s_sName; }                                 \
        static const OM::GP::WString s_sName;                                                               \
    };

OM_ITUNES_TEXT_ELEMENT(IKey, eKey, "key")
OM_ITUNES_TEXT_ELEMENT(IString, eString, "string")
OM_ITUNES_TEXT_ELEMENT(IInteger, eInteger, "integer")
OM_ITUNES_TEXT_ELEMENT(IDate, eDate, "date")
OM_ITUNES_TEXT_ELEMENT(IData, eData, "data")
#undef OM_ITUNES_TEXT_ELEMENT

class IAnyOtherType : public AtomarPListElem {
public:
    EObjectType getType() const override { return eAnyOtherType; }
};

// A key of the track list: its text read as the track ID.
class IIntKey : public IKey {
public:
    void characters(const XMLCh* pChars, unsigned long nLength) override;
    std::int32_t getValue() const { return m_nValue; }

private:
    std::int32_t m_nValue = -1;
};

class ITrue : public PListElem {
public:
    EObjectType getType() const override { return eTrue; }
    const OM::GP::WString& getName() const override { return s_sName; }
    static const OM::GP::WString s_sName;
};

class IFalse : public PListElem {
public:
    EObjectType getType() const override { return eFalse; }
    const OM::GP::WString& getName() const override { return s_sName; }
    static const OM::GP::WString s_sName;
};

class IArray : public PListElem {
public:
    EObjectType getType() const override { return eArray; }
    const OM::GP::WString& getName() const override { return s_sName; }
    PListElem* createChild(const XMLCh* pName, xercesc::AttributeList& attributes) override;
    const std::vector<PListElemPtr>& getChildren() const { return m_children; }
    static const OM::GP::WString s_sName;

private:
    std::vector<PListElemPtr> m_children;
};

class IDict : public PListElem {
public:
    EObjectType getType() const override { return eDict; }
    const OM::GP::WString& getName() const override { return s_sName; }
    PListElem* createChild(const XMLCh* pName, xercesc::AttributeList& attributes) override;
    // The element stored under exactly this key, or null.
    PListElem* getProperty(const OM::GP::WString& sKey) const;
    const std::map<OM::GP::WString, PListElemPtr>& getEntries() const { return m_entries; }
    static const OM::GP::WString s_sName;

protected:
    void setEntry(const OM::GP::WString& sKey, PListElem* pElement);

private:
    PListElemPtr m_pendingKey;
    std::map<OM::GP::WString, PListElemPtr> m_entries;
};

class ITrack : public IDict {
public:
    void endElement(const XMLCh*) override {}
};

class ITrackList : public PListElem {
public:
    EObjectType getType() const override { return eDict; }
    PListElem* createChild(const XMLCh* pName, xercesc::AttributeList& attributes) override;
    const std::map<std::int32_t, SmartPtr<ITrack>>& getTracks() const { return m_tracks; }

private:
    std::map<std::int32_t, SmartPtr<ITrack>> m_tracks;
    SmartPtr<IIntKey> m_pendingKey;
};

template <class Element>
class ITypedArray : public PListElem {
public:
    EObjectType getType() const override { return eArray; }
    PListElem* createChild(const XMLCh* pName, xercesc::AttributeList&) override
    {
        auto* pElement = new Element;
        m_elements.push_back(SmartPtr<Element>(pElement));
        if (pElement->getType() != getTypeFromName(pName))
            throw ITunesImportException("type mismatch in ITypedArray");
        return pElement;
    }
    const std::vector<SmartPtr<Element>>& getElements() const { return m_elements; }

protected:
    std::vector<SmartPtr<Element>> m_elements;
};

class IPlayListItems : public ITypedArray<IDict> {
public:
    void endElement(const XMLCh* pName) override;
    const std::vector<std::int32_t>& getTrackIDs() const { return m_trackIDs; }

private:
    std::vector<std::int32_t> m_trackIDs;
};

class IPlayList : public IDict {
public:
    IPlayList();
    const IPlayListItems& getItems() const { return *m_items; }
    const IString& getPlayListName() const { return *m_name; }
    const IString& getPersistentID() const { return *m_persistentID; }
    const IString& getParentPersistentID() const { return *m_parentPersistentID; }
    const IData& getSmartInfo() const { return *m_smartInfo; }

private:
    SmartPtr<IPlayListItems> m_items;
    SmartPtr<IString> m_name;
    SmartPtr<IString> m_persistentID;
    SmartPtr<IString> m_parentPersistentID;
    SmartPtr<IData> m_smartInfo;
};

class IPlayListArray : public ITypedArray<IPlayList> {
};

class IRootDict : public IDict {
public:
    IRootDict();
    const ITrackList& getTrackList() const { return *m_tracks; }
    const IPlayListArray& getPlayLists() const { return *m_playLists; }

private:
    SmartPtr<ITrackList> m_tracks;
    SmartPtr<IPlayListArray> m_playLists;
};

class IPList : public PListElem {
public:
    // Throws when the version attribute is missing or not "1.0".
    explicit IPList(xercesc::AttributeList& attributes);
    EObjectType getType() const override { return ePList; }
    const OM::GP::WString& getName() const override { return s_sName; }
    PListElem* createChild(const XMLCh* pName, xercesc::AttributeList& attributes) override;
    // The root dictionary, or null before the child tag.
    IRootDict* getRootDict() const { return m_child.get(); }
    static const OM::GP::WString s_sName;

private:
    SmartPtr<IRootDict> m_child;
};

} // namespace ITunesSAX
