// A WAV's title, artist and comment through seeded random sequences of
// edits in both its tags, with conversions of the library between them: after
// every conversion each field shows the user's newest value (WavUserModel.h
// says which), in the export, in the INFO list and in ffmpeg's reader; no
// value the user keeps in either tag is missing from the file; and a second
// conversion changes no byte of any file or of the export.
//
// The sequences of one start run side by side in one library: each step
// makes every sequence's edits, then converts the library twice. The edits
// are the linked tag library's (in this process: what kid3 and the players
// built on it do) and mutagen's where it behaves otherwise: an empty frame,
// a tag deleted and made anew. ffmpeg's reader is linked too: what ffprobe
// shows of a file is what it reads.
//
// A failing sequence is printed with its seed and its edits; to run that one
// alone, set OM_WAV_SEQUENCE_SEED to its seed.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/wavfile.h>

#if defined(OM_HAVE_AVFORMAT)
extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
}
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "AudioFixture.h"
#include "CratevertProcess.h"
#include "QdxReadBack.h"
#include "SeratoFileBuilder.h"
#include "TempDir.h"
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

enum class Start { eNone, eInfo, eId3, eBothEqual, eBothDifferent, eBext };

const char* startName(Start s)
{
    switch (s) {
    case Start::eNone: return "NoTags";
    case Start::eInfo: return "InfoOnly";
    case Start::eId3: return "Id3Only";
    case Start::eBothEqual: return "BothEqual";
    case Start::eBothDifferent: return "BothDifferent";
    case Start::eBext: return "Bext";
    }
    return "";
}

// ---------------------------------------------------------------- the file

using wavtest::u32le;

const char* const kInfoIds[kFields] = {"INAM", "IART", "ICMT"};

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

struct Id3State {
    std::vector<std::string> texts = std::vector<std::string>(kFields);
    bool bChunk = false; // an "id3 " (or "ID3 ") chunk
    bool bFrames = false; // one that holds a frame
};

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
        state.texts[wavmodel::eTitle] = tag->title().to8Bit(true);
        state.texts[wavmodel::eArtist] = tag->artist().to8Bit(true);
        state.texts[wavmodel::eComment] = tag->comment().to8Bit(true);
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
    eId3Set,       // the tag library: the ID3v2 field set (or changed)
    eId3Clear,     // mutagen: the field's frame holds an empty text
    eId3Remove,    // the field's frames removed (the tag library, or mutagen)
    eId3RemoveTag, // the whole ID3v2 tag removed (the tag library, or mutagen)
    eId3Rebuild,   // mutagen: the tag deleted, a new one of other values made
    eInfoSet,      // the tag library: the INFO field set (or changed)
    eInfoClear,    // the tag library: the INFO field set to an empty text
    eInfoRemove,   // the tag library: the INFO field removed
    eInfoRemoveTag, // the tag library: the INFO list removed
    eInfoRebuild,  // the tag library: the INFO list removed, a new one made
    eRename,       // the file renamed (and listed under its new name)
};

struct Edit {
    Op op;
    int field = 0;
    bool bMutagen = false; // the tool of a removal that either can make
    std::vector<std::pair<int, std::string>> values;

    std::string describe() const
    {
        static const char* const kOps[] = {"id3 set",        "id3 clear (mutagen)", "id3 remove",
                                           "id3 remove tag", "id3 rebuild (mutagen)", "info set",
                                           "info clear",     "info remove",         "info remove tag",
                                           "info rebuild",   "rename"};
        std::string s = kOps[static_cast<int>(op)];
        if (op == Op::eId3Remove || op == Op::eId3RemoveTag)
            s += bMutagen ? " (mutagen)" : " (tag library)";
        if (op == Op::eId3Set || op == Op::eId3Clear || op == Op::eId3Remove || op == Op::eInfoSet ||
            op == Op::eInfoClear || op == Op::eInfoRemove)
            s += std::string(" ") + wavmodel::fieldName(field);
        for (const auto& [f, text] : values)
            s += std::string(" ") + wavmodel::fieldName(f) + "='" + text + "'";
        return s;
    }
};

// The tag library's edits, made and saved as kid3 saves a WAV file (both
// tags).
bool tagLibEdit(const std::string& path, const Edit& edit)
{
    TagLib::RIFF::WAV::File wav(path.c_str(), false);
    if (!wav.isValid())
        return false;
    const auto set = [](TagLib::Tag* tag, int f, const TagLib::String& text) {
        switch (f) {
        case wavmodel::eTitle: tag->setTitle(text); break;
        case wavmodel::eArtist: tag->setArtist(text); break;
        default: tag->setComment(text); break;
        }
    };
    switch (edit.op) {
    case Op::eId3Set:
        set(wav.ID3v2Tag(), edit.field, TagLib::String(edit.values.front().second, TagLib::String::UTF8));
        break;
    case Op::eId3Remove:
        set(wav.ID3v2Tag(), edit.field, TagLib::String());
        break;
    case Op::eId3RemoveTag:
        wav.strip(TagLib::RIFF::WAV::File::ID3v2);
        return true;
    case Op::eInfoSet:
        set(wav.InfoTag(), edit.field, TagLib::String(edit.values.front().second, TagLib::String::UTF8));
        break;
    case Op::eInfoClear:
        set(wav.InfoTag(), edit.field, TagLib::String(""));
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
            set(wav.InfoTag(), f, TagLib::String(text, TagLib::String::UTF8));
        break;
    default:
        return false;
    }
    return wav.save();
}

bool usesMutagen(const Edit& edit)
{
    return edit.op == Op::eId3Clear || edit.op == Op::eId3Rebuild ||
           ((edit.op == Op::eId3Remove || edit.op == Op::eId3RemoveTag) && edit.bMutagen);
}

// One line of the mutagen script's input: the operation, the file, then
// field and text pairs, separated by tabs.
std::string mutagenLine(const std::string& path, const Edit& edit)
{
    std::string line;
    switch (edit.op) {
    case Op::eId3Clear: line = "clear"; break;
    case Op::eId3Remove: line = "remove"; break;
    case Op::eId3RemoveTag: line = "delete"; break;
    default: line = "rebuild"; break;
    }
    line += "\t" + path;
    if (edit.op == Op::eId3Clear || edit.op == Op::eId3Remove)
        line += std::string("\t") + wavmodel::fieldName(edit.field);
    for (const auto& [f, text] : edit.values)
        line += std::string("\t") + wavmodel::fieldName(f) + "\t" + text;
    return line + "\n";
}

constexpr char kMutagenScript[] = R"(import sys
from mutagen.wave import WAVE
from mutagen.id3 import TIT2, TPE1, COMM
ids = {'title': 'TIT2', 'artist': 'TPE1', 'comment': 'COMM'}
def frame(field, text):
    if field == 'title':
        return TIT2(encoding=3, text=[text])
    if field == 'artist':
        return TPE1(encoding=3, text=[text])
    return COMM(encoding=3, lang='eng', desc='', text=[text])
for line in open(sys.argv[1], encoding='utf-8'):
    parts = line.rstrip('\n').split('\t')
    op, path = parts[0], parts[1]
    f = WAVE(path)
    if op == 'clear':
        if f.tags is None:
            f.add_tags()
        f.tags.delall(ids[parts[2]])
        f.tags.add(frame(parts[2], ''))
        f.save()
    elif op == 'remove':
        if f.tags is not None:
            f.tags.delall(ids[parts[2]])
            f.save()
    elif op == 'delete':
        f.delete()
    else:
        f.delete()
        f = WAVE(path)
        f.add_tags()
        for i in range(2, len(parts), 2):
            f.tags.add(frame(parts[i], parts[i + 1]))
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
    std::string log;     // what was done so far
    std::string failure; // the first check that failed
    std::string fileAfterConversion;

    Sequence(unsigned s, bool bBext) : seed(s), rng(s), model(bBext) {}

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
    std::string newValue(int f)
    {
        static const char* const kWords[] = {"Title", "Artist", "Comment"};
        return std::string(kWords[f]) + " " + std::to_string(seed) + "-" + std::to_string(++nValues);
    }
    void fail(const std::string& what)
    {
        if (failure.empty())
            failure = what;
    }
};

// The next edit of a sequence, applied to its model.
Edit nextEdit(Sequence& s)
{
    static const struct {
        Op op;
        int weight;
    } kOps[] = {{Op::eId3Set, 16}, {Op::eId3Clear, 4},     {Op::eId3Remove, 6},      {Op::eId3RemoveTag, 3},
                {Op::eId3Rebuild, 5}, {Op::eInfoSet, 16},  {Op::eInfoClear, 4},      {Op::eInfoRemove, 5},
                {Op::eInfoRemoveTag, 3}, {Op::eInfoRebuild, 4}, {Op::eRename, 4}};
    int total = 0;
    for (const auto& o : kOps)
        total += o.weight;
    int n = s.pick(total);
    Edit edit{Op::eRename, 0, false, {}};
    for (const auto& o : kOps) {
        if (n < o.weight) {
            edit.op = o.op;
            break;
        }
        n -= o.weight;
    }
    edit.field = s.pick(kFields);
    edit.bMutagen = s.pick(2) == 1;
    switch (edit.op) {
    case Op::eId3Set:
        edit.values.push_back({edit.field, s.newValue(edit.field)});
        s.model.setId3(edit.field, edit.values.front().second);
        break;
    case Op::eId3Clear:
    case Op::eId3Remove:
        s.model.removeId3(edit.field);
        break;
    case Op::eId3RemoveTag:
        s.model.removeId3Tag();
        break;
    case Op::eId3Rebuild:
    case Op::eInfoRebuild: {
        // One to three fields of new values.
        const int nMask = 1 + s.pick(7);
        for (int f = 0; f < kFields; ++f) {
            if (nMask & (1 << f))
                edit.values.push_back({f, s.newValue(f)});
        }
        if (edit.op == Op::eId3Rebuild) {
            s.model.removeId3Tag();
            for (const auto& [f, text] : edit.values)
                s.model.setId3(f, text);
        } else {
            s.model.removeInfoTag();
            for (const auto& [f, text] : edit.values)
                s.model.setInfo(f, text);
        }
        break;
    }
    case Op::eInfoSet:
        edit.values.push_back({edit.field, s.newValue(edit.field)});
        s.model.setInfo(edit.field, edit.values.front().second);
        break;
    case Op::eInfoClear:
    case Op::eInfoRemove:
        s.model.removeInfo(edit.field);
        break;
    case Op::eInfoRemoveTag:
        s.model.removeInfoTag();
        break;
    case Op::eRename:
        break;
    }
    return edit;
}

// The start's values, as edits of the tag library.
std::vector<Edit> startEdits(Sequence& s, Start start)
{
    std::vector<Edit> edits;
    const auto id3 = [&](int f, const std::string& text) {
        edits.push_back(Edit{Op::eId3Set, f, false, {{f, text}}});
        s.model.setId3(f, text);
    };
    const auto info = [&](int f, const std::string& text) {
        edits.push_back(Edit{Op::eInfoSet, f, false, {{f, text}}});
        s.model.setInfo(f, text);
    };
    const int nMask = 1 + s.pick(7);
    for (int f = 0; f < kFields; ++f) {
        const bool bField = (nMask & (1 << f)) != 0;
        switch (start) {
        case Start::eNone:
            break;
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
        }
    }
    return edits;
}

class WavEditSequence : public ::testing::TestWithParam<Start> {};

} // namespace

TEST_P(WavEditSequence, NewestValueOfTheUserWins)
{
#if !defined(OM_HAVE_AVFORMAT)
    GTEST_SKIP() << "ffmpeg's libavformat is not there to build against";
#else
    if (!shell("command -v sox && command -v ffmpeg && /usr/bin/python3 -c 'import mutagen' >/dev/null 2>&1"))
        GTEST_SKIP() << "sox, ffmpeg or python3-mutagen is not installed";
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
    int nConversions = 0;
    // Applies each sequence's edits in their order; the mutagen edits of a
    // round go to one run of the script.
    const auto applyEdits = [&](std::vector<std::vector<Edit>>& edits) {
        for (std::size_t round = 0;; ++round) {
            std::string lines;
            bool bAny = false;
            for (std::size_t i = 0; i < sequences.size(); ++i) {
                Sequence& s = sequences[i];
                if (round >= edits[i].size())
                    continue;
                bAny = true;
                const Edit& edit = edits[i][round];
                s.log += "    " + edit.describe() + "\n";
                ++nEdits;
                if (edit.op == Op::eRename) {
                    const std::string name = "s" + std::to_string(s.seed) + " r" + std::to_string(++s.nRenames);
                    const std::string path = music + "/" + name + ".wav";
                    if (std::rename(s.path.c_str(), path.c_str()) != 0)
                        s.fail("the rename failed");
                    s.name = name;
                    s.path = path;
                } else if (usesMutagen(edit)) {
                    lines += mutagenLine(s.path, edit);
                } else if (!tagLibEdit(s.path, edit)) {
                    s.fail("the tag library's edit failed: " + edit.describe());
                }
            }
            if (!bAny)
                break;
            if (!lines.empty()) {
                const std::string input = dir.write("edits.txt", lines);
                std::string out;
                ASSERT_TRUE(shell("/usr/bin/python3 " + quote(script) + " " + quote(input) + " 2>&1", &out) &&
                            out == "ok\n")
                    << out;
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
        static const char* const kAttributes[kFields] = {"TITLE", "ARTIST", "COMMENT"};
        for (int f = 0; f < kFields; ++f) {
            const std::string shown = s.model.shown(f).value_or("");
            const auto text = pTrack->texts.find(kAttributes[f]);
            const std::string exportedText = text == pTrack->texts.end() ? "" : text->second;
            const std::string expected = f == wavmodel::eTitle && shown.empty() ? s.name : shown;
            const std::string field = wavmodel::fieldName(f);
            if (exportedText != expected)
                s.fail("the export's " + field + " is '" + exportedText + "', not '" + expected + "'");
            if (info[f] != s.model.infoText(f))
                s.fail("the INFO list's " + field + " is '" + info[f] + "', not '" + s.model.infoText(f) + "'" +
                       (s.model.infoIsUsers(f) ? " (the user's)" : " (a copy)"));
            if (id3.texts[f] != s.model.id3Text(f))
                s.fail("the ID3v2 tag's " + field + " is '" + id3.texts[f] + "', not the user's '" +
                       s.model.id3Text(f) + "'");
        }
        if (ffmpeg != s.model.shown(wavmodel::eTitle).value_or(""))
            s.fail("ffmpeg shows the title '" + ffmpeg + "', not '" + s.model.shown(wavmodel::eTitle).value_or("") +
                   "'");
    };
    const auto conversion = [&] {
        for (Sequence& s : sequences) {
            const std::string file = omtest::readFile(s.path);
            const Id3State id3 = id3State(s.path, file);
            bool bSound = false;
            s.log += "    before: " + chunkLine(file, bSound) + "\n";
            std::string title;
            if (s.model.conversions() > 0 && (!bSound || !ffmpegTitle(s.path, title)))
                s.fail("ffmpeg does not read the file the edits left: " + chunkLine(file, bSound));
            s.model.convert(id3.bFrames, id3.bChunk);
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
        dir.write("music/" + s.name + ".wav", toneBytes);
        s.log += "  start " + std::string(startName(start)) + "\n";
        edits[i] = startEdits(s, start);
    }
    applyEdits(edits);
    conversion();
    for (int step = 0; step < nSteps; ++step) {
        for (std::size_t i = 0; i < sequences.size(); ++i) {
            Sequence& s = sequences[i];
            s.log += "  step " + std::to_string(step + 1) + "\n";
            edits[i].clear();
            const int nStepEdits = s.pick(4);
            for (int e = 0; e < nStepEdits; ++e)
                edits[i].push_back(nextEdit(s));
        }
        applyEdits(edits);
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
    std::cout << "[ FIGURES  ] start " << startName(start) << ": " << sequences.size() << " sequences, " << nEdits
              << " edits, " << nConversions << " conversions of the library (each converted twice), " << nFailed
              << " sequences failed\n"
              << std::flush;
#endif
}

INSTANTIATE_TEST_SUITE_P(Starts, WavEditSequence,
                         ::testing::Values(Start::eNone, Start::eInfo, Start::eId3, Start::eBothEqual,
                                           Start::eBothDifferent, Start::eBext),
                         [](const ::testing::TestParamInfo<Start>& info) { return startName(info.param); });
