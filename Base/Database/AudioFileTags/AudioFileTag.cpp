#include "Base/Database/AudioFileTags/AudioFileTag.h"

#include "Base/Database/AudioFileTags/AudioFileInput.h"
#include "Base/Database/AudioFileTags/ContainerTag.h"
#include "Base/Database/AudioFileTags/TagReadRecord.h"
#include "Base/Database/AudioFileTags/id3v2/Id3Tag.h"
#include "Base/Database/AudioFileTags/mp4/Mp4QtTag.h"
#include "Base/Database/AudioFileTags/riff/AiffTag.h"
#include "Base/Database/AudioFileTags/riff/WavTag.h"
#include "Base/Database/AudioFileTags/xiph/FlacTag.h"
#include "Base/Database/AudioFileTags/xiph/VorbisTag.h"

#include "OM/GP/FreeMemory.h"

#include "Base/Database/ContentEntryTrack.h"
#include "Base/Database/PrimaryKeyManager.h"
#include "Base/Utils/ZendrixFileTypes.h"

#include "OM/GP/FileManager.h"
#include "OM/GP/FileName.h"
#include "OM/GP/FileTypeManager.h"

#include <new>
#include <string>
#include <type_traits>

namespace {

enum EResult : int {
    eResultDone = 0,
    eResultFailed = 1,
    eResultNoTagSupport = 2,
};

constexpr const char* kOutOfMemory = "not enough memory";

using ReadFunction = int (*)(const SmartPtr<ContentEntryTrack>&, bool, bool);
using WriteFunction = int (*)(const SmartPtr<const ContentEntryTrack>&, bool, bool, bool);

// Makes the tag class on the stack for one call. The classes that walk a
// container keep why a read failed; the track's line is given the cause.
template <class Tag>
int readWith(const SmartPtr<ContentEntryTrack>& track, bool bQuickRead, bool bWithAnalysisData)
{
    Tag tag;
    if constexpr (std::is_base_of_v<ContainerTag, Tag>)
        (void)AudioFileInput::takeReadError();
    const int nResult = tag.readTagInternal(track, bQuickRead, bWithAnalysisData);
    if constexpr (std::is_base_of_v<ContainerTag, Tag>) {
        // A read the drive failed is the cause, whatever the walker made of
        // the bytes it did not get.
        const std::string sReadError = AudioFileInput::takeReadError();
        if (nResult != eResultDone && track && (!sReadError.empty() || !tag.lastError().empty()))
            failTagRead(*track, std::string(), sReadError.empty() ? tag.lastError() : sReadError);
    }
    return nResult;
}

template <class Tag>
int writeWith(const SmartPtr<const ContentEntryTrack>& track, bool bWritePrivateTag, bool bWithAnalysisData,
              bool bPrivateTagOnly)
{
    Tag tag;
    return tag.writeTagInternal(track, bWritePrivateTag, bWithAnalysisData, bPrivateTagOnly);
}

struct TagClass {
    OM::GP::FileTypeHandle ZendrixFileTypes::*pType;
    ReadFunction pRead;
    WriteFunction pWrite;
};

// In the order the file's type is matched. A type whose container class is
// not in the build yet has no functions: its files answer as those of a type
// without tag support.
const TagClass kTagClasses[] = {
    {&ZendrixFileTypes::m_hTypeMP3, &readWith<Id3Tag>, &writeWith<Id3Tag>},
    {&ZendrixFileTypes::m_hTypeMP4, &readWith<Mp4QtTag>, &writeWith<Mp4QtTag>},
    {&ZendrixFileTypes::m_hTypeWAV, &readWith<WavTag>, &writeWith<WavTag>},
    {&ZendrixFileTypes::m_hTypeFLAC, &readWith<FlacTag>, &writeWith<FlacTag>},
    {&ZendrixFileTypes::m_hTypeOGG, &readWith<VorbisTag>, &writeWith<VorbisTag>},
    {&ZendrixFileTypes::m_hTypeAIFF, &readWith<AiffTag>, &writeWith<AiffTag>},
};

// The tag class of the track's file, typed by its name; null when its type
// has none. Sets result to 1 when the file does not exist, else to 2.
const TagClass* findTagClass(const ContentEntryTrack* pTrack, int& result)
{
    result = eResultFailed;
    if (!pTrack)
        return nullptr;
    OM::GP::FileName file = PrimaryKeyManager::getInstance()->getFileNameFromPrimaryKey(pTrack->getPrimaryKey());
    OM::GP::FileTypeManager::determineType(file);
    if (!OM::GP::FileManager::existsFile(file))
        return nullptr;

    result = eResultNoTagSupport;
    const ZendrixFileTypes* pTypes = ZendrixFileTypes::m_pIAmTheOnlyOne;
    const OM::GP::FileTypeHandle hType = file.getType();
    if (!pTypes || hType == 0)
        return nullptr;
    for (const TagClass& tagClass : kTagClasses) {
        if (pTypes->*tagClass.pType == hType)
            return &tagClass;
    }
    return nullptr;
}

} // namespace

int AudioFileTag::readTag(const SmartPtr<ContentEntryTrack>& track, bool bQuickRead, bool bWithAnalysisData)
{
    // The write that follows compares the file with what this read found.
    tagread::readBegins();
    int result;
    const TagClass* pTagClass = findTagClass(track.get(), result);
    if (!pTagClass || !pTagClass->pRead) {
        tagread::readEnded(false);
        return result;
    }
    // A file whose tags take more memory than there is fails alone: what
    // the read took is freed as it unwinds, and given back to the system.
    int nResult = eResultFailed;
    try {
        nResult = pTagClass->pRead(track, bQuickRead, bWithAnalysisData);
    } catch (const std::bad_alloc&) {
        tagread::readEnded(false);
        OM::GP::giveBackFreeMemory();
        failTagRead(*track, std::string(), kOutOfMemory);
        return eResultFailed;
    }
    tagread::readEnded(nResult == eResultDone);
    return nResult;
}

int AudioFileTag::writeTag(const SmartPtr<const ContentEntryTrack>& track, bool bWritePrivateTag,
                           bool bWithAnalysisData, bool bPrivateTagOnly)
{
    int result;
    const TagClass* pTagClass = findTagClass(track.get(), result);
    if (!pTagClass || !pTagClass->pWrite)
        return result;
    // The write goes to a new file that replaces the original only once it
    // is complete: a write that runs out of memory leaves the file as it was.
    // It compares the file with the read before it; afterwards the file is
    // not as read any more.
    tagread::writeBegins();
    int nResult = eResultFailed;
    try {
        nResult = pTagClass->pWrite(track, bWritePrivateTag, bWithAnalysisData, bPrivateTagOnly);
    } catch (const std::bad_alloc&) {
        tagread::writeEnded();
        OM::GP::giveBackFreeMemory();
        failTagWrite(*track, std::string(), kOutOfMemory);
        return eResultFailed;
    }
    tagread::writeEnded();
    return nResult;
}

int AudioFileTag::removeBinaryZendrixTag(const SmartPtr<const ContentEntryTrack>& track)
{
    return writeTag(track, false, false, false);
}
