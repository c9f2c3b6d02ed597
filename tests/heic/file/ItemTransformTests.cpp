/*
 * Checks that TransformOfItem folds an item's rotation, mirror and clean-aperture properties, in
 * association order, into one PictureTransform, and that TransformBitmap applies it to pixels.
 * Most tests write a single-item file with HEICWriter into a temporary folder and reopen it as
 * HEIC::File. They then compare the result with pixels worked out apart from the library, either
 * step by step through the TransformSteps fixtures or by hand. The orientation helpers are checked
 * pixel by pixel for composition and inversion. CleanApertureWindow is fed parsed clap boxes
 * directly to pin down its rounding and its error messages.
 */
#include "heic/Errors.hpp"
#include "heic/file/File.hpp"
#include "heic/file/ItemTransform.hpp"
#include "heic/PictureTransform.hpp"
#include "heic/pixels/BitmapTransform.hpp"
#include "isobmff/Parser.hpp"
#include "isobmff/PropertyBoxes.hpp"
#include "isobmff/Streams.hpp"
#include "tests/fixtures/HEICWriter.hpp"
#include "tests/fixtures/TemporaryFolder.hpp"
#include "tests/fixtures/TransformSteps.hpp"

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

    using HEICTest::Crop;
    using HEICTest::Mirror;
    using HEICTest::Rotation;
    using HEICTest::StepPicture;
    using Step = HEICTest::TransformStep;

    // A picture whose pixels are numbered in reading order, the number in every byte.
    StepPicture Numbered(uint64_t width, uint64_t height, uint32_t bytesPerPixel = 1)
    {
        // Appends bytesPerPixel copies of each pixel's number; the cast keeps only the low byte,
        // so numbers would repeat past 255, but the pictures here have at most 54 pixels, so each
        // one is distinct.
        StepPicture picture{width, height, bytesPerPixel, {}};
        for (uint64_t i = 0; i < width * height; ++i)
        {
            picture.bytes.insert(picture.bytes.end(), bytesPerPixel, static_cast<uint8_t>(i));
        }
        return picture;
    }

    HEIC::BitmapImage BitmapOf(const StepPicture& picture)
    {
        // Copies the fixture's size, depth and bytes into the library's bitmap type so that
        // TransformBitmap's output can be compared with the fixture's.
        return HEIC::BitmapImage({picture.width, picture.height}, picture.bytesPerPixel, picture.bytes);
    }

    // Three turns, two mirror axes and two crops of different sizes, each one turned into an item
    // property by PropertyOf.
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
        // Seven single steps, 49 ordered pairs and the two longer mixes added below: 58 sequences
        // in all.
        std::vector<std::vector<Step>> sequences;
        for (const Step& first : everyStep)
        {
            sequences.push_back({first});
            for (const Step& second : everyStep)
            {
                sequences.push_back({first, second});
            }
        }
        // These longer sequences mix all three kinds of step, so composition is tried beyond two
        // steps.
        sequences.push_back({Rotation{1}, Crop{5, 4, 1, -1}, Mirror{0}});
        sequences.push_back({Mirror{1}, Rotation{3}, Crop{3, 2, 0, 1}, Rotation{2}});

        const HEICTest::TemporaryFolder folder;
        std::size_t failing = 0;
        for (const auto& steps : sequences)
        {
            SCOPED_TRACE(HEICTest::NameOf(steps));
            // ispe comes first and gives the 9x6 source size that the later properties act on.
            std::vector<HEICTest::ByteVector> properties = {HEICTest::ISPEBox(9, 6)};
            for (const Step& step : steps)
            {
                properties.push_back(HEICTest::PropertyOf(step));
            }
            HEICTest::HEICWriter writer;
            const auto item = writer.AddItem("hvc1", {0, 0, 0, 1, 0x26}, properties);
            writer.SetPrimary(item);
            // The same path is rewritten and reopened on each pass, so every sequence is read from
            // a fresh file.
            const std::string path = folder / "steps.heic";
            writer.WriteTo(path);
            const HEIC::File file(path);

            // ApplySteps yields nothing when a crop does not fit the picture it meets;
            // TransformOfItem must then throw instead of returning a transform.
            if (!HEICTest::ApplySteps(Numbered(9, 6), steps))
            {
                ++failing;
                try
                {
                    HEIC::TransformOfItem(file, item);
                    ADD_FAILURE() << "no failure";
                }
                catch (const std::runtime_error& error)
                {
                    EXPECT_STREQ(error.what(), "Clean aperture lies outside the image");
                }
                continue;
            }
            // Built once and applied at several pixel depths, since the transform depends only on
            // sizes and not on bytes per pixel.
            const PictureTransform transform = HEIC::TransformOfItem(file, item);
            EXPECT_EQ(transform.sourceSize, (ImageSize{9, 6}));
            for (const uint32_t bytesPerPixel : {1u, 2u, 3u, 6u})
            {
                SCOPED_TRACE(bytesPerPixel);
                // The expected pixels come from applying the steps one after another to the same
                // numbered picture.
                const auto expected = HEICTest::ApplySteps(Numbered(9, 6, bytesPerPixel), steps);
                ASSERT_TRUE(expected);
                EXPECT_EQ(transform.OutputSize(), (ImageSize{expected->width, expected->height}));
                const HEIC::BitmapImage result =
                    HEIC::TransformBitmap(BitmapOf(Numbered(9, 6, bytesPerPixel)), transform);
                ASSERT_EQ(result.GetSize(), (ImageSize{expected->width, expected->height}));
                EXPECT_EQ(result.GetBytesPerPixel(), bytesPerPixel);
                // With the pixel number in every byte, any misplaced pixel or byte changes the
                // data.
                EXPECT_EQ(result.GetData(), expected->bytes);
            }
        }
        // The larger crop cannot follow the smaller one, wherever it comes.
        EXPECT_GT(failing, 0u);
    }

    // The mirror's direction, written out by hand for a 3x2 picture numbered in reading order
    //     0 1 2
    //     3 4 5
    // so that it does not depend on any model of the steps: axis 0 exchanges top and bottom,
    // axis 1 left and right, alone and after a turn or a crop, in association order.
    TEST(ItemTransform, MirrorAxisZeroSwapsTopAndBottomAndOneLeftAndRight)
    {
        const struct
        {
            const char* name;
            std::vector<HEICTest::ByteVector> properties;
            ImageSize size;
            HEICTest::ByteVector pixels;
        } cases[] = {
            {"imir 0", {HEICTest::IMIRBox(0)}, {3, 2}, {3, 4, 5, 0, 1, 2}},
            {"imir 1", {HEICTest::IMIRBox(1)}, {3, 2}, {2, 1, 0, 5, 4, 3}},
            // A quarter turn anticlockwise makes 2 5 / 1 4 / 0 3.
            {"irot 1, imir 0", {HEICTest::IROTBox(1), HEICTest::IMIRBox(0)}, {2, 3}, {0, 3, 1, 4, 2, 5}},
            {"irot 1, imir 1", {HEICTest::IROTBox(1), HEICTest::IMIRBox(1)}, {2, 3}, {5, 2, 4, 1, 3, 0}},
            // The crop keeps the right two columns: 1 2 / 4 5.
            {"clap, imir 0", {HEICTest::CLAPBox(2, 2, 1, 0), HEICTest::IMIRBox(0)}, {2, 2}, {4, 5, 1, 2}},
            {"clap, imir 1", {HEICTest::CLAPBox(2, 2, 1, 0), HEICTest::IMIRBox(1)}, {2, 2}, {2, 1, 5, 4}},
            {"clap, irot 1, imir 0",
             {HEICTest::CLAPBox(2, 2, 1, 0), HEICTest::IROTBox(1), HEICTest::IMIRBox(0)},
             {2, 2},
             {1, 4, 2, 5}},
        };
        // Traced for the last case: the crop leaves 1 2 / 4 5, the quarter turn anticlockwise
        // makes 2 5 / 1 4, and exchanging top and bottom gives 1 4 / 2 5.
        const HEICTest::TemporaryFolder folder;
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            // Each case's properties follow ispe in the listed order, which is the order the
            // transform must apply them in.
            std::vector<HEICTest::ByteVector> properties = {HEICTest::ISPEBox(3, 2)};
            properties.insert(properties.end(), c.properties.begin(), c.properties.end());
            HEICTest::HEICWriter writer;
            const auto item = writer.AddItem("hvc1", {0, 0, 0, 1, 0x26}, properties);
            writer.SetPrimary(item);
            writer.WriteTo(folder / "mirror.heic");
            const HEIC::File file(folder / "mirror.heic");
            const HEIC::BitmapImage result =
                HEIC::TransformBitmap(BitmapOf(Numbered(3, 2)), HEIC::TransformOfItem(file, item));
            EXPECT_EQ(result.GetSize(), c.size);
            EXPECT_EQ(result.GetData(), c.pixels);
        }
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
        // pixi is not a transform, so the result must be the identity and equal a PictureTransform
        // built from the 9x6 size alone.
        const PictureTransform transform = HEIC::TransformOfItem(file, item);
        EXPECT_TRUE(transform.IsIdentity());
        EXPECT_EQ(transform, PictureTransform(ImageSize{9, 6}));

        // No copy is made of a picture that stays as it is.
        HEIC::BitmapImage picture = BitmapOf(Numbered(9, 6, 3));
        const uint8_t* pixels = picture.GetData().data();
        // The bitmap is moved in so that its buffer can come back as the result; the comparison is
        // of buffer addresses, not contents.
        EXPECT_EQ(HEIC::TransformBitmap(std::move(picture), transform).GetData().data(), pixels);
    }

    TEST(ItemTransform, OrientationsComposeAndUndoLikeTheirPixelWalks)
    {
        // Two mirror states times four turns give all eight orientations.
        std::vector<Orientation> all;
        for (const bool mirrored : {false, true})
        {
            for (const Turn turn : {Turn::None, Turn::Clockwise90, Turn::Clockwise180, Turn::Clockwise270})
            {
                all.push_back({mirrored, turn});
            }
        }
        // 5x3 is not square, so every quarter turn changes the size and any mix-up of width and
        // height shows.
        const ImageSize size{5, 3};
        for (const Orientation first : all)
        {
            // An orientation followed by its inverse must come back to the identity.
            EXPECT_TRUE(HEIC::OrientationThen(first, HEIC::InverseOrientation(first)).IsIdentity());
            for (const Orientation second : all)
            {
                const Orientation both = HEIC::OrientationThen(first, second);
                // The second orientation acts on the picture as the first leaves it, so its points
                // are taken in the first one's output size.
                const ImageSize middle = HEIC::OrientedSize(size, first);
                for (uint64_t y = 0; y < size.height; ++y)
                {
                    for (uint64_t x = 0; x < size.width; ++x)
                    {
                        const HEIC::PixelPoint once = HEIC::OrientedPoint(first, x, y, size);
                        const HEIC::PixelPoint twice = HEIC::OrientedPoint(second, once.x, once.y, middle);
                        // The composed orientation must move each pixel where the two walks take
                        // it, and UnorientedPoint must bring it back to where it started.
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
        // Skips the 8-byte box header, a 32-bit size and a four-character type, so that ReadData
        // sees only the box's payload.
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
        // Aperture values are width, height, horizontal and vertical offset, each as numerator and
        // denominator; the window is left, top, width, height, with the offset measured from the
        // picture centre. For moved right and up, left is (10 − 4) / 2 + 2 = 5 and top is (6 − 2)
        // / 2 − 1 = 1. In the half-pixel case, 3 + 1.5 = 4.5 becomes 4.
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
        // Each case breaks one rule. A height of 1/3 rounds to 0 pixels and counts as empty, as
        // does a width of 4 over UINT32_MAX. The extreme numerators must end in the outside
        // message rather than in some window inside the picture.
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
                // The whole text is compared, so each malformed box must give exactly its own
                // message.
                EXPECT_EQ(error.what(), c.error);
            }
        }
    }

    TEST(ItemTransform, ABitmapOfAnotherSizeIsRefused)
    {
        // The transform expects 9x6, and the 6x9 bitmap has the same 54 pixels, so only a check of
        // width and height can refuse it.
        const PictureTransform transform = PictureTransform(ImageSize{9, 6}).ThenOriented(HEIC::LeftRightMirror());
        EXPECT_THROW(HEIC::TransformBitmap(BitmapOf(Numbered(6, 9, 3)), transform), std::runtime_error);
    }
}
