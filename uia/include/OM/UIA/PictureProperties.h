#pragma once
// Display attributes of a picture (alpha channel, animation strip layout,
// resizability, fixed borders) and their 33-byte stream record.

#include <cstdint>

namespace OM {
namespace GP {
class Stream;
}

namespace UIA {

class PictureProperties {
public:
    enum eOrientation : std::int32_t {
        eVertical = 1,
        eHorizontal = 2,
    };
    enum eResizable : std::uint32_t {
        eVertResizable = 0x1,
        eHorzResizable = 0x2,
    };

    PictureProperties() = default;
    PictureProperties(const PictureProperties&) = default;
    PictureProperties& operator=(const PictureProperties&) = default;
    virtual ~PictureProperties() = default;

    // Every setter stores its value and then calls propertiesChanged().
    virtual void setAlphaChannel(bool bAlpha);
    virtual void setHorizontalAnimation(bool bHorizontal);
    virtual void setAnimationOrientation(eOrientation eOrient);
    virtual void setNumAnimations(unsigned int nAnimations);
    virtual void setVertResizable(bool bResizable);
    virtual void setHorzResizable(bool bResizable);
    virtual void setFixedTop(int n);
    virtual void setFixedBottom(int n);
    virtual void setFixedLeft(int n);
    virtual void setFixedRight(int n);
    // The record, in the stream's byte order. read ignores the version and
    // what the stream reports (a short record leaves zeros, as the stream
    // gives them); both return true.
    virtual bool read(GP::Stream& stream);
    virtual bool write(GP::Stream& stream) const;
    virtual void propertiesChanged() {}

    bool hasAlphaChannel() const { return m_bAlphaChannel; }
    eOrientation getAnimationOrientation() const { return m_eOrientation; }
    unsigned int getNumAnimations() const { return m_uNumAnimations; }
    std::uint32_t getResizableFlags() const { return m_uResizable; }
    int getFixedTop() const { return m_nFixedTop; }
    int getFixedBottom() const { return m_nFixedBottom; }
    int getFixedLeft() const { return m_nFixedLeft; }
    int getFixedRight() const { return m_nFixedRight; }

    static constexpr std::uint32_t kRecordVersion = 1;
    static constexpr std::size_t kRecordSize = 33;

private:
    bool m_bAlphaChannel = false;
    eOrientation m_eOrientation = eVertical;
    std::uint32_t m_uNumAnimations = 0;
    std::uint32_t m_uResizable = 0;
    std::int32_t m_nFixedTop = 0;
    std::int32_t m_nFixedBottom = 0;
    std::int32_t m_nFixedLeft = 0;
    std::int32_t m_nFixedRight = 0;
};

} // namespace UIA
} // namespace OM
