#pragma once
// Coefficient sets of the frequency scaler: eleven 16-byte aligned vectors of
// four floats. The scaler itself is not part of this program.

struct alignas(16) ScaleFreqVector {
    float v[4];
};

class ScaleFreqData {
public:
    static const ScaleFreqVector s_V4A1, s_V4A2, s_V4B1, s_V4B2, s_V4C1, s_V4C2, s_V4D1, s_V4D2, s_V4E1, s_V4E2,
        s_V4F1;
};

static_assert(sizeof(ScaleFreqVector) == 16 && alignof(ScaleFreqVector) == 16, "one SIMD vector");
