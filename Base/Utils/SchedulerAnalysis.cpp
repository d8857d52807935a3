#include "Base/Utils/Scheduler.h"

#include "Base/Database/ContentEntryTrack.h"

// The analysis engine and the tempo determination are not built yet: an
// analysis job and a tempo job change nothing.
void Scheduler::runAnalysis(const Job&, const std::atomic<bool>*) {}

bool Scheduler::detectBPM(ContentEntryTrack&)
{
    return false;
}
