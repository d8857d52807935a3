#pragma once
// The bytes of a WAV file's tags as the version before the record listed its
// copies left them after a conversion: its INFO list (the items, our text
// item, then the private item), and its record, which stands in a private
// frame of the ID3v2 tag (owner "ZENDRIX4 INFO") in a file with an "id3 "
// chunk, else in a chunk of its own ("OZIR") at the end of the RIFF body. The
// record holds "COPY" (empty) where the list carries copies, then for each
// id whose INFO text is not empty an entry of that id holding the INFO text,
// a zero byte and the ID3v2 tag's text; it says nothing of which items are
// copies.

#include "RiffBytes.h"

#include <string>
#include <vector>

namespace wavearlier {

using riffbytes::appendChunks;
using riffbytes::chunk;

// An INFO text item: in the converter's bytes (the UTF-8 text, no zero byte)
// or as the tag library writes it (a zero byte ends the text).
inline std::string textItem(const std::string& id, const std::string& text, bool bOwnBytes)
{
    return chunk(id, bOwnBytes ? text : text + std::string(1, '\0'));
}

struct RecordEntry {
    std::string id;
    std::string info;
    std::string id3;
};

// The record's bytes; entries in the order of the ids the version copied
// ("INAM", "IPRD", "IART", "IGNR", "ICMT", "ICRD"), those of no INFO text
// left out.
inline std::string recordBytes(const std::vector<RecordEntry>& entries, bool bCopies)
{
    std::string out = bCopies ? chunk("COPY", std::string()) : std::string();
    for (const char* pId : {"INAM", "IPRD", "IART", "IGNR", "ICMT", "ICRD"}) {
        for (const RecordEntry& entry : entries) {
            if (entry.id == pId && !entry.info.empty())
                out += chunk(entry.id, entry.info + std::string(1, '\0') + entry.id3);
        }
    }
    return out;
}

// The INFO list the version wrote: the items, our text item, a private item
// (an empty one will do: the conversion after makes it anew).
inline std::string infoList(const std::string& items)
{
    return chunk("LIST", "INFO" + items + chunk("OZTX", "ZENDRIX4") + chunk("OMZD", std::string()));
}

} // namespace wavearlier
