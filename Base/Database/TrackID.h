#pragma once
// The audio identity of a track: 256 opaque bytes that the analysis derives
// from the audio content, so that the same audio has the same identity
// whatever its file is called. All bytes zero means no identity is known.

#include "OM/GP/Types.h"

#include <array>
#include <cstddef>
#include <cstdint>

class TrackID {
public:
    static constexpr std::size_t kSize = 256;

    TrackID() noexcept : m_bytes{} {}

    bool isNull() const noexcept;
    bool operator==(const TrackID& other) const noexcept { return m_bytes == other.m_bytes; }
    bool operator!=(const TrackID& other) const noexcept { return !(*this == other); }

    std::uint8_t* data() noexcept { return m_bytes.data(); }
    const std::uint8_t* data() const noexcept { return m_bytes.data(); }
    static constexpr std::size_t size() noexcept { return kSize; }

    // Replaces out with the Base64 text of all 256 bytes (344 characters,
    // ending in "=="; the null identity included). The XML layer must be
    // started.
    void getStringBase64(OM::GP::WString& out) const;

private:
    std::array<std::uint8_t, kSize> m_bytes;
};
