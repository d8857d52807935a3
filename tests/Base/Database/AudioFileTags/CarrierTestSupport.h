#pragma once
// The services the carrier tests need besides a track's: the private tag's
// chunk table, and fake receivers of what the tag readers hand over.

#include "../TrackFileTestSupport.h"

#include "Base/Database/AudioFileTags/TagHandOver.h"
#include "Base/Database/AudioFileTags/privatetag/MetadataCodec.h"

#include <sys/stat.h>

#include <string>
#include <vector>

namespace carriertest {

struct HandedOver {
    static inline std::vector<std::pair<int, std::string>> s_vecMarkers;
    static inline std::vector<std::string> s_vecPictures;

    static bool receiveMarkers(const TagHandOver::SeratoPayload* pPayloads, std::size_t uCount,
                               const SmartPtr<ContentEntryTrack>& track)
    {
        for (std::size_t i = 0; i < uCount; ++i)
            s_vecMarkers.emplace_back(static_cast<int>(pPayloads[i].eCarrier),
                                      std::string(reinterpret_cast<const char*>(pPayloads[i].pData), pPayloads[i].uSize));
        return true;
    }
    // Takes any picture and names it by its size, as the cache would by its
    // digest.
    static bool extractPicture(OM::GP::WString& sId, const unsigned char* pData, std::size_t uSize)
    {
        s_vecPictures.emplace_back(reinterpret_cast<const char*>(pData), uSize);
        const std::string sName = "001:" + std::to_string(uSize);
        sId.assign(sName.begin(), sName.end());
        return true;
    }
};

class CarrierTestBase : public trackfiletest::TrackFileTestBase {
protected:
    static void SetUpTestSuite()
    {
        TrackFileTestBase::SetUpTestSuite();
        if (!MetadataCodec::isChunkMapInited())
            MetadataCodec::initChunkMap();
    }
    static void TearDownTestSuite()
    {
        if (MetadataCodec::isChunkMapInited())
            MetadataCodec::deInitChunkMap();
        TrackFileTestBase::TearDownTestSuite();
    }
    void SetUp() override
    {
        HandedOver::s_vecMarkers.clear();
        HandedOver::s_vecPictures.clear();
        TagHandOver::setSeratoMarkerReceiver(&HandedOver::receiveMarkers);
        TagHandOver::setCoverArtExtractor(&HandedOver::extractPicture);
    }
    void TearDown() override
    {
        TagHandOver::setSeratoMarkerReceiver(nullptr);
        TagHandOver::setCoverArtExtractor(nullptr);
        ContentEntryTrack::s_nID3Mode = 0;
        TrackFileTestBase::TearDown();
    }

    // A track of the file with its tags read the converter's way.
    static SmartPtr<ContentEntryTrack> readTrack(const std::string& sPath, std::int32_t nExpected = 0)
    {
        SmartPtr<ContentEntryTrack> track = newTrack(sPath);
        EXPECT_TRUE(track);
        if (track) {
            EXPECT_EQ(track->readFileTag(false), nExpected) << sPath;
        }
        return track;
    }
    // Writes the track back the converter's way: standard fields and the
    // private tag without analysis data.
    static std::int32_t writeTrack(const SmartPtr<ContentEntryTrack>& track)
    {
        ContentEntryTrack::s_nID3Mode = 1;
        return track->writeFileTag(false);
    }

    static long long fileSize(const std::string& sPath)
    {
        struct stat st;
        return ::stat(sPath.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
    }
};

} // namespace carriertest
