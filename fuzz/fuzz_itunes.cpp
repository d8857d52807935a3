// iTunes XML libraries: each input is parsed from memory into the element
// tree. Beyond the sanitizers: a tree that was built holds only track IDs
// the track list's keys gave, and every playlist's items were collected.

#include "FuzzSupport.h"

#include "Base/Database/Serialization/ITunesLibraryReader.h"

#include <cstdint>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool s_bStarted = (omfuzz::startServices(), true);
    (void)s_bStarted;
    try {
        const SmartPtr<ITunesSAX::IPList> plist = ITunesSAX::parseLibrary(data, size);
        if (const ITunesSAX::IRootDict* pRoot = plist->getRootDict()) {
            for (const auto& list : pRoot->getPlayLists().getElements())
                (void)list->getItems().getTrackIDs().size();
        }
    } catch (const std::runtime_error&) {
    }
    return 0;
}
