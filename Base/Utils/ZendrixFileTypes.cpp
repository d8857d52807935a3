/*
 * Registers the program's file types with the file-type manager inside one registration: pictures,
 * tracks, playlists, settings and other files, each with two names, an extension, a main
 * four-character code and usually a group. Extra codes are added for other spellings, and a Drop
 * group gathers the track types and folders. staticInit makes the one instance and runs init once.
 * staticDeinit unregisters the whole registration and deletes the instance.
 */
#include "Base/Utils/ZendrixFileTypes.h"

#include <cstdint>
#include <vector>

using OM::GP::FileTypeManager;

namespace {

// Four-character type code, the first character in the most significant byte.
constexpr OM::GP::FileTypeMacMagic code(const char (&c)[5])
{
    // Packs the four characters into one value, first character highest: "ABCD" gives 0x41424344.
    // Each character goes through unsigned char so a byte above 0x7F does not sign-extend into the
    // higher bytes. The terminator in the fifth slot is ignored.
    return static_cast<OM::GP::FileTypeMacMagic>(
        (static_cast<std::uint32_t>(static_cast<unsigned char>(c[0])) << 24) |
        (static_cast<std::uint32_t>(static_cast<unsigned char>(c[1])) << 16) |
        (static_cast<std::uint32_t>(static_cast<unsigned char>(c[2])) << 8) |
        static_cast<std::uint32_t>(static_cast<unsigned char>(c[3])));
}

// Associates one more code with a type that is already registered.
void addCode(const char (&c)[5], OM::GP::FileTypeHandle type)
{
    const OM::GP::FileTypeMacMagic magic = code(c);
    FileTypeManager::registerMacMagicForType(magic, type);
}

} // namespace

// On the first call the result is init's. While the instance exists, a call returns true at once.
bool ZendrixFileTypes::staticInit()
{
    // A second start would register every type twice and make each
    // extension ambiguous.
    if (m_pIAmTheOnlyOne)
        return true;
    // The instance is stored before init runs, so staticDeinit can find it and undo whatever init
    // registered.
    m_pIAmTheOnlyOne = new ZendrixFileTypes();
    return m_pIAmTheOnlyOne->init();
}

void ZendrixFileTypes::staticDeinit()
{
    ZendrixFileTypes* table = m_pIAmTheOnlyOne;
    // With no instance (before staticInit, or after an earlier staticDeinit) nothing happens.
    if (!table)
        return;
    FileTypeManager::unregister(table->m_hRegistration);
    // The holder is cleared first, so it does not point at the instance while that is deleted.
    m_pIAmTheOnlyOne = nullptr;
    delete table;
}

bool ZendrixFileTypes::init()
{
    // Opens the registration that every call below adds to until endRegister. Its handle is kept
    // so staticDeinit can unregister it all at once.
    m_hRegistration = FileTypeManager::beginRegister();

    m_hGroupPictures = FileTypeManager::registerGroup(u"Pictures", u"Pictures");
    m_hTypeJPG = FileTypeManager::registerType(u"JPG Picture", u"JPG Picture", u"jpg", code("JPG "),
                                               m_hGroupPictures);
    m_hTypeJPEG = FileTypeManager::registerType(u"JPEG Picture", u"JPEG Picture", u"jpeg", code("JPEG"),
                                                m_hGroupPictures);
    // The main code is added again beside its lower-case spelling, and the same pattern is used
    // for JPEG and PNG.
    addCode("JPG ", m_hTypeJPG);
    addCode("jpg ", m_hTypeJPG);
    addCode("JPEG", m_hTypeJPEG);
    addCode("jpeg", m_hTypeJPEG);
    m_hTypePNG = FileTypeManager::registerType(u"PNG Picture", u"PNG Picture", u"png", code("PNG "),
                                               m_hGroupPictures);
    addCode("PNG ", m_hTypePNG);
    addCode("png ", m_hTypePNG);

    m_hGroupTracks = FileTypeManager::registerGroup(u"Track", u"Tracks");
    m_hTypeMP3 = FileTypeManager::registerType(u"MPEG Audio Layer 3", u"MPEG Audio Layer 3", u"mp3",
                                               code("MP3 "), m_hGroupTracks);
    // Four more codes map to MP3: two other casings of its main code and two other spellings.
    addCode("Mp3 ", m_hTypeMP3);
    addCode("mp3 ", m_hTypeMP3);
    addCode("MPG3", m_hTypeMP3);
    addCode("MPEG", m_hTypeMP3);
    m_hTypeMP4 = FileTypeManager::registerType(u"MPEG AAC", u"MPEG4 AAC", u"mp4", code("mpg4"), m_hGroupTracks);
    // M4A files join the MP4 type both by code and by extension.
    addCode("M4A ", m_hTypeMP4);
    FileTypeManager::registerExtensionForType(u"M4A", m_hTypeMP4);
    // AIFF and WAV are not registered anew. The manager's standard types are fetched and added to
    // Tracks, so they reach Drop below as well.
    m_hTypeAIFF = FileTypeManager::getStdType(FileTypeManager::eAIFF);
    FileTypeManager::registerTypeInGroup(m_hTypeAIFF, m_hGroupTracks);
    m_hTypeWAV = FileTypeManager::getStdType(FileTypeManager::eWAV);
    FileTypeManager::registerTypeInGroup(m_hTypeWAV, m_hGroupTracks);
    m_hTypeWMA = FileTypeManager::registerType(u"Windows Media Audio", u"Windows Media Audio", u"wma",
                                               code("WMA "), m_hGroupTracks);
    m_hTypeFLAC = FileTypeManager::registerType(u"FLAC Free Lossless Audio Codec", u"FLAC", u"flac", code("flac"),
                                                m_hGroupTracks);
    m_hTypeOGG = FileTypeManager::registerType(u"Ogg Vorbis", u"Ogg Vorbis", u"ogg", code("OGG "), m_hGroupTracks);
    m_hTypeCDA = FileTypeManager::registerType(u"CDA CD Audio", u"CDA CD Audio", u"cda", code("CDA "),
                                               m_hGroupTracks);
    addCode("cda ", m_hTypeCDA);
    addCode("CDA ", m_hTypeCDA);

    m_hGroupPlaylists = FileTypeManager::registerGroup(u"Playlist", u"Playlists");
    // Each playlist type belongs to Playlists and also to a group of its own, made right after the
    // type and holding only that type.
    m_hTypeQDX = FileTypeManager::registerType(u"QDX Zendrix Playlist", u"QDX Zendrix Playlists", u"qdx",
                                               code("QDX "), m_hGroupPlaylists);
    m_hTypeM3U = FileTypeManager::registerType(u"M3U Playlist", u"M3U Playlists", u"m3u", code("M3U "),
                                               m_hGroupPlaylists);
    m_hGroupQDX = FileTypeManager::registerGroup(u"QDX Zendrix Playlist", u"QDX Zendrix Playlists");
    FileTypeManager::registerTypeInGroup(m_hTypeQDX, m_hGroupQDX);
    m_hTypeQDM = FileTypeManager::registerType(u"QDM Zendrix Mix", u"QDM Zendrix Mixes", u"qdm", code("QDM "),
                                               m_hGroupPlaylists);
    m_hGroupQDM = FileTypeManager::registerGroup(u"QDM Zendrix Mix", u"QDM Zendrix Mixes");
    FileTypeManager::registerTypeInGroup(m_hTypeQDM, m_hGroupQDM);

    m_hGroupZCS = FileTypeManager::registerGroup(u"ZCS Zendrix Controller Setting",
                                                 u"ZCS Zendrix Controller Settings");
    m_hTypeZCS = FileTypeManager::registerType(u"ZCS Zendrix Controller Setting", u"ZCS Zendrix Controller Settings",
                                               u"zcs", code("ZCS "), m_hGroupZCS);
    // STR, LOG, HTML, SWF and XML are registered without a group argument.
    m_hTypeSTR = FileTypeManager::registerType(u"STR Zendrix Stripe File", u"STR Zendrix Stripe Files", u"str",
                                               code("STR "));
    m_hTypeLOG = FileTypeManager::registerType(u"Zendrix Log File", u"Zendrix Log Files", u"log", code("ZLOG"));
    m_hTypeHTML = FileTypeManager::registerType(u"HTML File", u"HTML Files", u"html", code("HTML"));
    m_hTypeSWF = FileTypeManager::registerType(u"SWF File", u"SWF Files", u"swf", code("SWF "));
    m_hTypeXML = FileTypeManager::registerType(u"XML File", u"XML Files", u"xml", code("XML "));
    m_hGroupZSI = FileTypeManager::registerGroup(u"Zendrix Settings Information", u"Zendrix Settings Information");
    // The settings file shares its type code with plain XML; the extension
    // tells them apart.
    m_hTypeZSI = FileTypeManager::registerType(u"Zendrix Settings Information", u"Zendrix Settings Information",
                                               u"zsi", code("XML "), m_hGroupZSI);

    m_hGroupDrop = FileTypeManager::registerGroup(u"Drop", u"Drop");
    // Group 0 would stand for all files, so a refused Tracks group adds
    // nothing. A copy of the member list: registering into Drop must not
    // disturb the list being walked.
    if (m_hGroupTracks != 0) {
        const std::vector<OM::GP::FileTypeHandle> tracks =
            FileTypeManager::getGroupDescrFor(m_hGroupTracks).vecMembers;
        // Each Tracks member, AIFF and WAV included, also joins Drop.
        for (OM::GP::FileTypeHandle type : tracks)
            FileTypeManager::registerTypeInGroup(type, m_hGroupDrop);
    }
    // The standard directory type joins Drop even when the Tracks group was refused.
    FileTypeManager::registerTypeInGroup(FileTypeManager::getStdType(FileTypeManager::eDirectory), m_hGroupDrop);

    // Closes the registration. init reports true whatever the calls above returned.
    FileTypeManager::endRegister(m_hRegistration);
    return true;
}
