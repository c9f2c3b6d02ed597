/*
 * Builds one picture from an overlay item: it reads the overlay's record, checks its input images,
 * and then paints the inputs onto a canvas filled with the record's colour. The constructor reads
 * and checks the record and each input's size, transform, format and alpha image, but decodes
 * nothing. ComposeWithAlpha then decodes the inputs one at a time, bottom layer first, and either
 * blends or pastes each into the covered part of the canvas. It tracks a per-pixel canvas alpha
 * only when some of the canvas can be non-opaque. Compose drops that alpha and turns the result.
 */
#include "heic/compose/Overlay.hpp"

#include "heic/compose/TileAssembly.hpp"
#include "heic/Errors.hpp"
#include "heic/file/File.hpp"
#include "heic/file/ItemTransform.hpp"
#include "heic/ImageLimits.hpp"
#include "heic/pixels/BitmapTransform.hpp"
#include "heic/runtime/Task.hpp"
#include "isobmff/PropertyBoxes.hpp"

#include <algorithm>
#include <cstring>

namespace HEIC
{
    namespace
    {
        // Big-endian fields of the record, each read only when the bytes are there.
        class RecordReader
        {
        public:
            explicit RecordReader(const std::vector<uint8_t>& bytes) : bytes(bytes) {}

            // Reads size bytes, most significant first, and advances position. It throws before
            // reading anything when fewer than size bytes remain, so position never passes the end
            // of the bytes.
            uint64_t Unsigned(std::size_t size)
            {
                if (bytes.size() - position < size)
                {
                    throw Error(Errors::OverlayRecordTooShort);
                }
                uint64_t value = 0;
                for (std::size_t index = 0; index < size; ++index)
                {
                    value = (value << 8) | bytes[position++];
                }
                return value;
            }

            // Sign-extends the size-byte value by flipping the sign bit and subtracting it. With
            // size 2, 0xFFFF gives 0x7FFF - 0x8000 = -1, and 0x7FFF gives 0xFFFF - 0x8000 = 32767.
            int64_t Signed(std::size_t size)
            {
                const uint64_t value = Unsigned(size);
                const uint64_t signBit = uint64_t{1} << (size * 8 - 1);
                return static_cast<int64_t>(value ^ signBit) - static_cast<int64_t>(signBit);
            }

        private:
            const std::vector<uint8_t>& bytes;
            std::size_t position = 0;
        };

        // Any depth other than 8 is written as two big-endian bytes, so destination must have room
        // for two bytes then.
        void PutSample(uint8_t* destination, uint16_t sample, uint32_t depth)
        {
            if (depth == 8)
            {
                destination[0] = static_cast<uint8_t>(sample);
                return;
            }
            destination[0] = static_cast<uint8_t>(sample >> 8);
            destination[1] = static_cast<uint8_t>(sample & 0xFF);
        }

        std::string ItemText(ItemID id)
        {
            return std::to_string(id);
        }
    }

    OverlayRecord ReadOverlayRecord(const std::vector<uint8_t>& payload, std::size_t inputCount)
    {
        RecordReader reader(payload);
        // Flags are read before the version is checked, so a one-byte payload fails as too short
        // rather than as an unsupported version.
        const auto version = reader.Unsigned(1);
        const auto flags = reader.Unsigned(1);
        if (version != 0)
        {
            throw Errors::OverlayRecordVersionUnsupported(version);
        }
        // Flag bit 0 widens the canvas size and every offset from 2 to 4 bytes; the fill colour
        // stays 16 bits in either case.
        const std::size_t fieldSize = (flags & 1) != 0 ? 4 : 2;

        OverlayRecord record;
        for (uint16_t& sample : record.fillColour)
        {
            sample = static_cast<uint16_t>(reader.Unsigned(2));
        }
        record.canvasSize.width = reader.Unsigned(fieldSize);
        record.canvasSize.height = reader.Unsigned(fieldSize);
        // The record holds two fields per input, so a count beyond its bytes fails before
        // anything is reserved for it.
        if ((payload.size() - (10 + 2 * fieldSize)) / (2 * fieldSize) < inputCount)
        {
            throw Error(Errors::OverlayRecordTooShort);
        }
        // The header read so far is 10 + 2 * fieldSize bytes, which the successful reads prove is
        // within the payload. With 2-byte fields and a 22-byte payload, (22 - 14) / 4 = 2 inputs
        // fit.
        record.offsets.resize(inputCount);
        for (OverlayRecord::Offset& offset : record.offsets)
        {
            offset.horizontal = reader.Signed(fieldSize);
            offset.vertical = reader.Signed(fieldSize);
        }
        return record;
    }

    // Depth 16 or more keeps the value as it is.
    uint16_t ScaleFillSample(uint16_t value, uint32_t depth)
    {
        if (depth >= 16)
        {
            return value;
        }
        // Rounds value * maximum / 65535 to the nearest. For depth 8, 65535 gives 255 and 32768
        // gives (8355840 + 32767) / 65535 = 128. The largest product, 65535 * 65535 + 32767, still
        // fits in 32 bits.
        const uint32_t maximum = (uint32_t{1} << depth) - 1;
        return static_cast<uint16_t>((uint32_t{value} * maximum + 32767) / 65535);
    }

    namespace
    {
        // A canvas of size, every pixel the fill colour (16-bit RGBA values, scaled to the
        // layout's depth; grey from the BT.601 weights).
        std::vector<uint8_t> FilledCanvas(ImageSize size, const PixelLayout& layout,
                                          const std::array<uint16_t, 4>& fill)
        {
            // fillPixel's six bytes hold three 16-bit samples, the widest pixel written here. The
            // fill's alpha (fill[3]) is not written into the canvas; ComposeWithAlpha keeps it
            // separately.
            const uint32_t sampleBytes = layout.bitDepth / 8;
            const uint32_t pixelBytes = layout.BytesPerPixel();
            std::vector<uint8_t> canvas(CheckedPixelCount(size) * pixelBytes);
            std::array<uint8_t, 6> fillPixel{};
            if (layout.colour == ColourModel::Grey)
            {
                // The weights sum to 1000 and the + 500 rounds. Pure red 65535 gives (19594965 +
                // 500) / 1000 = 19595, and white stays at 65535.
                const uint32_t luma =
                    (299 * uint32_t{fill[0]} + 587 * uint32_t{fill[1]} + 114 * uint32_t{fill[2]} + 500) / 1000;
                PutSample(fillPixel.data(), ScaleFillSample(static_cast<uint16_t>(luma), layout.bitDepth),
                          layout.bitDepth);
            }
            else
            {
                for (uint32_t channel = 0; channel < 3; ++channel)
                {
                    PutSample(fillPixel.data() + channel * sampleBytes, ScaleFillSample(fill[channel], layout.bitDepth),
                              layout.bitDepth);
                }
            }
            // Every pixel gets the same bytes; pixelBytes divides the canvas size exactly, so the
            // last copy ends at the end of the canvas.
            for (std::size_t position = 0; position < canvas.size(); position += pixelBytes)
            {
                std::memcpy(canvas.data() + position, fillPixel.data(), pixelBytes);
            }
            return canvas;
        }

        // Where an input lands on the canvas: the part of the canvas it covers, [left, right) by
        // [top, bottom), and the offset of its top left corner.
        struct Placement
        {
            int64_t left = 0;
            int64_t top = 0;
            int64_t right = 0;
            int64_t bottom = 0;
            int64_t offsetX = 0;
            int64_t offsetY = 0;
        };

        // The canvas's alpha samples (one a pixel, at the layout's depth), or none while the
        // canvas is opaque.
        struct CanvasAlpha
        {
            uint32_t depth = 8;
            std::vector<uint16_t> samples;

            // 255 for depth 8, 65535 for depth 16, the value of a fully opaque sample.
            uint16_t Maximum() const { return static_cast<uint16_t>((uint32_t{1} << depth) - 1); }
        };

        uint16_t GetSample(const uint8_t* source, uint32_t depth)
        {
            return depth == 8 ? source[0] : static_cast<uint16_t>(source[0] << 8 | source[1]);
        }

        // Rounded quotient of two non-negative numbers, the divisor positive.
        uint64_t RoundedQuotient(uint64_t dividend, uint64_t divisor)
        {
            // Adding half the divisor rounds halves up: 7 / 2 gives (7 + 1) / 2 = 4.
            return (dividend + divisor / 2) / divisor;
        }

        // Puts the covered part of picture (straight or premultiplied colour of pictureLayout,
        // width pictureWidth, its alpha samples in plane) over the canvas and its alpha:
        // a = a_in + a_canvas (1 - a_in), c = (c_in a_in + c_canvas a_canvas (1 - a_in)) / a,
        // with c_in a_in as stored for premultiplied colour.
        void BlendPicture(const BitmapImage& picture, uint64_t pictureWidth, const PixelLayout& pictureLayout,
                          const AlphaPlane& plane, bool premultiplied, std::vector<uint8_t>& canvas,
                          CanvasAlpha& canvasAlpha, uint64_t canvasWidth, const PixelLayout& canvasLayout,
                          const Placement& place)
        {
            // The caller only gets here with canvasAlpha.samples filled, since any input with
            // alpha makes ComposeWithAlpha allocate them. The plane is decoded at the canvas depth
            // with the input's transform, so it is indexed like the picture.
            const uint32_t depth = canvasLayout.bitDepth;
            const uint64_t maximum = canvasAlpha.Maximum();
            const uint32_t sampleBytes = depth / 8;
            const uint32_t channels = canvasLayout.ColourChannels();
            // A grey canvas is chosen only when every input is monochrome, so the layouts differ
            // only for a grey picture on an RGB canvas. In that case its single sample is read for
            // every channel.
            const bool spreadGrey = pictureLayout.colour != canvasLayout.colour;
            for (int64_t y = place.top; y < place.bottom; ++y)
            {
                for (int64_t x = place.left; x < place.right; ++x)
                {
                    // place.left and place.top are never below the offsets, so these picture
                    // coordinates are non-negative and inside the placed picture.
                    const uint64_t pictureIndex =
                        static_cast<uint64_t>(y - place.offsetY) * pictureWidth + static_cast<uint64_t>(x - place.offsetX);
                    const uint64_t canvasIndex = static_cast<uint64_t>(y) * canvasWidth + static_cast<uint64_t>(x);
                    const uint8_t* from = picture.GetData().data() + pictureIndex * pictureLayout.BytesPerPixel();
                    uint8_t* to = canvas.data() + canvasIndex * canvasLayout.BytesPerPixel();
                    const uint64_t inputAlpha = GetSample(plane.samples.data() + pictureIndex * sampleBytes, depth);
                    // below is the canvas alpha times (1 - a_in), scaled by maximum squared. Added
                    // to a_in * maximum, it gives the new alpha times maximum, which
                    // RoundedQuotient brings back to a sample.
                    const uint64_t below = canvasAlpha.samples[canvasIndex] * (maximum - inputAlpha);
                    // Both in units of maximum squared.
                    const uint64_t alphaTimesMaximum = inputAlpha * maximum + below;
                    canvasAlpha.samples[canvasIndex] = static_cast<uint16_t>(RoundedQuotient(alphaTimesMaximum, maximum));
                    for (uint32_t channel = 0; channel < channels; ++channel)
                    {
                        // Both alphas are zero here, so there is no colour to weigh and the
                        // channel is set to zero.
                        if (alphaTimesMaximum == 0)
                        {
                            PutSample(to + channel * sampleBytes, 0, depth);
                            continue;
                        }
                        const uint64_t colour = GetSample(from + (spreadGrey ? 0 : channel) * sampleBytes, depth);
                        const uint64_t canvasColour = GetSample(to + channel * sampleBytes, depth);
                        // For straight colour, c_in * a_in is formed here. Stored premultiplied
                        // colour already carries a_in, so it is scaled by maximum instead to reach
                        // the same units. At 16 bits the largest term is about 65535 cubed, which
                        // fits in 64 bits.
                        const uint64_t own = premultiplied ? colour * maximum * maximum : colour * inputAlpha * maximum;
                        const uint64_t value = RoundedQuotient(own + canvasColour * below, alphaTimesMaximum);
                        // Premultiplied colour larger than its alpha could exceed maximum; the
                        // clamp keeps the result a valid sample.
                        PutSample(to + channel * sampleBytes, static_cast<uint16_t>(std::min(value, maximum)), depth);
                    }
                }
            }
        }

        // Copies the covered part of picture (pixels of pictureLayout, width pictureWidth) onto
        // the canvas (pixels of canvasLayout), spreading grey over RGB where the layouts differ.
        void PastePicture(const BitmapImage& picture, uint64_t pictureWidth, const PixelLayout& pictureLayout,
                          std::vector<uint8_t>& canvas, uint64_t canvasWidth, const PixelLayout& canvasLayout,
                          const Placement& place)
        {
            // Covered pixels replace the canvas pixels outright; alpha is not touched here.
            const uint8_t* source = picture.GetData().data();
            const uint32_t sampleBytes = canvasLayout.bitDepth / 8;
            const uint32_t pixelBytes = canvasLayout.BytesPerPixel();
            const uint32_t sourcePixelBytes = pictureLayout.BytesPerPixel();
            const bool spreadGrey = pictureLayout.colour != canvasLayout.colour;
            for (int64_t y = place.top; y < place.bottom; ++y)
            {
                // place.left - place.offsetX skips the picture columns that lie left of the canvas
                // when the offset is negative.
                const uint8_t* from = source + (static_cast<uint64_t>(y - place.offsetY) * pictureWidth +
                                                static_cast<uint64_t>(place.left - place.offsetX)) * sourcePixelBytes;
                uint8_t* to = canvas.data() + (static_cast<uint64_t>(y) * canvasWidth +
                                               static_cast<uint64_t>(place.left)) * pixelBytes;
                const auto count = static_cast<uint64_t>(place.right - place.left);
                // When the layouts match, a whole clipped row is one copy.
                if (!spreadGrey)
                {
                    std::memcpy(to, from, count * pixelBytes);
                    continue;
                }
                for (uint64_t x = 0; x < count; ++x, from += sourcePixelBytes, to += pixelBytes)
                {
                    for (uint32_t channel = 0; channel < 3; ++channel)
                    {
                        std::memcpy(to + channel * sampleBytes, from, sampleBytes);
                    }
                }
            }
        }
    }

    OverlayImage::OverlayImage(const File& file, ItemID overlayID, const ISOBMFF::SecurityLimits& limits)
        : file(file)
    {
        // Only the first "dimg" reference is used, and its targets in order become the layers.
        const std::vector<ItemReference> derivations = file.GetItemReferences({.type = "dimg", .from = overlayID});
        const std::vector<ItemID> inputIDs = derivations.empty() ? std::vector<ItemID>() : derivations.front().to;
        if (inputIDs.empty())
        {
            throw Error(Errors::OverlayWithoutInputs);
        }
        for (const ItemID id : inputIDs)
        {
            const std::string type = file.GetItemType(id);
            if (type.empty())
            {
                throw Error(Errors::OverlayMissingImage);
            }
            if (type == "iovl")
            {
                throw Error(Errors::OverlayOfOverlay);
            }
            if (type != "hvc1" && type != "av01" && type != "grid")
            {
                throw Errors::OverlayInputTypeUnsupported(type);
            }
        }

        // Every input's type is checked before the record is read, so a bad input fails ahead of
        // any record error.
        std::vector<uint8_t> payload;
        file.GetItemData(overlayID, payload);
        record = ReadOverlayRecord(payload, inputIDs.size());
        if (record.canvasSize.width == 0 || record.canvasSize.height == 0)
        {
            throw Error(Errors::OverlayCanvasEmpty);
        }
        // This only checks the canvas against the limits and throws when it is too large; the
        // count itself is not kept.
        CheckedPixelCount(record.canvasSize, limits);

        std::vector<CodedStream> streams;
        for (const ItemID id : inputIDs)
        {
            const ImageSize size = file.GetImageSize(id);
            if (size.width == 0 || size.height == 0)
            {
                throw Errors::OverlayInputWithoutSize(ItemText(id));
            }
            CheckedPixelCount(size, limits);
            // The coded data is fetched here only to check that it exists and to describe its
            // format. ComposeWithAlpha fetches it again when it decodes.
            file.GetCodedData(id, streams);
            if (streams.empty())
            {
                throw Errors::OverlayInputWithoutCodedData(ItemText(id));
            }
            Input input;
            input.id = id;
            input.transform = TransformOfItem(file, id);
            input.placedSize = input.transform.OutputSize();
            input.format = DescribePicture(streams.front(), file.GetColourInformation(id, "nclx").get());
            input.alpha = FindAlphaImage(file, id);
            // These two values decide the canvas layout in ChooseOutputPixels.
            deepestInput = std::max(deepestInput, input.format.bitDepth);
            allMonochrome = allMonochrome && input.format.chroma == ChromaFormat::Monochrome;
            inputs.push_back(input);
        }
    }

    ImageSize OverlayImage::GetCanvasSize() const
    {
        return record.canvasSize;
    }

    const PictureFormat& OverlayImage::GetFormat() const
    {
        // inputs is never empty, since the constructor throws on an overlay without inputs.
        return inputs.front().format;
    }

    std::vector<ItemID> OverlayImage::GetInputIDs() const
    {
        std::vector<ItemID> ids;
        for (const Input& input : inputs)
        {
            ids.push_back(input.id);
        }
        return ids;
    }

    OutputPixels OverlayImage::ChooseOutputPixels(unsigned int maximumBitDepth) const
    {
        OutputPixels pixels;
        pixels.layout.colour = allMonochrome ? ColourModel::Grey : ColourModel::RGB;
        // A 10-bit input with maximumBitDepth 16 gives 16 bits; the same input with
        // maximumBitDepth 8, or only 8-bit inputs, give 8 bits.
        pixels.layout.bitDepth = deepestInput > 8 && maximumBitDepth >= 16 ? 16 : 8;
        // The composed pixels go to the encoder in their layout, whatever the inputs were.
        pixels.conversion = TileConversion(GetFormat(), pixels.layout);
        return pixels;
    }

    BitmapImage OverlayImage::Compose(const OutputPixels& pixels, WorkerPool& pool, Turn turn) const
    {
        // The composed alpha is dropped here, and only the colour is turned.
        BitmapImage composed = ComposeWithAlpha(pixels, pool).picture;
        composed.Rotate(turn);
        return composed;
    }

    OverlayImage::Composition OverlayImage::ComposeWithAlpha(const OutputPixels& pixels, WorkerPool& pool) const
    {
        const PixelLayout layout = pixels.layout;
        const uint32_t pixelBytes = layout.BytesPerPixel();
        const ImageSize canvasSize = record.canvasSize;
        std::vector<uint8_t> canvas = FilledCanvas(canvasSize, layout, record.fillColour);
        // The alpha is followed only where it can be other than opaque.
        CanvasAlpha canvasAlpha{layout.bitDepth, {}};
        const bool anyInputAlpha =
            std::any_of(inputs.begin(), inputs.end(), [](const Input& input) { return input.alpha.has_value(); });
        // With an opaque fill and no input alpha, samples stay empty. Pasting then needs no alpha
        // bookkeeping, and no alpha plane is produced at the end.
        if (record.fillColour[3] != 0xFFFF || anyInputAlpha)
        {
            canvasAlpha.samples.assign(CheckedPixelCount(canvasSize),
                                       ScaleFillSample(record.fillColour[3], layout.bitDepth));
        }

        const auto canvasWidth = static_cast<int64_t>(canvasSize.width);
        const auto canvasHeight = static_cast<int64_t>(canvasSize.height);
        for (std::size_t index = 0; index < inputs.size(); ++index)
        {
            const Input& input = inputs[index];
            const OverlayRecord::Offset offset = record.offsets[index];
            // Sizes and offsets stay below 2^32, so none of these sums overflows.
            const auto width = static_cast<int64_t>(input.placedSize.width);
            const auto height = static_cast<int64_t>(input.placedSize.height);
            Placement place;
            // The placement is clipped to the canvas. An offset of -10 for a 100-wide input on a
            // 50-wide canvas gives left 0 and right min(90, 50) = 50. Canvas column x then reads
            // picture column x + 10.
            place.left = std::max<int64_t>(offset.horizontal, 0);
            place.top = std::max<int64_t>(offset.vertical, 0);
            place.right = std::min(offset.horizontal + width, canvasWidth);
            place.bottom = std::min(offset.vertical + height, canvasHeight);
            place.offsetX = offset.horizontal;
            place.offsetY = offset.vertical;
            // An input that covers no canvas pixel is skipped before its data is fetched, so it is
            // never decoded.
            if (place.left >= place.right || place.top >= place.bottom)
            {
                Task::Log("Overlay input " + ItemText(input.id) + " lies outside the canvas");
                continue;
            }

            std::vector<CodedStream> streams;
            file.GetCodedData(input.id, streams);
            if (streams.empty())
            {
                throw Errors::OverlayInputWithoutCodedData(ItemText(input.id));
            }
            // Each input is decoded at the canvas depth: grey when it is monochrome, RGB
            // otherwise.
            const PixelLayout inputLayout{input.format.chroma == ChromaFormat::Monochrome ? ColourModel::Grey
                                                                                          : ColourModel::RGB,
                                          layout.bitDepth};
            const OutputPixels own = HEIC::ChooseOutputPixels(input.format, streams, layout.bitDepth, false);
            // The conversion chosen for the input alone is reused when it already yields
            // inputLayout; otherwise a conversion straight to inputLayout is built.
            const TileConversion conversion =
                own.layout == inputLayout ? own.conversion : TileConversion(input.format, inputLayout);
            // Tiles are assembled at the item's size before its transform. TransformBitmap then
            // crops and orients the result to placedSize, the width both paste paths use.
            BitmapImage decoded(input.transform.sourceSize, conversion.BytesPerPixel());
            AssembleTiles(streams, conversion, decoded, pool, {});
            const BitmapImage picture = TransformBitmap(std::move(decoded), input.transform);
            Task::Log("Placing overlay input " + ItemText(input.id) + " at " + std::to_string(offset.horizontal) +
                      ", " + std::to_string(offset.vertical));
            if (input.alpha)
            {
                const AlphaPlane plane = DecodeAlphaPlane(file, input.alpha->id, layout.bitDepth, input.transform, pool);
                BlendPicture(picture, input.placedSize.width, inputLayout, plane, input.alpha->premultiplied, canvas,
                             canvasAlpha, canvasSize.width, layout, place);
                continue;
            }
            PastePicture(picture, input.placedSize.width, inputLayout, canvas, canvasSize.width, layout, place);
            // A pasted input covers its area fully, so the tracked alpha there becomes opaque.
            // Without this, a transparent fill would still show through under the input.
            if (!canvasAlpha.samples.empty())
            {
                for (int64_t y = place.top; y < place.bottom; ++y)
                {
                    // Alpha samples are one per pixel, so row y starts at y * canvasWidth.
                    const auto rowStart = canvasAlpha.samples.begin() + y * canvasWidth;
                    std::fill(rowStart + place.left, rowStart + place.right, canvasAlpha.Maximum());
                }
            }
        }

        Composition composition{BitmapImage(canvasSize, pixelBytes, std::move(canvas)), std::nullopt};
        const uint16_t opaque = canvasAlpha.Maximum();
        // An alpha plane is produced only when some sample is not opaque. Empty samples, or inputs
        // whose alpha is fully opaque over an opaque fill, leave alpha as nullopt.
        if (std::any_of(canvasAlpha.samples.begin(), canvasAlpha.samples.end(),
                        [opaque](uint16_t sample) { return sample != opaque; }))
        {
            AlphaPlane plane{canvasSize, layout.bitDepth, {}};
            plane.samples.resize(canvasAlpha.samples.size() * plane.BytesPerSample());
            for (std::size_t index = 0; index < canvasAlpha.samples.size(); ++index)
            {
                // Samples are written big-endian at the layout's depth, one or two bytes each, as
                // BytesPerSample spaces them.
                PutSample(plane.samples.data() + index * plane.BytesPerSample(), canvasAlpha.samples[index],
                          layout.bitDepth);
            }
            composition.alpha = std::move(plane);
        }
        return composition;
    }
}
