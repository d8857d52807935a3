#pragma once
// A folder of the collection, named by its file name; its primary key is the
// key of that name.

#include "Base/Database/ContentEntry.h"

#include "OM/GP/FileName.h"

class ContentEntryDir : public ContentEntry {
public:
    EContentEntryTypes getEntryType() const override { return eContentEntryTypeDir; }
    // A directory never matches a search.
    bool matchRegularExpression(const SearchExpression&) const override { return false; }
    // Copies the keys and the file name into a directory; the target gets the
    // key of the new name. False, changing nothing, for a target that is null
    // or not a directory.
    bool copyTo(const SmartPtr<ContentEntry>& target, bool bOnlyModified) const override;
    bool verify() override { return false; }
    bool isVerified() const override { return true; }
    bool isReadable() const override { return true; }
    void resetModifiedFlags() override {}
    bool isModified(EContentEntryProperties) const override { return true; }

    const OM::GP::FileName& getFileName() const noexcept { return m_fileName; }
    // Names the directory and gives it the primary key of the name's full
    // path (registered when new).
    void setFileName(const OM::GP::FileName& name);

protected:
    ~ContentEntryDir() override;

private:
    friend class ContentEntry;

    ContentEntryDir(IAppBase* pApplication, const SmartPtr<ContentCollection>& collection);

    OM::GP::FileName m_fileName;
};
