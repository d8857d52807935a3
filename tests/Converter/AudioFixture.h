#pragma once
// Audio files for the converter's black-box tests, made by the usual tools
// in the test's own folder: a short tone per container, Serato markers put
// into the tags with python3-mutagen, and the independent readers that must
// still open every file afterwards.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "TempDir.h"

namespace audiotest {

inline std::string quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

// Runs a shell command; its standard output, and whether it exited with 0.
inline bool shell(const std::string& command, std::string* pOut = nullptr)
{
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return false;
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    const int status = ::pclose(pipe);
    if (pOut)
        *pOut = out;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Makes sPath with the case of tests/data/userfiles/make_<maker>.py (a
// file as another application writes it); false when the maker failed,
// what it wrote in sOut.
inline bool makeUserFile(const std::string& sMaker, const std::string& sCase, const std::string& sPath,
                         std::string& sOut)
{
    return shell("/usr/bin/python3 " + quote(omtest::dataDir() + "/userfiles/make_" + sMaker + ".py") + " " +
                     quote(sCase) + " " + quote(sPath) + " 2>&1",
                 &sOut);
}

inline bool haveTools()
{
    return shell("command -v lame && command -v sox && command -v oggenc && command -v flac && command -v ffmpeg "
                 "&& command -v ffprobe && /usr/bin/python3 -c 'import mutagen' >/dev/null 2>&1");
}

// The script that puts a "Serato Markers_" payload (a file) into a file's
// tag the way Serato stores it.
constexpr char kInjectScript[] = R"PY(
import sys
from mutagen.id3 import ID3, GEOB, ID3NoHeaderError
kind, path, payload = sys.argv[1], sys.argv[2], sys.argv[3]
# "tight": no padding after the tag in every container, not only in MP3.
tight = len(sys.argv) > 4 and sys.argv[4] == 'tight'
def padding():
    return (lambda info: 0) if tight else None
data = open(payload, 'rb').read()
def geob():
    return GEOB(encoding=0, mime='application/octet-stream', filename='', desc='Serato Markers_', data=data)
if kind == 'mp3':
    try:
        tags = ID3(path)
    except ID3NoHeaderError:
        tags = ID3()
    tags.delall('GEOB:Serato Markers_')
    tags.add(geob())
    # No padding, as a tagger that fits the tag to its frames leaves it: the
    # converter's first write must grow the tag.
    tags.save(path, v2_version=3, padding=lambda info: 0)
elif kind in ('aiff', 'wav'):
    # An ID3 chunk, in either container.
    if kind == 'aiff':
        from mutagen.aiff import AIFF as Container
    else:
        from mutagen.wave import WAVE as Container
    f = Container(path)
    if f.tags is None:
        f.add_tags()
    f.tags.delall('GEOB:Serato Markers_')
    f.tags.add(geob())
    f.save(padding=padding())
elif kind == 'ogg':
    from mutagen.oggvorbis import OggVorbis
    f = OggVorbis(path)
    f['SERATO_MARKERS'] = data.decode('ascii')
    f.save(padding=padding())
elif kind == 'm4a':
    # Serato's own place in an MP4 file: a top-level "----" atom holding a
    # "data" atom holding a "mark" atom with the MIME type, the name and the
    # body. Appended after the last atom.
    import struct
    def atom(kind, body):
        return struct.pack('>I', 8 + len(body)) + kind + body
    mark = b'application/octet-stream\x00\x00Serato Markers_\x00' + data
    with open(path, 'ab') as f:
        f.write(atom(b'----', atom(b'data', atom(b'mark', mark))))
else:
    sys.exit(2)
)PY";

// Opens every file with mutagen and prints nothing; fails on the first
// file it cannot read.
constexpr char kOpenScript[] = R"PY(
import sys, mutagen
for p in sys.argv[1:]:
    f = mutagen.File(p)
    if f is None:
        print('unreadable', p)
        sys.exit(1)
)PY";

// The data of the first PRIV frame of an ID3v2 tag with the given owner,
// as hex, or nothing.
constexpr char kPrivScript[] = R"PY(
import sys
from mutagen.id3 import ID3
tags = ID3(sys.argv[1])
for frame in tags.getall('PRIV'):
    if frame.owner == sys.argv[2]:
        print(frame.data.hex())
        break
)PY";

class Fixture {
public:
    explicit Fixture(const omtest::TempDir& dir) : m_dir(dir)
    {
        m_dir.write("tools/inject.py", kInjectScript);
        m_dir.write("tools/open.py", kOpenScript);
        m_dir.write("tools/priv.py", kPrivScript);
    }

    // A short tone in the container the extension names, made once and
    // copied. sox dithers the tone with random noise unless told to be
    // repeatable (-R): without it every run of a test would convert
    // different audio bytes.
    bool make(const std::string& path, const std::string& ext, int nSeconds = 1)
    {
        const std::string sLength = std::to_string(nSeconds);
        const std::string base = m_dir.file("tools/base" + sLength + "." + ext);
        struct stat st;
        if (::stat(base.c_str(), &st) != 0) {
            const std::string wav = m_dir.file("tools/tone" + sLength + ".wav");
            if (::stat(wav.c_str(), &st) != 0 &&
                !shell("sox -R -n -r 44100 -c 2 -b 16 " + quote(wav) + " synth " + sLength + " sine 440 2>&1"))
                return false;
            std::string command;
            if (ext == "mp3")
                command = "lame --quiet -b 128 " + quote(wav) + " " + quote(base);
            else if (ext == "ogg")
                command = "oggenc -Q -o " + quote(base) + " " + quote(wav);
            else if (ext == "flac")
                command = "flac -s -o " + quote(base) + " " + quote(wav);
            else if (ext == "aiff" || ext == "wav")
                command = "sox " + quote(wav) + " " + quote(base);
            else if (ext == "m4a")
                command = "ffmpeg -loglevel error -y -i " + quote(wav) + " -c:a aac -b:a 96k " + quote(base);
            else
                return false;
            if (!shell(command + " 2>&1"))
                return false;
        }
        return shell("mkdir -p \"$(dirname " + quote(path) + ")\" && cp " + quote(base) + " " + quote(path));
    }

    // kind: mp3, aiff, wav, m4a or ogg; payload: the marker body (for m4a
    // without its envelope) or the Xiph text. bTight: the tag is saved
    // without padding in every container (an MP3's always is; an m4a's
    // payload is appended whole either way).
    bool inject(const std::string& kind, const std::string& path, const std::string& payload, bool bTight = false)
    {
        const std::string file = m_dir.write("tools/payload.bin", payload);
        return shell("/usr/bin/python3 " + quote(m_dir.file("tools/inject.py")) + " " + kind + " " + quote(path) +
                     " " + quote(file) + (bTight ? " tight" : "") + " 2>&1");
    }

    // The md5 of the decoded audio.
    static std::string audioMd5(const std::string& path)
    {
        std::string out;
        if (!shell("ffmpeg -loglevel error -i " + quote(path) + " -map 0:a -f md5 - 2>/dev/null", &out))
            return "unreadable";
        return out;
    }

    // Whether mutagen, ffprobe and (for FLAC) `flac -t` all open the files.
    bool independentReadersOpen(const std::vector<std::string>& paths) const
    {
        for (const std::string& p : paths) {
            if (!shell("ffprobe -loglevel error " + quote(p) + " >/dev/null 2>&1"))
                return false;
            if (p.size() > 5 && p.compare(p.size() - 5, 5, ".flac") == 0 &&
                !shell("flac -s -t " + quote(p) + " >/dev/null 2>&1"))
                return false;
        }
        return mutagenOpens(paths);
    }

    bool mutagenOpens(const std::vector<std::string>& paths) const
    {
        std::string args;
        for (const std::string& p : paths)
            args += " " + quote(p);
        return shell("/usr/bin/python3 " + quote(m_dir.file("tools/open.py")) + args + " 2>&1");
    }

    std::string privateTag(const std::string& path, const std::string& owner) const
    {
        std::string out;
        shell("/usr/bin/python3 " + quote(m_dir.file("tools/priv.py")) + " " + quote(path) + " " + quote(owner), &out);
        return out;
    }

private:
    const omtest::TempDir& m_dir;
};

// One CUE_V2 element of an exported collection file.
struct Cue {
    std::string name;
    int type;
    std::string start;
    std::string length;
    int hotCue;
    bool operator==(const Cue& o) const
    {
        return name == o.name && type == o.type && start == o.start && length == o.length && hotCue == o.hotCue;
    }
};

inline std::ostream& operator<<(std::ostream& os, const Cue& c)
{
    return os << "{" << c.name << ", " << c.type << ", " << c.start << ", " << c.length << ", " << c.hotCue << "}";
}

// NAME="value" pairs of one element's start tag.
inline std::map<std::string, std::string> attributes(const std::string& element)
{
    std::map<std::string, std::string> attrs;
    for (std::size_t eq = element.find("=\""); eq != std::string::npos; eq = element.find("=\"", eq + 1)) {
        std::size_t nameStart = element.rfind(' ', eq);
        nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
        const std::size_t valueEnd = element.find('"', eq + 2);
        if (valueEnd == std::string::npos)
            break;
        attrs[element.substr(nameStart, eq - nameStart)] = element.substr(eq + 2, valueEnd - eq - 2);
        eq = valueEnd;
    }
    return attrs;
}

// The cues of every track of a collection file, by the track's file name.
inline std::map<std::string, std::vector<Cue>> cuesByFile(const std::string& qdx)
{
    std::map<std::string, std::vector<Cue>> result;
    for (std::size_t pos = qdx.find("<ENTRY "); pos != std::string::npos; pos = qdx.find("<ENTRY ", pos + 1)) {
        const std::size_t end = qdx.find("</ENTRY>", pos);
        if (end == std::string::npos)
            break;
        const std::string entry = qdx.substr(pos, end - pos);
        const std::size_t loc = entry.find("<LOCATION ");
        if (loc == std::string::npos)
            continue;
        const std::string file = attributes(entry.substr(loc, entry.find('>', loc) - loc))["FILE"];
        std::vector<Cue>& cues = result[file];
        for (std::size_t c = entry.find("<CUE_V2 "); c != std::string::npos; c = entry.find("<CUE_V2 ", c + 1)) {
            auto a = attributes(entry.substr(c, entry.find('>', c) - c));
            cues.push_back({a["NAME"], std::atoi(a["TYPE"].c_str()), a["START"], a["LEN"], std::atoi(a["HOTCUE"].c_str())});
        }
    }
    return result;
}

// The collection file without the attributes that carry the day and time
// of the run.
inline std::string withoutDates(std::string qdx)
{
    for (const char* name : {" MODIFIED_DATE=\"", " MODIFIED_TIME=\"", " IMPORT_DATE=\"", " DATE=\""}) {
        const std::string key = name;
        for (std::size_t pos = qdx.find(key); pos != std::string::npos; pos = qdx.find(key, pos)) {
            const std::size_t end = qdx.find('"', pos + key.size());
            if (end == std::string::npos)
                break;
            qdx.erase(pos, end + 1 - pos);
        }
    }
    return qdx;
}

} // namespace audiotest
