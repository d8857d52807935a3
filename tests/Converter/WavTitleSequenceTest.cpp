// A WAV's title through the conversions of a library and the edits of other
// tools between them: the title a file of none takes from its name stays the
// collection's, and is never written into the file, so that a title the user
// sets later is the one the next conversion takes.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "AudioFixture.h"
#include "CratevertProcess.h"
#include "SeratoFileBuilder.h"
#include "TempDir.h"

using audiotest::quote;
using audiotest::shell;

namespace {

// What each reader takes for a file's title, "-" for none.
struct Titles {
    std::string info;    // the INFO list's "INAM" (the last that holds a text)
    std::string id3;     // the "id3 " chunk's title frame
    std::string ffprobe; // what ffmpeg's readers show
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

std::uint32_t u32le(const std::string& s, std::size_t u)
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[u])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[u + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[u + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[u + 3])) << 24;
}

std::string infoTitle(const std::string& path)
{
    const std::string file = omtest::readFile(path);
    std::string title = "-";
    for (std::size_t u = 12; u + 8 <= file.size();) {
        const std::uint32_t size = u32le(file, u + 4);
        if (file.compare(u, 4, "LIST") == 0 && file.compare(u + 8, 4, "INFO") == 0) {
            for (std::size_t v = u + 12; v + 8 <= u + 8 + size && v + 8 <= file.size();) {
                const std::uint32_t item = u32le(file, v + 4);
                if (file.compare(v, 4, "INAM") == 0) {
                    const std::string text = file.substr(v + 8, item);
                    if (!text.empty() && text[0] != '\0')
                        title = text.substr(0, text.find('\0'));
                }
                v += 8 + std::size_t(item) + (item & 1);
            }
        }
        u += 8 + std::size_t(size) + (size & 1);
    }
    return title;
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

std::string ffprobeTitle(const std::string& path)
{
    std::string out;
    shell("ffprobe -v error -show_entries format_tags=title -of default=nw=1:nk=1 " + quote(path), &out);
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

struct Shape {
    const char* name; // the file's name
    const char* make; // the command that makes it; %F is the file
    Titles afterRun1;
    Titles afterEdits; // ffmpeg's copy, then mutagen's title
    Titles afterRun2;  // and after run 3
};

void PrintTo(const Shape& shape, std::ostream* os)
{
    *os << shape.name;
}

const Shape kShapes[] = {
    // No title anywhere: the collection's is the file's name, and the file
    // is given none; the user's title set later is the one taken.
    {"Take 3.wav", "sox -n -r 44100 -c 2 %F synth 1 sine 440",
     {"-", "-", "-", "Take 3"},
     {"-", "User Title", "-", "-"},
     {"-", "User Title", "-", "User Title"}},
    // A title in the INFO list is the file's own, and stays.
    {"Info Titled.wav", "ffmpeg -v error -f lavfi -i sine=frequency=440:duration=1 -ac 2 -metadata title='Info Title' %F",
     {"Info Title", "-", "Info Title", "Info Title"},
     {"Info Title", "User Title", "Info Title", "-"},
     {"Info Title", "User Title", "Info Title", "Info Title"}},
    // A title in the "id3 " chunk alone is copied into the INFO list, where
    // ffmpeg's copy keeps it as the file's own.
    {"Id3 Titled.wav",
     "sox -n -r 44100 -c 2 %F synth 1 sine 440 && /usr/bin/python3 -c \"import sys\nfrom mutagen.wave import "
     "WAVE\nfrom mutagen.id3 import TIT2\nf = WAVE(sys.argv[1])\nf.add_tags()\nf.tags.add(TIT2(encoding=3, "
     "text='Id3 Title'))\nf.save()\" %F",
     {"Id3 Title", "Id3 Title", "Id3 Title", "Id3 Title"},
     {"Id3 Title", "User Title", "Id3 Title", "-"},
     {"Id3 Title", "User Title", "Id3 Title", "Id3 Title"}},
    // A file no version of ours wrote whose INFO title is its own name: the
    // file's own, which stays.
    {"Own Name.wav", "ffmpeg -v error -f lavfi -i sine=frequency=440:duration=1 -ac 2 -metadata title='Own Name' %F",
     {"Own Name", "-", "Own Name", "Own Name"},
     {"Own Name", "User Title", "Own Name", "-"},
     {"Own Name", "User Title", "Own Name", "Own Name"}},
};

std::string withFile(std::string command, const std::string& path)
{
    for (std::size_t u; (u = command.find("%F")) != std::string::npos;)
        command.replace(u, 2, quote(path));
    return command;
}

class WavTitleSequence : public ::testing::TestWithParam<Shape> {};

} // namespace

// Converted in database mode; then ffmpeg copies the file with another
// artist (dropping what is ours: the private item and the record), mutagen
// sets a title in its "id3 " chunk, and the library is converted twice
// more.
TEST_P(WavTitleSequence, TitleThroughConversionsAndEdits)
{
    const Shape& shape = GetParam();
    if (!shell("command -v sox && command -v ffmpeg && command -v ffprobe && /usr/bin/python3 -c 'import mutagen' "
               ">/dev/null 2>&1"))
        GTEST_SKIP() << "sox, ffmpeg or python3-mutagen is not installed";
    omtest::TempDir dir;
    const std::string path = dir.file(shape.name);
    ASSERT_TRUE(shell(withFile(shape.make, path) + " >/dev/null 2>&1")) << shape.make;
    const std::string serato = dir.file("_Serato_");
    dir.write("_Serato_/database V2", seratotest::database({cratevert_test::seratoPathOf(path)}));
    ::mkdir((serato + "/Subcrates").c_str(), 0755);
    const std::string qdx = serato + "/Serato Database Import.qdx";
    const auto titles = [&](bool bExported) {
        return Titles{infoTitle(path), id3Title(path), ffprobeTitle(path), bExported ? exportedTitle(qdx) : "-"};
    };
    const auto convert = [&] {
        const cratevert_test::Result r = cratevert_test::run({"-d:" + serato});
        EXPECT_EQ(0, r.code) << r.out << r.err;
        EXPECT_EQ(1u, cratevert_test::count(r.out, "processing track [" + std::string(shape.name) + "] ... done\n"))
            << r.out;
    };

    convert();
    const Titles run1 = titles(true);
    const std::string copy = dir.file("copy.wav");
    ASSERT_TRUE(shell("ffmpeg -v error -i " + quote(path) + " -map 0 -c copy -metadata artist=X " + quote(copy) +
                      " && mv " + quote(copy) + " " + quote(path)));
    ASSERT_TRUE(shell("/usr/bin/python3 -c " +
                      quote("import sys\nfrom mutagen.wave import WAVE\nfrom mutagen.id3 import TIT2\n"
                            "f = WAVE(sys.argv[1])\nif f.tags is None: f.add_tags()\n"
                            "f.tags.add(TIT2(encoding=3, text='User Title'))\nf.save()") +
                      " " + quote(path)));
    const Titles edited = titles(false);
    convert();
    const Titles run2 = titles(true);
    convert();
    const Titles run3 = titles(true);

    EXPECT_EQ(shape.afterRun1, run1);
    EXPECT_EQ(shape.afterEdits, edited);
    EXPECT_EQ(shape.afterRun2, run2);
    EXPECT_EQ(shape.afterRun2, run3);
    std::cout << "[ FIGURES  ] " << shape.name << "\n  after run 1:    " << run1 << "\n  after the edits: " << edited
              << "\n  after run 2:    " << run2 << "\n  after run 3:    " << run3 << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Shapes, WavTitleSequence, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<Shape>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p && *p != '.'; ++p) {
                                 if (*p != ' ')
                                     name += *p;
                             }
                             return name;
                         });
