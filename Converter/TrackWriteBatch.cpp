#include "Converter/TrackWriteBatch.h"

#include "Base/Database/AudioFileTags/AudioFileInput.h"
#include "Base/Database/AudioFileTags/replace/FileIO.h"
#include "Converter/ConsoleText.h"

#include "OM/GP/FreeMemory.h"

#include <functional>
#include <iostream>
#include <new>
#include <utility>

namespace {

void write(std::ostream& stream, std::string_view sText)
{
    stream.write(sText.data(), static_cast<std::streamsize>(sText.size()));
    if (sText.find('\n') != std::string_view::npos)
        stream.flush();
}

} // namespace

TrackWriteBatch::TrackWriteBatch(Entries entries)
    : m_entries(std::move(entries)),
      m_batch([this](const std::vector<ReplaceBatch::Outcome>& outcomes) { settled(outcomes); })
{
}

TrackWriteBatch::~TrackWriteBatch()
{
    complete();
}

void TrackWriteBatch::out(std::string_view sText)
{
    add(true, sText);
    print();
}

void TrackWriteBatch::err(std::string_view sText)
{
    add(false, sText);
    print();
}

void TrackWriteBatch::add(bool bOut, std::string_view sText)
{
    // Nothing waiting (mostly): the text goes out at once, as print() would
    // send it.
    if (m_lines.empty())
        write(bOut ? std::cout : std::cerr, sText);
    else
        m_lines.push_back(Line{bOut ? Line::eOut : Line::eErr, std::string(sText), std::string(), 0, {}});
}

void TrackWriteBatch::convert(const OM::GP::FileName& file, const std::function<bool()>& convert, std::string sDone,
                              std::string sFailed)
{
    this->convert(file, convert, std::move(sDone), [&sFailed] { return std::move(sFailed); });
}

void TrackWriteBatch::convert(const OM::GP::FileName& file, const std::function<bool()>& convert, std::string sDone,
                              const std::function<std::string()>& failed)
{
    // Hashed only when a line waits or may wait.
    std::size_t uHash = 0;
    bool bHashed = false;
    if (!m_setWaitingFiles.empty()) {
        uHash = std::hash<OM::GP::WString>()(file.getFull());
        bHashed = true;
        if (m_setWaitingFiles.count(uHash) != 0)
            complete();
    }
    // Why the tag layer failed goes beside the track's own line.
    TagErrorCollector causes;
    // A conversion that runs out of memory fails its track alone: what it
    // took is freed as it unwinds and given back to the system, and the run
    // goes on.
    std::string sOutOfMemory;
    const auto run = [&] {
        try {
            return convert();
        } catch (const std::bad_alloc&) {
            OM::GP::giveBackFreeMemory();
            sOutOfMemory = "error: not enough memory to convert [" + consolePath(file) + "]\n";
            return false;
        }
    };
    std::uint64_t uBefore = m_batch.issued();
    const std::uint64_t uRefusals = fileio::spaceRefusals();
    bool bDone = run();
    if (!bDone && m_batch.waiting() > 0 && fileio::spaceRefusals() != uRefusals) {
        // The drive ran full while new files waited: their renames free the
        // originals' space, and alone the track may fit. It is tried once
        // more with the batch completed.
        complete();
        (void)causes.take();
        sOutOfMemory.clear();
        uBefore = m_batch.issued();
        bDone = run();
    }
    const std::string sCauses = causes.take() + sOutOfMemory;
    if (bDone && m_batch.issued() != uBefore) {
        m_lines.push_back(Line{Line::eWaiting, std::move(sDone), failed(), m_batch.issued() - 1,
                               m_entries.lastCommitted ? m_entries.lastCommitted() : ContentEntryPrimaryKey()});
        m_setWaitingFiles.insert(bHashed ? uHash : std::hash<OM::GP::WString>()(file.getFull()));
        if (!sCauses.empty())
            add(false, sCauses);
    } else if (bDone) {
        add(true, sDone);
        if (!sCauses.empty())
            add(false, sCauses);
    } else {
        add(false, failed() + sCauses);
    }
    if (m_batch.full()) {
        // The renames are confirmed by the next batch's flush: the lines
        // of this batch wait until then.
        m_batch.complete(false);
        m_setWaitingFiles.clear();
    }
    print();
}

void TrackWriteBatch::complete()
{
    m_batch.complete();
    print();
}

void TrackWriteBatch::settled(const std::vector<ReplaceBatch::Outcome>& outcomes)
{
    // Outcomes come in the order of their tickets, and so do the waiting
    // lines.
    auto outcome = outcomes.begin();
    for (Line& line : m_lines) {
        if (line.eKind != Line::eWaiting)
            continue;
        while (outcome != outcomes.end() && outcome->uTicket < line.uTicket)
            ++outcome;
        if (outcome == outcomes.end())
            break;
        if (outcome->uTicket != line.uTicket)
            continue;
        if (outcome->bDone) {
            line.eKind = Line::eOut;
        } else {
            line.eKind = Line::eErr;
            line.sText = std::move(line.sFailed) + tagFileErrorLine("write", outcome->sPath, outcome->sError);
            if (m_entries.writeFailed && !line.key.isNull())
                m_entries.writeFailed(line.key, *outcome);
        }
    }
    m_setWaitingFiles.clear();
    print();
}

void TrackWriteBatch::print()
{
    while (!m_lines.empty() && m_lines.front().eKind != Line::eWaiting) {
        const Line& line = m_lines.front();
        write(line.eKind == Line::eOut ? std::cout : std::cerr, line.sText);
        m_lines.pop_front();
    }
}
