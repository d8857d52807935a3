#pragma once
// Start and stop of the general-purpose library, once per process, on the
// thread that is to count as the main thread: initLocale, then init at the
// very start; deInit at the very end, after every other service has stopped
// (objects that hold critical sections or file-type handles must be gone by
// then).

#include "OM/GP/FileType.h"
#include "OM/GP/Types.h"

namespace OM {
namespace GP {

class Lib {
public:
    static constexpr int kVersion = 0x2010000;
    static constexpr int kFlavour = 69;
    // Longest application name kept, in UTF-16 units.
    static constexpr int kMaxAppNameLength = 255;

    static bool s_bInitialized;
    // The application's creator code given to init.
    static FileTypeMacMagic s_appSignature;
    // The application name given to init, NUL-terminated.
    static WChar s_pAppName[kMaxAppNameLength + 1];

    // Chooses the interface language of the message catalogs; both arguments
    // go unchanged to GetTextLoader::initLocale. Called before init.
    static void initLocale(void* bundle, const char* localeName);

    // Starts the library: system information, the lock-record pool, the
    // lock-free stack mode, the main-thread object (the calling thread), the
    // file-type registry, device notification and the volume list, in this
    // order. A second start, or a caller built for another version or
    // flavour, is a fatal assertion. A null name gives "Ombrial"; longer
    // names are cut to 255 units, never inside a surrogate pair. False, with
    // everything started undone, when a step fails.
    [[nodiscard]] static bool init(FileTypeMacMagic signature, const WChar* appName, int version,
                                   int flavour);

    // Returns only when the version is ours, the low 16 bits of the flavour
    // are ours and its high 16 bits are 0; each failed condition is its own
    // fatal assertion.
    static void checkVersionAndFlavour(int version, int flavour);

    // Stops what was started, in reverse order; safe after a partial or
    // failed start and when called twice. A later init starts from scratch.
    static void deInit();
};

} // namespace GP
} // namespace OM
