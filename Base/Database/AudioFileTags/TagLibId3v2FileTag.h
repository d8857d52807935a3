#pragma once
// Base of the tag classes whose files carry an ID3v2 tag read and written
// through TagLib. It holds no state.

class TagLibId3v2FileTag {
public:
    enum EFileID3v2 : int {
        eFileMPEG = 0,
        // No caller: FLAC files are tagged through their Xiph comment only.
        eFileFLAC = 1,
        eFileAIFF = 2,
    };
};
