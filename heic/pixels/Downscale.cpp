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

        constexpr int scaleFlags = SWS_AREA | SWS_ACCURATE_RND;

        void CheckSizes(ImageSize source, ImageSize target)
        {
            if (target.width == 0 || target.height == 0 || target.width > source.width ||
                target.height > source.height || source.width > largestSide || source.height > largestSide)
            {
                throw Errors::InvalidDownscaleSize(source, target);
            }
        }

        // Whether libswscale's area filter can shrink a side of source samples to target ones
        // streaming, one source row at a time. When a side's filter needs more taps than the
        // library allows (a shrink of about 167 to one and more), the library makes a context
        // that scales only in two steps, and only a whole picture at once; given single rows,
        // it reads state it never set and crashes. Such a two-step context refuses to be made
        // when the target has at least a quarter of the source's pixels, so a context of the
        // same side with the other side enlarged to make up that quarter is made only when the
        // side needs no steps. Each side's filter depends on its own two sizes only.
        bool SwscaleShrinksSide(uint64_t source, uint64_t target, bool horizontal)
        {
            // Up to this shrink the filter's taps stay far below the library's limit.
            constexpr uint64_t certainlySafeRatio = 100;
            if (source <= certainlySafeRatio * target)
            {
                return true;
            }
            const uint64_t other = (source + 4 * target - 1) / (4 * target);
            const int sourceSide = static_cast<int>(source);
            const int targetSide = static_cast<int>(target);
            const int otherSide = static_cast<int>(other);
            SwsContext* probe =
                horizontal ? sws_getContext(sourceSide, 1, AV_PIX_FMT_GRAY8, targetSide, otherSide, AV_PIX_FMT_GRAY8,
                                            scaleFlags, nullptr, nullptr, nullptr)
                           : sws_getContext(1, sourceSide, AV_PIX_FMT_GRAY8, otherSide, targetSide, AV_PIX_FMT_GRAY8,
                                            scaleFlags, nullptr, nullptr, nullptr);
            sws_freeContext(probe);
            return probe != nullptr;
        }

        // One plane shrunk by exact area averaging, for shrinks libswscale cannot stream: every
        // target sample is the mean of the source area it covers, weighted by how much of each
        // source sample lies in it, rounded to the nearest value. Along a side of W source and w
        // target samples, measured with each source sample w units long, target sample x covers
        // [x * W, (x + 1) * W) and source sample j covers [j * w, (j + 1) * w); so every weight
        // is a whole number, and each target sample's weights add up to W * H over both sides.
        class AreaAverage
        {
        public:
            AreaAverage(ImageSize source, ImageSize target) : sourceSize(source), targetSize(target)
            {
                // The sums stay below 255 * W * H; real pictures are far smaller than this.
                constexpr uint64_t largestArea = uint64_t{1} << 56;
                if (source.width > largestArea / source.height)
                {
                    throw Errors::InvalidDownscaleSize(source, target);
                }
                total = source.width * source.height;
                spans.reserve(target.width);
                for (uint64_t x = 0; x < target.width; ++x)
                {
                    const uint64_t begin = x * source.width;
                    const uint64_t end = begin + source.width;
                    spans.push_back({begin / target.width, (end + target.width - 1) / target.width, begin, end});
                }
                rowSums.resize(target.width);
                sums.resize(target.width);
            }

            // Adds the next source row; writes the target row it completes, if any, to out and
            // returns true. A shrink's source row completes at most one target row.
            bool AddRow(const uint8_t* row, uint8_t* out)
            {
                const uint64_t w = targetSize.width;
                for (uint64_t x = 0; x < w; ++x)
                {
                    const Span& span = spans[x];
                    uint64_t sum = 0;
                    for (uint64_t j = span.first; j < span.last; ++j)
                    {
                        const uint64_t weight = std::min((j + 1) * w, span.end) - std::max(j * w, span.begin);
                        sum += weight * row[j];
                    }
                    rowSums[x] = sum;
                }
                // Source row nextRow covers [nextRow * h, (nextRow + 1) * h) of the target rows'
                // [t * H, (t + 1) * H).
                uint64_t low = nextRow * targetSize.height;
                const uint64_t high = low + targetSize.height;
                ++nextRow;
                bool completed = false;
                while (low < high)
                {
                    const uint64_t rowEnd = (completedRows + 1) * sourceSize.height;
                    const uint64_t end = std::min(high, rowEnd);
                    const uint64_t weight = end - low;
                    for (uint64_t x = 0; x < w; ++x)
                    {
                        sums[x] += weight * rowSums[x];
                    }
                    low = end;
                    if (end == rowEnd)
                    {
                        for (uint64_t x = 0; x < w; ++x)
                        {
                            out[x] = static_cast<uint8_t>((sums[x] + total / 2) / total);
                            sums[x] = 0;
                        }
                        ++completedRows;
                        completed = true;
                    }
                }
                return completed;
            }

        private:
            // The source samples [first, last) a target sample covers, and its interval.
            struct Span
            {
                uint64_t first;
                uint64_t last;
                uint64_t begin;
                uint64_t end;
            };

            ImageSize sourceSize;
            ImageSize targetSize;
            uint64_t total = 1;
            std::vector<Span> spans;
            std::vector<uint64_t> rowSums;
            std::vector<uint64_t> sums;
            uint64_t nextRow = 0;
            uint64_t completedRows = 0;
        };

        // One plane of samples shrunk by the library's area filter, one source row at a time,
        // into a window of the target's rows that are still wanted: target row r lies at
        // (r - first) rows into the window. Each plane has a scaler of its own, as grey
        // samples: the library then scales the samples as they are, with no colour model
        // around them, no range and no chroma siting. A shrink the library cannot stream
        // (SwscaleShrinksSide) is made by AreaAverage instead, into the same window.
        class PlaneScaler
        {
        public:
            PlaneScaler(ImageSize source, ImageSize target) : sourceSize(source), targetSize(target)
            {
                if (SwscaleShrinksSide(source.width, target.width, true) &&
                    SwscaleShrinksSide(source.height, target.height, false))
                {
                    context = sws_getContext(static_cast<int>(source.width), static_cast<int>(source.height),
                                             AV_PIX_FMT_GRAY8, static_cast<int>(target.width),
                                             static_cast<int>(target.height), AV_PIX_FMT_GRAY8, scaleFlags, nullptr,
                                             nullptr, nullptr);
                    if (context == nullptr)
                    {
                        throw Errors::InvalidDownscaleSize(source, target);
                    }
                }
                else
                {
                    area = std::make_unique<AreaAverage>(source, target);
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
                if (area)
                {
                    if (area->AddRow(row, window.data() + (written - first) * targetSize.width))
                    {
                        ++written;
                    }
                    return;
                }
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
            std::unique_ptr<AreaAverage> area;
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
