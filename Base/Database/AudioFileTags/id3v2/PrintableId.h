#pragma once
// A frame or chunk ID as a message prints it. IDs come from the file and may
// hold any byte: printed as they stand they would put a zero byte or a
// terminal's control sequence into a console line or a log. Printable ASCII
// stays as it is; any other byte, and the backslash, becomes "\xNN".

#include <cstddef>
#include <string>

std::string printableId(const unsigned char* p, std::size_t n);
