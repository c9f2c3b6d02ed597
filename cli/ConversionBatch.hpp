#pragma once

#include "cli/ConvertInputs.hpp"
#include "heic/Converter.hpp"

#include <vector>

namespace HEICConv
{
    class ConsoleReporter;

    struct ConversionSettings
    {
        HEIC::Converter::OutputFormat format = HEIC::Converter::OutputFormat::JPEG;
        unsigned int quality = 90;
        bool keepEXIF = true;
        // Convert each file's embedded thumbnail instead of its primary image.
        bool thumbnail = false;
    };

    // Converts the jobs with up to workerCount files at once. Every worker is a HEIC::Task with
    // a converter of its own, so each file is converted exactly as a one-file batch would be
    // and the engine's log lines reach the reporter. A failed file is reported and the run goes
    // on with the next one.
    void RunConversions(const std::vector<ConversionJob>& jobs, const ConversionSettings& settings,
                        unsigned workerCount, ConsoleReporter& reporter);
}
