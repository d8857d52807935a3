#pragma once
// The numbers of a track's properties. They are fixed: they index the
// modified bits and the set of properties written into the audio file's tags,
// and every property table of the system uses them by number.

// Number of properties, 0 included.
constexpr int kContentEntryPropertyCount = 48;

enum EContentEntryProperties : int {
    // Carries no field; its modified bit stands for every property at once.
    eWholeEntry = 0,
    eModifiedDate = 1, // packed date of the audio file's last modification
    eModifiedTime = 2, // seconds after midnight of that modification
    eStateFlags = 3,
    eAudioId = 4,
    eLocation = 5, // primary key, volume id and file name together
    eTitle = 6,
    eArtist = 7,
    eAlbum = 8,
    eGenre = 9,
    eLabel = 10,
    eComment = 11,
    eLyrics = 12,
    eComment2 = 13,
    eRemixer = 14,
    eProducer = 15,
    eMix = 16,
    eCatalogNo = 17,
    eComposer = 18,
    eContentGroup = 19,
    eCoverArtId = 20,
    eKey = 21,
    eBitRate = 22,
    eBpmTransientCoherence = 23,
    eBpm = 24,
    eBpmQuality = 25,
    ePeakDb = 26,
    ePerceivedDb = 27,
    ePlayTime = 28, // whole seconds, -1 unknown
    ePlayCount = 29,
    eRating = 30,
    eOfTracks = 31,
    eTrackNum = 32,
    eImportDate = 33,
    eLastPlayedDate = 34,
    eReleaseDate = 35,
    eReserved36 = 36,
    ePersistentFlags = 37,
    eReserved38 = 38,
    eFileSizeKB = 39, // KiB, -1 unknown
    eLastPlayedTime = 40,
    eBeatportId = 41,
    eSubGenre = 42,
    eColor = 43,
    eVinylTrack = 44,
    eIsrc = 45,
    ePrivateTagSize = 46,
    eCues = 47,
};

// Bits of eStateFlags.
enum EContentEntryStateFlags : unsigned {
    eStateReadable = 0x01,
    eStateHasStripe = 0x02,
    eStateHasTransients = 0x04,
    // A readability check has run since the last verify().
    eStateVerified = 0x10,
    eStateStripeChecked = 0x20,
    eStateTransientsChecked = 0x40,
};

// Bits of ePersistentFlags.
enum EContentEntryPersistentFlags : unsigned {
    ePersistentTagReadPending = 0x01,
    ePersistentTagWritePending = 0x02,
    ePersistentBpmLocked = 0x10,
};
