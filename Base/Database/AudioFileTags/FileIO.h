#pragma once
// Whole reads and writes on a file descriptor: they go on after partial
// transfers and interruptions, so a short count only ever means an error (or,
// reading, the end of the file).

#include <sys/types.h>

#include <cstddef>

namespace fileio {

// At the descriptor's position. False with errno set on failure.
bool writeAll(int nFd, const void* pData, std::size_t uSize);
// At an offset; the descriptor's position stays.
bool pwriteAll(int nFd, const void* pData, std::size_t uSize, off_t nAt);
// Up to uSize bytes at an offset; uRead tells how many (fewer at the end).
bool preadAll(int nFd, void* pData, std::size_t uSize, off_t nAt, std::size_t& uRead);

} // namespace fileio
