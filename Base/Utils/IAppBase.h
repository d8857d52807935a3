#pragma once
// What the base library asks of the application that embeds it. Entries,
// lists, the collection and the registries carry it as a plain pointer that
// may be null; the converter runs without one, so every caller must cope
// with null and take its own default.

#include "OM/GP/FileType.h"

class Scheduler;

class IAppBase {
public:
    // The file-type group whose files a folder dropped into a list turns
    // into tracks.
    virtual OM::GP::FileTypeGroupHandle getTracksFileTypeGroup() const = 0;
    // The job queue tracks hand their background work to; null when the
    // application runs none.
    virtual Scheduler* getScheduler() const { return nullptr; }

protected:
    ~IAppBase() = default;
};
