/*
 * Keeps a picture's display settings (alpha, animation orientation and count, the directions it
 * may stretch in, and its four fixed borders) and writes and reads them as one stream record.
 * Every setter, and read, ends by calling propertiesChanged, so it runs after each change.
 */
#include "OM/UIA/PictureProperties.h"

#include "OM/GP/Stream.h"

namespace OM {
namespace UIA {

void PictureProperties::setAlphaChannel(bool bAlpha)
{
    m_bAlphaChannel = bAlpha;
    propertiesChanged();
}

void PictureProperties::setHorizontalAnimation(bool bHorizontal)
{
    m_eOrientation = bHorizontal ? eHorizontal : eVertical;
    propertiesChanged();
}

void PictureProperties::setAnimationOrientation(eOrientation eOrient)
{
    m_eOrientation = eOrient;
    propertiesChanged();
}

void PictureProperties::setNumAnimations(unsigned int nAnimations)
{
    m_uNumAnimations = nAnimations;
    propertiesChanged();
}

void PictureProperties::setVertResizable(bool bResizable)
{
    // Clearing keeps only the horizontal bit, so any other bits go with the vertical one;
    // setHorzResizable mirrors this.
    m_uResizable = bResizable ? (m_uResizable | eVertResizable) : (m_uResizable & eHorzResizable);
    propertiesChanged();
}

void PictureProperties::setHorzResizable(bool bResizable)
{
    m_uResizable = bResizable ? (m_uResizable | eHorzResizable) : (m_uResizable & eVertResizable);
    propertiesChanged();
}

void PictureProperties::setFixedTop(int n)
{
    m_nFixedTop = n;
    propertiesChanged();
}

void PictureProperties::setFixedBottom(int n)
{
    m_nFixedBottom = n;
    propertiesChanged();
}

void PictureProperties::setFixedLeft(int n)
{
    m_nFixedLeft = n;
    propertiesChanged();
}

void PictureProperties::setFixedRight(int n)
{
    m_nFixedRight = n;
    propertiesChanged();
}

bool PictureProperties::write(GP::Stream& stream) const
{
    // The record is the version word followed by the fields in this order; read takes them back in
    // the same order, so both must change together.
    stream.writeU32(kRecordVersion);
    stream.writeBoolean(m_bAlphaChannel);
    stream.writeU32(static_cast<std::uint32_t>(m_eOrientation));
    stream.writeU32(m_uNumAnimations);
    stream.writeU32(m_uResizable);
    stream.writeS32(m_nFixedTop);
    stream.writeS32(m_nFixedBottom);
    stream.writeS32(m_nFixedLeft);
    stream.writeS32(m_nFixedRight);
    return true;
}

bool PictureProperties::read(GP::Stream& stream)
{
    // The version word is read and discarded.
    stream.readU32();
    m_bAlphaChannel = stream.readBoolean();
    m_eOrientation = static_cast<eOrientation>(stream.readU32());
    m_uNumAnimations = stream.readU32();
    m_uResizable = stream.readU32();
    m_nFixedTop = stream.readS32();
    m_nFixedBottom = stream.readS32();
    m_nFixedLeft = stream.readS32();
    m_nFixedRight = stream.readS32();
    // Called once, after every field is in place.
    propertiesChanged();
    return true;
}

} // namespace UIA
} // namespace OM
