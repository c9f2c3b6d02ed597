#pragma once

#include "heic/ConversionOptions.hpp"
#include "heic/compose/TileAssembly.hpp"
#include "heic/conversion/ConversionPlan.hpp"
#include "heic/runtime/Task.hpp"
#include "heic/runtime/WorkerPool.hpp"

#include <cstdint>
#include <functional>
#include <vector>

namespace HEIC
{
    class File;

    // What a run reports, on the converting thread: the tiles' steps (TileAssembly.hpp; its
    // readingPicture is the run's own), and encoding when the encoding of the picture begins
    // (as the encoder takes its first row, and again once the tiles are done).
    struct RunProgress
    {
        TileAssemblySteps steps;
        std::function<void()> encoding;
    };

    // Decodes the planned picture and encodes it in the plan's format. An upright picture, or
    // one the plan turns as it is put together, is encoded while its last tiles are being
    // decoded: the encoder takes its rows through the row chain as soon as they are final. An
    // overlay is composed whole, then transformed; so is the picture whose metadata could not
    // be read, for the failures of its tiles to come, in their order, before the lookup's. The
    // alpha plane is decoded whole first, transformed as the picture is. Runs on the converting
    // thread, the heavy work on pool; the plan's coded streams are consumed. Fails with the
    // first failure of the tiles, then the lookup's, then the encoder's.
    // The encoded file goes to out (empty) as the encoder makes it.
    void RunConversion(ConversionPlan& plan, const File& file, const ConversionOptions& options, WorkerPool& pool,
                       const RunProgress& progress, OutputSink& out);
}
