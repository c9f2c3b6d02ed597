#pragma once

#include "cli/ConvertInputs.hpp"
#include "heic/conversion/Converter.hpp"

#include <vector>

namespace HEIC
{
    class WorkerPool;
}

namespace HEICConv
{
    class ConsoleReporter;

    // Converts the jobs with up to workerCount files at once. Every worker is a HEIC::Task with
    // a converter of its own, so each file is converted exactly as a one-file batch would be
    // and the engine's log lines reach the reporter. A failed file is reported and the run goes
    // on with the next one; a skipped job is only reported. A destination's folder is created
    // just before its file is written, and a folder that cannot be made fails that file.
    //
    // All converters share pool for their heavy work, so the files in flight and their tiles
    // together keep the pool's threads busy and never more threads than that.
    void RunConversions(const std::vector<ConversionJob>& jobs, const HEIC::ConversionOptions& options,
                        unsigned workerCount, HEIC::WorkerPool& pool, ConsoleReporter& reporter);
}
