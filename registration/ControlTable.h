#pragma once

// The window's layout in twips (1/1440 inch), as it was designed; a control inside a group box is placed
// relative to that group box. Each front end turns twips into pixels at the window's resolution.
namespace controls {

struct Twips {
    int left, top, width, height;
};

inline constexpr int TwipsPerInch = 1440;

// Pixels for a length in twips at `dpi` dots per inch, rounded to the nearest pixel.
constexpr int toPixels(int twips, int dpi) { return (twips * dpi + TwipsPerInch / 2) / TwipsPerInch; }

inline constexpr Twips ClientArea{0, 0, 5085, 3510};
inline constexpr Twips Text1{720, 720, 4065, 285};
inline constexpr Twips txtResponse{225, 1845, 4695, 915};
inline constexpr Twips Frame1{90, 135, 4920, 1230};
inline constexpr Twips Label1{135, 225, 4650, 420};
inline constexpr Twips Label2{135, 765, 510, 195};
inline constexpr Twips Frame2{135, 1575, 4875, 1365};
inline constexpr Twips Command1{3690, 3060, 1320, 375};

} // namespace controls
