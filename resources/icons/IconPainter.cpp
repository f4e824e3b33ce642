/*
 * Paints icons from the character grids and colours in FigureData.h. An icon is first drawn at 32
 * x 32 pixels, figure before name so that the letters lie on top, and then brought to the
 * requested size. Multiples of 32 are made by repeating pixels; other sizes are enlarged by
 * repetition and smoothed down.
 */
#include "IconPainter.h"

#include "FigureData.h"

#include <optional>

namespace icons {

namespace {

QRgb opaque(Rgb colour) {
    return qRgba(colour.r, colour.g, colour.b, 255);
}

std::optional<Scheme> schemeNamed(std::string_view name) {
    for (const Scheme& scheme : StatusSchemes)
        if (scheme.name == name)
            return scheme;
    return std::nullopt;
}

const Glyph* glyphFor(char letter) {
    for (const Glyph& glyph : Font)
        if (glyph.letter == letter)
            return &glyph;
    return nullptr;
}

// Cells of any other character stay transparent. Row 10, column 3 is a 'B' and fills pixels x 6 to
// 7, y 20 to 21 with the body colour.
void drawFigure(QImage& image, const Scheme& scheme) {
    for (int row = 0; row < FigureCells; ++row) {
        for (int column = 0; column < FigureCells; ++column) {
            std::optional<Rgb> colour;
            switch (Figure[row][column]) {
            case 'B':
                colour = scheme.body;
                break;
            case 'H':
                colour = scheme.highlight;
                break;
            case 'D':
                colour = scheme.dark;
                break;
            case 'S':
                colour = scheme.shadow;
                break;
            default:
                break;
            }
            if (!colour)
                continue;
            for (int dy = 0; dy < CellSize; ++dy)
                for (int dx = 0; dx < CellSize; ++dx)
                    image.setPixel(column * CellSize + dx, row * CellSize + dy, opaque(*colour));
        }
    }
}

int nameWidth() {
    int width = 0;
    for (char letter : Name)
        if (const Glyph* glyph = glyphFor(letter))
            width += glyph->width + GlyphGap;
    // The loop adds a gap after each letter, so the last one is taken off: widths of 25 plus 6
    // gaps give 31, and the result is 30.
    return width - GlyphGap;
}

void drawName(QImage& image) {
    // With a width of 30 the name starts at pixel 1. Letters without a glyph are skipped here as
    // in nameWidth, which keeps the two in step.
    int left = (IconSize - nameWidth()) / 2;
    for (char letter : Name) {
        const Glyph* glyph = glyphFor(letter);
        if (glyph == nullptr)
            continue;
        for (int row = 0; row < GlyphRows; ++row)
            for (int column = 0; column < glyph->width; ++column)
                if (glyph->rows[row][column] == 'X')
                    image.setPixel(left + column, NameTop + row, opaque(NameColour));
        left += glyph->width + GlyphGap;
    }
}

// Returns a null image for an unknown name, which paintIcon passes on to its caller.
QImage paintAtBaseSize(std::string_view name) {
    const bool named = name == ApplicationIcon;
    const std::optional<Scheme> scheme = schemeNamed(named ? ApplicationIconScheme : name);
    if (!scheme)
        return {};
    QImage image(IconSize, IconSize, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, and drawFigure does not touch the empty cells.
    image.fill(Qt::transparent);
    drawFigure(image, *scheme);
    if (named)
        drawName(image);
    return image;
}

// Integer division maps each block of factor x factor pixels to one base pixel, so no new colours
// arise.
QImage repeatPixels(const QImage& base, int factor) {
    QImage image(base.width() * factor, base.height() * factor, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, base.pixel(x / factor, y / factor));
    return image;
}

} // namespace

// The views point to constants that live as long as the program, so callers may keep them.
std::vector<std::string_view> iconNames() {
    std::vector<std::string_view> names;
    names.reserve(StatusSchemes.size() + 1);
    for (const Scheme& scheme : StatusSchemes)
        names.push_back(scheme.name);
    names.push_back(ApplicationIcon);
    return names;
}

// Gives a null image for an unknown name or a size below 1.
QImage paintIcon(std::string_view name, int size) {
    const QImage base = paintAtBaseSize(name);
    if (base.isNull() || size < 1)
        return {};
    if (size % IconSize == 0)
        return repeatPixels(base, size / IconSize);
    // Smoothing from twice the size or more keeps the edges crisp at sizes such as 48.
    const int factor = (2 * size + IconSize - 1) / IconSize;
    // The factor is 2 * size / 32 rounded up: size 48 gives 3, so 96 pixels are smoothed down to
    // 48. Smooth scaling may return another pixel format, hence the conversion back.
    return repeatPixels(base, factor)
        .scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_ARGB32);
}

} // namespace icons
