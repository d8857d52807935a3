#pragma once
// The application's folders by path id. This program has no folders of its
// own: every id names the placeholder "FAKE", so nothing looked up there is
// ever found. The answer needs no instance, and none is ever made; the
// singleton holder stays null.

#include "Base/Utils/Singleton.h"

#include "OM/GP/FileName.h"

class ZendrixPaths : public OM::PAT::Singleton<ZendrixPaths> {
public:
    enum EPaths : int {
        // Where the track's file check looks last for a file that has moved.
        ePathMovedTracks = 14,
    };

    ZendrixPaths() = delete;

    static OM::GP::FileName getPath(EPaths eId);
};
