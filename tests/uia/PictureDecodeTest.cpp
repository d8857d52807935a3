/*
 * Tests Picture's PNG and JPEG decoders against pictures made at run time in a TempDir and against
 * JPEGs built by the fixtures. Decoded pixels are read as 0xAARRGGBB words. PNG pixels are
 * compared exactly, and lossy JPEG pixels within a tolerance through near(). Further tests pin
 * down how an ICC profile split over APP2 markers is joined and applied, how damaged or oversized
 * input is refused, and how a decoder's reason for refusing is kept for Picture::takeDecodeError
 * rather than printed to standard error.
 */
#include "OM/GP/MemoryStream.h"
#include "OM/UIA/JPEGICCProfile.h"
#include "OM/UIA/Picture.h"

#include "PictureFixtures.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

using OM::UIA::Picture;

namespace {

// Hands the whole byte string to readPNG; alpha detection is on unless a test turns it off.
bool decodePNG(Picture& p, const std::string& bytes, bool bDetectAlpha = true)
{
    return p.readPNG(bytes.data(), bytes.size(), bDetectAlpha);
}

// Always passes false as readJPG's third argument, which BaselineJPEG shows leaves the alpha flag
// as it was.
bool decodeJPG(Picture& p, const std::string& bytes)
{
    return p.readJPG(bytes.data(), bytes.size(), false);
}

// Channel values of a pixel, each within `tolerance` of the expected ones
// (JPEG is lossy).
::testing::AssertionResult near(std::uint32_t pixel, std::uint32_t expected, int tolerance)
{
    // Checks all four bytes, alpha included; e.g. a pixel 0xFFC96531 is near 0xFFC86432 with
    // tolerance 3, since each colour channel differs by 1.
    for (int shift = 0; shift < 32; shift += 8) {
        const int a = int(pixel >> shift & 0xFF);
        const int b = int(expected >> shift & 0xFF);
        if (std::abs(a - b) > tolerance) {
            // AssertionResult formats each value on its own: std::hex would
            // not carry over.
            std::ostringstream text;
            text << std::hex << "0x" << pixel << " is not near 0x" << expected;
            return ::testing::AssertionFailure() << text.str();
        }
    }
    return ::testing::AssertionSuccess();
}

// The bytes of an RGB profile with the sRGB primaries and D65 white whose
// tone curves are linear (gamma 1.0).
std::vector<unsigned char> linearRGBProfile()
{
    // D65 white and the sRGB primaries as xyY chromaticities, so only the tone curves set this
    // profile apart from sRGB.
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* curves[3] = {linear, linear, linear};
    cmsHPROFILE h = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(linear);
    return omtest::profileBytes(h);
}

// A linear channel value encoded with the sRGB curve (IEC 61966-2-1).
int srgbEncoded(int linear)
{
    // Example: linear 30 gives v≈0.1176, above the linear segment, so s≈1.055·0.4099−0.055≈0.3774
    // and the result is 96.
    const double v = linear / 255.0;
    const double s = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
    return int(std::lround(s * 255));
}

// Each test gets its own TempDir, which is removed with the fixture together with the files
// makePicture wrote there.
class PictureDecode : public ::testing::Test {
protected:
    std::string make(const std::string& name, const std::string& args)
    {
        std::string bytes = omtest::makePicture(m_dir, name, args);
        // An empty result means the picture could not be made; EXPECT lets the test go on to fail
        // at its own checks.
        EXPECT_FALSE(bytes.empty()) << "convert " << args;
        return bytes;
    }
    omtest::TempDir m_dir;
};

} // namespace

TEST_F(PictureDecode, PalettePNGWithTransparency)
{
    const std::string png = make("pal.png", "-size 3x2 xc:red -alpha set -fill 'rgba(0,0,255,0)' -draw 'color 1,0 point' PNG8:");
    // The colour type sits at byte 25, after the 8-byte signature, the IHDR length and type, the
    // width, the height and the bit depth; the size check guards that index, and type 3 is a
    // palette.
    ASSERT_GT(png.size(), 26u);
    ASSERT_EQ(png[25], 3) << "a palette PNG";
    ASSERT_NE(png.find("tRNS"), std::string::npos);
    Picture p;
    ASSERT_TRUE(decodePNG(p, png));
    ASSERT_EQ(p.width(), 3);
    ASSERT_EQ(p.height(), 2);
    // Opaque red: alpha FF, red FF, green and blue 0.
    EXPECT_EQ(p.pixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(p.pixel(1, 0) >> 24, 0u) << "the tRNS entry becomes alpha";
    EXPECT_FALSE(p.hasAlphaChannel()) << "only grey and RGB with alpha set the flag";
}

TEST_F(PictureDecode, OpaquePaletteAndGreyPNGs)
{
    const std::string pal = make("pal2.png", "-size 4x4 xc:'rgb(10,200,30)' PNG8:");
    Picture p;
    ASSERT_TRUE(decodePNG(p, pal));
    // rgb(10,200,30) gives the bytes 0A, C8 and 1E after the FF alpha byte.
    EXPECT_EQ(p.pixel(3, 3), 0xFF0AC81Eu);

    const std::string grey = make("grey.png", "-size 4x4 xc:'gray(40%)' -colorspace Gray -depth 8 PNG:");
    // Colour type 0 is grey without alpha.
    ASSERT_EQ(grey[25], 0) << "a grey PNG";
    ASSERT_TRUE(decodePNG(p, grey));
    const std::uint32_t v = p.pixel(0, 0) & 0xFF;
    // The test takes the grey level from the pixel and checks only that red, green and blue all
    // hold it at full alpha.
    EXPECT_EQ(p.pixel(0, 0), 0xFF000000u | v << 16 | v << 8 | v);
}

TEST_F(PictureDecode, SixteenBitPNGComesOutAsEightBits)
{
    const std::string png = make("d16.png", "-size 5x3 xc:'rgb(255,128,0)' -depth 16 PNG48:");
    // Byte 24 is the bit depth.
    ASSERT_EQ(png[24], 16) << "16 bits a sample";
    Picture p;
    ASSERT_TRUE(decodePNG(p, png));
    EXPECT_EQ(p.width(), 5);
    // Each 16-bit sample is brought down to eight bits, so rgb(255,128,0) reads back as
    // 0xFFFF8000.
    EXPECT_EQ(p.pixel(4, 2), 0xFFFF8000u);
}

TEST_F(PictureDecode, RGBAPNGSetsTheAlphaFlagOnlyWhenAPixelIsNotOpaque)
{
    const std::string half = make("rgba.png", "-size 2x2 xc:'rgba(255,0,0,0.5)' PNG32:");
    // Colour type 6 is RGB with alpha.
    ASSERT_EQ(half[25], 6);
    Picture p;
    ASSERT_TRUE(decodePNG(p, half));
    EXPECT_EQ(p.pixel(1, 1) & 0x00FFFFFF, 0xFF0000u) << "bytes blue, green, red, alpha";
    EXPECT_LT(p.pixel(1, 1) >> 24, 255u);
    EXPECT_TRUE(p.hasAlphaChannel());
    // Decoding the same bytes into the same Picture with detection off clears the flag the
    // previous decode set.
    ASSERT_TRUE(decodePNG(p, half, false));
    EXPECT_FALSE(p.hasAlphaChannel()) << "detection off";

    const std::string opaque = make("rgba_opaque.png", "-size 2x2 xc:'rgb(1,2,3)' -alpha set PNG32:");
    ASSERT_EQ(opaque[25], 6);
    // Every pixel is opaque here, so detection leaves the flag off: 0xFF010203 is rgb(1,2,3) at
    // full alpha.
    ASSERT_TRUE(decodePNG(p, opaque));
    EXPECT_EQ(p.pixel(0, 0), 0xFF010203u);
    EXPECT_FALSE(p.hasAlphaChannel());
}

TEST_F(PictureDecode, PNGFromAStreamReadsToTheEnd)
{
    std::string png = make("s.png", "-size 3x3 xc:blue PNG24:");
    OM::GP::MemoryStream stream;
    // The stream reads the PNG from memory; init must succeed before readPNG is called.
    ASSERT_TRUE(stream.getMemoryStorage().init(OM::GP::IStorage::eRead, &png[0], png.size()));
    Picture p;
    ASSERT_TRUE(p.readPNG(stream, Picture::eVertical, false));
    // Blue fills only the low byte, under full alpha.
    EXPECT_EQ(p.pixel(2, 2), 0xFF0000FFu);
}

TEST_F(PictureDecode, BaselineJPEG)
{
    const std::string jpg = make("base.jpg", "-size 16x8 xc:'rgb(200,100,50)' -quality 95");
    Picture p;
    ASSERT_TRUE(decodeJPG(p, jpg));
    ASSERT_EQ(p.width(), 16);
    ASSERT_EQ(p.height(), 8);
    // A pixel inside the 16x8 picture; rgb(200,100,50) is C8, 64, 32, and each channel may drift
    // by 3.
    EXPECT_TRUE(near(p.pixel(7, 3), 0xFFC86432, 3));
    // JPEG has no alpha, so each of the 128 pixels must come out opaque.
    for (int i = 0; i < 16 * 8; ++i)
        ASSERT_EQ(p.m_pPixels[i] >> 24, 255u);

    // Setting the flag before decoding shows what each form of readJPG does with it.
    p.setAlphaChannel(true);
    ASSERT_TRUE(decodeJPG(p, jpg));
    EXPECT_TRUE(p.hasAlphaChannel()) << "the flag is left alone without clearing";
    ASSERT_TRUE(p.readJPG(jpg.data(), jpg.size(), true));
    EXPECT_FALSE(p.hasAlphaChannel());
}

TEST_F(PictureDecode, GreyJPEG)
{
    const std::string jpg = make("grey.jpg", "-size 8x8 xc:'gray(50%)' -colorspace Gray -quality 95");
    Picture p;
    ASSERT_TRUE(decodeJPG(p, jpg));
    const std::uint32_t v = p.pixel(0, 0) & 0xFF;
    // 50% grey is about 128 on the eight-bit scale.
    EXPECT_NEAR(int(v), 128, 3);
    EXPECT_EQ(p.pixel(0, 0), 0xFF000000u | v << 16 | v << 8 | v);
}

TEST_F(PictureDecode, CMYKJPEGWithoutProfileKeepsItsColours)
{
    const std::string jpg = make("cmyk.jpg", "-size 8x8 xc:'rgb(255,0,0)' -colorspace CMYK -quality 95");
    Picture p;
    ASSERT_TRUE(decodeJPG(p, jpg));
    // A red square stored as CMYK must decode, without a profile, to red within 4 per channel.
    EXPECT_TRUE(near(p.pixel(4, 4), 0xFFFF0000, 4)) << "red stays red, not its negative";
}

TEST_F(PictureDecode, ICCProfileOverTwoMarkersIsJoinedAndUsed)
{
    // An RGB profile with the sRGB primaries and white but linear curves:
    // converted to sRGB, every channel takes the sRGB encoding curve.
    const auto profile = linearRGBProfile();
    // The two chunks carry sequence numbers 1 and 2; swapping them makes the decoder order them by
    // number, not by position.
    auto chunks = omtest::splitProfile(profile, 2);
    std::swap(chunks[0], chunks[1]); // stored out of order
    const std::string jpg = omtest::encodeJpeg(8, 8, 30, 160, 220, JCS_RGB, chunks);
    Picture p;
    ASSERT_TRUE(decodeJPG(p, jpg));
    const std::uint32_t converted =
        0xFF000000u | std::uint32_t(srgbEncoded(30)) << 16 | std::uint32_t(srgbEncoded(160)) << 8 | srgbEncoded(220);
    // Guards the test itself: linear 30 encodes to 96, far from 30, so a decoder that ignored the
    // profile could not pass the next check.
    ASSERT_FALSE(near(converted, 0xFF1EA0DC, 16)) << "the profile changes the colours";
    EXPECT_TRUE(near(p.pixel(3, 3), converted, 2));

    // Without its second chunk the profile is not used: the colours stay.
    const std::string half = omtest::encodeJpeg(8, 8, 30, 160, 220, JCS_RGB, {chunks[1]});
    // Only chunks[1] is stored, which after the swap is the first chunk and still announces a
    // count of 2.
    Picture q;
    ASSERT_TRUE(decodeJPG(q, half));
    EXPECT_TRUE(near(q.pixel(3, 3), 0xFF1EA0DC, 2));
}

TEST_F(PictureDecode, ICCProfileCases)
{
    const auto srgb = omtest::iccProfile(false);
    const auto grey = omtest::iccProfile(true);
    auto two = omtest::splitProfile(srgb, 2);
    struct Case {
        const char* name;
        J_COLOR_SPACE stored;
        std::vector<omtest::IccChunk> chunks;
        bool bDecodes;
    };
    // Each case encodes rgb(90,90,90). Where it decodes, the pixel must stay 0x5A in every
    // channel, so a profile that is ignored or absent changed nothing. The false cases show that
    // an RGB picture whose profile is grey, or does not open, is refused rather than shown
    // unconverted.
    const Case cases[] = {
        {"RGB without a profile", JCS_RGB, {}, true},
        {"RGB with a grey profile fails", JCS_RGB, {{1, 1, grey}}, false},
        {"YCbCr with a grey profile: not looked for", JCS_YCbCr, {{1, 1, grey}}, true},
        {"grey with an sRGB profile: not looked for", JCS_GRAYSCALE, {{1, 1, srgb}}, true},
        {"RGB with a missing chunk: no profile", JCS_RGB, {two[0]}, true},
        {"RGB with a profile that does not open fails", JCS_RGB, {{1, 1, std::vector<unsigned char>(200, 7)}}, false},
    };
    for (const Case& c : cases) {
        const std::string jpg = omtest::encodeJpeg(8, 8, 90, 90, 90, c.stored, c.chunks);
        Picture p;
        EXPECT_EQ(decodeJPG(p, jpg), c.bDecodes) << c.name;
        if (c.bDecodes) {
            EXPECT_TRUE(near(p.pixel(0, 0), 0xFF5A5A5A, 2)) << c.name;
        }
    }
}

TEST(JPEGICCProfile, Assembly)
{
    auto marker = [](int seq, int count, const std::string& data) {
        // Twelve bytes: "ICC_PROFILE" with its terminating zero, then the sequence number and the
        // count, as the ICC layout for APP2 markers has them.
        std::string m("ICC_PROFILE", 12);
        m += char(seq);
        m += char(count);
        return m + data;
    };
    struct Case {
        const char* name;
        std::vector<std::string> markers;
        const char* expected; // null: no profile
    };
    // A profile is built only when every number from 1 to the count is present once, all counts
    // agree and the data is not empty. Markers with another signature, or too short to hold one,
    // are skipped.
    const Case cases[] = {
        {"in order", {marker(1, 2, "ab"), marker(2, 2, "cd")}, "abcd"},
        {"out of order", {marker(2, 2, "cd"), marker(1, 2, "ab")}, "abcd"},
        {"one chunk", {marker(1, 1, "xyz")}, "xyz"},
        {"missing chunk", {marker(1, 3, "ab"), marker(3, 3, "cd")}, nullptr},
        {"duplicate", {marker(1, 2, "ab"), marker(1, 2, "cd")}, nullptr},
        {"counts disagree", {marker(1, 2, "ab"), marker(2, 3, "cd")}, nullptr},
        {"sequence 0", {marker(0, 1, "ab")}, nullptr},
        {"sequence above count", {marker(2, 1, "ab")}, nullptr},
        {"empty profile", {marker(1, 1, "")}, nullptr},
        {"none", {}, nullptr},
        {"other markers ignored", {std::string("ICC_PROFILX\0\1\1ab", 16), marker(1, 1, "ok"), "short"}, "ok"},
    };
    for (const Case& c : cases) {
        std::vector<OM::UIA::JPEGMarker> markers;
        for (const std::string& m : c.markers)
            markers.push_back({0xE2, reinterpret_cast<const unsigned char*>(m.data()), m.size()});
        std::vector<unsigned char> profile;
        const bool ok = OM::UIA::assembleICCProfile(markers, profile);
        EXPECT_EQ(ok, c.expected != nullptr) << c.name;
        // The contents are compared only when assembly also succeeded, so a failed case is
        // reported once.
        if (c.expected && ok) {
            EXPECT_EQ(std::string(profile.begin(), profile.end()), c.expected) << c.name;
        }
    }
    // A well-formed ICC marker under APP1 is ignored, so no profile is built.
    const std::string app1 = marker(1, 1, "ab");
    std::vector<unsigned char> profile;
    EXPECT_FALSE(OM::UIA::assembleICCProfile(
        {{0xE1, reinterpret_cast<const unsigned char*>(app1.data()), app1.size()}}, profile))
        << "only APP2 markers count";
}

TEST_F(PictureDecode, CorruptPicturesFailCleanly)
{
    const std::string png = make("c.png", "-size 40x30 plasma:fractal PNG24:");
    const std::string jpg = make("c.jpg", "-size 40x30 plasma:fractal -quality 90");
    ASSERT_GT(png.size(), 100u);
    ASSERT_GT(jpg.size(), 100u);

    std::string jpgHuge = jpg;
    // The first SOF0 marker's height and width: FF C0, length, precision.
    const std::size_t sof = jpgHuge.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    // In SOF0, the two bytes at 5-6 after the marker hold the height and those at 7-8 the width,
    // big-endian; FF F0 makes each 65520.
    jpgHuge[sof + 5] = jpgHuge[sof + 7] = char(0xFF);
    jpgHuge[sof + 6] = jpgHuge[sof + 8] = char(0xF0);

    struct Case {
        const char* name;
        std::string bytes;
        bool bPNG;
    };
    // Every case must be refused; the test checks only the return value, for sizes up to 2^31-1 on
    // a side and for bytes given to the wrong decoder.
    const Case cases[] = {
        {"png cut in the header", png.substr(0, 20), true},
        {"png cut in the image data", png.substr(0, png.size() / 2), true},
        {"png without its end chunk", png.substr(0, png.size() - 12), true},
        {"png of 20000 x 20000", omtest::withPngSize(png, 20000, 20000), true},
        {"png of 16384 x 16384", omtest::withPngSize(png, 16384, 16384), true},
        {"png of 2^31-1 x 2^31-1", omtest::withPngSize(png, 0x7FFFFFFF, 0x7FFFFFFF), true},
        {"png with a wrong signature", "\x88" + png.substr(1), true},
        {"jpeg given to the png decoder", jpg, true},
        {"empty png", std::string(), true},
        {"jpeg cut in the header", jpg.substr(0, 30), false},
        {"jpeg cut in the scan", jpg.substr(0, jpg.size() / 2), false},
        {"jpeg of 65520 x 65520", jpgHuge, false},
        {"jpeg with a wrong start", "\xFF\xD9" + jpg.substr(2), false},
        {"png given to the jpeg decoder", png, false},
        {"empty jpeg", std::string(), false},
    };
    for (const Case& c : cases) {
        Picture p;
        const bool ok = c.bPNG ? decodePNG(p, c.bytes) : decodeJPG(p, c.bytes);
        EXPECT_FALSE(ok) << c.name;
    }
}

// Taggers leave stray bytes between the segments of an embedded JPEG; the
// library gets past them with a warning that its own manager would print
// ("Corrupt JPEG data: N extraneous bytes before marker"). Such a picture
// decodes, with nothing on the console and no reason kept. A picture that
// does not decode writes nothing either: its reason is kept, in the
// library's words, for the caller to tell once.
TEST_F(PictureDecode, JPEGDamageIsKeptOffTheConsole)
{
    const std::string jpg = make("d.jpg", "-size 40x30 plasma:fractal -quality 90");
    // The first quantisation table's marker: bytes inserted before it lie
    // between two segments.
    const std::size_t dqt = jpg.find("\xFF\xDB");
    ASSERT_NE(dqt, std::string::npos);
    // Five stray bytes go just before the first DQT marker, between two segments.
    const std::string extraneous = jpg.substr(0, dqt) + std::string("\x01\x02\x03\x04\x05", 5) + jpg.substr(dqt);
    std::string beforeEnd = jpg;
    // The last two bytes are the end marker FF D9, so "stray" lands right before it.
    beforeEnd.insert(beforeEnd.size() - 2, "stray");
    std::string badMarker = jpg;
    // The scan header's marker becomes one the decoder does not know.
    const std::size_t sos = badMarker.find("\xFF\xDA");
    ASSERT_NE(sos, std::string::npos);
    badMarker[sos + 1] = char(0x01);

    struct Case {
        const char* name;
        std::string bytes;
        bool bDecodes;
    };
    const Case cases[] = {
        {"bytes before a table", extraneous, true},
        {"bytes before the end marker", beforeEnd, true},
        {"an unknown marker in the header", badMarker, false},
        {"cut in the scan", jpg.substr(0, jpg.size() / 2), false},
        {"a png", make("d.png", "-size 4x4 xc:red PNG24:"), false},
    };
    (void)Picture::takeDecodeError();
    for (const Case& c : cases) {
        Picture p;
        ::testing::internal::CaptureStderr();
        // Standard error is captured around the decode alone, so anything the library printed
        // would show up in printed.
        const bool ok = decodeJPG(p, c.bytes);
        const std::string printed = ::testing::internal::GetCapturedStderr();
        // Taking the reason after every case leaves none for the next case to see.
        const std::string why = Picture::takeDecodeError();
        EXPECT_EQ(c.bDecodes, ok) << c.name;
        EXPECT_EQ("", printed) << c.name;
        // A reason is kept exactly when decoding failed.
        EXPECT_EQ(c.bDecodes, why.empty()) << c.name << ": " << why;
        if (ok) {
            EXPECT_EQ(40, p.width()) << c.name;
            EXPECT_EQ(30, p.height()) << c.name;
        }
    }
    // The first refusal is kept until it is taken, later ones do not replace
    // it, and a taken one is gone.
    Picture p;
    EXPECT_FALSE(decodeJPG(p, badMarker));
    // Taking it returns the bad-marker refusal; the two failures that follow must then leave a
    // reason of their own to take.
    const std::string first = Picture::takeDecodeError();
    EXPECT_FALSE(first.empty());
    EXPECT_FALSE(decodeJPG(p, jpg.substr(0, 30)));
    EXPECT_FALSE(decodeJPG(p, badMarker));
    EXPECT_NE("", Picture::takeDecodeError());
    // Once taken, the reason is gone until another decode fails.
    EXPECT_EQ("", Picture::takeDecodeError());
    EXPECT_FALSE(decodePNG(p, jpg));
    EXPECT_NE("", Picture::takeDecodeError()) << "the png decoder keeps its reason too";
}
