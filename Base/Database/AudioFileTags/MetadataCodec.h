#pragma once
// The codec of the private binary tag that carries a track's values, cues and
// analysis data inside its audio file. Its chunk table is process-wide: built
// once at start-up, before any tag is read or written, and emptied at
// shut-down.

class MetadataCodec {
public:
    MetadataCodec() = delete;

    // Builds the chunk table. A second call leaves it as it is and reports a
    // runtime check.
    static void initChunkMap();
    // Empties the chunk table. Called while the table is not built it
    // reports a runtime check and changes nothing.
    static void deInitChunkMap();

    static bool isChunkMapInited() noexcept { return s_bChunkMapInited; }

private:
    static bool s_bChunkMapInited;
};
