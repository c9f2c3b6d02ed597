/*
 * Builds a 256 by 256 HEIC file: a photograph-like RGB picture is converted to 4:2:0 YUV,
 * HEVC-encoded and stored as the primary image.
 */
#include "tests/robustness/GeneratedFiles.hpp"

#include "tests/fixtures/HEICWriter.hpp"
#include "tests/fixtures/HEVCEncoding.hpp"
#include "tests/fixtures/SyntheticPictures.hpp"

#include <cstddef>

namespace Robustness
{
    std::vector<uint8_t> DetailedImageFile()
    {
        constexpr uint32_t side = 256;
        const std::vector<uint8_t> rgb = HEICTest::NaturalPicture(side, side);
        const auto yuv = HEICTest::MakeYUV420Picture(side, side, [&](uint32_t x, uint32_t y) {
            // Row-major index with three bytes per pixel, so x = 2, y = 1 gives (256 + 2) * 3 =
            // 774.
            const std::size_t at = (static_cast<std::size_t>(y) * side + x) * 3;
            return HEICTest::RGBColour{rgb[at], rgb[at + 1], rgb[at + 2]};
        });
        HEICTest::HEICWriter writer;
        writer.SetPrimary(writer.AddHEVCImage(side, side, HEICTest::EncodeHEVC(yuv)));
        return writer.Bytes();
    }
}
