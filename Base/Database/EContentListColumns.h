#pragma once
// The columns of a list view, by number. Track display values, list cells,
// the track index's sort and property texts and the HTML export all use
// these numbers.

enum EContentListColumns : int {
    eColumnNone = 0,
    eColumnNumber = 1, // row index + 1
    eColumnTitle = 2,
    eColumnArtist = 3,
    eColumnTime = 4,
    eColumnBpm = 5,
    eColumnTrack = 6,
    eColumnRelease = 7,
    eColumnLabel = 8,
    eColumnGenre = 9,
    eColumnKey = 10,
    eColumnComment = 11,
    eColumnLyrics = 12,
    eColumnComment2 = 13,
    eColumnFile = 14,
    eColumnAnalyzed = 15,
    eColumnRemixer = 16,
    eColumnProducer = 17,
    eColumnMix = 18,
    eColumnCatalogNo = 19,
    eColumnReleaseDate = 20,
    eColumnBitrate = 21,
    eColumnRating = 22,
    eColumnPlayCount = 23,
    eColumnEmpty24 = 24,
    eColumnCoverArt = 25,
    eColumnLastPlayed = 26,
    eColumnImportDate = 27,
    // Play history lists only.
    eColumnStartTime = 28,
    eColumnDuration = 29,
    eColumnDeck = 30,
};
