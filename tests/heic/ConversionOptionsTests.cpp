#include "heic/ConversionOptions.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
    using HEIC::BackgroundColour;
    using HEIC::ConversionChoices;
    using HEIC::ConversionOptions;
    using HEIC::ImageChoice;
    using HEIC::OutputFormat;

    struct ChoicesCase
    {
        std::string name;
        // Turns the choices of the case away from their defaults.
        void (*choose)(ConversionChoices& choices);
        // The options expected, apart from those no choice reaches (checked on every case).
        OutputFormat format;
        unsigned int quality;
        bool keepEXIF;
        bool stripLocation;
        bool sRGB;
        bool timeFromExif;
        bool lossless;
        uint64_t maximumSize;
        BackgroundColour background;
        ImageChoice image;
        unsigned int maximumBitDepth;
        bool keepHDR = false;
    };

    // Every choice lands on its own option, none on another's: each case turns a different set
    // of choices away from their defaults.
    TEST(ConversionOptionsTest, EveryChoiceBecomesItsOption)
    {
        const std::vector<ChoicesCase> cases = {
            {"nothing chosen: the command line's defaults", [](ConversionChoices&) {},
             OutputFormat::JPEG, 90, true, false, false, false, false, 0, {255, 255, 255}, ImageChoice::Primary, 16},
            {"the application's settings",
             [](ConversionChoices& choices) {
                 choices.format = OutputFormat::PNG;
                 choices.quality = 0;
                 choices.keepEXIF = false;
                 choices.stripLocation = true;
                 choices.maximumSize = 2048;
                 choices.keepHDR = true;
             },
             OutputFormat::PNG, 0, false, true, false, false, false, 2048, {255, 255, 255}, ImageChoice::Primary, 16,
             true},
            {"every other flag of the command line",
             [](ConversionChoices& choices) {
                 choices.format = OutputFormat::WebP;
                 choices.quality = 100;
                 choices.sRGB = true;
                 choices.timeFromExif = true;
                 choices.lossless = true;
                 choices.background = {1, 2, 3};
                 choices.thumbnail = true;
                 choices.depth = 8;
             },
             OutputFormat::WebP, 100, true, false, true, true, true, 0, {1, 2, 3}, ImageChoice::Thumbnail, 8},
            {"a quality above 100 is handed on for the encoder to cap",
             [](ConversionChoices& choices) {
                 choices.format = OutputFormat::TIFF;
                 choices.quality = 255;
                 choices.stripLocation = true;
                 choices.maximumSize = uint64_t{1} << 31;
             },
             OutputFormat::TIFF, 255, true, true, false, false, false, uint64_t{1} << 31, {255, 255, 255},
             ImageChoice::Primary, 16},
        };
        const ConversionOptions defaults;
        for (const ChoicesCase& choicesCase : cases)
        {
            SCOPED_TRACE(choicesCase.name);
            ConversionChoices choices;
            choicesCase.choose(choices);
            const ConversionOptions options = HEIC::MakeConversionOptions(choices);
            EXPECT_EQ(options.format, choicesCase.format);
            EXPECT_EQ(options.quality, choicesCase.quality);
            EXPECT_EQ(options.keepEXIF, choicesCase.keepEXIF);
            EXPECT_EQ(options.stripLocation, choicesCase.stripLocation);
            EXPECT_EQ(options.sRGB, choicesCase.sRGB);
            EXPECT_EQ(options.timeFromExif, choicesCase.timeFromExif);
            EXPECT_EQ(options.lossless, choicesCase.lossless);
            EXPECT_EQ(options.maximumSize, choicesCase.maximumSize);
            EXPECT_EQ(options.background, choicesCase.background);
            EXPECT_EQ(options.image, choicesCase.image);
            EXPECT_EQ(options.maximumBitDepth, choicesCase.maximumBitDepth);
            EXPECT_EQ(options.keepHDR, choicesCase.keepHDR);
            // No choice names an item or changes the bounds a source is read within.
            EXPECT_EQ(options.itemID, 0U);
            EXPECT_EQ(options.limits.maximumNestingDepth, defaults.limits.maximumNestingDepth);
            EXPECT_EQ(options.limits.fieldlessExtentsPerByte, defaults.limits.fieldlessExtentsPerByte);
            EXPECT_EQ(options.limits.maximumPixelCount, defaults.limits.maximumPixelCount);
            EXPECT_EQ(options.limits.codedBytesPerPixel, defaults.limits.codedBytesPerPixel);
            EXPECT_EQ(options.limits.codedHeaderRoom, defaults.limits.codedHeaderRoom);
        }
    }
}
