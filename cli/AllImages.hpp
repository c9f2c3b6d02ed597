#pragma once

#include "cli/ConvertInputs.hpp"
#include "heic/output/DestinationPlanner.hpp"
#include "isobmff/SecurityLimits.hpp"

#include <vector>

namespace HEICConv
{
    // Plans one job per top-level image of each file (HEIC::TopLevelImageIDs): the primary
    // image under the usual name, the others, in item order, under the same name with "_2",
    // "_3", ... added before the extension, each named by the usual rules (unique names,
    // mirrored folders, skipped when it exists). A file that does not open as HEIC, a JPEG file
    // and a file with only its primary image get the one usual job, which converts or fails as
    // it would without this option. Files are opened one after the other on the calling thread.
    std::vector<ConversionJob> PlanAllImageConversions(const std::vector<HEIC::PlannedSource>& files,
                                                       const HEIC::DestinationRules& rules,
                                                       const ISOBMFF::SecurityLimits& limits);
}
