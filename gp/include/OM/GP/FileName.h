#pragma once
// The one way the system names a file, a directory or a volume: a colon path
// whose first component is the volume ("Music:Sets:intro.mp3"), kept whole
// with the places where its parts begin and end. The parts are cut from the
// whole path when asked for (the getters hand back copies): the key registry
// keeps a name for every file of a library, and a stored copy of each part
// cost more than the path itself. How colon paths map onto Linux paths is
// written down in docs/paths.md.

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>

#include "OM/GP/CharSequence.h"
#include "OM/GP/FileType.h"
#include "OM/GP/Types.h"

namespace OM {
namespace GP {

// Linux's nearest thing to a file-system object reference: the absolute
// system path of an object that existed when the reference was made.
struct FSRef {
    std::string sPath;
};

// What the library reads about a disk object.
struct FSCatalogInfo {
    struct stat aStat = {};    // the object itself; a symbolic link is not followed
    bool bIsSymlink = false;    // the object is a symbolic link: Linux's alias file
    bool bIsDirectory = false;  // the object, or what a symbolic link leads to, is a directory
};

// Reads the catalog information of the object a reference names; false when
// the object is gone.
bool getCatalogInfo(const FSRef& ref, FSCatalogInfo& info);

class FileName {
public:
    static constexpr WChar DIR_SEPARATOR = u':';

    enum eKind : int {
        eKindNone = 0, // the name is empty
        eKindFile = 1,
        eKindDir = 2,
        eKindVolume = 3,
    };
    // For setName: whether the given name brings its own extension.
    enum eWithExtension : int {
        eExtensionKept = 0, // the name has none; the current one stays
        eExtensionGiven = 1,
    };
    // For setPath: whether the given path starts with a volume name.
    enum eWithVolume : int {
        eVolumeKept = 0, // the path starts with ':' below the current volume
        eVolumeGiven = 1,
    };
    // For normalize: 2 and 3 are directory modes, the rest leave text alone.
    enum eMode : int {
        eModeText = 0,
        eModeDir = 2,
        eModeDirAlt = 3,
    };

    FileName() = default;
    explicit FileName(const WString& sFull);
    FileName(const FileName& other);
    FileName(FileName&& other) noexcept;
    FileName& operator=(const FileName& other);
    FileName& operator=(FileName&& other) noexcept;
    ~FileName() = default;

    bool empty() const { return m_eKind == eKindNone; }

    const WString& getFull() const { return m_sFull; }
    WString getVolume() const { return m_sFull.substr(0, m_nVolumeEnd); }
    // Below the volume, starting and ending with ':' (":" at the top level).
    WString getDir() const;
    WString getNameBody() const { return m_sFull.substr(m_nNameStart, m_nDot - m_nNameStart); }
    // With its leading '.', or empty.
    WString getExtension() const { return m_sFull.substr(m_nDot); }
    // The name body and the extension together, as they stand at the end of
    // the full path; valid until the name changes.
    CharSequence<WChar> getNameWithExtension() const
    {
        return CharSequence<WChar>(m_sFull.data() + m_nNameStart, m_sFull.size() - m_nNameStart);
    }
    // Whether the name has a '.' (an extension, possibly empty).
    bool hasExtension() const { return m_nDot < m_sFull.size(); }
    // The extension without its '.', as it stands at the end of the full
    // path (empty without one); valid until the name changes.
    CharSequence<WChar> getExtensionUnits() const
    {
        const std::size_t uStart = hasExtension() ? m_nDot + 1 : m_sFull.size();
        return CharSequence<WChar>(m_sFull.data() + uStart, m_sFull.size() - uStart);
    }
    FileTypeHandle getType() const { return m_hType; }
    eKind getKind() const { return m_eKind; }
    // The symbolic link through which this name was reached, when one was
    // resolved while the name was set from a disk object; else null.
    const FileName* getSecondary() const { return m_pSecondary.get(); }

    // True when the type differs from the one stored before.
    bool setType(FileTypeHandle hType);

    // Every setter rebuilds the full path and parses it again; none fails.
    void setFull(const WString& sFull);
    // setFull, telling what its one look at the disk found: true when the
    // path names an existing object (a symbolic link counts, whether or not
    // it leads anywhere) or a mounted volume.
    bool setFullFound(const WString& sFull);
    void setName(const WString& sName, eWithExtension eMode);
    void setVolume(const WString& sVolume);
    void setPath(const WString& sPath, eWithVolume eMode);
    void setDir(const WString& sDir) { setPath(sDir, eVolumeKept); }
    void clear();
    void reset() { clear(); }

    // In the directory modes a non-empty text gets a trailing ':'.
    static void normalize(WString& sText, eMode eMode);

    // The system path: with bResolve, of an existing object with symbolic
    // links resolved (one path per object); otherwise, or when that fails,
    // the plain conversion of the colon path. "" when the volume is not
    // mounted.
    std::string getSystemPath(bool bResolve) const;
    // A reference to the existing object; with bResolveAlias a symbolic link
    // chain is followed and must end at an object. pIsDirectory, when given,
    // receives whether the object (or a link's target) is a directory.
    bool getFSRef(FSRef& ref, bool bResolveAlias, bool* pIsDirectory = nullptr) const;
    // The name of a disk object. pInfo may be null (it is then read). With
    // bResolveAlias a symbolic link to a file is replaced by its target and
    // remembered as the secondary. False, with the name empty, when the
    // object is gone or has no colon path.
    bool setFullFromFSRef(const FSRef& ref, const FSCatalogInfo* pInfo, bool bResolveAlias);
    static bool getFullFromFSRef(const FSRef& ref, WString& sFull);
    // The colon path of an absolute UTF-8 system path; empty for anything else.
    static WString POSIX2HFSPath(const unsigned char* pPath);

    // Both name the same object: their resolved system paths are the same
    // bytes. A name without a system path (volume not mounted) equals only a
    // name with the same full path.
    bool operator==(const FileName& other) const;
    bool operator!=(const FileName& other) const { return !(*this == other); }

private:
    enum eProbe : int {
        eProbeNothing = 0,
        eProbeVolume = 1,
        eProbeOnDisk = 2,
    };

    // True when the path names an existing object or a mounted volume.
    bool parse();
    void parseText();
    void initFromFSRef(const FSCatalogInfo& info, bool bResolveAlias);
    // Sets where the parts lie in the full path: the volume ends at
    // volumeEnd; the folders follow it up to dirEnd (equal to volumeEnd
    // when the name has no separator, and the folder is then ":" alone);
    // the last component from nameStart to the end is split at its last
    // '.' into name body and extension.
    void setParts(std::size_t volumeEnd, std::size_t dirEnd, std::size_t nameStart);
    // No parts: every part empty.
    void clearParts();
    // The offsets, type and kind of `other`, whose full text this name holds.
    void takePartsOf(const FileName& other);
    void setTypeByKind();
    // Whether the full path is a mounted volume's name, or names an existing
    // object (info filled), or neither.
    static eProbe probe(const WString& sFull, FSCatalogInfo& info);

    WString m_sFull;
    // Offsets into m_sFull, see setParts; the extension runs from m_nDot to
    // the end.
    std::uint32_t m_nVolumeEnd = 0;
    std::uint32_t m_nDirEnd = 0;
    std::uint32_t m_nNameStart = 0;
    std::uint32_t m_nDot = 0;
    FileTypeHandle m_hType = 0;
    eKind m_eKind = eKindNone;
    std::unique_ptr<FileName> m_pSecondary;
};

// A platform location: on Linux an absolute system path, or none.
class URI {
public:
    URI() = default;
    explicit URI(const std::string& sSystemPath) : m_bHasPath(true), m_sPath(sSystemPath) {}

    bool isNull() const { return !m_bHasPath; }
    // The colon path of the location; false when there is none or it is not
    // an absolute path. Not normalized: Linux file systems tell NFC and NFD
    // names apart, so the text must stay as it is on disk.
    bool getFileNameString(WString& sFull) const;
    // On success the name is set to that path (kind 0, full, parse).
    bool getFileName(FileName& name) const;

private:
    bool m_bHasPath = false;
    std::string m_sPath;
};

} // namespace GP
} // namespace OM
