// Colours of the ON/OFF pictures and the dialog, and how a sampled colour is told apart.
#pragma once

#include <windows.h>

#include <algorithm>
#include <ostream>

// One pixel, in the order people read colours.
struct Rgb {
    int r;
    int g;
    int b;
    bool operator==(const Rgb&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Rgb& c)
{
    return out << "RGB(" << c.r << "," << c.g << "," << c.b << ")";
}

inline Rgb FromColorRef(COLORREF colour)
{
    return Rgb{GetRValue(colour), GetGValue(colour), GetBValue(colour)};
}

// The dialog's background, and the square each picture's disc sits on.
constexpr Rgb DIALOG_BLUE{62, 115, 186};

// The ON disc: red well above green, green above blue.
inline bool IsOrange(const Rgb& c)
{
    return c.r - c.b > 100 && c.r > c.g && c.g > c.b;
}

// The OFF disc: all three channels close together, and not black or white.
inline bool IsGrey(const Rgb& c)
{
    const int spread = std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b});
    return spread <= 12 && c.r > 60 && c.r < 235;
}
