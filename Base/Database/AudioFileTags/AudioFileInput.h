#pragma once
// Positioned reads of an audio file for the tag classes that walk a
// container themselves (MP4 atoms, RIFF chunks): headers are read where they
// lie, and only the containers a walker descends into are read into memory,
// after their size has been checked against the file.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class ContentEntryTrack;

class AudioFileInput {
public:
    AudioFileInput() = default;
    ~AudioFileInput();
    AudioFileInput(const AudioFileInput&) = delete;
    AudioFileInput& operator=(const AudioFileInput&) = delete;

    // Opens a regular file for reading, never waiting on it; false with a
    // reason.
    [[nodiscard]] bool open(const std::string& sPath, std::string& sError);
    // Opens the file of the track's primary key; false without a reason
    // for a null track or one without file (key 0).
    [[nodiscard]] bool openTrackFile(const ContentEntryTrack* pTrack, std::string& sError);
    std::uint64_t size() const noexcept { return m_uSize; }
    int fd() const noexcept { return m_fd; }
    const std::string& path() const noexcept { return m_sPath; }
    // The file's state when it was opened: what a replacement of the file
    // begins from.
    const struct stat& state() const noexcept { return m_state; }

    // Whether the big-endian u32 at the offset is the value (a file type's
    // magic code).
    [[nodiscard]] bool hasU32BE(std::uint64_t uOffset, std::uint32_t uValue) const;
    // Exactly n bytes at an offset; false when they are not all in the file.
    [[nodiscard]] bool readAt(std::uint64_t uOffset, void* pOut, std::size_t n) const;
    // The same into a vector, which is sized only after the range has been
    // checked against the file and against uMax.
    [[nodiscard]] bool readAt(std::uint64_t uOffset, std::uint64_t n, std::vector<unsigned char>& out,
                              std::uint64_t uMax) const;

    // Why the first read of this thread that the drive failed (not one
    // beyond the file's end) failed, since the last call; empty when none
    // did. A walker that finds no header where a read failed says so, not
    // that the file is of another kind.
    static std::string takeReadError();

private:
    int m_fd = -1;
    std::uint64_t m_uSize = 0;
    std::string m_sPath;
    struct stat m_state {};
};

// Whether n bytes at uOffsetA of one open file equal n bytes at uOffsetB of
// another; how a rewrite proves it carried the audio over unchanged.
[[nodiscard]] bool sameFileBytes(int fdA, std::uint64_t uOffsetA, int fdB, std::uint64_t uOffsetB, std::uint64_t n);

// "error: can not <action> tags of [path]: reason" and a line end.
std::string tagFileErrorLine(const char* pAction, const std::string& sPath, const std::string& sReason);

// Names a file that is refused or cannot be read or written with its fault:
// its tagFileErrorLine goes to standard error, or, while a TagErrorCollector
// is open on the thread, into the collector.
void reportTagFileError(const char* pAction, const std::string& sPath, const std::string& sReason);

// reportTagFileError for a failed write of the track's file; an empty sPath
// (a file no longer found) names the file by the track. False, the writer's
// result.
bool failTagWrite(const ContentEntryTrack& track, const std::string& sPath, const std::string& sReason);
// The same for a failed read.
bool failTagRead(const ContentEntryTrack& track, const std::string& sPath, const std::string& sReason);

// While one is open on a thread, the lines reportTagFileError is given there
// are kept in it instead of printed: a caller that prints the outcome of a
// track itself puts them beside the track's own line.
class TagErrorCollector {
public:
    TagErrorCollector();
    ~TagErrorCollector();
    TagErrorCollector(const TagErrorCollector&) = delete;
    TagErrorCollector& operator=(const TagErrorCollector&) = delete;

    // The lines kept so far; none are kept afterwards.
    std::string take();

private:
    friend void reportTagFileError(const char*, const std::string&, const std::string&);
    std::string m_sLines;
    TagErrorCollector* m_pOuter;
};
