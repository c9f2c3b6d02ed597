#include "heic/pixels/Downscale.hpp"

#include <algorithm>
#include "heic/Errors.hpp"
#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>

extern "C"
{
#include <libswscale/swscale.h>
}

namespace HEIC
{
    ImageSize ShrunkSize(ImageSize size, uint64_t longestSide)
    {
        const uint64_t longer = std::max(size.width, size.height);
        if (longestSide == 0 || longer <= longestSide)
        {
            return size;
        }
        // The long double's 64-bit mantissa holds every side exactly, and no product overflows.
        const auto scaled = [&](uint64_t side)
        {
            const long double exact =
                static_cast<long double>(side) * static_cast<long double>(longestSide) / static_cast<long double>(longer);
            return std::max<uint64_t>(1, static_cast<uint64_t>(std::llroundl(exact)));
        };
        return size.width >= size.height ? ImageSize{longestSide, scaled(size.height)}
                                         : ImageSize{scaled(size.width), longestSide};
    }

    namespace
    {
        // libswscale works on int sizes; the picture limits keep sides far below this.
        constexpr uint64_t largestSide = uint64_t{1} << 30;

        // Target rows kept at once, and the room left for the rows that one source row can
        // complete: shrinking, one source row completes at most one target row, and the last
        // one the few that the filter still holds back.
        constexpr uint64_t windowRows = 64;
        constexpr uint64_t roomPerRow = 32;

        void CheckSizes(ImageSize source, ImageSize target)
        {
            if (target.width == 0 || target.height == 0 || target.width > source.width ||
                target.height > source.height || source.width > largestSide || source.height > largestSide)
            {
                throw Errors::InvalidDownscaleSize(source, target);
            }
        }

        // One plane of samples shrunk by the library's area filter, one source row at a time,
        // into a window of the target's rows that are still wanted: target row r lies at
        // (r - first) rows into the window. Each plane has a scaler of its own, as grey
        // samples: the library then scales the samples as they are, with no colour model
        // around them, no range and no chroma siting.
        class PlaneScaler
        {
        public:
            PlaneScaler(ImageSize source, ImageSize target) : sourceSize(source), targetSize(target)
            {
                context = sws_getContext(static_cast<int>(source.width), static_cast<int>(source.height),
                                         AV_PIX_FMT_GRAY8, static_cast<int>(target.width),
                                         static_cast<int>(target.height), AV_PIX_FMT_GRAY8,
                                         SWS_AREA | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
                if (context == nullptr)
                {
                    throw Errors::InvalidDownscaleSize(source, target);
                }
                window.resize(target.width * windowRows);
            }
            ~PlaneScaler() { sws_freeContext(context); }
            PlaneScaler(const PlaneScaler&) = delete;
            PlaneScaler& operator=(const PlaneScaler&) = delete;

            // Target rows the library has written.
            uint64_t Written() const { return written; }

            const uint8_t* Row(uint64_t row) const { return window.data() + (row - first) * targetSize.width; }

            // Scales the next source row; target rows before wanted may be dropped.
            void AddRow(const uint8_t* row, uint64_t wanted)
            {
                MakeRoom(wanted);
                const uint8_t* const planes[] = {row, nullptr, nullptr, nullptr};
                const int strides[] = {static_cast<int>(sourceSize.width), 0, 0, 0};
                // Where the library must think the plane starts for target row r to land at
                // Row(r). The address lies before the window; the library only ever adds to it
                // the offset of a row inside the window, so it is made as a number, never as a
                // pointer stepped outside its array.
                uint8_t* const origin = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(window.data()) -
                                                                   first * targetSize.width);
                uint8_t* const targets[] = {origin, nullptr, nullptr, nullptr};
                const int targetStrides[] = {static_cast<int>(targetSize.width), 0, 0, 0};
                const int rows = sws_scale(context, planes, strides, static_cast<int>(nextSourceRow), 1, targets,
                                           targetStrides);
                ++nextSourceRow;
                written += static_cast<uint64_t>(std::max(rows, 0));
                if (written - first > windowRows)
                {
                    // The window is sized for the most one source row can complete.
                    throw std::logic_error("Downscale wrote past its window");
                }
            }

        private:
            // Moves the wanted rows to the front of the window when the next source row might
            // not find room behind them.
            void MakeRoom(uint64_t wanted)
            {
                if (written - first + roomPerRow <= windowRows)
                {
                    return;
                }
                const uint64_t keep = std::min(wanted, written);
                if (written > keep)
                {
                    std::memmove(window.data(), Row(keep), (written - keep) * targetSize.width);
                }
                first = keep;
            }

            ImageSize sourceSize;
            ImageSize targetSize;
            SwsContext* context = nullptr;
            std::vector<uint8_t> window;
            uint64_t first = 0;
            uint64_t written = 0;
            uint64_t nextSourceRow = 0;
        };
    }

    struct Downscaler::Impl
    {
        ImageSize source;
        ImageSize target;
        BitmapRowSource rows;
        uint64_t nextSourceRow = 0;
        std::vector<std::unique_ptr<PlaneScaler>> channels;
        // One source row split into its channels, and the target row handed out, interleaved.
        std::vector<uint8_t> sourcePlanes;
        std::vector<uint8_t> targetRow;

        Impl(ImageSize sourceSize, ImageSize targetSize, BitmapRowSource sourceRows, unsigned channelCount)
            : source(sourceSize), target(targetSize), rows(std::move(sourceRows))
        {
            CheckSizes(source, target);
            for (unsigned index = 0; index < channelCount; ++index)
            {
                channels.push_back(std::make_unique<PlaneScaler>(source, target));
            }
            sourcePlanes.resize(source.width * channelCount);
            targetRow.resize(target.width * channelCount);
        }

        void ScaleNextRow(uint64_t wanted)
        {
            const uint64_t width = source.width;
            const std::size_t count = channels.size();
            const uint8_t* row = rows(nextSourceRow);
            for (std::size_t index = 0; index < count; ++index)
            {
                uint8_t* plane = sourcePlanes.data() + index * width;
                for (uint64_t x = 0; x < width; ++x)
                {
                    plane[x] = row[count * x + index];
                }
                channels[index]->AddRow(plane, wanted);
            }
            ++nextSourceRow;
        }
    };

    Downscaler::Downscaler(ImageSize source, ImageSize target, BitmapRowSource rows, unsigned channels)
        : impl(std::make_unique<Impl>(source, target, std::move(rows), channels))
    {
    }

    Downscaler::~Downscaler() = default;

    const uint8_t* Downscaler::Row(uint64_t y)
    {
        Impl& state = *impl;
        while (state.channels[0]->Written() <= y && state.nextSourceRow < state.source.height)
        {
            state.ScaleNextRow(y);
        }
        if (y >= state.channels[0]->Written())
        {
            throw std::logic_error("Downscale target row out of order");
        }
        const std::size_t count = state.channels.size();
        uint8_t* out = state.targetRow.data();
        for (std::size_t index = 0; index < count; ++index)
        {
            const uint8_t* plane = state.channels[index]->Row(y);
            for (uint64_t x = 0; x < state.target.width; ++x)
            {
                out[count * x + index] = plane[x];
            }
        }
        return out;
    }

    struct PlanarDownscaler::Impl
    {
        ImageSize source;
        ImageSize target;
        PlanarRowSource rows;
        uint64_t nextSourceRow = 0;
        PlaneScaler luma;
        PlaneScaler blue;
        PlaneScaler red;

        static ImageSize ChromaSize(ImageSize size) { return {(size.width + 1) / 2, (size.height + 1) / 2}; }

        Impl(ImageSize sourceSize, ImageSize targetSize, PlanarRowSource sourceRows)
            : source(sourceSize), target(targetSize), rows(std::move(sourceRows)),
              luma((CheckSizes(sourceSize, targetSize), sourceSize), targetSize),
              blue(ChromaSize(sourceSize), ChromaSize(targetSize)), red(ChromaSize(sourceSize), ChromaSize(targetSize))
        {
        }

        bool Has(uint64_t y) const { return luma.Written() > y && blue.Written() > y / 2; }

        // The first row of each pair of source rows carries the chroma samples they share.
        void ScaleNextRow(uint64_t wanted)
        {
            const PlanarRow row = rows(nextSourceRow);
            luma.AddRow(row.luma, wanted);
            if (nextSourceRow % 2 == 0)
            {
                blue.AddRow(row.blue, wanted / 2);
                red.AddRow(row.red, wanted / 2);
            }
            ++nextSourceRow;
        }
    };

    PlanarDownscaler::PlanarDownscaler(ImageSize source, ImageSize target, PlanarRowSource rows)
        : impl(std::make_unique<Impl>(source, target, std::move(rows)))
    {
    }

    PlanarDownscaler::~PlanarDownscaler() = default;

    PlanarRow PlanarDownscaler::Row(uint64_t y)
    {
        Impl& state = *impl;
        while (!state.Has(y) && state.nextSourceRow < state.source.height)
        {
            state.ScaleNextRow(y);
        }
        if (!state.Has(y))
        {
            throw std::logic_error("Downscale target row out of order");
        }
        return {state.luma.Row(y), state.blue.Row(y / 2), state.red.Row(y / 2)};
    }
}
