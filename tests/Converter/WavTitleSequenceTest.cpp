// A WAV's title through the conversions of a library and the edits of other
// tools between them: the title a file of none takes from its name stays the
// collection's, and is never written into the file, so that a title the user
// sets later is the one the next conversion takes; a title the ID3v2 tag
// holds and no INFO list does is copied, so that ffmpeg shows it too; and a
// tagger that rewrites the INFO list (the tag library, kid3-cli) leaves a
// file every reader opens, whatever item the user clears there and whatever
// items it can not read; a copied title the user removes from the ID3v2 tag
// goes where no tool wrote the INFO list since, and leaves no title made of
// the file's name.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <taglib/id3v2tag.h>
#include <taglib/wavfile.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "AudioFixture.h"
#include "Base/Database/AudioFileTags/AudioFileInput.h"
#include "Base/Database/AudioFileTags/riff/RiffChunks.h"
#include "CratevertProcess.h"
#include "SeratoFileBuilder.h"
#include "TempDir.h"
#include "WavInfoItems.h"
#include "WavRecordForms.h"

using audiotest::quote;
using audiotest::shell;

namespace {

// What each reader takes for a file's title, "-" for none.
struct Titles {
    std::string info;     // the INFO list's "INAM" (the last that holds a text)
    std::string id3;      // the ID3v2 chunk's title frame
    std::string ffprobe;  // what ffmpeg's readers show
    std::string exported; // the TITLE of the track's entry in the export
};

bool operator==(const Titles& a, const Titles& b)
{
    return a.info == b.info && a.id3 == b.id3 && a.ffprobe == b.ffprobe && a.exported == b.exported;
}

std::ostream& operator<<(std::ostream& os, const Titles& t)
{
    return os << "INAM " << t.info << " | id3 " << t.id3 << " | ffprobe " << t.ffprobe << " | export " << t.exported;
}

using wavtest::u32le;

// The chunks of a RIFF file as a line ("fmt  data LIST(INFO: INAM OMZD)"),
// and what is wrong with their sizes: a chunk that runs past its level, a
// "LIST" too short for its type, items that do not fill their list.
struct ChunkWalk {
    std::string list;
    std::string fault;
};

ChunkWalk walkChunks(const std::string& path)
{
    const std::string file = omtest::readFile(path);
    ChunkWalk walk;
    if (file.size() < 12 || file.compare(0, 4, "RIFF") != 0 || u32le(file, 4) != file.size() - 8) {
        walk.fault = "the RIFF size is not the file's";
        return walk;
    }
    const auto items = [&](std::size_t u, std::size_t end) {
        std::string line;
        while (u < end) {
            if (end - u < 8 || u32le(file, u + 4) > end - u - 8) {
                walk.fault = "the chunk at byte " + std::to_string(u) + " runs past its level";
                return line;
            }
            const std::uint32_t size = u32le(file, u + 4);
            const std::string id = file.substr(u, 4);
            line += (line.empty() ? "" : " ") + id;
            if (id == "LIST") {
                if (size < 4) {
                    walk.fault = "the \"LIST\" at byte " + std::to_string(u) + " is too short for its type";
                    return line;
                }
                line += "(" + file.substr(u + 8, 4) + ":";
                std::size_t v = u + 12;
                const std::size_t listEnd = u + 8 + size;
                while (v < listEnd) {
                    if (listEnd - v < 8 || u32le(file, v + 4) > listEnd - v - 8) {
                        walk.fault = "the item at byte " + std::to_string(v) + " runs past its list";
                        return line;
                    }
                    line += " " + file.substr(v, 4);
                    v += 8 + std::size_t(u32le(file, v + 4)) + (u32le(file, v + 4) & 1);
                }
                line += ")";
            }
            u += 8 + std::size_t(size) + (size & 1);
        }
        return line;
    };
    walk.list = items(12, file.size());
    return walk;
}

// What the converter's own RIFF walk finds wrong with the file: a chunk
// that does not fit, an INFO list too short for its type or whose items do
// not add up; "" for none.
std::string projectWalkFault(const std::string& path)
{
    AudioFileInput file;
    std::string error;
    if (!file.open(path, error))
        return error;
    std::vector<riff::FileChunk> chunks;
    if (file.size() < 12 || !riff::scanChunks(file, 12, file.size() - 12, chunks, error))
        return "the chunks do not walk: " + error;
    for (const riff::FileChunk& chunk : chunks) {
        if (chunk.uId != riff::kList)
            continue;
        std::vector<unsigned char> body;
        if (!riff::readChunkBody(file, chunk, body, error))
            return error;
        if (body.size() < 4)
            return "a \"LIST\" at byte " + std::to_string(chunk.uOffset) + " too short for its type";
        OM::GP::BoundedReader level(body, OM::GP::Endian::eLittleEndian);
        level.skip(4);
        riff::Chunk item;
        riff::eStep step;
        while ((step = riff::nextChunk(level, item)) == riff::eStep::eChunk) {
        }
        if (step == riff::eStep::eBroken)
            return "the items of the \"LIST\" at byte " + std::to_string(chunk.uOffset) + " do not add up";
    }
    return "";
}

std::string infoTitle(const std::string& path)
{
    const std::string title = wavtest::infoTexts(omtest::readFile(path), {"INAM"}).front();
    return title.empty() ? "-" : title;
}

std::string trimmed(std::string s)
{
    while (!s.empty() && s.back() == '\n')
        s.pop_back();
    return s.empty() ? "-" : s;
}

std::string id3Title(const std::string& path)
{
    std::string out;
    shell("/usr/bin/python3 -c " +
              quote("import sys\nfrom mutagen.wave import WAVE\nf = WAVE(sys.argv[1])\n"
                    "print(f.tags['TIT2'].text[0] if f.tags is not None and 'TIT2' in f.tags else '')") +
              " " + quote(path),
          &out);
    return trimmed(out);
}

// ffprobe's title, and whether it read the file.
std::string ffprobeTitle(const std::string& path, bool& bRead)
{
    std::string out;
    bRead = shell("ffprobe -v error -show_entries format_tags=title -of default=nw=1:nk=1 " + quote(path) +
                      " 2>/dev/null",
                  &out);
    return trimmed(out);
}

std::string exportedTitle(const std::string& qdx)
{
    const std::string xml = omtest::readFile(qdx);
    const std::size_t u = xml.find(" TITLE=\"");
    if (u == std::string::npos)
        return "-";
    return xml.substr(u + 8, xml.find('"', u + 8) - u - 8);
}

// The edit between the first conversion and the second.
enum class Edit {
    eNone,
    eFfmpegCopy, // ffmpeg copies the file with another artist, then mutagen sets the title
    eTagLib,     // the tag library: the ID3v2 tag's title, saved as the tag library saves a WAV file
    eKid3Id3,    // kid3-cli: set title in tag 2 (the ID3v2 tag)
    eMutagen,    // mutagen: a title frame in the "id3 " chunk
    eKid3Info,   // kid3-cli: set title in tag 3 (the INFO list)
    // The user clears a value of the INFO list.
    eTagLibClearInfoTitle,  // the tag library: the INFO title set to none, saved
    eTagLibClearInfoArtist, // the tag library: the INFO artist set to none, saved
    eKid3ClearInfoTitle,    // kid3-cli: set title '' in tag 3
    eKid3ClearInfoArtist,   // kid3-cli: set artist '' in tag 3
    // The user removes the ID3v2 title.
    eTagLibRemoveTitle,  // the tag library: the ID3v2 title set to none, saved
    eKid3RemoveTitle,    // kid3-cli: set title '' in tag 2
    eMutagenRemoveTitle, // mutagen: every title frame deleted
    eMutagenRemoveId3,   // mutagen: the whole "id3 " chunk deleted
};

const char* editName(Edit e)
{
    switch (e) {
    case Edit::eNone: return "none";
    case Edit::eFfmpegCopy: return "ffmpeg copy + mutagen TIT2";
    case Edit::eTagLib: return "TagLib ID3v2 title";
    case Edit::eKid3Id3: return "kid3-cli tag 2";
    case Edit::eMutagen: return "mutagen TIT2";
    case Edit::eKid3Info: return "kid3-cli tag 3";
    case Edit::eTagLibClearInfoTitle: return "TagLib INFO title cleared";
    case Edit::eTagLibClearInfoArtist: return "TagLib INFO artist cleared";
    case Edit::eKid3ClearInfoTitle: return "kid3-cli tag 3 title cleared";
    case Edit::eKid3ClearInfoArtist: return "kid3-cli tag 3 artist cleared";
    case Edit::eTagLibRemoveTitle: return "TagLib ID3v2 title removed";
    case Edit::eKid3RemoveTitle: return "kid3-cli tag 2 title removed";
    case Edit::eMutagenRemoveTitle: return "mutagen TIT2 removed";
    case Edit::eMutagenRemoveId3: return "mutagen id3 chunk removed";
    }
    return "";
}

// The edit as a part of a test's name.
const char* editTag(Edit e)
{
    switch (e) {
    case Edit::eNone: return "unedited";
    case Edit::eFfmpegCopy: return "ffmpeg_copy";
    case Edit::eTagLib: return "taglib";
    case Edit::eKid3Id3: return "kid3_tag2";
    case Edit::eMutagen: return "mutagen";
    case Edit::eKid3Info: return "kid3_tag3";
    case Edit::eTagLibClearInfoTitle: return "taglib_info_title_cleared";
    case Edit::eTagLibClearInfoArtist: return "taglib_info_artist_cleared";
    case Edit::eKid3ClearInfoTitle: return "kid3_tag3_title_cleared";
    case Edit::eKid3ClearInfoArtist: return "kid3_tag3_artist_cleared";
    case Edit::eTagLibRemoveTitle: return "taglib_title_removed";
    case Edit::eKid3RemoveTitle: return "kid3_tag2_title_removed";
    case Edit::eMutagenRemoveTitle: return "mutagen_title_removed";
    case Edit::eMutagenRemoveId3: return "mutagen_id3_removed";
    }
    return "";
}

constexpr char kUserTitle[] = "User Title";

// Sets the user's title in the file as the tool of the edit does.
bool edit(Edit e, const std::string& path, const std::string& folder)
{
    const auto mutagen = [&](const std::string& script) {
        return shell("/usr/bin/python3 -c " +
                     quote("import sys\nfrom mutagen.wave import WAVE\nfrom mutagen.id3 import TIT2\n"
                           "f = WAVE(sys.argv[1])\n" +
                           script) +
                     " " + quote(path));
    };
    const std::string mutagenTitle = std::string("if f.tags is None: f.add_tags()\n"
                                                 "f.tags.add(TIT2(encoding=3, text='") +
                                     kUserTitle + "'))\nf.save()";
    // kid3-cli keeps its settings in the test's folder, not the user's.
    const auto kid3 = [&](const std::string& command, const char* tag) {
        return shell("XDG_CONFIG_HOME=" + quote(folder + "/kid3") + " kid3-cli -c " + quote(command + " " + tag) +
                     " " + quote(path) + " >/dev/null");
    };
    const std::string kid3Title = std::string("set title '") + kUserTitle + "'";
    // The tag library, as it saves a WAV file (both tags).
    const auto taglib = [&](const auto& change) {
        TagLib::RIFF::WAV::File file(path.c_str());
        if (!file.isValid())
            return false;
        change(file);
        return file.save();
    };
    switch (e) {
    case Edit::eNone:
        return true;
    case Edit::eFfmpegCopy: {
        const std::string copy = folder + "/copy.wav";
        return shell("ffmpeg -v error -i " + quote(path) + " -map 0 -c copy -metadata artist=X " + quote(copy) +
                     " && mv " + quote(copy) + " " + quote(path)) &&
               mutagen(mutagenTitle);
    }
    case Edit::eTagLib:
        return taglib([](TagLib::RIFF::WAV::File& file) { file.ID3v2Tag()->setTitle(kUserTitle); });
    case Edit::eKid3Id3:
        return kid3(kid3Title, "2");
    case Edit::eMutagen:
        return mutagen(mutagenTitle);
    case Edit::eKid3Info:
        return kid3(kid3Title, "3");
    case Edit::eTagLibClearInfoTitle:
        return taglib([](TagLib::RIFF::WAV::File& file) { file.InfoTag()->setTitle(TagLib::String()); });
    case Edit::eTagLibClearInfoArtist:
        return taglib([](TagLib::RIFF::WAV::File& file) { file.InfoTag()->setArtist(TagLib::String()); });
    case Edit::eKid3ClearInfoTitle:
        return kid3("set title ''", "3");
    case Edit::eKid3ClearInfoArtist:
        return kid3("set artist ''", "3");
    case Edit::eTagLibRemoveTitle:
        return taglib([](TagLib::RIFF::WAV::File& file) { file.ID3v2Tag()->setTitle(TagLib::String()); });
    case Edit::eKid3RemoveTitle:
        return kid3("set title ''", "2");
    case Edit::eMutagenRemoveTitle:
        return mutagen("f.tags.delall('TIT2')\nf.save()");
    case Edit::eMutagenRemoveId3:
        return mutagen("f.delete()");
    }
    return false;
}

// The shapes of the files, made in the test's folder; %F is the file.
#define OM_TONE "sox -n -r 44100 -c 2 -b 16 %F synth 1 sine 440"
#define OM_BEXT                                                                                                     \
    "ffmpeg -v error -f lavfi -i sine=frequency=440:duration=1 -ac 2 -map_metadata -1 -fflags +bitexact "          \
    "-write_bext 1 %F"
// A frame (mutagen's constructor) in a new "id3 " chunk.
#define OM_MUTAGEN_FRAME(FRAME)                                                                                     \
    " && /usr/bin/python3 -c \"import sys\nfrom mutagen.wave import WAVE\nfrom mutagen.id3 import TIT2, TPE1\n"  \
    "f = WAVE(sys.argv[1])\nf.add_tags()\nf.tags.add(" FRAME ")\nf.save()\" %F"
// An INFO list of the items (Python bytes) appended to the RIFF body.
#define OM_INFO_LIST(ITEMS)                                                                                         \
    " && /usr/bin/python3 -c \"import sys, struct\nitems = " ITEMS "\n"                                            \
    "p = sys.argv[1]\nd = open(p, 'rb').read()\nd += b'LIST' + struct.pack('<I', 4 + len(items)) + b'INFO' + items\n" \
    "d = d[:4] + struct.pack('<I', len(d) - 8) + d[8:]\nopen(p, 'wb').write(d)\" %F"

constexpr char kTone[] = OM_TONE;
constexpr char kBext[] = OM_BEXT;
constexpr char kBextArtist[] = OM_BEXT OM_MUTAGEN_FRAME("TPE1(encoding=3, text='Id3 Artist')");
constexpr char kBextTitled[] = OM_BEXT OM_MUTAGEN_FRAME("TIT2(encoding=3, text='Id3 Title')");
// ffmpeg's INFO list: its own ISFT and the artist.
constexpr char kLavfArtist[] =
    "ffmpeg -v error -f lavfi -i sine=frequency=440:duration=1 -ac 2 -metadata artist='Lavf Artist' %F";
// An artist, and a title item of no bytes or of one zero byte.
constexpr char kEmptyName[] = OM_TONE OM_INFO_LIST("b'IART\\x06\\0\\0\\0Artist' + b'INAM\\0\\0\\0\\0'");
constexpr char kZeroName[] = OM_TONE OM_INFO_LIST("b'IART\\x06\\0\\0\\0Artist' + b'INAM\\x01\\0\\0\\0\\0\\0'");
// A title in the "id3 " chunk alone, which the INFO list gets a copy of.
constexpr char kHarbour[] = OM_TONE OM_MUTAGEN_FRAME("TIT2(encoding=3, text='Harbour Lights')");
// An INFO list of one item: an artist; a title of no bytes, or of one zero
// byte; a comment of one zero byte; a title in code page 1252 ("Café Noir").
constexpr char kArtistAlone[] = OM_TONE OM_INFO_LIST("b'IART\\x06\\0\\0\\0Artist'");
constexpr char kEmptyAlone[] = OM_TONE OM_INFO_LIST("b'INAM\\0\\0\\0\\0'");
constexpr char kZeroAlone[] = OM_TONE OM_INFO_LIST("b'INAM\\x01\\0\\0\\0\\0\\0'");
constexpr char kZeroComment[] = OM_TONE OM_INFO_LIST("b'ICMT\\x01\\0\\0\\0\\0\\0'");
constexpr char kLatin1Title[] = OM_TONE OM_INFO_LIST("b'INAM\\x09\\0\\0\\0Caf\\xe9 Noir\\0'");

struct Row {
    const char* name; // the file's name
    const char* make; // the command that makes it
    Edit edit;
    // After the edit the file is renamed and listed under its new name.
    bool bRenamed;
    Titles afterRun1;
    Titles afterEdit; // the export as the first conversion left it
    Titles afterRun2; // and after run 3, which changes no byte
    // An edit made, and converted, before the row's own: the first
    // conversion is then the one after it.
    Edit prior = Edit::eNone;
};

void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name << ", ";
    if (row.prior != Edit::eNone)
        *os << editName(row.prior) << " then ";
    *os << editName(row.edit) << (row.bRenamed ? ", renamed" : "");
}

constexpr char kRenamed[] = "Renamed";

const Row kRows[] = {
    // No title anywhere: the collection's is the file's name, and the file
    // is given none; the user's title set later is the one taken, and
    // copied into the INFO list, which ffmpeg then shows.
    {"Take 3.wav", kTone, Edit::eFfmpegCopy, false,
     {"-", "-", "-", "Take 3"},
     {"-", "User Title", "-", "Take 3"},
     {"User Title", "User Title", "User Title", "User Title"}},
    // A title in the INFO list is the file's own, and stays.
    {"Info Titled.wav",
     "ffmpeg -v error -f lavfi -i sine=frequency=440:duration=1 -ac 2 -metadata title='Info Title' %F",
     Edit::eFfmpegCopy, false,
     {"Info Title", "-", "Info Title", "Info Title"},
     {"Info Title", "User Title", "Info Title", "Info Title"},
     {"Info Title", "User Title", "Info Title", "Info Title"}},
    // A title in the "id3 " chunk alone is copied into the INFO list, where
    // ffmpeg's copy keeps it as the file's own.
    {"Id3 Titled.wav", "sox -n -r 44100 -c 2 %F synth 1 sine 440" OM_MUTAGEN_FRAME("TIT2(encoding=3, text='Id3 Title')"),
     Edit::eFfmpegCopy, false,
     {"Id3 Title", "Id3 Title", "Id3 Title", "Id3 Title"},
     {"Id3 Title", "User Title", "Id3 Title", "Id3 Title"},
     {"Id3 Title", "User Title", "Id3 Title", "Id3 Title"}},
    // A file no version of ours wrote whose INFO title is its own name: the
    // file's own, which stays.
    {"Own Name.wav", "ffmpeg -v error -f lavfi -i sine=frequency=440:duration=1 -ac 2 -metadata title='Own Name' %F",
     Edit::eFfmpegCopy, false,
     {"Own Name", "-", "Own Name", "Own Name"},
     {"Own Name", "User Title", "Own Name", "Own Name"},
     {"Own Name", "User Title", "Own Name", "Own Name"}},
    // No tags at all.
    {"Night Drive.wav", kTone, Edit::eTagLib, false,
     {"-", "-", "-", "Night Drive"},
     {"-", "User Title", "-", "Night Drive"},
     {"User Title", "User Title", "User Title", "User Title"}},
    {"Night Drive.wav", kTone, Edit::eKid3Id3, false,
     {"-", "-", "-", "Night Drive"},
     {"-", "User Title", "-", "Night Drive"},
     {"User Title", "User Title", "User Title", "User Title"}},
    {"Night Drive.wav", kTone, Edit::eMutagen, false,
     {"-", "-", "-", "Night Drive"},
     {"-", "User Title", "-", "Night Drive"},
     {"User Title", "User Title", "User Title", "User Title"}},
    {"Night Drive.wav", kTone, Edit::eKid3Info, false,
     {"-", "-", "-", "Night Drive"},
     {"User Title", "-", "User Title", "Night Drive"},
     {"User Title", "-", "User Title", "User Title"}},
    // A "bext" chunk and no tags.
    {"Bext Plain.wav", kBext, Edit::eTagLib, false,
     {"-", "-", "-", "Bext Plain"},
     {"-", "User Title", "-", "Bext Plain"},
     {"User Title", "User Title", "User Title", "User Title"}},
    {"Bext Plain.wav", kBext, Edit::eKid3Id3, false,
     {"-", "-", "-", "Bext Plain"},
     {"-", "User Title", "-", "Bext Plain"},
     {"User Title", "User Title", "User Title", "User Title"}},
    {"Bext Plain.wav", kBext, Edit::eMutagen, false,
     {"-", "-", "-", "Bext Plain"},
     {"-", "User Title", "-", "Bext Plain"},
     {"User Title", "User Title", "User Title", "User Title"}},
    {"Bext Plain.wav", kBext, Edit::eKid3Info, false,
     {"-", "-", "-", "Bext Plain"},
     {"User Title", "-", "User Title", "Bext Plain"},
     {"User Title", "-", "User Title", "User Title"}},
    // A "bext" chunk and an ID3v2 artist alone.
    {"Bext Artist.wav", kBextArtist, Edit::eTagLib, false,
     {"-", "-", "-", "Bext Artist"},
     {"-", "User Title", "-", "Bext Artist"},
     {"User Title", "User Title", "User Title", "User Title"}},
    {"Bext Artist.wav", kBextArtist, Edit::eKid3Id3, false,
     {"-", "-", "-", "Bext Artist"},
     {"-", "User Title", "-", "Bext Artist"},
     {"User Title", "User Title", "User Title", "User Title"}},
    {"Bext Artist.wav", kBextArtist, Edit::eMutagen, false,
     {"-", "-", "-", "Bext Artist"},
     {"-", "User Title", "-", "Bext Artist"},
     {"User Title", "User Title", "User Title", "User Title"}},
    {"Bext Artist.wav", kBextArtist, Edit::eKid3Info, false,
     {"-", "-", "-", "Bext Artist"},
     {"User Title", "-", "User Title", "Bext Artist"},
     {"User Title", "-", "User Title", "User Title"}},
    // A "bext" chunk and an ID3v2 title.
    {"Bext Titled.wav", kBextTitled, Edit::eTagLib, false,
     {"Id3 Title", "Id3 Title", "Id3 Title", "Id3 Title"},
     {"Id3 Title", "User Title", "Id3 Title", "Id3 Title"},
     {"User Title", "User Title", "User Title", "User Title"}},
    {"Bext Titled.wav", kBextTitled, Edit::eKid3Id3, false,
     {"Id3 Title", "Id3 Title", "Id3 Title", "Id3 Title"},
     {"Id3 Title", "User Title", "Id3 Title", "Id3 Title"},
     {"User Title", "User Title", "User Title", "User Title"}},
    {"Bext Titled.wav", kBextTitled, Edit::eMutagen, false,
     {"Id3 Title", "Id3 Title", "Id3 Title", "Id3 Title"},
     {"Id3 Title", "User Title", "Id3 Title", "Id3 Title"},
     {"User Title", "User Title", "User Title", "User Title"}},
    {"Bext Titled.wav", kBextTitled, Edit::eKid3Info, false,
     {"Id3 Title", "Id3 Title", "Id3 Title", "Id3 Title"},
     {"User Title", "Id3 Title", "User Title", "Id3 Title"},
     {"User Title", "Id3 Title", "User Title", "User Title"}},
    // An INFO list of ffmpeg's ISFT and an artist, no title.
    {"Lavf Artist.wav", kLavfArtist, Edit::eTagLib, false,
     {"-", "-", "-", "Lavf Artist"},
     {"-", "User Title", "-", "Lavf Artist"},
     {"User Title", "User Title", "User Title", "User Title"}},
    {"Lavf Artist.wav", kLavfArtist, Edit::eKid3Id3, false,
     {"-", "-", "-", "Lavf Artist"},
     {"-", "User Title", "-", "Lavf Artist"},
     {"User Title", "User Title", "User Title", "User Title"}},
    {"Lavf Artist.wav", kLavfArtist, Edit::eMutagen, false,
     {"-", "-", "-", "Lavf Artist"},
     {"-", "User Title", "-", "Lavf Artist"},
     {"User Title", "User Title", "User Title", "User Title"}},
    {"Lavf Artist.wav", kLavfArtist, Edit::eKid3Info, false,
     {"-", "-", "-", "Lavf Artist"},
     {"User Title", "-", "User Title", "Lavf Artist"},
     {"User Title", "-", "User Title", "User Title"}},
    {"Lavf Artist.wav", kLavfArtist, Edit::eTagLib, true,
     {"-", "-", "-", "Lavf Artist"},
     {"-", "User Title", "-", "Lavf Artist"},
     {"User Title", "User Title", "User Title", "User Title"}},
    {"Lavf Artist.wav", kLavfArtist, Edit::eMutagen, true,
     {"-", "-", "-", "Lavf Artist"},
     {"-", "User Title", "-", "Lavf Artist"},
     {"User Title", "User Title", "User Title", "User Title"}},
    // An empty INAM beside an artist.
    {"Empty Name.wav", kEmptyName, Edit::eNone, false,
     {"-", "-", "-", "Empty Name"},
     {"-", "-", "-", "Empty Name"},
     {"-", "-", "-", "Empty Name"}},
    {"Empty Name.wav", kEmptyName, Edit::eNone, true,
     {"-", "-", "-", "Empty Name"},
     {"-", "-", "-", "Empty Name"},
     {"-", "-", "-", "Renamed"}},
    {"Empty Name.wav", kEmptyName, Edit::eMutagen, true,
     {"-", "-", "-", "Empty Name"},
     {"-", "User Title", "-", "Empty Name"},
     {"User Title", "User Title", "User Title", "User Title"}},
    {"Empty Name.wav", kEmptyName, Edit::eKid3Info, true,
     {"-", "-", "-", "Empty Name"},
     {"User Title", "-", "User Title", "Empty Name"},
     {"User Title", "-", "User Title", "User Title"}},
    // An INAM of one zero byte beside an artist.
    {"Zero Name.wav", kZeroName, Edit::eNone, false,
     {"-", "-", "-", "Zero Name"},
     {"-", "-", "-", "Zero Name"},
     {"-", "-", "-", "Zero Name"}},
    {"Zero Name.wav", kZeroName, Edit::eNone, true,
     {"-", "-", "-", "Zero Name"},
     {"-", "-", "-", "Zero Name"},
     {"-", "-", "-", "Renamed"}},
    {"Zero Name.wav", kZeroName, Edit::eMutagen, true,
     {"-", "-", "-", "Zero Name"},
     {"-", "User Title", "-", "Zero Name"},
     {"User Title", "User Title", "User Title", "User Title"}},
    {"Zero Name.wav", kZeroName, Edit::eKid3Info, true,
     {"-", "-", "-", "Zero Name"},
     {"User Title", "-", "User Title", "Zero Name"},
     {"User Title", "-", "User Title", "User Title"}},
    // The only text item of the list cleared by a tagger that rewrites it:
    // the copy of the ID3v2 title (which the next conversion copies
    // again), an artist.
    {"Harbour Lights.wav", kHarbour, Edit::eTagLibClearInfoTitle, false,
     {"Harbour Lights", "Harbour Lights", "Harbour Lights", "Harbour Lights"},
     {"-", "Harbour Lights", "-", "Harbour Lights"},
     {"Harbour Lights", "Harbour Lights", "Harbour Lights", "Harbour Lights"}},
    {"Harbour Lights.wav", kHarbour, Edit::eKid3ClearInfoTitle, false,
     {"Harbour Lights", "Harbour Lights", "Harbour Lights", "Harbour Lights"},
     {"-", "Harbour Lights", "-", "Harbour Lights"},
     {"Harbour Lights", "Harbour Lights", "Harbour Lights", "Harbour Lights"}},
    {"Artist Alone.wav", kArtistAlone, Edit::eTagLibClearInfoArtist, false,
     {"-", "-", "-", "Artist Alone"},
     {"-", "-", "-", "Artist Alone"},
     {"-", "-", "-", "Artist Alone"}},
    {"Artist Alone.wav", kArtistAlone, Edit::eKid3ClearInfoArtist, false,
     {"-", "-", "-", "Artist Alone"},
     {"-", "-", "-", "Artist Alone"},
     {"-", "-", "-", "Artist Alone"}},
    // A list of items the tag library reads no text from, which it leaves
    // out when it saves the ID3v2 title. ffmpeg shows the byte of code page
    // 1252 as U+FFFD.
    {"Empty Alone.wav", kEmptyAlone, Edit::eTagLib, false,
     {"-", "-", "-", "Empty Alone"},
     {"-", "User Title", "-", "Empty Alone"},
     {"User Title", "User Title", "User Title", "User Title"}},
    {"Empty Alone.wav", kEmptyAlone, Edit::eKid3Id3, false,
     {"-", "-", "-", "Empty Alone"},
     {"-", "User Title", "-", "Empty Alone"},
     {"User Title", "User Title", "User Title", "User Title"}},
    {"Zero Alone.wav", kZeroAlone, Edit::eTagLib, false,
     {"-", "-", "-", "Zero Alone"},
     {"-", "User Title", "-", "Zero Alone"},
     {"User Title", "User Title", "User Title", "User Title"}},
    {"Zero Alone.wav", kZeroAlone, Edit::eKid3Id3, false,
     {"-", "-", "-", "Zero Alone"},
     {"-", "User Title", "-", "Zero Alone"},
     {"User Title", "User Title", "User Title", "User Title"}},
    {"Zero Comment.wav", kZeroComment, Edit::eTagLib, false,
     {"-", "-", "-", "Zero Comment"},
     {"-", "User Title", "-", "Zero Comment"},
     {"User Title", "User Title", "User Title", "User Title"}},
    {"Zero Comment.wav", kZeroComment, Edit::eKid3Id3, false,
     {"-", "-", "-", "Zero Comment"},
     {"-", "User Title", "-", "Zero Comment"},
     {"User Title", "User Title", "User Title", "User Title"}},
    {"Cafe Noir.wav", kLatin1Title, Edit::eTagLib, false,
     {"Caf\xe9 Noir", "-", "Caf\xef\xbf\xbd Noir", "Caf\xc3\xa9 Noir"},
     {"-", "User Title", "-", "Caf\xc3\xa9 Noir"},
     {"User Title", "User Title", "User Title", "User Title"}},
    {"Cafe Noir.wav", kLatin1Title, Edit::eKid3Id3, false,
     {"Caf\xe9 Noir", "-", "Caf\xef\xbf\xbd Noir", "Caf\xc3\xa9 Noir"},
     {"-", "User Title", "-", "Caf\xc3\xa9 Noir"},
     {"User Title", "User Title", "User Title", "User Title"}},
    // The user's title, set in the ID3v2 tag and copied by a conversion,
    // then removed from the ID3v2 tag by a tool that leaves the INFO list
    // alone: the copy goes, and no title is made of the file's name, which
    // a renamed file's track takes anew. With the whole "id3 " chunk
    // removed the copy is the list's own. A tool that saves the INFO list
    // as well (kid3, the tag library) writes the copy anew, where the user
    // may have typed it: it stays the user's title, which every reader
    // shows.
    {"Night Drive.wav", kTone, Edit::eMutagenRemoveTitle, false,
     {"User Title", "User Title", "User Title", "User Title"},
     {"User Title", "-", "User Title", "User Title"},
     {"-", "-", "-", "Night Drive"},
     Edit::eMutagen},
    {"Night Drive.wav", kTone, Edit::eMutagenRemoveTitle, true,
     {"User Title", "User Title", "User Title", "User Title"},
     {"User Title", "-", "User Title", "User Title"},
     {"-", "-", "-", "Renamed"},
     Edit::eMutagen},
    {"Night Drive.wav", kTone, Edit::eKid3RemoveTitle, false,
     {"User Title", "User Title", "User Title", "User Title"},
     {"User Title", "-", "User Title", "User Title"},
     {"User Title", "-", "User Title", "User Title"},
     Edit::eMutagen},
    {"Night Drive.wav", kTone, Edit::eKid3RemoveTitle, true,
     {"User Title", "User Title", "User Title", "User Title"},
     {"User Title", "-", "User Title", "User Title"},
     {"User Title", "-", "User Title", "User Title"},
     Edit::eMutagen},
    {"Night Drive.wav", kTone, Edit::eTagLibRemoveTitle, false,
     {"User Title", "User Title", "User Title", "User Title"},
     {"User Title", "-", "User Title", "User Title"},
     {"User Title", "-", "User Title", "User Title"},
     Edit::eMutagen},
    {"Night Drive.wav", kTone, Edit::eTagLibRemoveTitle, true,
     {"User Title", "User Title", "User Title", "User Title"},
     {"User Title", "-", "User Title", "User Title"},
     {"User Title", "-", "User Title", "User Title"},
     Edit::eMutagen},
    {"Night Drive.wav", kTone, Edit::eMutagenRemoveId3, false,
     {"User Title", "User Title", "User Title", "User Title"},
     {"User Title", "-", "User Title", "User Title"},
     {"User Title", "-", "User Title", "User Title"},
     Edit::eMutagen},
    {"Night Drive.wav", kTone, Edit::eMutagenRemoveId3, true,
     {"User Title", "User Title", "User Title", "User Title"},
     {"User Title", "-", "User Title", "User Title"},
     {"User Title", "-", "User Title", "User Title"},
     Edit::eMutagen},
};

std::string withFile(std::string command, const std::string& path)
{
    for (std::size_t u; (u = command.find("%F")) != std::string::npos;)
        command.replace(u, 2, quote(path));
    return command;
}

class WavTitleSequence : public ::testing::TestWithParam<Row> {};

} // namespace

// Converted in database mode; then edited by another tool (and renamed, in
// some rows), and converted twice more. At every step each chunk's size
// adds up, ffprobe reads the file, and the third conversion changes no byte
// of the file or the export.
TEST_P(WavTitleSequence, TitleThroughConversionsAndEdits)
{
    const Row& row = GetParam();
    if (!shell("command -v sox && command -v ffmpeg && command -v ffprobe && command -v kid3-cli && "
               "/usr/bin/python3 -c 'import mutagen' >/dev/null 2>&1"))
        GTEST_SKIP() << "sox, ffmpeg, kid3-cli or python3-mutagen is not installed";
    omtest::TempDir dir;
    std::string path = dir.file(row.name);
    ASSERT_TRUE(shell(withFile(row.make, path) + " >/dev/null 2>&1")) << row.make;
    const std::string serato = dir.file("_Serato_");
    const auto list = [&] {
        dir.write("_Serato_/database V2", seratotest::database({cratevert_test::seratoPathOf(path)}));
    };
    list();
    ::mkdir((serato + "/Subcrates").c_str(), 0755);
    const std::string qdx = serato + "/Serato Database Import.qdx";
    std::string figures;
    const auto look = [&](const char* stage) {
        const ChunkWalk walk = walkChunks(path);
        EXPECT_EQ(walk.fault, "") << stage << ": " << walk.list;
        EXPECT_EQ(projectWalkFault(path), "") << stage << ": " << walk.list;
        bool bRead = false;
        const Titles titles{infoTitle(path), id3Title(path), ffprobeTitle(path, bRead), exportedTitle(qdx)};
        EXPECT_TRUE(bRead) << stage << ": ffprobe refuses the file: " << walk.list;
        figures += std::string("  ") + stage + ": " + walk.list + " | ffprobe " + (bRead ? "reads" : "refuses") +
                   " | " + testing::PrintToString(titles) + "\n";
        return titles;
    };
    const auto convert = [&] {
        const cratevert_test::Result r = cratevert_test::run({"-d:" + serato});
        EXPECT_EQ(0, r.code) << r.out << r.err;
        EXPECT_EQ(1u, cratevert_test::count(r.out, "processing track [" + path.substr(path.rfind('/') + 1) +
                                                       "] ... done\n"))
            << r.out << r.err;
    };

    convert();
    if (row.prior != Edit::eNone) {
        look("after run 0");
        ASSERT_TRUE(edit(row.prior, path, dir.path())) << editName(row.prior);
        look("after the first edit");
        convert();
    }
    const Titles run1 = look("after run 1");
    ASSERT_TRUE(edit(row.edit, path, dir.path())) << editName(row.edit);
    if (row.bRenamed) {
        const std::string renamed = dir.file(std::string(kRenamed) + ".wav");
        ASSERT_EQ(0, std::rename(path.c_str(), renamed.c_str()));
        path = renamed;
        list();
    }
    const Titles edited = look("after the edit");
    convert();
    const Titles run2 = look("after run 2");
    const std::string file2 = omtest::readFile(path);
    const std::string export2 = omtest::readFile(qdx);
    convert();
    const Titles run3 = look("after run 3");

    EXPECT_EQ(row.afterRun1, run1);
    EXPECT_EQ(row.afterEdit, edited);
    EXPECT_EQ(row.afterRun2, run2);
    EXPECT_TRUE(omtest::readFile(path) == file2) << "the third conversion changed the file";
    EXPECT_TRUE(omtest::readFile(qdx) == export2) << "the third conversion changed the export";
    std::cout << "[ FIGURES  ] " << testing::PrintToString(row) << "\n" << figures << std::flush;
}

INSTANTIATE_TEST_SUITE_P(Shapes, WavTitleSequence, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p && *p != '.'; ++p) {
                                 if (*p != ' ')
                                     name += *p;
                             }
                             name += std::string("_") + editTag(info.param.edit);
                             return name + (info.param.bRenamed ? "_renamed" : "");
                         });

namespace {

// A field's value in each place a user looks, "-" for none.
struct Shown {
    std::string info;     // the INFO list's item (the last that holds a text)
    std::string ffprobe;  // what ffmpeg's readers show
    std::string exported; // the track's entry in the export
};

bool operator==(const Shown& a, const Shown& b)
{
    return a.info == b.info && a.ffprobe == b.ffprobe && a.exported == b.exported;
}

std::ostream& operator<<(std::ostream& os, const Shown& s)
{
    return os << "INFO " << s.info << " | ffprobe " << s.ffprobe << " | export " << s.exported;
}

// The edits of the rows of a file that holds a field in both tags.
enum class BothEdit {
    eNone,
    eKid3Clear,     // kid3-cli: set the field '' in tag 2 (the ID3v2 tag)
    eMutagenDelall, // mutagen: every frame of the field deleted
    eTagLibRemove,  // the tag library: the ID3v2 field set to none, saved
    eMutagenTitle,  // mutagen: a title frame "User Title"
    // The ID3v2 tag made anew with the title "New Title": mutagen deletes
    // it and adds a new one; kid3-cli removes tag 2 and sets the title.
    eMutagenRebuild,
    eKid3Rebuild,
};

const char* bothEditName(BothEdit e)
{
    switch (e) {
    case BothEdit::eNone: return "none";
    case BothEdit::eKid3Clear: return "kid3_tag2_cleared";
    case BothEdit::eMutagenDelall: return "mutagen_delall";
    case BothEdit::eTagLibRemove: return "taglib_removed";
    case BothEdit::eMutagenTitle: return "mutagen_title";
    case BothEdit::eMutagenRebuild: return "mutagen_rebuilt";
    case BothEdit::eKid3Rebuild: return "kid3_rebuilt";
    }
    return "";
}

bool bothEdit(BothEdit e, bool bArtist, const std::string& path, const std::string& folder)
{
    const char* pFrame = bArtist ? "TPE1" : "TIT2";
    const auto mutagen = [&](const std::string& script) {
        return shell("/usr/bin/python3 -c " +
                     quote("import sys\nfrom mutagen.wave import WAVE\nfrom mutagen.id3 import TIT2\n"
                           "p = sys.argv[1]\nf = WAVE(p)\n" +
                           script) +
                     " " + quote(path));
    };
    const auto kid3 = [&](const std::vector<std::string>& commands) {
        std::string line = "XDG_CONFIG_HOME=" + quote(folder + "/kid3") + " kid3-cli";
        for (const std::string& command : commands)
            line += " -c " + quote(command);
        return shell(line + " " + quote(path) + " >/dev/null");
    };
    switch (e) {
    case BothEdit::eNone:
        return true;
    case BothEdit::eKid3Clear:
        return kid3({std::string("set ") + (bArtist ? "artist" : "title") + " '' 2"});
    case BothEdit::eMutagenDelall:
        return mutagen(std::string("f.tags.delall('") + pFrame + "')\nf.save()");
    case BothEdit::eTagLibRemove: {
        TagLib::RIFF::WAV::File file(path.c_str());
        if (!file.isValid())
            return false;
        if (bArtist)
            file.ID3v2Tag()->setArtist(TagLib::String());
        else
            file.ID3v2Tag()->setTitle(TagLib::String());
        return file.save();
    }
    case BothEdit::eMutagenTitle:
        return mutagen("if f.tags is None: f.add_tags()\nf.tags.add(TIT2(encoding=3, text='User Title'))\nf.save()");
    case BothEdit::eMutagenRebuild:
        return mutagen("f.delete()\nf = WAVE(p)\nf.add_tags()\nf.tags.add(TIT2(encoding=3, text='New Title'))\n"
                       "f.save()");
    case BothEdit::eKid3Rebuild:
        return kid3({"remove 2", "set title 'New Title' 2"});
    }
    return false;
}

// The INFO list's item of the field, as a read takes it.
std::string infoText(const std::string& path, const char* pId)
{
    const std::string text = wavtest::infoTexts(omtest::readFile(path), {pId}).front();
    return text.empty() ? "-" : text;
}

std::string ffprobeTag(const std::string& path, const char* pTag)
{
    std::string out;
    if (!shell("ffprobe -v error -show_entries format_tags=" + std::string(pTag) + " -of default=nw=1:nk=1 " +
                   quote(path) + " 2>/dev/null",
               &out))
        return "(ffprobe refuses the file)";
    return trimmed(out);
}

std::string exportedText(const std::string& qdx, const char* pAttribute)
{
    const std::string xml = omtest::readFile(qdx);
    const std::string key = std::string(" ") + pAttribute + "=\"";
    const std::size_t u = xml.find(key);
    if (u == std::string::npos)
        return "-";
    return xml.substr(u + key.size(), xml.find('"', u + key.size()) - u - key.size());
}

// A title and an artist the user set in the INFO list (as kid3-cli's tag 3
// saves them) and others in the ID3v2 tag (as mutagen does).
#define OM_INFO_TITLE OM_INFO_LIST("b'INAM\\x10\\0\\0\\0Info Given Title'")
#define OM_INFO_ARTIST OM_INFO_LIST("b'IART\\x11\\0\\0\\0Info Given Artist\\0'")
constexpr char kBothTitles[] = OM_TONE OM_INFO_TITLE OM_MUTAGEN_FRAME("TIT2(encoding=3, text='Id3 Given Title')");
constexpr char kBothArtists[] =
    OM_TONE OM_INFO_ARTIST OM_MUTAGEN_FRAME("TPE1(encoding=3, text='Id3 Given Artist')");

struct BothRow {
    const char* name; // the file's name
    const char* make;
    bool bArtist;    // the field: the artist, else the title
    BothEdit prior;  // an edit converted before run 1
    BothEdit edit;   // the edit between runs 1 and 2
    Shown afterRun1;
    Shown afterRun2; // and after run 3, which changes no byte
};

void PrintTo(const BothRow& row, std::ostream* os)
{
    *os << row.name << ", " << bothEditName(row.prior) << " then " << bothEditName(row.edit);
}

const BothRow kBothRows[] = {
    // The user clears the ID3v2 value beside an INFO value of their own:
    // the INFO value stays, and is shown everywhere.
    {"Both Shape.wav", kBothTitles, false, BothEdit::eNone, BothEdit::eKid3Clear,
     {"Info Given Title", "Info Given Title", "Info Given Title"},
     {"Info Given Title", "Info Given Title", "Info Given Title"}},
    {"Both Shape.wav", kBothTitles, false, BothEdit::eNone, BothEdit::eMutagenDelall,
     {"Info Given Title", "Info Given Title", "Info Given Title"},
     {"Info Given Title", "Info Given Title", "Info Given Title"}},
    {"Both Shape.wav", kBothTitles, false, BothEdit::eNone, BothEdit::eTagLibRemove,
     {"Info Given Title", "Info Given Title", "Info Given Title"},
     {"Info Given Title", "Info Given Title", "Info Given Title"}},
    {"Both Artists.wav", kBothArtists, true, BothEdit::eNone, BothEdit::eKid3Clear,
     {"Info Given Artist", "Info Given Artist", "Info Given Artist"},
     {"Info Given Artist", "Info Given Artist", "Info Given Artist"}},
    {"Both Artists.wav", kBothArtists, true, BothEdit::eNone, BothEdit::eMutagenDelall,
     {"Info Given Artist", "Info Given Artist", "Info Given Artist"},
     {"Info Given Artist", "Info Given Artist", "Info Given Artist"}},
    // An untitled file whose ID3v2 title the user set after its first
    // conversion, which copied it; then the user makes the ID3v2 tag anew
    // (our frame goes with the old one): the new title wins over the copy.
    {"Untitled.wav", kTone, false, BothEdit::eMutagenTitle, BothEdit::eMutagenRebuild,
     {"User Title", "User Title", "User Title"},
     {"New Title", "New Title", "New Title"}},
    {"Untitled.wav", kTone, false, BothEdit::eMutagenTitle, BothEdit::eKid3Rebuild,
     {"User Title", "User Title", "User Title"},
     {"New Title", "New Title", "New Title"}},
};

class WavBothTags : public ::testing::TestWithParam<BothRow> {};

} // namespace

// Converted in database mode (after the prior edit, where the row has one),
// edited, and converted twice more: at every step ffprobe reads the file,
// and the third conversion changes no byte of the file or the export.
TEST_P(WavBothTags, UserValueOfEitherTagSurvives)
{
    const BothRow& row = GetParam();
    if (!shell("command -v sox && command -v ffmpeg && command -v ffprobe && command -v kid3-cli && "
               "/usr/bin/python3 -c 'import mutagen' >/dev/null 2>&1"))
        GTEST_SKIP() << "sox, ffmpeg, kid3-cli or python3-mutagen is not installed";
    omtest::TempDir dir;
    const std::string path = dir.file(row.name);
    ASSERT_TRUE(shell(withFile(row.make, path) + " >/dev/null 2>&1")) << row.make;
    const std::string serato = dir.file("_Serato_");
    dir.write("_Serato_/database V2", seratotest::database({cratevert_test::seratoPathOf(path)}));
    ::mkdir((serato + "/Subcrates").c_str(), 0755);
    const std::string qdx = serato + "/Serato Database Import.qdx";
    const auto convert = [&] {
        const cratevert_test::Result r = cratevert_test::run({"-d:" + serato});
        EXPECT_EQ(0, r.code) << r.out << r.err;
        EXPECT_EQ(1u, cratevert_test::count(r.out, "processing track [" + std::string(row.name) + "] ... done\n"))
            << r.out << r.err;
    };
    const auto look = [&] {
        EXPECT_EQ(walkChunks(path).fault, "") << walkChunks(path).list;
        return Shown{infoText(path, row.bArtist ? "IART" : "INAM"), ffprobeTag(path, row.bArtist ? "artist" : "title"),
                     exportedText(qdx, row.bArtist ? "ARTIST" : "TITLE")};
    };

    if (row.prior != BothEdit::eNone) {
        convert();
        ASSERT_TRUE(bothEdit(row.prior, row.bArtist, path, dir.path())) << bothEditName(row.prior);
    }
    convert();
    EXPECT_EQ(row.afterRun1, look()) << "after run 1: " << walkChunks(path).list;
    ASSERT_TRUE(bothEdit(row.edit, row.bArtist, path, dir.path())) << bothEditName(row.edit);
    const std::string edited = walkChunks(path).list;
    convert();
    EXPECT_EQ(row.afterRun2, look()) << "after the edit: " << edited << "\nafter run 2: " << walkChunks(path).list;
    const std::string file2 = omtest::readFile(path);
    const std::string export2 = omtest::readFile(qdx);
    convert();
    EXPECT_TRUE(omtest::readFile(path) == file2) << "the third conversion changed the file";
    EXPECT_TRUE(omtest::readFile(qdx) == export2) << "the third conversion changed the export";
}

INSTANTIATE_TEST_SUITE_P(Rows, WavBothTags, ::testing::ValuesIn(kBothRows),
                         [](const ::testing::TestParamInfo<BothRow>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p && *p != '.'; ++p) {
                                 if (*p != ' ')
                                     name += *p;
                             }
                             return name + "_" + bothEditName(info.param.edit);
                         });

namespace {

// A text the user holds in both tags alike, through conversions and the
// edits of kid3-cli and mutagen: whoever wrote an INFO item decides whether
// it goes with the ID3v2 text, never that the two texts meet.
struct Step {
    enum Kind {
        eKid3,    // kid3-cli commands, a line each
        eMutagen, // a mutagen script, `f` the file's WAVE
        eRecord,  // the record made as an earlier version left it (the form script's arguments)
        eConvert, // a conversion
    } kind;
    std::string arg;
};

struct SameTextRow {
    const char* name; // the row
    std::vector<Step> steps;
    // After the last step (and another conversion, which changes no byte):
    // the INFO list's title, artist, album, genre and comment, what ffprobe
    // shows for the title, and the export's title, artist and comment.
    std::array<const char*, 5> info;
    const char* ffprobe;
    std::array<const char*, 3> exported;
};

void PrintTo(const SameTextRow& row, std::ostream* os)
{
    *os << row.name;
}

const Step kConvert{Step::eConvert, ""};

// The user's INFO title and comment, set in kid3's tag 3.
const Step kInfoTexts{Step::eKid3, "set title 'Night Drive' 3\nset comment 'Warm up' 3"};
// The same texts set in the ID3v2 tag: kid3's copy and paste of tag 3 into
// tag 2, kid3's set, mutagen's frames.
const Step kPaste{Step::eKid3, "copy 3\npaste 2"};
const Step kKid3Set{Step::eKid3, "set title 'Night Drive' 2\nset comment 'Warm up' 2"};
const Step kMutagenSet{Step::eMutagen, "if f.tags is None: f.add_tags()\n"
                                       "f.tags.add(TIT2(encoding=3, text='Night Drive'))\n"
                                       "f.tags.add(COMM(encoding=3, lang='eng', desc='', text='Warm up'))\nf.save()"};
// The ID3v2 texts removed: kid3 clears them, or removes tag 2 and sets a new
// artist; mutagen deletes their frames, leaves them empty, deletes the tag,
// or deletes it and makes a new one of an artist.
const Step kKid3Clear{Step::eKid3, "set title '' 2\nset comment '' 2"};
const Step kKid3Remove{Step::eKid3, "remove 2\nset artist 'DJ X' 2"};
const Step kMutagenDelall{Step::eMutagen, "f.tags.delall('TIT2')\nf.tags.delall('COMM')\nf.save()"};
const Step kMutagenEmpty{Step::eMutagen, "f.tags.delall('TIT2')\nf.tags.delall('COMM')\n"
                                         "f.tags.add(TIT2(encoding=3, text=''))\n"
                                         "f.tags.add(COMM(encoding=3, lang='eng', desc='', text=''))\nf.save()"};
const Step kMutagenDelete{Step::eMutagen, "f.delete()"};
const Step kMutagenRebuild{Step::eMutagen, "f.delete()\nf = WAVE(p)\nf.add_tags()\n"
                                           "f.tags.add(TPE1(encoding=3, text='DJ X'))\nf.save()"};

// Five texts alike in both tags (kid3's tag 2 and tag 3), and their removal
// from the ID3v2 tag but the title (mutagen) or of the title and artist
// (kid3).
const Step kFiveAlike{Step::eKid3, "set title 'Kept Title' 2\nset artist 'Same Artist' 2\nset album 'Same Album' 2\n"
                                   "set genre 'Same Genre' 2\nset comment 'Same Comment' 2\n"
                                   "set title 'Kept Title' 3\nset artist 'Same Artist' 3\nset album 'Same Album' 3\n"
                                   "set genre 'Same Genre' 3\nset comment 'Same Comment' 3"};
const Step kFourRemoved{Step::eMutagen, "for k in ('TPE1', 'TALB', 'TCON', 'COMM'): f.tags.delall(k)\nf.save()"};
const Step kTwoCleared{Step::eKid3, "set title '' 2\nset artist '' 2"};

constexpr std::array<const char*, 5> kNightInfo{"Night Drive", "-", "-", "-", "Warm up"};
constexpr std::array<const char*, 5> kFiveInfo{"Kept Title", "Same Artist", "Same Album", "Same Genre", "Same Comment"};

const SameTextRow kSameTextRows[] = {
    // The user copies tag 3 into tag 2, then makes tag 2 anew with an
    // artist alone: the INFO title and comment stay the user's.
    {"PastedThenRemoved", {kInfoTexts, kConvert, kPaste, kConvert, kKid3Remove, kConvert},
     kNightInfo, "Night Drive", {"Night Drive", "DJ X", "Warm up"}},
    // The user sets the INFO title, then the same in the ID3v2 tag, then
    // clears that one.
    {"SameSetThenCleared",
     {{Step::eKid3, "set title 'Song' 3"}, kConvert, {Step::eKid3, "set title 'Song' 2"}, kConvert,
      {Step::eKid3, "set title '' 2"}, kConvert},
     {"Song", "-", "-", "-", "-"}, "Song", {"Song", "-", "-"}},
    // A file an earlier version converted (its record lists no copies, and
    // stands in the ID3v2 tag alone), converted now, then four of its five
    // ID3v2 texts removed: the INFO items of the user's stay.
    {"EarlierRecordFourRemoved",
     {kFiveAlike, kConvert, {Step::eRecord, "- drop-chunk"}, kConvert, kFourRemoved, kConvert},
     kFiveInfo, "Kept Title", {"Kept Title", "Same Artist", "Same Comment"}},
    // The same file whose record a version listed the user's items in as
    // copies, as the first conversion after an earlier version's did.
    {"ListedAsCopiesFourRemoved",
     {kFiveAlike, kConvert, {Step::eRecord, "INAM,IART,IPRD,IGNR,ICMT"}, kFourRemoved, kConvert},
     kFiveInfo, "Kept Title", {"Kept Title", "Same Artist", "Same Comment"}},
    {"EarlierRecordTwoCleared",
     {kFiveAlike, kConvert, {Step::eRecord, "- drop-chunk"}, kConvert, kTwoCleared, kConvert},
     kFiveInfo, "Kept Title", {"Kept Title", "Same Artist", "Same Comment"}},
    // Three ways of setting the same text in the ID3v2 tag, crossed with six
    // ways of removing it.
#define OM_SAME_TEXT_ROWS(SET, SET_STEP)                                                                            \
    {SET "Kid3Clear", {kInfoTexts, kConvert, SET_STEP, kConvert, kKid3Clear, kConvert},                              \
     kNightInfo, "Night Drive", {"Night Drive", "-", "Warm up"}},                                                    \
    {SET "Kid3Remove", {kInfoTexts, kConvert, SET_STEP, kConvert, kKid3Remove, kConvert},                            \
     kNightInfo, "Night Drive", {"Night Drive", "DJ X", "Warm up"}},                                                 \
    {SET "MutagenDelall", {kInfoTexts, kConvert, SET_STEP, kConvert, kMutagenDelall, kConvert},                      \
     kNightInfo, "Night Drive", {"Night Drive", "-", "Warm up"}},                                                    \
    {SET "MutagenEmpty", {kInfoTexts, kConvert, SET_STEP, kConvert, kMutagenEmpty, kConvert},                        \
     kNightInfo, "Night Drive", {"Night Drive", "-", "Warm up"}},                                                    \
    {SET "MutagenDelete", {kInfoTexts, kConvert, SET_STEP, kConvert, kMutagenDelete, kConvert},                      \
     kNightInfo, "Night Drive", {"Night Drive", "-", "Warm up"}},                                                    \
    {SET "MutagenRebuild", {kInfoTexts, kConvert, SET_STEP, kConvert, kMutagenRebuild, kConvert},                    \
     kNightInfo, "Night Drive", {"Night Drive", "DJ X", "Warm up"}}
    OM_SAME_TEXT_ROWS("Paste", kPaste),
    OM_SAME_TEXT_ROWS("Kid3Set", kKid3Set),
    OM_SAME_TEXT_ROWS("MutagenSet", kMutagenSet),
#undef OM_SAME_TEXT_ROWS
};

class WavSameTexts : public ::testing::TestWithParam<SameTextRow> {};

} // namespace

TEST_P(WavSameTexts, UserTextStaysWhenTheOtherTagLosesIt)
{
    const SameTextRow& row = GetParam();
    if (!shell("command -v sox && command -v ffprobe && command -v kid3-cli && "
               "/usr/bin/python3 -c 'import mutagen' >/dev/null 2>&1"))
        GTEST_SKIP() << "sox, ffprobe, kid3-cli or python3-mutagen is not installed";
    omtest::TempDir dir;
    const std::string path = dir.file("track01.wav");
    ASSERT_TRUE(shell("sox -n -r 22050 -c 1 -b 16 " + quote(path) + " synth 0.25 sine 440"));
    const std::string serato = dir.file("_Serato_");
    dir.write("_Serato_/database V2", seratotest::database({cratevert_test::seratoPathOf(path)}));
    ::mkdir((serato + "/Subcrates").c_str(), 0755);
    const std::string qdx = serato + "/Serato Database Import.qdx";
    const std::string script = dir.write("record.py", wavrecord::kWavRecordFormScript);
    std::string log;
    const auto convert = [&] {
        const cratevert_test::Result r = cratevert_test::run({"-d:" + serato});
        EXPECT_EQ(0, r.code) << r.out << r.err;
        EXPECT_EQ(1u, cratevert_test::count(r.out, "processing track [track01.wav] ... done\n")) << r.out << r.err;
        log += "  converted: " + walkChunks(path).list + "\n";
    };
    for (const Step& step : row.steps) {
        switch (step.kind) {
        case Step::eKid3: {
            std::string line = "XDG_CONFIG_HOME=" + quote(dir.file("kid3")) + " kid3-cli";
            std::istringstream commands(step.arg);
            for (std::string command; std::getline(commands, command);)
                line += " -c " + quote(command);
            ASSERT_TRUE(shell(line + " " + quote(path) + " >/dev/null")) << step.arg;
            break;
        }
        case Step::eMutagen:
            ASSERT_TRUE(shell("/usr/bin/python3 -c " +
                              quote("import sys\nfrom mutagen.wave import WAVE\n"
                                    "from mutagen.id3 import TIT2, TPE1, COMM\np = sys.argv[1]\nf = WAVE(p)\n" +
                                    step.arg) +
                              " " + quote(path)))
                << step.arg;
            break;
        case Step::eRecord:
            ASSERT_TRUE(shell("/usr/bin/python3 " + quote(script) + " " + quote(path) + " " + step.arg +
                              " >/dev/null"))
                << step.arg;
            break;
        case Step::eConvert:
            convert();
            continue;
        }
        log += "  edited: " + walkChunks(path).list + "\n";
    }
    static const char* const kIds[] = {"INAM", "IART", "IPRD", "IGNR", "ICMT"};
    for (std::size_t i = 0; i < std::size(kIds); ++i)
        EXPECT_EQ(infoText(path, kIds[i]), row.info[i]) << kIds[i] << "\n" << log;
    EXPECT_EQ(ffprobeTag(path, "title"), row.ffprobe) << log;
    static const char* const kAttributes[] = {"TITLE", "ARTIST", "COMMENT"};
    for (std::size_t i = 0; i < std::size(kAttributes); ++i)
        EXPECT_EQ(exportedText(qdx, kAttributes[i]), row.exported[i]) << kAttributes[i] << "\n" << log;
    EXPECT_EQ(walkChunks(path).fault, "") << log;
    const std::string file = omtest::readFile(path);
    const std::string exported = omtest::readFile(qdx);
    convert();
    EXPECT_TRUE(omtest::readFile(path) == file) << "another conversion changed the file\n" << log;
    EXPECT_TRUE(omtest::readFile(qdx) == exported) << "another conversion changed the export";
}

INSTANTIATE_TEST_SUITE_P(Rows, WavSameTexts, ::testing::ValuesIn(kSameTextRows),
                         [](const ::testing::TestParamInfo<SameTextRow>& info) { return std::string(info.param.name); });
