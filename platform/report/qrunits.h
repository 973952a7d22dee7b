#pragma once

#include <cmath>

// Report geometry is designed in screen pixels at 96 per inch and laid out on paper in tenths of
// a millimetre. Keeping the two apart as types means a pixel value can only reach the page
// through fromPixels(), the one place the 254/96 factor lives.
class Tenths
{
public:
    constexpr Tenths() = default;
    constexpr explicit Tenths(double value)
        : m_value(value)
    {
    }

    static constexpr double PixelsPerInch = 96.0;
    static constexpr double TenthsPerInch = 254.0;

    static constexpr Tenths fromPixels(double pixels) { return Tenths(pixels * TenthsPerInch / PixelsPerInch); }
    constexpr double toPixels() const { return m_value * PixelsPerInch / TenthsPerInch; }

    constexpr double value() const { return m_value; }
    constexpr double millimetres() const { return m_value / 10.0; }
    // The layout keeps vertical positions as whole tenths, as the page is built band by band.
    Tenths rounded() const { return Tenths(std::round(m_value)); }

    constexpr Tenths operator+(Tenths o) const { return Tenths(m_value + o.m_value); }
    constexpr Tenths operator-(Tenths o) const { return Tenths(m_value - o.m_value); }
    constexpr Tenths operator-() const { return Tenths(-m_value); }
    constexpr Tenths operator*(double f) const { return Tenths(m_value * f); }
    constexpr Tenths operator/(double f) const { return Tenths(m_value / f); }
    constexpr Tenths &operator+=(Tenths o)
    {
        m_value += o.m_value;
        return *this;
    }
    constexpr Tenths &operator-=(Tenths o)
    {
        m_value -= o.m_value;
        return *this;
    }
    constexpr auto operator<=>(const Tenths &) const = default;

private:
    double m_value = 0.0;
};

// A box on the paper, from the paper's top-left corner.
struct TenthsRect {
    Tenths left;
    Tenths top;
    Tenths width;
    Tenths height;

    constexpr Tenths right() const { return left + width; }
    constexpr Tenths bottom() const { return top + height; }
    constexpr bool operator==(const TenthsRect &) const = default;
};
