#include "heic/Downscale.hpp"

#include <algorithm>
#include <cmath>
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

    struct Downscaler::Impl
    {
        ImageSize source;
        ImageSize target;
        SwsContext* context = nullptr;
        uint64_t nextRow = 0;
        // One source row split into its three channels, as the library's planar format takes it.
        std::vector<uint8_t> sourcePlanes;
        // The target's channels in planes, interleaved when taken.
        std::vector<uint8_t> targetPlanes;

        ~Impl()
        {
            sws_freeContext(context);
        }
    };

    Downscaler::Downscaler(ImageSize source, ImageSize target) : impl(std::make_unique<Impl>())
    {
        // The library works with int sizes; the picture limit keeps sides far below.
        constexpr uint64_t largestSide = 1u << 30;
        if (target.width == 0 || target.height == 0 || target.width > source.width || target.height > source.height ||
            source.width > largestSide || source.height > largestSide)
        {
            throw std::runtime_error("Invalid downscale size: " + source.ToString() + " to " + target.ToString());
        }
        impl->source = source;
        impl->target = target;
        // Planar channels are scaled each on its own, with no detour through another colour
        // model; the area filter averages the source pixels each target pixel covers.
        impl->context = sws_getContext(static_cast<int>(source.width), static_cast<int>(source.height), AV_PIX_FMT_GBRP,
                                       static_cast<int>(target.width), static_cast<int>(target.height), AV_PIX_FMT_GBRP,
                                       SWS_AREA | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
        if (impl->context == nullptr)
        {
            throw std::runtime_error("Invalid downscale size: " + source.ToString() + " to " + target.ToString());
        }
        impl->sourcePlanes.resize(source.width * 3);
        impl->targetPlanes.resize(target.width * target.height * 3);
    }

    Downscaler::~Downscaler() = default;

    void Downscaler::AddRow(const uint8_t* row)
    {
        Impl& state = *impl;
        if (state.nextRow >= state.source.height)
        {
            return;
        }
        const uint64_t width = state.source.width;
        uint8_t* first = state.sourcePlanes.data();
        uint8_t* second = first + width;
        uint8_t* third = second + width;
        for (uint64_t x = 0; x < width; ++x)
        {
            first[x] = row[3 * x];
            second[x] = row[3 * x + 1];
            third[x] = row[3 * x + 2];
        }
        const uint8_t* const planes[] = {first, second, third};
        const int strides[] = {static_cast<int>(width), static_cast<int>(width), static_cast<int>(width)};
        const uint64_t area = state.target.width * state.target.height;
        uint8_t* const targets[] = {state.targetPlanes.data(), state.targetPlanes.data() + area,
                                    state.targetPlanes.data() + 2 * area};
        const int targetStrides[] = {static_cast<int>(state.target.width), static_cast<int>(state.target.width),
                                     static_cast<int>(state.target.width)};
        sws_scale(state.context, planes, strides, static_cast<int>(state.nextRow), 1, targets, targetStrides);
        ++state.nextRow;
    }

    std::vector<uint8_t> Downscaler::TakePixels()
    {
        Impl& state = *impl;
        if (state.nextRow < state.source.height)
        {
            throw std::runtime_error("Downscale is missing source rows");
        }
        const uint64_t area = state.target.width * state.target.height;
        std::vector<uint8_t> pixels(area * 3);
        const uint8_t* planes = state.targetPlanes.data();
        for (uint64_t i = 0; i < area; ++i)
        {
            pixels[3 * i] = planes[i];
            pixels[3 * i + 1] = planes[area + i];
            pixels[3 * i + 2] = planes[2 * area + i];
        }
        return pixels;
    }

    struct PlanarDownscaler::Impl
    {
        ImageSize source;
        ImageSize target;
        SwsContext* context = nullptr;
        uint64_t nextRow = 0;
        // The pair of source rows that shares a row of chroma samples, handed to the library
        // together, as its 4:2:0 input must come.
        std::vector<uint8_t> lumaPair;
        std::vector<uint8_t> blue;
        std::vector<uint8_t> red;
        // The target's planes.
        std::vector<uint8_t> targetLuma;
        std::vector<uint8_t> targetBlue;
        std::vector<uint8_t> targetRed;

        ~Impl()
        {
            sws_freeContext(context);
        }

        void ScalePair(uint64_t firstRow, uint64_t rows)
        {
            const uint64_t chromaWidth = (source.width + 1) / 2;
            const uint64_t targetChromaWidth = (target.width + 1) / 2;
            const uint8_t* const planes[] = {lumaPair.data(), blue.data(), red.data()};
            const int strides[] = {static_cast<int>(source.width), static_cast<int>(chromaWidth),
                                   static_cast<int>(chromaWidth)};
            uint8_t* const targets[] = {targetLuma.data(), targetBlue.data(), targetRed.data()};
            const int targetStrides[] = {static_cast<int>(target.width), static_cast<int>(targetChromaWidth),
                                         static_cast<int>(targetChromaWidth)};
            sws_scale(context, planes, strides, static_cast<int>(firstRow), static_cast<int>(rows), targets,
                      targetStrides);
        }
    };

    PlanarDownscaler::PlanarDownscaler(ImageSize source, ImageSize target) : impl(std::make_unique<Impl>())
    {
        constexpr uint64_t largestSide = 1u << 30;
        if (target.width == 0 || target.height == 0 || target.width > source.width || target.height > source.height ||
            source.width > largestSide || source.height > largestSide)
        {
            throw std::runtime_error("Invalid downscale size: " + source.ToString() + " to " + target.ToString());
        }
        impl->source = source;
        impl->target = target;
        // Scaled plane by plane: the same format on both sides asks for no conversion of the
        // samples, whatever range they use.
        impl->context = sws_getContext(static_cast<int>(source.width), static_cast<int>(source.height),
                                       AV_PIX_FMT_YUV420P, static_cast<int>(target.width),
                                       static_cast<int>(target.height), AV_PIX_FMT_YUV420P,
                                       SWS_AREA | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
        if (impl->context == nullptr)
        {
            throw std::runtime_error("Invalid downscale size: " + source.ToString() + " to " + target.ToString());
        }
        const uint64_t chromaWidth = (source.width + 1) / 2;
        impl->lumaPair.resize(source.width * 2);
        impl->blue.resize(chromaWidth);
        impl->red.resize(chromaWidth);
        const uint64_t targetChroma = ((target.width + 1) / 2) * ((target.height + 1) / 2);
        impl->targetLuma.resize(target.width * target.height);
        impl->targetBlue.resize(targetChroma);
        impl->targetRed.resize(targetChroma);
    }

    PlanarDownscaler::~PlanarDownscaler() = default;

    void PlanarDownscaler::AddRow(const PlanarRow& row)
    {
        Impl& state = *impl;
        if (state.nextRow >= state.source.height)
        {
            return;
        }
        const uint64_t width = state.source.width;
        const bool second = state.nextRow % 2 == 1;
        std::copy(row.luma, row.luma + width, state.lumaPair.data() + (second ? width : 0));
        if (!second)
        {
            const uint64_t chromaWidth = (width + 1) / 2;
            std::copy(row.blue, row.blue + chromaWidth, state.blue.data());
            std::copy(row.red, row.red + chromaWidth, state.red.data());
        }
        ++state.nextRow;
        if (second || state.nextRow == state.source.height)
        {
            const uint64_t first = (state.nextRow - 1) & ~uint64_t{1};
            state.ScalePair(first, state.nextRow - first);
        }
    }

    PlanarRow PlanarDownscaler::TargetRow(uint64_t y) const
    {
        const Impl& state = *impl;
        if (state.nextRow < state.source.height)
        {
            throw std::runtime_error("Downscale is missing source rows");
        }
        const uint64_t chromaOffset = (y / 2) * ((state.target.width + 1) / 2);
        return {state.targetLuma.data() + y * state.target.width, state.targetBlue.data() + chromaOffset,
                state.targetRed.data() + chromaOffset};
    }
}
