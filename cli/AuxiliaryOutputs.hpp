#pragma once

#include "cli/ConvertInputs.hpp"
#include "heic/output/DestinationPlanner.hpp"
#include "isobmff/SecurityLimits.hpp"

#include <vector>

namespace HEICConv
{
    // Plans the jobs of --with-aux: each file's usual job (or, with allImages, the jobs of
    // PlanAllImageConversions), each followed by one job per auxiliary image of that picture
    // that is not its alpha plane, named after the picture's output with a fixed word added
    // before the extension: "-depth" for a depth map, "-gainmap" for a gain map, "-aux-N" for
    // any other (N its position among the picture's auxiliary images, from 1), and "-aux-N"
    // too for a second depth map or gain map. The names follow the usual rules (unique names,
    // mirrored folders, skipped when they exist) and never take anything from the file's
    // auxiliary type text. A file that does not open as HEIC gets its usual job alone.
    std::vector<ConversionJob> PlanConversionsWithAuxiliaryImages(const std::vector<HEIC::PlannedSource>& files,
                                                                  const HEIC::DestinationRules& rules,
                                                                  const ISOBMFF::SecurityLimits& limits,
                                                                  bool allImages);
}
