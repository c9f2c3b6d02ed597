#include "heic/ConversionOptions.hpp"

namespace HEIC
{
    ConversionOptions MakeConversionOptions(const ConversionChoices& choices)
    {
        ConversionOptions options;
        options.format = choices.format;
        options.quality = choices.quality;
        options.keepEXIF = choices.keepEXIF;
        options.stripLocation = choices.stripLocation;
        options.sRGB = choices.sRGB;
        options.timeFromExif = choices.timeFromExif;
        options.lossless = choices.lossless;
        options.maximumSize = choices.maximumSize;
        options.background = choices.background;
        options.image = choices.thumbnail ? ImageChoice::Thumbnail : ImageChoice::Primary;
        options.maximumBitDepth = choices.depth;
        options.keepHDR = choices.keepHDR;
        return options;
    }
}
