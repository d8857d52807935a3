#pragma once
// The path notation of the QDX file. Native paths (OM::GP::FileName) separate
// volume and folders with ':' while names may hold '/'; the file spells paths
// with '/' alone and keeps the two characters apart by escaping.
//
// Versions 13 and 14 escape: '/' is written "//" and ':' is written "/:", so
// every native text survives the round trip. Every other version (older
// files, and any newer one) writes ':' as '/' and '/' as "//", which cannot
// tell "a/:b" from "a:/b".

#include "OM/GP/Types.h"

#include <string_view>

// toFile true turns native text into the notation of `version`; false reads
// that notation back into native text. Never fails.
OM::GP::WString convertPath(bool toFile, int version, const OM::GP::WString& path);
// convertPath(true, version, path) without a string of its own: a path that
// holds neither '/' nor the separator is given back as it is; any other text
// lies in a buffer of the calling thread and stays valid until the thread's
// next call.
std::u16string_view pathToFile(int version, std::u16string_view path);
