#pragma once
// The track loop's console lines and the batch that makes its written files
// durable.
//
// A track whose tag write needed a new file is "done" only once that file has
// replaced the original and the rename is on the drive, and a track whose
// tags were written into its file in place once that write is on the drive.
// That happens when its batch completes (before an export, on a stop, at the
// end of the mode, and before a waiting file is read again) or, for a batch
// that was full, when the next one completes. Its line waits until then, and
// every later line waits behind it, so the console shows the lines of the
// tracks in their order, each line whole: the announcement
// "processing track [...] ... " and its ending are written together, with one
// flush at the line end. Lines with nothing to wait for go out at once.
//
// A conversion commits its track with the state its write left the file in.
// When that write fails as its batch completes, the collection is told, so
// that the track's entry describes the file as it is after all.

#include "Base/Database/AudioFileTags/replace/ReplaceBatch.h"
#include "Base/Database/ContentEntryPrimaryKey.h"

#include "OM/GP/FileName.h"
#include "OM/GP/Types.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

class TrackWriteBatch {
public:
    // The collection the conversions commit their tracks to.
    struct Entries {
        // The entry under which the conversion that has just ended committed
        // its track; asked only of a track whose line waits for the batch.
        std::function<ContentEntryPrimaryKey()> lastCommitted;
        // Told of an entry whose track's write failed when its batch
        // completed, with the outcome.
        std::function<void(ContentEntryPrimaryKey, const ReplaceBatch::Outcome&)> writeFailed;
    };

    explicit TrackWriteBatch(Entries entries = Entries());
    // Completes the batch and prints what still waits.
    ~TrackWriteBatch();
    TrackWriteBatch(const TrackWriteBatch&) = delete;
    TrackWriteBatch& operator=(const TrackWriteBatch&) = delete;

    // Text for standard output or standard error, in turn with the lines
    // that wait. A text that holds a line end is flushed. Copied only when it
    // has to wait.
    void out(std::string_view sText);
    void err(std::string_view sText);

    // Converts one file through `convert` (true on success). The track's
    // ending is sDone on standard output on success, the text of `failed` on
    // standard error on failure, followed by the lines that tell why (those
    // the tag layer reported during the conversion, or the batch's reason);
    // when the conversion left a new file or a file written in place in the
    // batch, the ending waits for its outcome. `failed` is called only when
    // the ending may be needed, before this returns: most tracks succeed at
    // once. A conversion that failed because the drive ran full while new
    // files waited in the batch is run once more after the batch completed.
    void convert(const OM::GP::FileName& file, const std::function<bool()>& convert, std::string sDone,
                 const std::function<std::string()>& failed);
    void convert(const OM::GP::FileName& file, const std::function<bool()>& convert, std::string sDone,
                 std::string sFailed);

    // Completes the batch and prints every line.
    void complete();

private:
    struct Line {
        enum eKind { eOut, eErr, eWaiting } eKind;
        std::string sText;
        // For a waiting line: its ending on failure; sText is its ending on
        // success.
        std::string sFailed;
        std::uint64_t uTicket = 0;
        // For a waiting line: the entry of its track.
        ContentEntryPrimaryKey key;
    };

    // A line that waits for nothing, for standard output or standard error:
    // written now when no line waits before it, else queued behind them.
    void add(bool bOut, std::string_view sText);
    void settled(const std::vector<ReplaceBatch::Outcome>& outcomes);
    void print();

    std::deque<Line> m_lines;
    // The hashes of the waiting lines' full names: a file listed twice is
    // settled before its second conversion even looks at it. Only the hash is
    // kept (the name is not copied); two names of one hash merely settle the
    // batch early.
    std::unordered_set<std::size_t> m_setWaitingFiles;
    Entries m_entries;
    ReplaceBatch m_batch;
};
