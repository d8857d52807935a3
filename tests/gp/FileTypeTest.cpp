#include "OM/GP/FileTypeManager.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "OM/GP/FileName.h"
#include "TempDir.h"
#include "VolumeServices.h"

using OM::GP::FileName;
using OM::GP::FileTypeGroupHandle;
using OM::GP::FileTypeHandle;
using OM::GP::FileTypeManager;
using OM::GP::WString;

namespace {

constexpr OM::GP::FileTypeMacMagic code(const char (&c)[5])
{
    return static_cast<OM::GP::FileTypeMacMagic>(static_cast<unsigned char>(c[0])) << 24 |
           static_cast<OM::GP::FileTypeMacMagic>(static_cast<unsigned char>(c[1])) << 16 |
           static_cast<OM::GP::FileTypeMacMagic>(static_cast<unsigned char>(c[2])) << 8 |
           static_cast<OM::GP::FileTypeMacMagic>(static_cast<unsigned char>(c[3]));
}

class FileTypeRegistry : public ::testing::Test {
protected:
    omtest::FileTypes m_types;

    static FileTypeHandle std(FileTypeManager::eStdFileType e) { return FileTypeManager::getStdType(e); }
};

} // namespace

TEST_F(FileTypeRegistry, StandardTypesAndTheirExtensions)
{
    const FileTypeHandle wav = std(FileTypeManager::eWAV);
    const OM::GP::FileTypeDescr* pWav = FileTypeManager::getTypeDescrFor(wav);
    ASSERT_NE(pWav, nullptr);
    EXPECT_EQ(pWav->sSingular, u"WAV File");
    EXPECT_EQ(pWav->sPlural, u"WAV Files");
    EXPECT_EQ(pWav->vecExtensions, std::vector<WString>{u"wav"});
    EXPECT_EQ(pWav->vecMacMagics, (std::vector<OM::GP::FileTypeMacMagic>{code("WAVE"), code("WAV "), code(".WAV")}));

    struct Row {
        const char16_t* ext;
        FileTypeHandle expected;
    };
    const Row rows[] = {
        {u"wav", wav},
        {u"WAV", wav},                            // letter case does not matter
        {u"aif", std(FileTypeManager::eAIFF)},
        {u"AIFF", std(FileTypeManager::eAIFF)},   // the further extension
        {u"ttf", std(FileTypeManager::eTrueTypeFont)},
        {u"*", 0},                                // Unknown, Directory and Volume all list it
        {u"xyz", std(FileTypeManager::eUnknown)}, // nobody lists it
        {u"", std(FileTypeManager::eUnknown)},
    };
    for (const Row& r : rows)
        EXPECT_EQ(FileTypeManager::getUniqueTypeForExtension(r.ext), r.expected) << std::string(r.ext, r.ext + 3);
}

TEST_F(FileTypeRegistry, TypeCodes)
{
    // Three types list '????', but it always means Unknown.
    EXPECT_EQ(FileTypeManager::getUniqueTypeForMacMagic(code("????")), std(FileTypeManager::eUnknown));
    EXPECT_EQ(FileTypeManager::getUniqueTypeForMacMagic(code(".WAV")), std(FileTypeManager::eWAV));
    EXPECT_EQ(FileTypeManager::getUniqueTypeForMacMagic(code("aPcs")), std(FileTypeManager::eDynamicLibrary));
    EXPECT_EQ(FileTypeManager::getUniqueTypeForMacMagic(code("zzzz")), std(FileTypeManager::eUnknown));

    const auto h = FileTypeManager::beginRegister();
    FileTypeManager::registerType(u"Other", u"Others", u"oth", code("WAVE"));
    FileTypeManager::endRegister(h);
    EXPECT_EQ(FileTypeManager::getUniqueTypeForMacMagic(code("WAVE")), 0u);
    FileTypeManager::unregister(h);
    EXPECT_EQ(FileTypeManager::getUniqueTypeForMacMagic(code("WAVE")), std(FileTypeManager::eWAV));
}

TEST(FileTypeRegistryStopped, RegistersNothingAndAnswersNone)
{
    if (FileTypeManager::isInitialized())
        GTEST_SKIP() << "another test left the registry started";
    EXPECT_EQ(FileTypeManager::getUniqueTypeForMacMagic(code("????")), 0u);
    EXPECT_EQ(FileTypeManager::getStdType(FileTypeManager::eWAV), 0u);
    const auto h = FileTypeManager::beginRegister();
    EXPECT_EQ(FileTypeManager::registerType(u"A", u"As", u"a", code("AAAA")), 0u);
    EXPECT_EQ(FileTypeManager::registerGroup(u"G", u"Gs"), 0u);
    FileTypeManager::endRegister(h);
    FileTypeManager::unregister(h);
}

TEST_F(FileTypeRegistry, ExtensionsOfTheFamilyAreCaseInsensitive)
{
    const auto h = FileTypeManager::beginRegister();
    const FileTypeGroupHandle tracks = FileTypeManager::registerGroup(u"Track", u"Tracks");
    const FileTypeHandle mp4 = FileTypeManager::registerType(u"MPEG AAC", u"MPEG4 AAC", u"mp4", code("mpg4"), tracks);
    FileTypeManager::registerExtensionForType(u"M4A", mp4);
    const FileTypeHandle accent = FileTypeManager::registerType(u"E", u"Es", u"\u00E9x", code("EEEE"));
    FileTypeManager::endRegister(h);

    for (const char16_t* ext : {u"mp4", u"MP4", u"m4a", u"M4A", u"m4A"})
        EXPECT_EQ(FileTypeManager::getUniqueTypeForExtension(ext), mp4);
    EXPECT_EQ(FileTypeManager::getUniqueTypeForExtension(u"\u00C9X"), accent); // beyond ASCII too
    EXPECT_TRUE(FileTypeManager::isTypeInGroup(mp4, tracks));

    FileName name(u"NoSuchVolume:Music:Track.M4A");
    EXPECT_EQ(name.getType(), 0u); // the textual parse does not type
    EXPECT_TRUE(FileTypeManager::determineType(name));
    EXPECT_EQ(name.getType(), mp4);
    EXPECT_FALSE(FileTypeManager::determineType(name)); // unchanged now

    FileTypeManager::unregister(h);
}

TEST_F(FileTypeRegistry, AmbiguousExtensionGivesNoType)
{
    const auto h = FileTypeManager::beginRegister();
    const FileTypeHandle a = FileTypeManager::registerType(u"A", u"As", u"dup", code("AAAA"));
    EXPECT_EQ(FileTypeManager::getUniqueTypeForExtension(u"dup"), a);
    FileTypeManager::registerType(u"B", u"Bs", u"DUP", code("BBBB"));
    EXPECT_EQ(FileTypeManager::getUniqueTypeForExtension(u"dup"), 0u);
    // The same extension listed twice by one type is ambiguous as well.
    const FileTypeHandle c = FileTypeManager::registerType(u"C", u"Cs", u"twice", code("CCCC"));
    FileTypeManager::registerExtensionForType(u"twice", c);
    EXPECT_EQ(FileTypeManager::getUniqueTypeForExtension(u"twice"), 0u);
    FileTypeManager::endRegister(h);
    FileTypeManager::unregister(h);
    EXPECT_EQ(FileTypeManager::getUniqueTypeForExtension(u"dup"), std(FileTypeManager::eUnknown));
}

TEST_F(FileTypeRegistry, BatchesOpenCloseAndComeOffLastFirst)
{
    const auto a = FileTypeManager::beginRegister();
    ASSERT_TRUE(a.isValid());
    EXPECT_FALSE(FileTypeManager::beginRegister().isValid()); // one batch at a time
    const FileTypeHandle typeA = FileTypeManager::registerType(u"A", u"As", u"aaa", code("AAAA"));
    EXPECT_NE(typeA, 0u);
    FileTypeManager::endRegister(a);
    EXPECT_EQ(FileTypeManager::registerType(u"Late", u"Lates", u"late", code("LATE")), 0u);

    const auto b = FileTypeManager::beginRegister();
    const FileTypeHandle typeB = FileTypeManager::registerType(u"B", u"Bs", u"bbb", code("BBBB"));
    FileTypeManager::unregister(b); // still open: nothing
    EXPECT_EQ(FileTypeManager::getUniqueTypeForExtension(u"bbb"), typeB);
    FileTypeManager::endRegister(b);

    FileTypeManager::unregister(a); // not the last batch: nothing
    EXPECT_EQ(FileTypeManager::getUniqueTypeForExtension(u"aaa"), typeA);
    FileTypeManager::unregister(b);
    EXPECT_EQ(FileTypeManager::getUniqueTypeForExtension(u"bbb"), std(FileTypeManager::eUnknown));
    EXPECT_EQ(FileTypeManager::getTypeDescrFor(typeB), nullptr);
    FileTypeManager::unregister(a);
    EXPECT_EQ(FileTypeManager::getUniqueTypeForExtension(u"aaa"), std(FileTypeManager::eUnknown));
    FileTypeManager::unregister(a); // twice: nothing
    EXPECT_NE(FileTypeManager::getTypeDescrFor(std(FileTypeManager::eWAV)), nullptr);
}

TEST_F(FileTypeRegistry, Groups)
{
    const FileTypeGroupHandle audio = FileTypeManager::getStdGroup(FileTypeManager::eGroupAudio);
    const FileTypeGroupHandle sample = FileTypeManager::getStdGroup(FileTypeManager::eGroupSample);
    EXPECT_TRUE(FileTypeManager::isTypeInGroup(std(FileTypeManager::eWAV), audio));
    EXPECT_TRUE(FileTypeManager::isTypeInGroup(std(FileTypeManager::eSD2), audio));
    EXPECT_FALSE(FileTypeManager::isTypeInGroup(std(FileTypeManager::eWAV), sample));
    EXPECT_TRUE(FileTypeManager::isTypeInGroup(std(FileTypeManager::eMIDI),
                                               FileTypeManager::getStdGroup(FileTypeManager::eGroupMidi)));
    EXPECT_EQ(FileTypeManager::getGroupDescrFor(audio).sPlural, u"Audio Files");

    // Group 0 is "all files", the Unknown type's own group.
    const OM::GP::FileTypeGroupDescr& all = FileTypeManager::getGroupDescrFor(0);
    EXPECT_EQ(all.sSingular, u"Unknown");
    EXPECT_EQ(all.sPlural, u"All Files");
    EXPECT_EQ(all.vecMembers, std::vector<FileTypeHandle>{std(FileTypeManager::eUnknown)});
}

TEST_F(FileTypeRegistry, RemovedBatchLeavesNoMemberInEarlierGroups)
{
    const FileTypeGroupHandle audio = FileTypeManager::getStdGroup(FileTypeManager::eGroupAudio);
    const std::size_t before = FileTypeManager::getGroupDescrFor(audio).vecMembers.size();
    const auto h = FileTypeManager::beginRegister();
    const FileTypeHandle t = FileTypeManager::registerType(u"T", u"Ts", u"ttt", code("TTTT"), audio);
    FileTypeManager::endRegister(h);
    EXPECT_TRUE(FileTypeManager::isTypeInGroup(t, audio));
    FileTypeManager::unregister(h);

    // The next batch reuses the handle for another type, which must not be
    // taken for an audio type.
    const auto h2 = FileTypeManager::beginRegister();
    const FileTypeHandle other = FileTypeManager::registerType(u"O", u"Os", u"ooo", code("OOOO"));
    FileTypeManager::endRegister(h2);
    EXPECT_EQ(other, t);
    EXPECT_FALSE(FileTypeManager::isTypeInGroup(other, audio));
    EXPECT_EQ(FileTypeManager::getGroupDescrFor(audio).vecMembers.size(), before);
    FileTypeManager::unregister(h2);
}

TEST_F(FileTypeRegistry, DetermineType)
{
    omtest::TempDir tmp;
    // Only file names are typed.
    FileName dir(FileName::POSIX2HFSPath(reinterpret_cast<const unsigned char*>(tmp.path().c_str())));
    ASSERT_EQ(dir.getKind(), FileName::eKindDir);
    const FileTypeHandle dirType = dir.getType();
    EXPECT_FALSE(FileTypeManager::determineType(dir));
    EXPECT_EQ(dir.getType(), dirType);

    struct Row {
        const char16_t* name;
        bool changed;
        FileTypeManager::eStdFileType type;
    };
    const Row rows[] = {
        {u"Nowhere:a:x.wav", true, FileTypeManager::eWAV},
        {u"Nowhere:a:x.AIF", true, FileTypeManager::eAIFF},
        {u"Nowhere:a:x.xyz", false, FileTypeManager::eNumStdFileTypes}, // unknown extension: untouched
        {u"Nowhere:a:noext", false, FileTypeManager::eNumStdFileTypes},
    };
    for (const Row& r : rows) {
        FileName name{WString(r.name)};
        // typeFor tells the same without touching the name.
        EXPECT_EQ(FileTypeManager::typeFor(name), r.changed ? std(r.type) : 0u);
        EXPECT_EQ(name.getType(), 0u);
        EXPECT_EQ(FileTypeManager::determineType(name), r.changed) << std::string(r.name, r.name + 10);
        EXPECT_EQ(name.getType(), r.changed ? std(r.type) : 0u);
    }
    EXPECT_EQ(FileTypeManager::typeFor(dir), 0u);

    // A file name that turned into a directory after it was parsed.
    const WString base = dir.getFull();
    FileName later(base + u"later");
    ASSERT_EQ(later.getKind(), FileName::eKindFile);
    ASSERT_EQ(::mkdir(tmp.file("later").c_str(), 0700), 0);
    EXPECT_EQ(FileTypeManager::typeFor(later), std(FileTypeManager::eDirectory));
    EXPECT_EQ(later.getType(), 0u);
    EXPECT_TRUE(FileTypeManager::determineType(later));
    EXPECT_EQ(later.getType(), std(FileTypeManager::eDirectory));
    EXPECT_TRUE(FileTypeManager::determineType(later)) << "a type from the disk counts as set each time";
}

TEST_F(FileTypeRegistry, StopAndStartGivesFreshTypes)
{
    const auto h = FileTypeManager::beginRegister();
    const FileTypeHandle x = FileTypeManager::registerType(u"X", u"Xs", u"xx", code("XXXX"));
    FileTypeManager::endRegister(h);
    // Answers given before the stop are not given again after it.
    EXPECT_EQ(FileTypeManager::getUniqueTypeForExtension(u"xx"), x);
    FileTypeManager::deInit();
    EXPECT_FALSE(FileTypeManager::isInitialized());
    EXPECT_EQ(FileTypeManager::getStdType(FileTypeManager::eWAV), 0u);
    EXPECT_EQ(FileTypeManager::getUniqueTypeForExtension(u"wav"), 0u);
    ASSERT_TRUE(FileTypeManager::init());
    EXPECT_TRUE(FileTypeManager::init()); // started already: nothing more
    EXPECT_EQ(FileTypeManager::getUniqueTypeForExtension(u"xx"), std(FileTypeManager::eUnknown));
    EXPECT_EQ(FileTypeManager::getUniqueTypeForExtension(u"wav"), std(FileTypeManager::eWAV));
}
