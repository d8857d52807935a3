// A WAV's title, artist, album, genre and comment through seeded random
// sequences of edits in both its tags, with conversions of the library
// between them: after every conversion each field shows the user's newest
// value (WavUserModel.h says which), in the export, in the INFO list and in
// ffmpeg's reader; no value the user keeps in either tag is missing from the
// file; and a second conversion changes no byte of any file or of the
// export.
//
// The sequences of one start run side by side in one library: each step
// makes every sequence's edits, one round at a time, then converts the
// library twice. The edits are those users make: the linked tag library's
// (in this process: what kid3 and the players built on it do), mutagen's
// where it behaves otherwise (a tag deleted and made anew, the INFO list
// left alone), and kid3's copy of one tag into the other. Half of the texts
// they set are drawn from what the file holds or held: the other tag's text
// of the field, the field's earlier texts, a copy's, another field's, the
// file's name. ffmpeg's reader is linked too: what ffprobe shows of a file
// is what it reads.
//
// Besides the files the tag library makes, two starts are built byte by
// byte: a file an earlier version converted, whose record lists no copies,
// and a file with two INFO lists.
//
// A failing sequence is printed with its seed and its edits; to run that one
// alone, set OM_WAV_SEQUENCE_SEED to its seed.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <taglib/commentsframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/privateframe.h>
#include <taglib/textidentificationframe.h>
#include <taglib/wavfile.h>

#if defined(OM_HAVE_AVFORMAT)
extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
}
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "AudioFixture.h"
#include "CratevertProcess.h"
#include "QdxReadBack.h"
#include "SeratoFileBuilder.h"
#include "TempDir.h"
#include "WavEarlierVersion.h"
#include "WavInfoItems.h"
#include "WavUserModel.h"

using audiotest::quote;
using audiotest::shell;
using wavmodel::kFields;
using wavmodel::UserModel;

namespace {

constexpr int kSequencesPerStart = 50;
// Conversions after the first, each after a step of edits.
constexpr int kSteps = 5;

// The sequences of each start and their steps; OM_WAV_SEQUENCES and
// OM_WAV_SEQUENCE_STEPS ask for more of them, for a longer search.
int setting(const char* pName, int nDefault)
{
    const char* p = std::getenv(pName);
    const int n = p ? std::atoi(p) : 0;
    return n > 0 ? n : nDefault;
}

enum class Start { eNone, eInfo, eId3, eBothEqual, eBothDifferent, eBext, eEarlier, eTwoLists };

const char* startName(Start s)
{
    switch (s) {
    case Start::eNone: return "NoTags";
    case Start::eInfo: return "InfoOnly";
    case Start::eId3: return "Id3Only";
    case Start::eBothEqual: return "BothEqual";
    case Start::eBothDifferent: return "BothDifferent";
    case Start::eBext: return "Bext";
    case Start::eEarlier: return "EarlierRecord";
    case Start::eTwoLists: return "TwoInfoLists";
    }
    return "";
}

// ---------------------------------------------------------------- the file

using wavtest::u32le;

const char* const kInfoIds[kFields] = {"INAM", "IART", "IPRD", "IGNR", "ICMT"};
const char* const kId3Ids[kFields] = {"TIT2", "TPE1", "TALB", "TCON", "COMM"};

std::vector<std::string> infoTexts(const std::string& file)
{
    return wavtest::infoTexts(file, {kInfoIds, kInfoIds + kFields});
}

// The chunks of the RIFF body ("fmt  data LIST[OZTX OMZD]"), and whether
// every size adds up.
std::string chunkLine(const std::string& file, bool& bSound)
{
    bSound = file.size() >= 12 && file.compare(0, 4, "RIFF") == 0 && u32le(file, 4) == file.size() - 8;
    std::string line;
    for (std::size_t u = 12; bSound && u < file.size();) {
        if (file.size() - u < 8 || u32le(file, u + 4) > file.size() - u - 8) {
            bSound = false;
            break;
        }
        const std::uint32_t size = u32le(file, u + 4);
        line += (line.empty() ? "" : " ") + file.substr(u, 4);
        if (file.compare(u, 4, "LIST") == 0) {
            bSound = size >= 4;
            line += "[";
            for (std::size_t v = u + 12; bSound && v < u + 8 + size;) {
                const std::size_t end = u + 8 + size;
                if (end - v < 8 || u32le(file, v + 4) > end - v - 8) {
                    bSound = false;
                    break;
                }
                line += (v == u + 12 ? "" : " ") + file.substr(v, 4);
                v += 8 + std::size_t(u32le(file, v + 4)) + (u32le(file, v + 4) & 1);
            }
            line += "]";
        }
        u += 8 + std::size_t(size) + (size & 1);
    }
    return line;
}

// The number of INFO lists of the RIFF body.
int infoListCount(const std::string& file)
{
    int n = 0;
    for (std::size_t u = 12; u + 8 <= file.size();) {
        const std::uint32_t size = u32le(file, u + 4);
        if (size > file.size() - u - 8)
            break;
        n += file.compare(u, 4, "LIST") == 0 && size >= 4 && file.compare(u + 8, 4, "INFO") == 0;
        u += 8 + std::size_t(size) + (size & 1);
    }
    return n;
}

struct Id3State {
    std::vector<std::string> texts = std::vector<std::string>(kFields);
    bool bChunk = false; // an "id3 " (or "ID3 ") chunk
    bool bFrames = false; // one that holds a frame
};

std::string fieldOf(TagLib::Tag* tag, int f)
{
    switch (f) {
    case wavmodel::eTitle: return tag->title().to8Bit(true);
    case wavmodel::eArtist: return tag->artist().to8Bit(true);
    case wavmodel::eAlbum: return tag->album().to8Bit(true);
    case wavmodel::eGenre: return tag->genre().to8Bit(true);
    default: return tag->comment().to8Bit(true);
    }
}

void setField(TagLib::Tag* tag, int f, const std::string& text)
{
    const TagLib::String s(text, TagLib::String::UTF8);
    switch (f) {
    case wavmodel::eTitle: tag->setTitle(s); break;
    case wavmodel::eArtist: tag->setArtist(s); break;
    case wavmodel::eAlbum: tag->setAlbum(s); break;
    case wavmodel::eGenre: tag->setGenre(s); break;
    default: tag->setComment(s); break;
    }
}

Id3State id3State(const std::string& path, const std::string& file)
{
    Id3State state;
    for (std::size_t u = 12; u + 8 <= file.size();) {
        const std::uint32_t size = u32le(file, u + 4);
        if (file.compare(u, 4, "id3 ") == 0 || file.compare(u, 4, "ID3 ") == 0)
            state.bChunk = true;
        if (size > file.size() - u - 8)
            break;
        u += 8 + std::size_t(size) + (size & 1);
    }
    TagLib::RIFF::WAV::File wav(path.c_str(), false);
    if (wav.isValid() && wav.hasID3v2Tag()) {
        TagLib::ID3v2::Tag* tag = wav.ID3v2Tag();
        state.bFrames = !tag->frameList().isEmpty();
        for (int f = 0; f < kFields; ++f)
            state.texts[static_cast<std::size_t>(f)] = fieldOf(tag, f);
    }
    return state;
}

// What ffmpeg's reader (ffprobe's) takes for the title; false when it does
// not open the file.
bool ffmpegTitle(const std::string& path, std::string& title)
{
    title.clear();
#if defined(OM_HAVE_AVFORMAT)
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) != 0)
        return false;
    const bool bRead = avformat_find_stream_info(context, nullptr) >= 0;
    if (const AVDictionaryEntry* entry = av_dict_get(context->metadata, "title", nullptr, 0))
        title = entry->value;
    avformat_close_input(&context);
    return bRead;
#else
    (void)path;
    return false;
#endif
}

// ---------------------------------------------------------------- the edits

enum class Op {
    eId3Set,        // the field set (the tag library, or mutagen)
    eId3Clear,      // the tag library's frames: the field's frame holds no text (mutagen writes none such)
    eId3Remove,     // the field's frames removed (the tag library, or mutagen)
    eId3RemoveTag,  // the whole ID3v2 tag removed (the tag library's strip, or mutagen)
    eId3Rebuild,    // mutagen: the tag deleted, a new one of other values made
    eId3Remake,     // mutagen: the tag deleted, a new one of the values it held made
    eInfoSet,       // the tag library: the INFO field set (or changed)
    eInfoClear,     // the tag library: the INFO field set to an empty text
    eInfoRemove,    // the tag library: the INFO field removed
    eInfoRemoveTag, // the tag library: the INFO list removed
    eInfoRebuild,   // the tag library: the INFO list removed, a new one made
    eInfoRemake,    // the tag library: the INFO list removed, the values it read set again
    eBothSet,       // the tag library: fields set in both tags at once
    eCopyToInfo,    // kid3: the ID3v2 tag copied and pasted into the INFO list
    eCopyToId3,     // kid3: the INFO list copied and pasted into the ID3v2 tag
    eRename,        // the file renamed (and listed under its new name)
};

enum class Tool { eTagLib, eMutagen, eKid3, eNone };

struct Edit {
    Op op;
    int field = 0;
    Tool tool = Tool::eTagLib;
    std::vector<std::pair<int, std::string>> values;

    std::string describe() const
    {
        static const char* const kOps[] = {"id3 set",          "id3 clear",        "id3 remove",  "id3 remove tag",
                                           "id3 rebuild",      "id3 remake",       "info set",    "info clear",
                                           "info remove",      "info remove tag",  "info rebuild", "info remake",
                                           "both set",         "copy id3 to info", "copy info to id3", "rename"};
        static const char* const kTools[] = {" (tag library)", " (mutagen)", " (kid3)", ""};
        std::string s = std::string(kOps[static_cast<int>(op)]) + kTools[static_cast<int>(tool)];
        if (op == Op::eId3Set || op == Op::eId3Clear || op == Op::eId3Remove || op == Op::eInfoSet ||
            op == Op::eInfoClear || op == Op::eInfoRemove)
            s += std::string(" ") + wavmodel::fieldName(field);
        for (const auto& [f, text] : values)
            s += std::string(" ") + wavmodel::fieldName(f) + "='" + text + "'";
        return s;
    }
};

// A frame of the field that holds no text, as taggers that keep a cleared
// field's frame write it.
void emptyFrame(TagLib::ID3v2::Tag* tag, int f)
{
    tag->removeFrames(kId3Ids[f]);
    if (f == wavmodel::eComment) {
        auto* frame = new TagLib::ID3v2::CommentsFrame(TagLib::String::UTF8);
        frame->setText(TagLib::String());
        tag->addFrame(frame);
    } else {
        auto* frame = new TagLib::ID3v2::TextIdentificationFrame(kId3Ids[f], TagLib::String::UTF8);
        frame->setText(TagLib::String());
        tag->addFrame(frame);
    }
}

// The tag library's edits, made and saved as kid3 saves a WAV file (both
// tags).
bool tagLibEdit(const std::string& path, const Edit& edit)
{
    TagLib::RIFF::WAV::File wav(path.c_str(), false);
    if (!wav.isValid())
        return false;
    switch (edit.op) {
    case Op::eId3Set:
        setField(wav.ID3v2Tag(), edit.field, edit.values.front().second);
        break;
    case Op::eId3Clear:
        emptyFrame(wav.ID3v2Tag(), edit.field);
        break;
    case Op::eId3Remove:
        setField(wav.ID3v2Tag(), edit.field, std::string());
        break;
    case Op::eId3RemoveTag:
        wav.strip(TagLib::RIFF::WAV::File::ID3v2);
        return true;
    case Op::eInfoSet:
        setField(wav.InfoTag(), edit.field, edit.values.front().second);
        break;
    case Op::eInfoClear:
        setField(wav.InfoTag(), edit.field, std::string());
        break;
    case Op::eInfoRemove:
        wav.InfoTag()->removeField(kInfoIds[edit.field]);
        break;
    case Op::eInfoRemoveTag:
        wav.strip(TagLib::RIFF::WAV::File::Info);
        return true;
    case Op::eInfoRebuild:
        wav.strip(TagLib::RIFF::WAV::File::Info);
        for (const auto& [f, text] : edit.values)
            setField(wav.InfoTag(), f, text);
        break;
    case Op::eInfoRemake: {
        // What it shows of the list (the first one) is what it sets again.
        std::array<std::string, kFields> shown;
        for (int f = 0; f < kFields; ++f)
            shown[static_cast<std::size_t>(f)] = fieldOf(wav.InfoTag(), f);
        wav.strip(TagLib::RIFF::WAV::File::Info);
        for (int f = 0; f < kFields; ++f)
            setField(wav.InfoTag(), f, shown[static_cast<std::size_t>(f)]);
        break;
    }
    case Op::eBothSet:
        // What a tag joining both does: each of its tags set.
        for (const auto& [f, text] : edit.values) {
            setField(wav.ID3v2Tag(), f, text);
            setField(wav.InfoTag(), f, text);
        }
        break;
    default:
        return false;
    }
    return wav.save();
}

// One line of the mutagen script's input: the operation, the file, then
// field and text pairs, separated by tabs.
std::string mutagenLine(const std::string& path, const Edit& edit)
{
    std::string line;
    switch (edit.op) {
    case Op::eId3Set: line = "set"; break;
    case Op::eId3Remove: line = "remove"; break;
    case Op::eId3RemoveTag: line = "delete"; break;
    case Op::eId3Remake: line = "remake"; break;
    default: line = "rebuild"; break;
    }
    line += "\t" + path;
    if (edit.op == Op::eId3Remove)
        line += std::string("\t") + wavmodel::fieldName(edit.field);
    if (edit.op != Op::eId3Remake) {
        for (const auto& [f, text] : edit.values)
            line += std::string("\t") + wavmodel::fieldName(f) + "\t" + text;
    }
    return line + "\n";
}

constexpr char kMutagenScript[] = R"(import sys
from mutagen.wave import WAVE
from mutagen.id3 import TIT2, TPE1, TALB, TCON, COMM
ids = {'title': 'TIT2', 'artist': 'TPE1', 'album': 'TALB', 'genre': 'TCON', 'comment': 'COMM'}
def frame(field, text):
    if field == 'comment':
        return COMM(encoding=3, lang='eng', desc='', text=[text])
    return {'title': TIT2, 'artist': TPE1, 'album': TALB, 'genre': TCON}[field](encoding=3, text=[text])
def shown(tags):
    values = []
    if tags is None:
        return values
    for field, id in ids.items():
        if id == 'COMM':
            texts = [str(c) for c in tags.getall('COMM') if c.desc == '']
        else:
            texts = [str(tags[id])] if id in tags else []
        if texts and texts[0]:
            values.append((field, texts[0]))
    return values
for line in open(sys.argv[1], encoding='utf-8'):
    parts = line.rstrip('\n').split('\t')
    op, path = parts[0], parts[1]
    f = WAVE(path)
    if op == 'set':
        if f.tags is None:
            f.add_tags()
        f.tags.delall(ids[parts[2]])
        f.tags.add(frame(parts[2], parts[3]))
        f.save()
    elif op == 'remove':
        if f.tags is not None:
            f.tags.delall(ids[parts[2]])
            f.save()
    elif op == 'delete':
        f.delete()
    else:
        values = shown(f.tags) if op == 'remake' else [(parts[i], parts[i + 1]) for i in range(2, len(parts), 2)]
        f.delete()
        f = WAVE(path)
        f.add_tags()
        for field, text in values:
            f.tags.add(frame(field, text))
        f.save()
print('ok')
)";

// ---------------------------------------------------------------- a sequence

struct Sequence {
    unsigned seed = 0;
    std::mt19937 rng;
    std::string name; // the file's name without ".wav"
    std::string path;
    UserModel model;
    int nValues = 0;
    int nRenames = 0;
    int nStepEdits = 0;
    // Every text the file held, in either tag, and its names; the texts
    // each field held.
    std::set<std::string> held;
    std::array<std::vector<std::string>, kFields> fieldTexts;
    std::string log;     // what was done so far
    std::string failure; // the first check that failed
    std::string fileAfterConversion;

    Sequence(unsigned s, bool bBext) : seed(s), rng(s), model(bBext) {}

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
    std::string newValue(int f)
    {
        static const char* const kWords[] = {"Title", "Artist", "Album", "Genre", "Comment"};
        return std::string(kWords[f]) + " " + std::to_string(seed) + "-" + std::to_string(++nValues);
    }
    void fail(const std::string& what)
    {
        if (failure.empty())
            failure = what;
    }
    // Notes a text the file holds in a field.
    void hold(int f, const std::string& text)
    {
        if (text.empty())
            return;
        held.insert(text);
        std::vector<std::string>& texts = fieldTexts[static_cast<std::size_t>(f)];
        if (std::find(texts.begin(), texts.end(), text) == texts.end())
            texts.push_back(text);
    }
};

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A text for a field of the ID3v2 tag (side 0), the INFO list (1) or both
// (2): half of the time one the file holds or held, else a new one.
std::string drawText(Sequence& s, int f, int side)
{
    if (s.pick(2) == 0)
        return s.newValue(f);
    const UserModel& m = s.model;
    std::vector<std::vector<std::string>> kinds(5);
    // The other tag's text of the field.
    if (side != 0 && !m.id3Text(f).empty())
        kinds[0].push_back(m.id3Text(f));
    if (side != 1 && !m.infoText(f).empty())
        kinds[0].push_back(m.infoText(f));
    // The field's earlier texts.
    kinds[1] = s.fieldTexts[static_cast<std::size_t>(f)];
    for (int g = 0; g < kFields; ++g) {
        // A copy's text, and another field's.
        if (m.infoIsCopy(g))
            kinds[2].push_back(m.infoText(g));
        if (g != f) {
            for (const std::string& text : {m.id3Text(g), m.infoText(g)}) {
                if (!text.empty())
                    kinds[3].push_back(text);
            }
        }
    }
    // The file's name.
    kinds[4].push_back(s.name);
    // The other tag's text counts twice: where it meets, the converter must
    // tell who wrote which.
    std::vector<const std::vector<std::string>*> some;
    for (const std::vector<std::string>& kind : kinds) {
        if (!kind.empty())
            some.insert(some.end(), &kind == &kinds[0] ? 2 : 1, &kind);
    }
    const std::vector<std::string>& kind = *some[static_cast<std::size_t>(s.pick(static_cast<int>(some.size())))];
    return kind[static_cast<std::size_t>(s.pick(static_cast<int>(kind.size())))];
}

// One to three fields and their texts.
std::vector<std::pair<int, std::string>> drawValues(Sequence& s, int side)
{
    std::vector<std::pair<int, std::string>> values;
    int nFields = 1 + s.pick(3);
    std::array<int, kFields> order = {0, 1, 2, 3, 4};
    std::shuffle(order.begin(), order.end(), s.rng);
    std::sort(order.begin(), order.begin() + nFields);
    for (int i = 0; i < nFields; ++i)
        values.push_back({order[static_cast<std::size_t>(i)], drawText(s, order[static_cast<std::size_t>(i)], side)});
    return values;
}

// The next edit of a sequence, drawn from what its model holds.
Edit drawEdit(Sequence& s)
{
    static const struct {
        Op op;
        int weight;
    } kOps[] = {{Op::eId3Set, 14},    {Op::eId3Clear, 3},      {Op::eId3Remove, 8},   {Op::eId3RemoveTag, 3},
                {Op::eId3Rebuild, 4}, {Op::eId3Remake, 3},     {Op::eInfoSet, 14},    {Op::eInfoClear, 3},
                {Op::eInfoRemove, 4}, {Op::eInfoRemoveTag, 3}, {Op::eInfoRebuild, 3}, {Op::eInfoRemake, 3},
                {Op::eBothSet, 5},    {Op::eCopyToInfo, 4},    {Op::eCopyToId3, 4},   {Op::eRename, 3}};
    int total = 0;
    for (const auto& o : kOps)
        total += o.weight;
    int n = s.pick(total);
    Edit edit{Op::eRename, 0, Tool::eNone, {}};
    for (const auto& o : kOps) {
        if (n < o.weight) {
            edit.op = o.op;
            break;
        }
        n -= o.weight;
    }
    const UserModel& m = s.model;
    // Half of the time a field whose two tags meet, where there is one: what
    // an edit of it leaves shows who wrote which.
    std::vector<int> meeting;
    for (int f = 0; f < kFields; ++f) {
        if (!m.infoText(f).empty() && m.infoText(f) == m.id3Text(f))
            meeting.push_back(f);
    }
    edit.field = !meeting.empty() && s.pick(2) == 0
                     ? meeting[static_cast<std::size_t>(s.pick(static_cast<int>(meeting.size())))]
                     : s.pick(kFields);
    const bool bMutagen = s.pick(2) == 1;
    switch (edit.op) {
    case Op::eId3Set:
        edit.tool = bMutagen ? Tool::eMutagen : Tool::eTagLib;
        edit.values.push_back({edit.field, drawText(s, edit.field, 0)});
        break;
    case Op::eId3Remove:
    case Op::eId3RemoveTag:
        edit.tool = bMutagen ? Tool::eMutagen : Tool::eTagLib;
        break;
    case Op::eId3Rebuild:
        edit.tool = Tool::eMutagen;
        edit.values = drawValues(s, 0);
        break;
    case Op::eId3Remake:
        edit.tool = Tool::eMutagen;
        for (int f = 0; f < kFields; ++f) {
            if (!m.id3Text(f).empty())
                edit.values.push_back({f, m.id3Text(f)});
        }
        break;
    case Op::eInfoSet:
        edit.values.push_back({edit.field, drawText(s, edit.field, 1)});
        edit.tool = Tool::eTagLib;
        break;
    case Op::eInfoRebuild:
        edit.values = drawValues(s, 1);
        edit.tool = Tool::eTagLib;
        break;
    case Op::eInfoRemake:
        for (int f = 0; f < kFields; ++f) {
            if (!m.firstListText(f).empty())
                edit.values.push_back({f, m.firstListText(f)});
        }
        edit.tool = Tool::eTagLib;
        break;
    case Op::eBothSet:
        edit.values = drawValues(s, 2);
        edit.values.resize(std::min<std::size_t>(edit.values.size(), 2));
        edit.tool = Tool::eTagLib;
        break;
    case Op::eCopyToInfo:
        for (int f = 0; f < kFields; ++f) {
            if (!m.id3Text(f).empty())
                edit.values.push_back({f, m.id3Text(f)});
        }
        edit.tool = Tool::eKid3;
        break;
    case Op::eCopyToId3:
        for (int f = 0; f < kFields; ++f) {
            if (!m.firstListText(f).empty())
                edit.values.push_back({f, m.firstListText(f)});
        }
        edit.tool = Tool::eKid3;
        break;
    case Op::eRename:
        edit.tool = Tool::eNone;
        break;
    default:
        edit.tool = Tool::eTagLib;
        break;
    }
    return edit;
}

// Takes a made edit into the model; bSaved: kid3 saved the file (it does
// only where its paste changed it).
void takeEdit(Sequence& s, const Edit& edit, bool bSaved)
{
    UserModel& m = s.model;
    const int f = edit.field;
    switch (edit.op) {
    case Op::eId3Set:
        if (edit.tool == Tool::eMutagen) {
            m.setId3(f, edit.values.front().second);
            m.mutagenSave();
        } else {
            m.tagLibOpen();
            m.setId3(f, edit.values.front().second);
            m.tagLibSave();
        }
        break;
    case Op::eId3Clear:
        m.tagLibOpen();
        m.emptyId3(f);
        m.tagLibSave();
        break;
    case Op::eId3Remove:
        if (edit.tool == Tool::eMutagen) {
            // mutagen saves nothing in a file without an ID3v2 tag.
            if (m.id3Chunk()) {
                m.removeId3(f);
                m.mutagenSave();
            }
        } else {
            m.tagLibOpen();
            m.removeId3(f);
            m.tagLibSave();
        }
        break;
    case Op::eId3RemoveTag:
        if (edit.tool == Tool::eMutagen)
            m.mutagenDelete();
        else
            m.tagLibStripId3();
        break;
    case Op::eId3Rebuild:
    case Op::eId3Remake:
        m.mutagenDelete();
        for (const auto& [g, text] : edit.values)
            m.setId3(g, text);
        m.mutagenSave();
        break;
    case Op::eInfoSet:
        m.tagLibOpen();
        m.setInfo(f, edit.values.front().second);
        m.tagLibSave();
        break;
    case Op::eInfoClear:
    case Op::eInfoRemove:
        m.tagLibOpen();
        m.removeInfo(f);
        m.tagLibSave();
        break;
    case Op::eInfoRemoveTag:
        m.tagLibStripInfo();
        break;
    case Op::eInfoRebuild:
    case Op::eInfoRemake:
        m.tagLibOpen();
        m.tagLibRebuildInfo();
        for (const auto& [g, text] : edit.values)
            m.setInfo(g, text);
        m.tagLibSave();
        break;
    case Op::eBothSet:
        m.tagLibOpen();
        for (const auto& [g, text] : edit.values) {
            m.setId3(g, text);
            m.setInfo(g, text);
        }
        m.tagLibSave();
        break;
    case Op::eCopyToInfo:
    case Op::eCopyToId3:
        if (bSaved) {
            m.tagLibOpen();
            if (edit.op == Op::eCopyToInfo)
                m.pasteId3IntoInfo();
            else
                m.pasteInfoIntoId3();
            m.tagLibSave();
        }
        break;
    case Op::eRename:
        break;
    }
    for (const auto& [g, text] : edit.values)
        s.hold(g, text);
}

// The start's values, as edits of the tag library.
std::vector<Edit> startEdits(Sequence& s, Start start)
{
    std::vector<Edit> edits;
    const auto id3 = [&](int f, const std::string& text) {
        edits.push_back(Edit{Op::eId3Set, f, Tool::eTagLib, {{f, text}}});
    };
    const auto info = [&](int f, const std::string& text) {
        edits.push_back(Edit{Op::eInfoSet, f, Tool::eTagLib, {{f, text}}});
    };
    const int nMask = 1 + s.pick((1 << kFields) - 1);
    for (int f = 0; f < kFields; ++f) {
        const bool bField = (nMask & (1 << f)) != 0;
        switch (start) {
        case Start::eInfo:
            if (bField)
                info(f, s.newValue(f));
            break;
        case Start::eId3:
            if (bField)
                id3(f, s.newValue(f));
            break;
        case Start::eBothEqual:
            if (bField) {
                const std::string text = s.newValue(f);
                info(f, text);
                id3(f, text);
            }
            break;
        case Start::eBothDifferent:
            if (bField) {
                info(f, s.newValue(f));
                id3(f, s.newValue(f));
            }
            break;
        case Start::eBext:
            switch (s.pick(5)) {
            case 1: info(f, s.newValue(f)); break;
            case 2: id3(f, s.newValue(f)); break;
            case 3: {
                const std::string text = s.newValue(f);
                info(f, text);
                id3(f, text);
                break;
            }
            case 4:
                info(f, s.newValue(f));
                id3(f, s.newValue(f));
                break;
            default: break;
            }
            break;
        default:
            break;
        }
    }
    return edits;
}

// Gives a file an ID3v2 tag of these texts ("" for none) and, with a
// record, our frame holding it; false where the tag library fails.
bool writeId3(const std::string& path, const std::array<std::string, kFields>& texts, const std::string& record,
              bool bRecord)
{
    TagLib::RIFF::WAV::File wav(path.c_str(), false);
    if (!wav.isValid())
        return false;
    for (int f = 0; f < kFields; ++f) {
        if (!texts[static_cast<std::size_t>(f)].empty())
            setField(wav.ID3v2Tag(), f, texts[static_cast<std::size_t>(f)]);
    }
    if (bRecord) {
        auto* frame = new TagLib::ID3v2::PrivateFrame();
        frame->setOwner("ZENDRIX4 INFO");
        frame->setData(TagLib::ByteVector(record.data(), static_cast<unsigned>(record.size())));
        wav.ID3v2Tag()->addFrame(frame);
    }
    return wav.save();
}

// A file the version before the record listed its copies converted: what
// it left of each field, with or without an "id3 " chunk (where the list
// may carry copies of every field, else of the title alone), its items in
// its own bytes or a tagger's.
bool buildEarlier(Sequence& s, const std::string& tone)
{
    const bool bId3 = s.pick(4) != 0;
    const bool bCopies = bId3 && s.pick(2) == 1;
    std::array<wavmodel::EarlierField, kFields> fields;
    for (int f = 0; f < kFields; ++f) {
        wavmodel::EarlierField& field = fields[static_cast<std::size_t>(f)];
        // Texts the same in both tags, a copy or the user's, come twice as
        // often: the version's record tells them apart by nothing else.
        const int nKind = bId3 ? s.pick(6) : 2 * s.pick(2);
        switch (nKind == 5 ? 3 : nKind) {
        case 1: // the ID3v2 tag's, which the version copied where it copied the field
            field.id3 = drawText(s, f, 0);
            if (bCopies || f == wavmodel::eTitle) {
                field.info = field.id3;
                field.bOwnBytes = s.pick(4) != 0;
            }
            break;
        case 2: // the list's alone
            field.info = drawText(s, f, 1);
            field.bOwnBytes = s.pick(4) == 0;
            break;
        case 3: // the same in both, a copy or the user's
            field.info = field.id3 = drawText(s, f, 2);
            field.bOwnBytes = s.pick(2) == 0;
            break;
        case 4: // different ones
            field.info = drawText(s, f, 1);
            field.id3 = drawText(s, f, 0);
            if (field.id3 == field.info)
                field.id3 = s.newValue(f);
            field.bOwnBytes = s.pick(4) == 0;
            break;
        default:
            break;
        }
        s.hold(f, field.info);
        s.hold(f, field.id3);
    }
    std::vector<wavearlier::RecordEntry> entries;
    std::string items;
    std::array<std::string, kFields> id3;
    for (int f = 0; f < kFields; ++f) {
        const wavmodel::EarlierField& field = fields[static_cast<std::size_t>(f)];
        entries.push_back({kInfoIds[f], field.info, field.id3});
        if (!field.info.empty())
            items += wavearlier::textItem(kInfoIds[f], field.info, field.bOwnBytes);
        id3[static_cast<std::size_t>(f)] = field.id3;
    }
    const std::string record = wavearlier::recordBytes(entries, bCopies);
    std::string log = std::string("  start ") + startName(Start::eEarlier) + (bId3 ? "" : " without an ID3v2 tag") +
                      (bCopies ? ", the list carries copies" : "") + "\n";
    for (int f = 0; f < kFields; ++f) {
        const wavmodel::EarlierField& field = fields[static_cast<std::size_t>(f)];
        if (!field.info.empty() || !field.id3.empty())
            log += std::string("    ") + wavmodel::fieldName(f) + ": info '" + field.info + "'" +
                   (field.info.empty() ? "" : field.bOwnBytes ? " (our bytes)" : " (a tagger's bytes)") +
                   ", id3 '" + field.id3 + "'\n";
    }
    s.log += log;
    writeFile(s.path, tone);
    if (bId3 && !writeId3(s.path, id3, record, !record.empty()))
        return false;
    std::string file = omtest::readFile(s.path);
    wavearlier::appendChunks(file, wavearlier::infoList(items) +
                                       (!bId3 && !record.empty() ? wavearlier::chunk("OZIR", record) : ""));
    writeFile(s.path, file);
    s.model.startEarlier(fields, bId3, bCopies);
    return true;
}

// A file of two INFO lists that another tool wrote, beside an ID3v2 tag.
bool buildTwoLists(Sequence& s, const std::string& tone)
{
    std::array<std::string, kFields> first, second, id3;
    do {
        for (int f = 0; f < kFields; ++f) {
            const std::size_t u = static_cast<std::size_t>(f);
            first[u] = second[u] = std::string();
            switch (s.pick(5)) {
            case 1: first[u] = drawText(s, f, 1); break;
            case 2: second[u] = drawText(s, f, 1); break;
            case 3: first[u] = second[u] = drawText(s, f, 1); break;
            case 4:
                first[u] = drawText(s, f, 1);
                second[u] = s.newValue(f);
                break;
            default: break;
            }
            s.hold(f, first[u]);
            s.hold(f, second[u]);
        }
    } while (std::all_of(first.begin(), first.end(), [](const std::string& t) { return t.empty(); }) ||
             std::all_of(second.begin(), second.end(), [](const std::string& t) { return t.empty(); }));
    for (int f = 0; f < kFields; ++f) {
        const std::size_t u = static_cast<std::size_t>(f);
        id3[u] = s.pick(2) == 0 ? drawText(s, f, 0) : std::string();
        s.hold(f, id3[u]);
    }
    std::string items[2];
    s.log += std::string("  start ") + startName(Start::eTwoLists) + "\n";
    for (int f = 0; f < kFields; ++f) {
        const std::size_t u = static_cast<std::size_t>(f);
        if (!first[u].empty())
            items[0] += wavearlier::textItem(kInfoIds[f], first[u], s.pick(2) == 0);
        if (!second[u].empty())
            items[1] += wavearlier::textItem(kInfoIds[f], second[u], s.pick(2) == 0);
        if (!first[u].empty() || !second[u].empty() || !id3[u].empty())
            s.log += std::string("    ") + wavmodel::fieldName(f) + ": first list '" + first[u] +
                     "', second list '" + second[u] + "', id3 '" + id3[u] + "'\n";
    }
    writeFile(s.path, tone);
    if (std::any_of(id3.begin(), id3.end(), [](const std::string& t) { return !t.empty(); }) &&
        !writeId3(s.path, id3, std::string(), false))
        return false;
    std::string file = omtest::readFile(s.path);
    wavearlier::appendChunks(file, wavearlier::chunk("LIST", "INFO" + items[0]) +
                                       wavearlier::chunk("LIST", "INFO" + items[1]));
    writeFile(s.path, file);
    s.model.startTwoLists(first, second, id3);
    return true;
}

class WavEditSequence : public ::testing::TestWithParam<Start> {};

} // namespace

TEST_P(WavEditSequence, NewestValueOfTheUserWins)
{
#if !defined(OM_HAVE_AVFORMAT)
    GTEST_SKIP() << "ffmpeg's libavformat is not there to build against";
#else
    if (!shell("command -v sox && command -v ffmpeg && command -v kid3-cli && "
               "/usr/bin/python3 -c 'import mutagen' >/dev/null 2>&1"))
        GTEST_SKIP() << "sox, ffmpeg, kid3-cli or python3-mutagen is not installed";
    av_log_set_level(AV_LOG_QUIET);
    const Start start = GetParam();
    const int nStart = static_cast<int>(start);
    unsigned onlySeed = 0;
    if (const char* p = std::getenv("OM_WAV_SEQUENCE_SEED"))
        onlySeed = static_cast<unsigned>(std::strtoul(p, nullptr, 10));

    omtest::TempDir dir;
    const std::string music = dir.file("music");
    ASSERT_EQ(0, ::mkdir(music.c_str(), 0755));
    const std::string serato = dir.file("_Serato_");
    ASSERT_EQ(0, ::mkdir(serato.c_str(), 0755));
    ASSERT_EQ(0, ::mkdir((serato + "/Subcrates").c_str(), 0755));
    // kid3's settings: its defaults, in a folder of the test's.
    const std::string home = dir.file("home");
    ASSERT_EQ(0, ::mkdir(home.c_str(), 0755));
    const std::string qdx = serato + "/Serato Database Import.qdx";
    const std::string script = dir.write("edits.py", kMutagenScript);
    const std::string tone = dir.file("tone.wav");
    ASSERT_TRUE(shell(start == Start::eBext
                          ? "ffmpeg -v error -f lavfi -i sine=frequency=440:duration=0.05 -ac 2 -map_metadata -1 "
                            "-fflags +bitexact -write_bext 1 " + quote(tone)
                          : "sox -n -r 44100 -c 2 -b 16 " + quote(tone) + " synth 0.05 sine 440"));
    const std::string toneBytes = omtest::readFile(tone);

    std::vector<Sequence> sequences;
    const int nSequences = setting("OM_WAV_SEQUENCES", kSequencesPerStart);
    const int nSteps = setting("OM_WAV_SEQUENCE_STEPS", kSteps);
    sequences.reserve(static_cast<std::size_t>(nSequences));
    for (int i = 0; i < nSequences; ++i) {
        const unsigned seed = 100000u * static_cast<unsigned>(nStart + 1) + static_cast<unsigned>(i);
        if (onlySeed != 0 && seed != onlySeed)
            continue;
        sequences.emplace_back(seed, start == Start::eBext);
    }
    if (sequences.empty())
        GTEST_SKIP() << "no sequence of this start has the seed " << onlySeed;

    int nEdits = 0;
    int nTextEdits = 0;
    int nHeldTextEdits = 0;
    int nConversions = 0;
    // Makes every sequence's edits, one round at a time (`next` gives a
    // sequence's edit of the round, false for none): the tag library's in
    // this process, mutagen's in one run of the script, kid3's in one run of
    // kid3-cli; then takes each into its sequence's model. kid3 saves a file
    // only where its paste changed it, which hangs also on what it makes of
    // the items and frames it knows no field of: whether it saved is taken
    // from the file's bytes.
    const auto makeEdits = [&](const std::function<bool(Sequence&, std::size_t, Edit&)>& next) {
        for (std::size_t round = 0;; ++round) {
            std::vector<std::pair<Sequence*, Edit>> edits;
            for (Sequence& s : sequences) {
                Edit edit{Op::eRename, 0, Tool::eNone, {}};
                if (next(s, round, edit))
                    edits.push_back({&s, edit});
            }
            if (edits.empty())
                break;
            std::string lines;
            std::string kid3;
            std::map<Sequence*, std::string> before;
            for (auto& [pSequence, edit] : edits) {
                Sequence& s = *pSequence;
                s.log += "    " + edit.describe() + "\n";
                ++nEdits;
                // Whether it sets a text the file held, in either tag, of
                // any field, or its name.
                bool bText = false;
                bool bHeld = false;
                for (const auto& [f, text] : edit.values) {
                    bText = true;
                    bHeld = bHeld || s.held.count(text) != 0;
                }
                nTextEdits += bText;
                nHeldTextEdits += bHeld;
                if (edit.tool == Tool::eNone) {
                    const std::string name = "s" + std::to_string(s.seed) + " r" + std::to_string(++s.nRenames);
                    const std::string path = music + "/" + name + ".wav";
                    if (std::rename(s.path.c_str(), path.c_str()) != 0)
                        s.fail("the rename failed");
                    s.name = name;
                    s.path = path;
                    s.held.insert(name);
                } else if (edit.tool == Tool::eMutagen) {
                    lines += mutagenLine(s.path, edit);
                } else if (edit.tool == Tool::eKid3) {
                    before[&s] = omtest::readFile(s.path);
                    kid3 += " -c " + quote("select \"" + s.name + ".wav\"") + " -c " +
                            quote(edit.op == Op::eCopyToInfo ? "copy 2" : "copy 3") + " -c " +
                            quote(edit.op == Op::eCopyToInfo ? "paste 3" : "paste 2") + " -c save -c " +
                            quote("select none");
                } else if (!tagLibEdit(s.path, edit)) {
                    s.fail("the tag library's edit failed: " + edit.describe());
                }
            }
            if (!lines.empty()) {
                const std::string input = dir.write("edits.txt", lines);
                std::string out;
                ASSERT_TRUE(shell("/usr/bin/python3 " + quote(script) + " " + quote(input) + " 2>&1", &out) &&
                            out == "ok\n")
                    << out;
            }
            if (!kid3.empty()) {
                std::string out;
                ASSERT_TRUE(shell("cd " + quote(music) + " && HOME=" + quote(home) + " XDG_CONFIG_HOME=" +
                                      quote(home + "/.config") + " kid3-cli" + kid3 + " . 2>&1",
                                  &out))
                    << out;
            }
            for (auto& [pSequence, edit] : edits) {
                const auto saved = before.find(pSequence);
                const bool bSaved = saved != before.end() && omtest::readFile(pSequence->path) != saved->second;
                if (edit.tool == Tool::eKid3 && !bSaved)
                    pSequence->log += "      (kid3 saved nothing: the paste changed no value)\n";
                takeEdit(*pSequence, edit, bSaved);
            }
        }
    };
    // Lists every file in "database V2" and converts the library.
    const auto convert = [&]() -> cratevert_test::Result {
        std::vector<std::u16string> paths;
        for (const Sequence& s : sequences)
            paths.push_back(cratevert_test::seratoPathOf(s.path));
        dir.write("_Serato_/database V2", seratotest::database(paths));
        return cratevert_test::run({"-d:" + serato});
    };
    // Whether the file's tags are what the model says the tools made of
    // them.
    const auto checkTools = [&](Sequence& s, const std::string& file, const Id3State& id3, const char* pWhen) {
        const std::vector<std::string> info = infoTexts(file);
        const std::string when = std::string(" ") + pWhen + ", not what the model says the edits left";
        for (int f = 0; f < kFields; ++f) {
            const std::string field = wavmodel::fieldName(f);
            if (info[static_cast<std::size_t>(f)] != s.model.infoText(f))
                s.fail("the INFO list's " + field + " is '" + info[static_cast<std::size_t>(f)] + "', not '" +
                       s.model.infoText(f) + "'" + when);
            if (id3.texts[static_cast<std::size_t>(f)] != s.model.id3Text(f))
                s.fail("the ID3v2 tag's " + field + " is '" + id3.texts[static_cast<std::size_t>(f)] + "', not '" +
                       s.model.id3Text(f) + "'" + when);
        }
        if (id3.bChunk != s.model.id3Chunk() || id3.bFrames != s.model.hasId3Frames())
            s.fail(std::string("the file has ") + (id3.bChunk ? "an" : "no") + " \"id3 \" chunk" +
                   (id3.bChunk ? id3.bFrames ? " holding frames" : " holding no frame" : "") + when);
        if ((infoListCount(file) == 2) != s.model.twoLists())
            s.fail("the file has " + std::to_string(infoListCount(file)) + " INFO lists" + when);
    };
    // The checks after a conversion.
    const auto check = [&](Sequence& s, const seratotest::QdxFile& exported) {
        const std::string file = omtest::readFile(s.path);
        bool bSound = false;
        const std::string chunks = chunkLine(file, bSound);
        s.log += "    converted: " + chunks + "\n";
        if (!bSound)
            s.fail("a chunk size does not add up: " + chunks);
        std::string ffmpeg;
        if (!ffmpegTitle(s.path, ffmpeg))
            s.fail("ffmpeg does not read the file: " + chunks);
        const std::vector<std::string> info = infoTexts(file);
        const Id3State id3 = id3State(s.path, file);
        const seratotest::QdxTrack* pTrack = nullptr;
        for (const seratotest::QdxTrack& track : exported.tracks) {
            if (track.file == s.name + ".wav")
                pTrack = &track;
        }
        if (!pTrack) {
            s.fail("the export has no entry of the file");
            return;
        }
        static const char* const kAttributes[kFields] = {"TITLE", "ARTIST", "ALBUM", "GENRE", "COMMENT"};
        for (int f = 0; f < kFields; ++f) {
            const std::size_t u = static_cast<std::size_t>(f);
            const std::string shown = s.model.shown(f).value_or("");
            const std::string expected = f == wavmodel::eTitle && shown.empty() ? s.name : shown;
            const std::string field = wavmodel::fieldName(f);
            const auto text = pTrack->texts.find(kAttributes[u]);
            const std::string exportedText = text == pTrack->texts.end() ? "" : text->second;
            if (exportedText != expected)
                s.fail("the export's " + field + " is '" + exportedText + "', not '" + expected + "'");
            if (info[u] != s.model.infoText(f))
                s.fail("the INFO list's " + field + " is '" + info[u] + "', not '" + s.model.infoText(f) + "'" +
                       (s.model.infoIsUsers(f) ? " (the user's)" : " (a copy)"));
            if (id3.texts[u] != s.model.id3Text(f))
                s.fail("the ID3v2 tag's " + field + " is '" + id3.texts[u] + "', not the user's '" +
                       s.model.id3Text(f) + "'");
        }
        if (ffmpeg != s.model.shown(wavmodel::eTitle).value_or(""))
            s.fail("ffmpeg shows the title '" + ffmpeg + "', not '" + s.model.shown(wavmodel::eTitle).value_or("") +
                   "'");
        if (id3.bChunk != s.model.id3Chunk() || id3.bFrames != s.model.hasId3Frames())
            s.fail(std::string("the converted file has ") + (id3.bChunk ? "an" : "no") + " \"id3 \" chunk" +
                   (id3.bChunk ? id3.bFrames ? " holding frames" : " holding no frame" : "") + ", the model " +
                   (s.model.id3Chunk() ? s.model.hasId3Frames() ? "one holding frames" : "one holding no frame"
                                       : "none"));
    };
    const auto conversion = [&] {
        for (Sequence& s : sequences) {
            const std::string file = omtest::readFile(s.path);
            const Id3State id3 = id3State(s.path, file);
            bool bSound = false;
            s.log += "    before: " + chunkLine(file, bSound) + "\n";
            std::string title;
            if (!bSound || !ffmpegTitle(s.path, title))
                s.fail("ffmpeg does not read the file the edits left: " + chunkLine(file, bSound));
            checkTools(s, file, id3, "before the conversion");
            s.model.convert(s.name);
        }
        const cratevert_test::Result first = convert();
        ++nConversions;
        ASSERT_EQ(0, first.code) << first.out << first.err;
        const seratotest::QdxFile exported = seratotest::readQdx(qdx);
        ASSERT_TRUE(exported.bParsed);
        const std::string exportBytes = omtest::readFile(qdx);
        for (Sequence& s : sequences) {
            if (cratevert_test::count(first.out, "processing track [" + s.name + ".wav] ... done\n") != 1)
                s.fail("the conversion did not report the track done");
            s.fileAfterConversion = omtest::readFile(s.path);
            if (s.failure.empty())
                check(s, exported);
        }
        const cratevert_test::Result second = convert();
        ASSERT_EQ(0, second.code) << second.out << second.err;
        if (omtest::readFile(qdx) != exportBytes)
            ADD_FAILURE() << "a second conversion changed the export";
        for (Sequence& s : sequences) {
            if (omtest::readFile(s.path) != s.fileAfterConversion)
                s.fail("a second conversion changed the file");
        }
    };

    // The start.
    std::vector<std::vector<Edit>> edits(sequences.size());
    for (std::size_t i = 0; i < sequences.size(); ++i) {
        Sequence& s = sequences[i];
        s.name = "s" + std::to_string(s.seed);
        s.path = music + "/" + s.name + ".wav";
        s.held.insert(s.name);
        if (start == Start::eEarlier) {
            ASSERT_TRUE(buildEarlier(s, toneBytes));
            // Some edits after the earlier version's conversion.
            s.nStepEdits = s.pick(4);
            continue;
        }
        if (start == Start::eTwoLists) {
            ASSERT_TRUE(buildTwoLists(s, toneBytes));
            continue;
        }
        dir.write("music/" + s.name + ".wav", toneBytes);
        s.log += "  start " + std::string(startName(start)) + "\n";
        edits[i] = startEdits(s, start);
    }
    makeEdits([&](Sequence& s, std::size_t round, Edit& edit) {
        const std::vector<Edit>& made = edits[static_cast<std::size_t>(&s - sequences.data())];
        if (round < made.size()) {
            edit = made[round];
            return true;
        }
        if (start == Start::eEarlier && round < static_cast<std::size_t>(s.nStepEdits)) {
            // Often mutagen's removal of a value of the ID3v2 tag, which
            // leaves the INFO list as the earlier version wrote it: what
            // that version's record says of its items then shows.
            std::vector<int> held;
            for (int f = 0; f < kFields; ++f) {
                if (!s.model.id3Text(f).empty())
                    held.push_back(f);
            }
            if (!held.empty() && s.pick(2) == 0) {
                edit = Edit{Op::eId3Remove, held[static_cast<std::size_t>(s.pick(static_cast<int>(held.size())))],
                            Tool::eMutagen, {}};
                return true;
            }
            edit = drawEdit(s);
            return true;
        }
        return false;
    });
    conversion();
    for (int step = 0; step < nSteps; ++step) {
        for (Sequence& s : sequences) {
            s.log += "  step " + std::to_string(step + 1) + "\n";
            s.nStepEdits = s.pick(4);
        }
        makeEdits([&](Sequence& s, std::size_t round, Edit& edit) {
            if (round >= static_cast<std::size_t>(s.nStepEdits))
                return false;
            edit = drawEdit(s);
            return true;
        });
        conversion();
    }

    int nFailed = 0;
    for (const Sequence& s : sequences) {
        if (s.failure.empty())
            continue;
        ++nFailed;
        ADD_FAILURE() << "sequence of seed " << s.seed << " (OM_WAV_SEQUENCE_SEED=" << s.seed
                      << "): " << s.failure << "\n"
                      << s.log;
    }
    std::ostringstream share;
    share << std::fixed << std::setprecision(1) << (nEdits ? 100.0 * nHeldTextEdits / nEdits : 0.0) << "% of them, "
          << (nTextEdits ? 100.0 * nHeldTextEdits / nTextEdits : 0.0) << "% of those setting a text";
    std::cout << "[ FIGURES  ] start " << startName(start) << ": " << sequences.size() << " sequences, " << nEdits
              << " edits, " << nTextEdits << " setting a text, " << nHeldTextEdits
              << " setting a text the file held (" << share.str() << "), " << nConversions
              << " conversions of the library (each converted twice), " << nFailed << " sequences failed\n"
              << std::flush;
#endif
}

INSTANTIATE_TEST_SUITE_P(Starts, WavEditSequence,
                         ::testing::Values(Start::eNone, Start::eInfo, Start::eId3, Start::eBothEqual,
                                           Start::eBothDifferent, Start::eBext, Start::eEarlier, Start::eTwoLists),
                         [](const ::testing::TestParamInfo<Start>& info) { return startName(info.param); });
