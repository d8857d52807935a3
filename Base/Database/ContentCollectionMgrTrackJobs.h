#pragma once
// The track operations the collection manager calls when it applies a commit
// or deletes an entry: readability checks, bringing a track up to date, tag
// writes and the removal of the private tag. Each forwards to the track's
// own operation of that name.
//
// The track's file and tag operations are being built alongside the manager;
// until one exists, its call here does nothing and reports nothing done.

#include "Base/Database/ContentEntryTrack.h"

#include <type_traits>
#include <utility>

namespace collectionmgr {

template <class T, class = void>
struct HasCheckReadability : std::false_type {};
template <class T>
struct HasCheckReadability<T, std::void_t<decltype(std::declval<T&>().checkReadability(true))>> : std::true_type {};

template <class T, class = void>
struct HasProcessPersistentFlags : std::false_type {};
template <class T>
struct HasProcessPersistentFlags<T, std::void_t<decltype(std::declval<T&>().processPersistentFlags())>>
    : std::true_type {};

template <class T, class = void>
struct HasBringUpToDate : std::false_type {};
template <class T>
struct HasBringUpToDate<T, std::void_t<decltype(std::declval<T&>().bringUpToDate(true, true, 0))>> : std::true_type {};

template <class T, class = void>
struct HasScheduleWriteTags : std::false_type {};
template <class T>
struct HasScheduleWriteTags<T, std::void_t<decltype(std::declval<T&>().scheduleWriteTags())>> : std::true_type {};

template <class T, class = void>
struct HasRemoveZendrixFileTag : std::false_type {};
template <class T>
struct HasRemoveZendrixFileTag<T, std::void_t<decltype(std::declval<T&>().removeZendrixFileTag())>>
    : std::true_type {};

template <class T>
bool checkReadability(T& track, bool bSchedule)
{
    if constexpr (HasCheckReadability<T>::value)
        return static_cast<bool>(track.checkReadability(bSchedule));
    else
        return false;
}

template <class T>
void processPersistentFlags(T& track)
{
    if constexpr (HasProcessPersistentFlags<T>::value)
        track.processPersistentFlags();
}

template <class T>
void bringUpToDate(T& track, bool bSchedule, bool bAnalyze, int nPriority)
{
    if constexpr (HasBringUpToDate<T>::value)
        track.bringUpToDate(bSchedule, bAnalyze, nPriority);
}

template <class T>
void scheduleWriteTags(T& track)
{
    if constexpr (HasScheduleWriteTags<T>::value)
        track.scheduleWriteTags();
}

template <class T>
void removeZendrixFileTag(T& track)
{
    if constexpr (HasRemoveZendrixFileTag<T>::value)
        track.removeZendrixFileTag();
}

} // namespace collectionmgr
