#include "heic/AreaDownscale.hpp"

#include "heic/Downscale.hpp"
#include "heic/Errors.hpp"
#include "heic/ImageLimits.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace HEIC
{
    ImageSize FitWithin(ImageSize size, uint64_t longestSide)
    {
        if (size.width == 0 || size.height == 0 || longestSide == 0)
        {
            return {};
        }
        // The same rule as the maximum size of conversions.
        return ShrunkSize(size, longestSide);
    }

    namespace
    {
        // Source pixel i of a line of sourceLength covers [i * targetLength, (i + 1) *
        // targetLength) and target pixel j covers [j * sourceLength, (j + 1) * sourceLength):
        // in these units every overlap is a whole number, and each target pixel's weights add
        // up to sourceLength. A source pixel is never wider than a target pixel, so it touches
        // one target pixel or two neighbours.
        struct Share
        {
            uint64_t target = 0;
            uint64_t first = 0;  // weight in target
            uint64_t second = 0; // weight in target + 1
        };

        Share ShareOf(uint64_t index, uint64_t sourceLength, uint64_t targetLength)
        {
            const uint64_t start = index * targetLength;
            const uint64_t end = start + targetLength;
            Share share;
            share.target = start / sourceLength;
            const uint64_t targetEnd = (share.target + 1) * sourceLength;
            share.first = std::min(end, targetEnd) - start;
            share.second = targetLength - share.first;
            return share;
        }
    }

    struct AreaDownscaler::Impl
    {
        // A target column across: the source pixels that lie wholly inside it, and the ones cut
        // by its left and right edges with the part of them inside (0 when none is cut).
        struct Column
        {
            uint64_t firstWhole = 0;
            uint64_t endWhole = 0;
            uint64_t leftCut = 0;
            uint64_t leftWeight = 0;
            uint64_t rightCut = 0;
            uint64_t rightWeight = 0;
        };

        ImageSize source;
        ImageSize target;
        std::vector<Column> columns;
        uint64_t nextRow = 0;
        // Weighted sums of the target row that the next source row starts in, and of the one
        // below it.
        std::vector<uint64_t> current;
        std::vector<uint64_t> below;
        std::vector<uint64_t> rowSums;
        uint64_t currentTargetRow = 0;
        std::vector<uint8_t> pixels;

        // The source row's sums for every target column, in the units of ShareOf. Pixels wholly
        // inside a column all weigh the same, so they are added up first and weighed once.
        void SumAcross(const uint8_t* row)
        {
            uint64_t* sums = rowSums.data();
            const uint64_t wholeWeight = target.width;
            for (const Column& column : columns)
            {
                uint64_t red = 0, green = 0, blue = 0;
                const uint8_t* pixel = row + column.firstWhole * 3;
                for (uint64_t x = column.firstWhole; x < column.endWhole; ++x, pixel += 3)
                {
                    red += pixel[0];
                    green += pixel[1];
                    blue += pixel[2];
                }
                red *= wholeWeight;
                green *= wholeWeight;
                blue *= wholeWeight;
                if (column.leftWeight != 0)
                {
                    const uint8_t* cut = row + column.leftCut * 3;
                    red += cut[0] * column.leftWeight;
                    green += cut[1] * column.leftWeight;
                    blue += cut[2] * column.leftWeight;
                }
                if (column.rightWeight != 0)
                {
                    const uint8_t* cut = row + column.rightCut * 3;
                    red += cut[0] * column.rightWeight;
                    green += cut[1] * column.rightWeight;
                    blue += cut[2] * column.rightWeight;
                }
                sums[0] = red;
                sums[1] = green;
                sums[2] = blue;
                sums += 3;
            }
        }

        void FinishTargetRow()
        {
            const uint64_t area = source.width * source.height;
            uint8_t* out = pixels.data() + currentTargetRow * target.width * 3;
            for (std::size_t i = 0; i < current.size(); ++i)
            {
                out[i] = static_cast<uint8_t>((current[i] + area / 2) / area);
            }
            current.swap(below);
            std::fill(below.begin(), below.end(), 0);
            ++currentTargetRow;
        }
    };

    AreaDownscaler::AreaDownscaler(ImageSize source, ImageSize target) : impl(std::make_unique<Impl>())
    {
        if (target.width == 0 || target.height == 0 || target.width > source.width ||
            target.height > source.height)
        {
            throw Error(ErrorCode::InvalidArgument, "Invalid downscale size: " + source.ToString() + " to " + target.ToString());
        }
        CheckedPixelCount(source);
        impl->source = source;
        impl->target = target;
        const uint64_t unit = target.width; // one source pixel
        impl->columns.reserve(target.width);
        for (uint64_t column = 0; column < target.width; ++column)
        {
            const uint64_t start = column * source.width;
            const uint64_t end = start + source.width;
            Impl::Column span;
            span.firstWhole = (start + unit - 1) / unit;
            span.endWhole = end / unit;
            if (start % unit != 0)
            {
                span.leftCut = start / unit;
                span.leftWeight = span.firstWhole * unit - start;
            }
            if (end % unit != 0)
            {
                span.rightCut = span.endWhole;
                span.rightWeight = end - span.endWhole * unit;
            }
            impl->columns.push_back(span);
        }
        impl->current.assign(target.width * 3, 0);
        impl->below.assign(target.width * 3, 0);
        impl->rowSums.assign(target.width * 3, 0);
        impl->pixels.resize(target.width * target.height * 3);
    }

    AreaDownscaler::~AreaDownscaler() = default;

    void AreaDownscaler::AddRow(const uint8_t* row)
    {
        Impl& state = *impl;
        if (state.nextRow >= state.source.height)
        {
            return;
        }

        state.SumAcross(row);

        // Down: into the target row the source row starts in and, for a row cut by its lower
        // edge, the one below.
        const Share share = ShareOf(state.nextRow, state.source.height, state.target.height);
        for (std::size_t i = 0; i < state.rowSums.size(); ++i)
        {
            state.current[i] += state.rowSums[i] * share.first;
        }
        if (share.second != 0)
        {
            for (std::size_t i = 0; i < state.rowSums.size(); ++i)
            {
                state.below[i] += state.rowSums[i] * share.second;
            }
        }
        ++state.nextRow;
        const bool endsTargetRow = share.second != 0 || state.nextRow * state.target.height ==
                                                            (state.currentTargetRow + 1) * state.source.height;
        if (endsTargetRow && state.currentTargetRow < state.target.height)
        {
            state.FinishTargetRow();
        }
    }

    std::vector<uint8_t> AreaDownscaler::TakePixels()
    {
        if (impl->nextRow < impl->source.height)
        {
            throw Error(ErrorCode::InvalidData, "Downscale is missing source rows");
        }
        return std::move(impl->pixels);
    }

    std::vector<uint8_t> DownscaleArea(const std::vector<uint8_t>& pixels, ImageSize size, ImageSize target)
    {
        AreaDownscaler downscaler(size, target);
        if (pixels.size() != CheckedPixelCount(size) * 3)
        {
            throw Error(Errors::InvalidDimensions);
        }
        const uint64_t rowBytes = size.width * 3;
        for (uint64_t y = 0; y < size.height; ++y)
        {
            downscaler.AddRow(pixels.data() + y * rowBytes);
        }
        return downscaler.TakePixels();
    }
}
