#include "Base/Media/ScaleFreqData.h"

// Nine significant digits each, which round exactly to the stored floats.
// A2 is A1 reversed and negated; E2 starts with E1's first three reversed and
// negated.
const ScaleFreqVector ScaleFreqData::s_V4A1 = {{0.0209644325f, -0.14338401f, 0.372034907f, -0.618311226f}};
const ScaleFreqVector ScaleFreqData::s_V4A2 = {{0.618311226f, -0.372034907f, 0.14338401f, -0.0209644325f}};
const ScaleFreqVector ScaleFreqData::s_V4B1 = {{-0.0291231107f, 0.333310604f, -0.955683768f, 1.57484603f}};
const ScaleFreqVector ScaleFreqData::s_V4B2 = {{-1.51671004f, 0.904490769f, -0.383609444f, 0.0756990463f}};
const ScaleFreqVector ScaleFreqData::s_V4C1 = {{-0.0316423029f, -0.0795627534f, 0.190996706f, -0.0835108012f}};
const ScaleFreqVector ScaleFreqData::s_V4C2 = {{-0.0327611081f, -0.0886107683f, 0.180160433f, -0.061509572f}};
const ScaleFreqVector ScaleFreqData::s_V4D1 = {{0.0673809201f, -0.2948502f, 1.18140459f, -1.87302399f}};
const ScaleFreqVector ScaleFreqData::s_V4D2 = {{1.14240754f, -0.259358764f, 0.0324850604f, 0.00735966209f}};
const ScaleFreqVector ScaleFreqData::s_V4E1 = {{-0.027579939f, 0.184486359f, -0.788752437f, 0.0f}};
const ScaleFreqVector ScaleFreqData::s_V4E2 = {{0.788752437f, -0.184486359f, 0.027579939f, -0.000584707654f}};
const ScaleFreqVector ScaleFreqData::s_V4F1 = {{0.0f, 0.0f, 0.0f, 1.0f}};
