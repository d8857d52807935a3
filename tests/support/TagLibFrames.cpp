// taglib_frames FILE: the ID3v2 frames of an MP3, AIFF or WAV file as the
// tag library reads them when another program opens the file with its
// default frame factory. One line for the tag's version, then one per frame
// in the tag library's order:
//
//   ID3v2 header version=2.4
//   TIT2 size=12 fields=12 0123456789abcdef
//   PRIV:ZENDRIX4 size=731 fields=731 fedcba9876543210
//
// size is the frame size the tag library took from the frame's header,
// fields the length of the frame's fields as it renders them back and the
// digest is the first 16 hex digits of their MD5 (for a private frame: its
// owner, a zero byte and its data, the frame's stored bytes when it has no
// flags). A private frame is named by its owner and a rating frame by its
// e-mail, as tests/data/userfiles/dump.py names them. "ID3v2 header none"
// when the file has no tag; exit code 1 when the tag library cannot open
// the file.

#include <openssl/evp.h>

#include <taglib/aifffile.h>
#include <taglib/id3v2frame.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/popularimeterframe.h>
#include <taglib/privateframe.h>
#include <taglib/wavfile.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

std::string digest(const TagLib::ByteVector& bytes)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int uLength = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), md, &uLength, EVP_md5(), nullptr) != 1)
        return "no-digest";
    static const char kHex[] = "0123456789abcdef";
    std::string sHex;
    for (unsigned int i = 0; i < 8 && i < uLength; ++i) {
        sHex += kHex[md[i] >> 4];
        sHex += kHex[md[i] & 0x0f];
    }
    return sHex;
}

std::string keyOf(const TagLib::ID3v2::Frame* pFrame)
{
    const std::string sId(pFrame->frameID().data(), pFrame->frameID().size());
    if (const auto* pPrivate = dynamic_cast<const TagLib::ID3v2::PrivateFrame*>(pFrame))
        return sId + ":" + pPrivate->owner().to8Bit(false);
    if (const auto* pRating = dynamic_cast<const TagLib::ID3v2::PopularimeterFrame*>(pFrame))
        return sId + ":" + pRating->email().to8Bit(false);
    return sId;
}

void print(const TagLib::ID3v2::Tag* pTag)
{
    if (!pTag) {
        std::printf("ID3v2 header none\n");
        return;
    }
    std::printf("ID3v2 header version=2.%u\n", pTag->header()->majorVersion());
    for (const TagLib::ID3v2::Frame* pFrame : pTag->frameList()) {
        // The size as read, before a render sets it to what it renders.
        const unsigned int uSize = pFrame->size();
        // A rendered frame is its ID, a size of four bytes and two flag
        // bytes, then its fields.
        const TagLib::ByteVector rendered = pFrame->render();
        const unsigned int uHeader = pFrame->frameID().size() + 6;
        const TagLib::ByteVector fields = rendered.size() > uHeader ? rendered.mid(uHeader) : TagLib::ByteVector();
        std::printf("%s size=%u fields=%u %s\n", keyOf(pFrame).c_str(), uSize, fields.size(),
                    digest(fields).c_str());
    }
}

bool endsWith(const std::string& s, const std::string& sEnd)
{
    return s.size() >= sEnd.size() && s.compare(s.size() - sEnd.size(), sEnd.size(), sEnd) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: taglib_frames FILE (.mp3, .aif, .aiff or .wav)\n");
        return 2;
    }
    std::string sLower = argv[1];
    for (char& c : sLower)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (endsWith(sLower, ".mp3")) {
        TagLib::MPEG::File file(argv[1], TagLib::ID3v2::FrameFactory::instance(), false);
        if (!file.isValid())
            return 1;
        print(file.hasID3v2Tag() ? file.ID3v2Tag(false) : nullptr);
    } else if (endsWith(sLower, ".aif") || endsWith(sLower, ".aiff")) {
        TagLib::RIFF::AIFF::File file(argv[1], false);
        if (!file.isValid())
            return 1;
        print(file.hasID3v2Tag() ? file.tag() : nullptr);
    } else if (endsWith(sLower, ".wav")) {
        TagLib::RIFF::WAV::File file(argv[1], false);
        if (!file.isValid())
            return 1;
        print(file.hasID3v2Tag() ? file.ID3v2Tag() : nullptr);
    } else {
        std::fprintf(stderr, "taglib_frames: not an MP3, AIFF or WAV file: %s\n", argv[1]);
        return 2;
    }
    return 0;
}
