// Numbers as the parameter blocks keep them: floats finite, ints made from floats without overflow.
#pragma once

#include <cmath>
#include <limits>

namespace OrvaneSDK::ParamNumbers {

// A finite float: NaN as 0, +-infinity at +-the largest float.
inline float Finite(float f)
{
    if (std::isfinite(f))
        return f;
    if (std::isnan(f))
        return 0.0f;
    return f > 0.0f ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::max();
}

// A double held at the float range: a result computed from finite values that passes the largest float stays at it
// (NaN is left as it is).
inline float HeldFloat(double x)
{
    constexpr double kMax = std::numeric_limits<float>::max();
    return static_cast<float>(x > kMax ? kMax : (x < -kMax ? -kMax : x));
}

// The nearest int, saturating at the int range (NaN gives 0): a float past the range is never cast.
inline int RoundSaturated(float f)
{
    if (std::isnan(f))
        return 0;
    if (f >= 2147483648.0f)
        return std::numeric_limits<int>::max();
    if (f <= -2147483648.0f)
        return std::numeric_limits<int>::min();
    return static_cast<int>(std::lround(f));
}

}  // namespace OrvaneSDK::ParamNumbers
