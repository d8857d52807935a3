#pragma once
// The kinds of content lists. The number is what the collection file stores
// (as its type name) and what ContentList::create is asked for.

enum EContentListTypes : int {
    eContentListTypeList = 0,    // plain list: a playlist or crate, "LIST"
    eContentListTypeHistory = 1, // play history, "PROTOCOL"
    eContentListTypeDynamic = 2, // dynamic list, "DYNAMIC"
};
