#pragma once
// Base of the tag classes whose files carry a Xiph comment read and written
// through TagLib. It holds no state.

class TagLibXiphCommentTag {
public:
    enum EFileXiph : int {
        eFileOggVorbis = 0,
        eFileFLAC = 1,
    };
};
