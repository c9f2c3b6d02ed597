/*
 * Turns an item's "clap", "irot" and "imir" properties into one PictureTransform over its decoded
 * size. The clean aperture's rational width, height and offsets become a whole-pixel window
 * through exact integer arithmetic on 128-bit values, with no floating point. Each property then
 * extends the transform built so far, in association order.
 */
#include "heic/file/ItemTransform.hpp"

#include "heic/Errors.hpp"
#include "heic/file/File.hpp"
#include "isobmff/PropertyBoxes.hpp"

namespace HEIC
{
    namespace
    {
        // Wide enough for a 32-bit side times a 32-bit denominator, with room for the sums.
        __extension__ typedef __int128 Wide;

        // floor(numerator / denominator) for a positive denominator.
        Wide FloorDivide(Wide numerator, Wide denominator)
        {
            const Wide quotient = numerator / denominator;
            // Integer division truncates toward zero, so a negative quotient comes out one too
            // high. For -3 / 2 the quotient is -1, and since -1 * 2 = -2 > -3 it becomes -2. For 3
            // / 2 the quotient 1 stands.
            return quotient * denominator > numerator ? quotient - 1 : quotient;
        }

        // One side of the window: its first pixel and its length along a side of sideLength
        // pixels, for an extent and an offset of the centre (both fractions).
        struct Span
        {
            Wide first = 0;
            Wide length = 0;
        };

        Span WindowSpan(const ISOBMFF::CLAP::Fraction& extent, const ISOBMFF::CLAP::Fraction& offset,
                        uint64_t sideLength)
        {
            const Wide extentDenominator = extent.denominator;
            const Wide offsetDenominator = offset.denominator;
            // Nearest whole pixel count, halves up.
            const Wide length = FloorDivide(2 * Wide{extent.numerator} + extentDenominator, 2 * extentDenominator);
            // centre - (length - 1) / 2 with centre = (side - 1) / 2 + offset, which is
            // offset + (side - length) / 2.
            const Wide first = FloorDivide(2 * Wide{offset.numerator} + (Wide{sideLength} - length) * offsetDenominator,
                                           2 * offsetDenominator);
            // Worked: width 5/2 on a 100-pixel side gives length floor((10 + 2) / 4) = 3. An
            // offset of 0/1 then gives first floor((0 + 97 * 1) / 2) = 48, so the window covers
            // columns 48 to 50.
            return {first, length};
        }
    }

    PixelRectangle CleanApertureWindow(const ISOBMFF::CLAP& clap, ImageSize size)
    {
        const ISOBMFF::CLAP::Fraction fractions[] = {clap.GetWidth(), clap.GetHeight(), clap.GetHorizontalOffset(),
                                                     clap.GetVerticalOffset()};
        for (const ISOBMFF::CLAP::Fraction& fraction : fractions)
        {
            // All four denominators are checked before WindowSpan divides by any of them.
            if (fraction.denominator == 0)
            {
                throw Error(Errors::CleanApertureZeroDenominator);
            }
        }
        const Span columns = WindowSpan(clap.GetWidth(), clap.GetHorizontalOffset(), size.width);
        const Span rows = WindowSpan(clap.GetHeight(), clap.GetVerticalOffset(), size.height);
        if (columns.length < 1 || rows.length < 1)
        {
            throw Error(Errors::CleanApertureEmpty);
        }
        // An item without "ispe" has size {0, 0}. For such an item, width 1/1 with offset 0/1
        // gives length 1 and first floor(-1 / 2) = -1, so any such clip fails here as outside.
        if (columns.first < 0 || rows.first < 0 || columns.first + columns.length > Wide{size.width} ||
            rows.first + rows.length > Wide{size.height})
        {
            throw Error(Errors::CleanApertureOutside);
        }
        // These casts keep their values: both starts are at least 0, and each span ends within its
        // side.
        return {static_cast<uint64_t>(columns.first), static_cast<uint64_t>(rows.first),
                static_cast<uint64_t>(columns.length), static_cast<uint64_t>(rows.length)};
    }

    PictureTransform ComposeTransform(ImageSize decodedSize, const std::vector<std::shared_ptr<ISOBMFF::Box>>& properties)
    {
        PictureTransform transform(decodedSize);
        for (const auto& property : properties)
        {
            if (const auto* clap = dynamic_cast<const ISOBMFF::CLAP*>(property.get()))
            {
                // The window is measured against the output size of the transform built so far,
                // not the decoded size. Because of this, the order of "clap" relative to "irot"
                // and "imir" changes the result.
                transform = transform.ThenCropped(CleanApertureWindow(*clap, transform.OutputSize()));
            }
            else if (const auto* irot = dynamic_cast<const ISOBMFF::IROT*>(property.get()))
            {
                transform = transform.ThenOriented(TurnOrientation(AnticlockwiseTurn(irot->GetAngle())));
            }
            else if (const auto* imir = dynamic_cast<const ISOBMFF::IMIR*>(property.get()))
            {
                // A vertical mirror axis flips left and right. Any other axis value flips top and
                // bottom.
                transform = transform.ThenOriented(imir->GetAxis() == ISOBMFF::IMIR::Axis::Vertical ? LeftRightMirror()
                                                                                                   : TopBottomMirror());
            }
        }
        return transform;
    }

    PictureTransform TransformOfItem(const File& file, ItemID itemID)
    {
        return ComposeTransform(file.GetImageSize(itemID), file.GetItemProperties(itemID));
    }
}
