/*
 * ToneMappedUltraHDR owns the gain map while the tone-mapped rows feed it, and Finish turns the
 * map into the gain map JPEG. PixelsFirstEncoder holds every row before its inner encoder sees the
 * metadata. This lets a finishing step such as Finish change the primary image's XMP once the rows
 * have gone by. The order is: rows pulled and copied, then finish, then the inner encoder's
 * SetMetadata, then its EncodeRows.
 */
#include "heic/conversion/ToneMappedUltraHDR.hpp"

#include "heic/encoders/JPEGEncoder.hpp"
#include "heic/encoders/UltraHDRFile.hpp"
#include "heic/metadata/GainMapXMP.hpp"
#include "heic/runtime/Task.hpp"

#include <algorithm>

namespace HEIC
{
    ToneMappedUltraHDR::ToneMappedUltraHDR(const HDRSource& source, ImageSize outputSize, ImageSize target,
                                           Gamut sdrGamut, uint32_t jpegQuality)
        : map(source, outputSize, target, sdrGamut), quality(jpegQuality)
    {
    }

    void ToneMappedUltraHDR::Finish(PictureMetadata& metadata)
    {
        // CodedValues recomputes this same description to get its range, so both agree on the
        // coding.
        const GainMapDescription description = map.Description();
        const std::vector<uint8_t> values = map.CodedValues();
        const uint64_t width = map.Size().width;
        JPEGEncoder encoder(quality);
        encoder.SetXMPPacket(GainMapXMPPacket(description));
        std::vector<uint8_t> encoded;
        // Each map row is width bytes of 8-bit grey, so row y starts at y × width.
        encoder.EncodeRows(map.Size(), PixelLayout{ColourModel::Grey, 8, false},
                           [&](uint64_t y) { return values.data() + y * width; }, encoded);
        // The primary XMP must state the byte length of the finished gain map file, so the file is
        // wrapped before that XMP is made.
        encoded = GainMapImageFile(std::move(encoded), description);
        std::string primaryXMP = PrimaryXMPWithGainMap(metadata.xmp, encoded.size());
        // An empty packet means there is no room for the gain map. Both metadata and gainMapImage
        // stay untouched, so GainMapImage stays empty.
        if (primaryXMP.empty())
        {
            Task::Log("Gain map of the HDR picture left out: the picture's XMP data has no place for the gain "
                      "map's directory; the picture is written without HDR");
            return;
        }
        Task::Log("Gain map computed from the HDR picture (" + map.Size().ToString() + " pixels, " +
                  std::to_string(encoded.size()) + " bytes) kept as the Ultra HDR gain map");
        // The XMP and the gain map image are set together, and only on success.
        metadata.xmp = std::move(primaryXMP);
        gainMapImage = std::move(encoded);
    }

    PixelsFirstEncoder::PixelsFirstEncoder(PictureEncoder& innerEncoder, std::function<void(PictureMetadata&)> finishing)
        : inner(innerEncoder), finish(std::move(finishing))
    {
    }

    void PixelsFirstEncoder::SetMetadata(const PictureMetadata& pictureMetadata)
    {
        // The metadata is only stored here: finish may still change it before inner receives it.
        metadata = pictureMetadata;
    }

    void PixelsFirstEncoder::EncodeRows(ImageSize size, const PixelLayout& layout, const BitmapRowSource& rows,
                                        std::vector<uint8_t>& out)
    {
        // The buffer takes width × BytesPerPixel × height bytes. At 3 bytes a pixel, a 4000×3000
        // picture takes 36,000,000 bytes.
        const std::size_t rowBytes = static_cast<std::size_t>(size.width * layout.BytesPerPixel());
        std::vector<uint8_t> held(rowBytes * static_cast<std::size_t>(size.height));
        for (uint64_t y = 0; y < size.height; ++y)
        {
            // Each row is pulled once, in order, and copied, so inner can read the rows after
            // finish without calling rows again.
            const uint8_t* row = rows(y);
            std::copy(row, row + rowBytes, held.begin() + static_cast<std::ptrdiff_t>(y * rowBytes));
        }
        // Every row has been pulled at this point, so whatever the row source fed along the way is
        // complete when finish runs.
        finish(metadata);
        // Inner receives the metadata as finish left it, before any of its rows.
        inner.SetMetadata(metadata);
        inner.EncodeRows(size, layout, [&](uint64_t y) { return static_cast<const uint8_t*>(held.data() + y * rowBytes); },
                         out);
    }
}
