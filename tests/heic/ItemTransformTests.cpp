#include "heic/BitmapTransform.hpp"
#include "heic/Errors.hpp"
#include "heic/File.hpp"
#include "heic/ItemTransform.hpp"
#include "heic/PictureTransform.hpp"
#include "isobmff/Parser.hpp"
#include "isobmff/PropertyBoxes.hpp"
#include "isobmff/Streams.hpp"
#include "tests/fixtures/HEICWriter.hpp"
#include "tests/fixtures/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace
{
    using HEIC::ImageSize;
    using HEIC::Orientation;
    using HEIC::PictureTransform;
    using HEIC::PixelRectangle;
    using HEIC::Turn;

    // ---- A picture transformed one step at a time, by the definitions of the three properties ----

    struct NumberedPicture
    {
        uint64_t width = 0;
        uint64_t height = 0;
        std::vector<uint32_t> pixels; // reading order

        uint32_t At(uint64_t x, uint64_t y) const { return pixels[y * width + x]; }
    };

    NumberedPicture Numbered(uint64_t width, uint64_t height)
    {
        NumberedPicture picture{width, height, {}};
        for (uint32_t i = 0; i < width * height; ++i)
        {
            picture.pixels.push_back(i);
        }
        return picture;
    }

    template <typename PixelAt>
    NumberedPicture Made(uint64_t width, uint64_t height, PixelAt pixelAt)
    {
        NumberedPicture picture{width, height, {}};
        for (uint64_t y = 0; y < height; ++y)
        {
            for (uint64_t x = 0; x < width; ++x)
            {
                picture.pixels.push_back(pixelAt(x, y));
            }
        }
        return picture;
    }

    // A whole-pixel clean aperture: its left column is (W - width) / 2 + offset, rounded down.
    struct Crop
    {
        int32_t width, height, horizontalOffset, verticalOffset;
    };
    // Anticlockwise quarter turns.
    struct Rotation
    {
        uint8_t quarters;
    };
    // 0: about a vertical axis (left-right), 1: about a horizontal axis (top-bottom).
    struct Mirror
    {
        uint8_t axis;
    };
    using Step = std::variant<Crop, Rotation, Mirror>;

    int64_t FloorHalf(int64_t twice)
    {
        return twice >= 0 ? twice / 2 : -((-twice + 1) / 2);
    }

    // The picture after the step, or nothing when the crop does not fit.
    std::optional<NumberedPicture> Apply(const NumberedPicture& p, const Step& step)
    {
        if (const auto* crop = std::get_if<Crop>(&step))
        {
            const int64_t left = FloorHalf(static_cast<int64_t>(p.width) - crop->width + 2 * crop->horizontalOffset);
            const int64_t top = FloorHalf(static_cast<int64_t>(p.height) - crop->height + 2 * crop->verticalOffset);
            if (left < 0 || top < 0 || left + crop->width > static_cast<int64_t>(p.width) ||
                top + crop->height > static_cast<int64_t>(p.height))
            {
                return std::nullopt;
            }
            return Made(crop->width, crop->height, [&](uint64_t x, uint64_t y) { return p.At(left + x, top + y); });
        }
        if (const auto* rotation = std::get_if<Rotation>(&step))
        {
            NumberedPicture turned = p;
            for (int i = 0; i < rotation->quarters; ++i)
            {
                // A quarter turn anticlockwise: the right column becomes the top row.
                const NumberedPicture before = turned;
                turned = Made(before.height, before.width,
                              [&](uint64_t x, uint64_t y) { return before.At(before.width - 1 - y, x); });
            }
            return turned;
        }
        const auto& mirror = std::get<Mirror>(step);
        return Made(p.width, p.height,
                    [&](uint64_t x, uint64_t y)
                    { return mirror.axis == 0 ? p.At(p.width - 1 - x, y) : p.At(x, p.height - 1 - y); });
    }

    HEICTest::ByteVector PropertyOf(const Step& step)
    {
        if (const auto* crop = std::get_if<Crop>(&step))
        {
            return HEICTest::CLAPBox(crop->width, crop->height, crop->horizontalOffset, crop->verticalOffset);
        }
        if (const auto* rotation = std::get_if<Rotation>(&step))
        {
            return HEICTest::IROTBox(rotation->quarters);
        }
        return HEICTest::IMIRBox(std::get<Mirror>(step).axis);
    }

    std::string NameOf(const Step& step)
    {
        if (const auto* crop = std::get_if<Crop>(&step))
        {
            return "clap " + std::to_string(crop->width) + "x" + std::to_string(crop->height) + "@" +
                   std::to_string(crop->horizontalOffset) + "," + std::to_string(crop->verticalOffset);
        }
        if (const auto* rotation = std::get_if<Rotation>(&step))
        {
            return "irot " + std::to_string(rotation->quarters);
        }
        return "imir " + std::to_string(std::get<Mirror>(step).axis);
    }

    // A bitmap of the picture, its number in every byte of a pixel of bytesPerPixel bytes.
    HEIC::BitmapImage BitmapOf(const NumberedPicture& picture, uint32_t bytesPerPixel)
    {
        std::vector<uint8_t> bytes;
        for (const uint32_t number : picture.pixels)
        {
            bytes.insert(bytes.end(), bytesPerPixel, static_cast<uint8_t>(number));
        }
        return HEIC::BitmapImage({picture.width, picture.height}, bytesPerPixel, bytes);
    }

    const Step everyStep[] = {
        Rotation{1}, Rotation{2}, Rotation{3}, Mirror{0}, Mirror{1},
        // Off centre, so that a crop in the wrong place or of the wrong orientation shows.
        Crop{5, 4, 1, -1}, Crop{3, 2, 0, 1},
    };

    // Every step alone and every ordered pair (a step twice too), as properties of an item of a
    // 9x6 picture: the composed transform applied to the picture gives what the steps give one
    // after the other, and a crop that does not fit where it comes fails.
    TEST(ItemTransform, EveryStepAndEveryOrderOfTwoStepsMatchStepByStep)
    {
        std::vector<std::vector<Step>> sequences;
        for (const Step& first : everyStep)
        {
            sequences.push_back({first});
            for (const Step& second : everyStep)
            {
                sequences.push_back({first, second});
            }
        }
        sequences.push_back({Rotation{1}, Crop{5, 4, 1, -1}, Mirror{0}});
        sequences.push_back({Mirror{1}, Rotation{3}, Crop{3, 2, 0, 1}, Rotation{2}});

        const HEICTest::TemporaryFolder folder;
        const NumberedPicture source = Numbered(9, 6);
        std::size_t failing = 0;
        for (const auto& steps : sequences)
        {
            std::string name;
            std::vector<HEICTest::ByteVector> properties = {HEICTest::ISPEBox(9, 6)};
            std::optional<NumberedPicture> expected = source;
            for (const Step& step : steps)
            {
                name += (name.empty() ? "" : ", ") + NameOf(step);
                properties.push_back(PropertyOf(step));
                if (expected)
                {
                    expected = Apply(*expected, step);
                }
            }
            SCOPED_TRACE(name);

            HEICTest::HEICWriter writer;
            const auto item = writer.AddItem("hvc1", {0, 0, 0, 1, 0x26}, properties);
            writer.SetPrimary(item);
            const std::string path = folder / "steps.heic";
            writer.WriteTo(path);
            const HEIC::File file(path);

            if (!expected)
            {
                ++failing;
                EXPECT_THROW(
                    {
                        try
                        {
                            HEIC::TransformOfItem(file, item);
                        }
                        catch (const std::runtime_error& error)
                        {
                            EXPECT_STREQ(error.what(), "Clean aperture lies outside the image");
                            throw;
                        }
                    },
                    std::runtime_error);
                continue;
            }
            const PictureTransform transform = HEIC::TransformOfItem(file, item);
            EXPECT_EQ(transform.sourceSize, (ImageSize{9, 6}));
            EXPECT_EQ(transform.OutputSize(), (ImageSize{expected->width, expected->height}));
            for (const uint32_t bytesPerPixel : {1u, 3u, 6u})
            {
                const HEIC::BitmapImage result = HEIC::TransformBitmap(BitmapOf(source, bytesPerPixel), transform);
                ASSERT_EQ(result.GetSize(), (ImageSize{expected->width, expected->height}));
                EXPECT_EQ(result.GetBytesPerPixel(), bytesPerPixel);
                EXPECT_EQ(result.GetData(), BitmapOf(*expected, bytesPerPixel).GetData()) << bytesPerPixel;
            }
        }
        // The larger crop cannot follow the smaller one, wherever it comes.
        EXPECT_GT(failing, 0u);
    }

    TEST(ItemTransform, ItemsWithoutTransformsAreLeftAsTheyAre)
    {
        const HEICTest::TemporaryFolder folder;
        HEICTest::HEICWriter writer;
        const auto item = writer.AddItem("hvc1", {0, 0, 0, 1, 0x26},
                                         {HEICTest::ISPEBox(9, 6), HEICTest::PIXIBox({8, 8, 8})});
        writer.SetPrimary(item);
        writer.WriteTo(folder / "plain.heic");
        const HEIC::File file(folder / "plain.heic");
        const PictureTransform transform = HEIC::TransformOfItem(file, item);
        EXPECT_TRUE(transform.IsIdentity());
        EXPECT_EQ(transform, PictureTransform(ImageSize{9, 6}));

        // No copy is made of a picture that stays as it is.
        HEIC::BitmapImage picture = BitmapOf(Numbered(9, 6), 3);
        const uint8_t* pixels = picture.GetData().data();
        EXPECT_EQ(HEIC::TransformBitmap(std::move(picture), transform).GetData().data(), pixels);
    }

    TEST(ItemTransform, OrientationsComposeAndUndoLikeTheirPixelWalks)
    {
        std::vector<Orientation> all;
        for (const bool mirrored : {false, true})
        {
            for (const Turn turn : {Turn::None, Turn::Clockwise90, Turn::Clockwise180, Turn::Clockwise270})
            {
                all.push_back({mirrored, turn});
            }
        }
        const ImageSize size{5, 3};
        for (const Orientation first : all)
        {
            EXPECT_TRUE(HEIC::OrientationThen(first, HEIC::InverseOrientation(first)).IsIdentity());
            for (const Orientation second : all)
            {
                const Orientation both = HEIC::OrientationThen(first, second);
                const ImageSize middle = HEIC::OrientedSize(size, first);
                for (uint64_t y = 0; y < size.height; ++y)
                {
                    for (uint64_t x = 0; x < size.width; ++x)
                    {
                        const HEIC::PixelPoint once = HEIC::OrientedPoint(first, x, y, size);
                        const HEIC::PixelPoint twice = HEIC::OrientedPoint(second, once.x, once.y, middle);
                        ASSERT_EQ(HEIC::OrientedPoint(both, x, y, size), twice);
                        ASSERT_EQ(HEIC::UnorientedPoint(both, twice.x, twice.y, size), (HEIC::PixelPoint{x, y}));
                    }
                }
            }
        }
    }

    std::shared_ptr<ISOBMFF::CLAP> ReadCLAP(const HEICTest::CleanAperture& aperture)
    {
        const HEICTest::ByteVector box = HEICTest::CLAPBox(aperture);
        ISOBMFF::BinaryDataStream stream(HEICTest::ByteVector(box.begin() + 8, box.end()));
        ISOBMFF::Parser parser;
        auto clap = std::make_shared<ISOBMFF::CLAP>();
        clap->ReadData(parser, stream);
        return clap;
    }

    TEST(ItemTransform, CleanApertureWindowIsCentredAndRounded)
    {
        using Aperture = HEICTest::CleanAperture;
        const struct
        {
            const char* name;
            Aperture aperture;
            PixelRectangle window; // in a 10x6 picture
        } cases[] = {
            {"centred", {4, 1, 2, 1, 0, 1, 0, 1}, {3, 2, 4, 2}},
            {"whole picture", {10, 1, 6, 1, 0, 1, 0, 1}, {0, 0, 10, 6}},
            {"moved right and up", {4, 1, 2, 1, 2, 1, -1, 1}, {5, 1, 4, 2}},
            {"moved to the far left", {4, 1, 2, 1, -3, 1, 0, 1}, {0, 2, 4, 2}},
            {"half-pixel offset rounds down", {4, 1, 2, 1, 3, 2, -1, 2}, {4, 1, 4, 2}},
            {"odd width in an even picture", {3, 1, 2, 1, 0, 1, 0, 1}, {3, 2, 3, 2}},
            {"fractional sizes round to the nearest", {7, 2, 9, 4, 0, 1, 0, 1}, {3, 2, 4, 2}},
            {"denominators other than one", {8, 2, 6, 3, 4, 2, 0, 5}, {5, 2, 4, 2}},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(HEIC::CleanApertureWindow(*ReadCLAP(c.aperture), {10, 6}), c.window);
        }
    }

    TEST(ItemTransform, MalformedCleanAperturesFailWithOneClearLine)
    {
        using Aperture = HEICTest::CleanAperture;
        const std::string zero = "Clean aperture has a zero denominator";
        const std::string empty = "Clean aperture is empty";
        const std::string outside = "Clean aperture lies outside the image";
        const struct
        {
            const char* name;
            Aperture aperture;
            std::string error;
        } cases[] = {
            {"zero width denominator", {4, 0, 2, 1, 0, 1, 0, 1}, zero},
            {"zero height denominator", {4, 1, 2, 0, 0, 1, 0, 1}, zero},
            {"zero horizontal offset denominator", {4, 1, 2, 1, 0, 0, 0, 1}, zero},
            {"zero vertical offset denominator", {4, 1, 2, 1, 0, 1, 0, 0}, zero},
            {"zero width", {0, 1, 2, 1, 0, 1, 0, 1}, empty},
            {"height under half a pixel", {4, 1, 1, 3, 0, 1, 0, 1}, empty},
            {"negative width", {-4, 1, 2, 1, 0, 1, 0, 1}, empty},
            {"wider than the picture", {11, 1, 2, 1, 0, 1, 0, 1}, outside},
            {"past the right edge", {4, 1, 2, 1, 4, 1, 0, 1}, outside},
            {"past the top edge", {4, 1, 2, 1, 0, 1, -3, 1}, outside},
            {"extreme numerators", {INT32_MAX, 1, INT32_MAX, 1, INT32_MIN, 1, INT32_MIN, 1}, outside},
            {"extreme denominators", {4, UINT32_MAX, 2, 1, 0, 1, 0, 1}, empty},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            try
            {
                HEIC::CleanApertureWindow(*ReadCLAP(c.aperture), {10, 6});
                ADD_FAILURE() << "no failure";
            }
            catch (const std::runtime_error& error)
            {
                EXPECT_EQ(error.what(), c.error);
            }
        }
    }

    TEST(ItemTransform, ABitmapOfAnotherSizeIsRefused)
    {
        const PictureTransform transform = PictureTransform(ImageSize{9, 6}).ThenOriented(HEIC::LeftRightMirror());
        EXPECT_THROW(HEIC::TransformBitmap(BitmapOf(Numbered(6, 9), 3), transform), std::runtime_error);
    }
}
