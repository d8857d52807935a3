#pragma once
// What the fuzz targets share: the converter's services started once per
// process (as the converter starts them, without the stop-request socket, so
// that a fuzzer never talks to a controlling process on the loopback port),
// one collection manager, and a private folder in memory-backed storage that
// every input is written into before a reader opens it by name.

#include "Base/Database/ContentCollectionMgr.h"
#include "Base/Utils/SmartPtr.h"

#include "OM/GP/FileName.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace omfuzz {

// Starts the services and makes the manager and the work folder; aborts the
// process when any of it fails (a fuzzer without them finds nothing).
void startServices();

// The manager, made as the converter makes it: its owner is the fuzzing
// thread, tag updates and readability checks are off.
const SmartPtr<ContentCollectionMgr>& manager();

// The private folder (system path, ending in '/'); "_Serato_" is made in it.
const std::string& workDir();

// Writes the bytes into the system path, replacing the file; aborts when that
// fails, which is the harness's fault, not the input's.
void writeInput(const std::string& path, const std::uint8_t* data, std::size_t size);

// The colon-path name of a system path.
OM::GP::FileName fileNameOf(const std::string& path, bool bDir);

// Empties the collection, its music folders and its tree after one input.
// Every track path ever
// seen keeps its primary key for the life of the registry, so once the
// registry has grown past a limit every service is stopped and started
// again: without that, memory would grow with the number of inputs.
void resetAfterInput();

// Removes every stripe, transient and cover-art file and starts the three
// caches again, empty: decoding private tags fills them with what each input
// carries, and nothing else bounds them.
void clearMediaCaches();

} // namespace omfuzz
