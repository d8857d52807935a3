#pragma once
// Start and stop of the XML layer, once per process, on the main thread:
// after OM::GP::Lib::init and before OM::GP::Lib::deInit.

namespace OM {
namespace XML {

class Lib {
public:
    static constexpr int kVersion = 0x2000000;
    static constexpr int kFlavour = 69;

    static bool s_bInitialized;

    // Checks the caller's build against this library (a mismatch or a
    // second start is a fatal assertion), then starts the XML parser's
    // platform layer. False, with the layer not started, when the parser
    // cannot start.
    [[nodiscard]] static bool init(int version, int flavour);
    // Returns only when the version is ours, the low 16 bits of the flavour
    // are ours and its high 16 bits are 0; each failed condition is its own
    // fatal assertion.
    static void checkVersionAndFlavour(int version, int flavour);
    // Stops the layer when it was started; otherwise does nothing. The stop
    // handlers run first, the last added first.
    static void deInit();
    // Adds a function that deInit calls while the parser's platform layer
    // still runs: whoever keeps parser objects from one use to the next
    // releases them there. A function added twice is kept once; any thread.
    static void addStopHandler(void (*pfnHandler)());
};

} // namespace XML
} // namespace OM
