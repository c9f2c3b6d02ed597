#include "cli/AllImages.hpp"

#include "heic/file/File.hpp"
#include "heic/file/ImageItems.hpp"

#include <stdexcept>

namespace HEICConv
{
    namespace
    {
        // The file's images after the primary one; none when it cannot be read.
        std::vector<HEIC::ItemID> FurtherImages(const std::string& path, const ISOBMFF::SecurityLimits& limits)
        {
            try
            {
                const HEIC::File file(path, limits);
                std::vector<HEIC::ItemID> images = HEIC::TopLevelImageIDs(file);
                if (!images.empty())
                {
                    images.erase(images.begin());
                }
                return images;
            }
            catch (const std::exception&)
            {
                // Its one usual job reports why.
                return {};
            }
        }
    }

    std::vector<ConversionJob> PlanAllImageConversions(const std::vector<HEIC::PlannedSource>& files,
                                                       const HEIC::DestinationRules& rules,
                                                       const ISOBMFF::SecurityLimits& limits)
    {
        HEIC::DestinationPlanner planner(rules);
        std::vector<ConversionJob> jobs;
        jobs.reserve(files.size());
        for (std::size_t index = 0; index < files.size(); ++index)
        {
            const HEIC::PlannedSource& file = files[index];
            HEIC::PlannedDestination destination = planner.Plan(file);
            jobs.push_back(
                {file.path, std::move(destination.path), std::move(destination.folder), destination.skipped, 0, index});

            unsigned number = 2;
            for (const HEIC::ItemID image : FurtherImages(file.path, limits))
            {
                destination = planner.Plan(file, std::string(1, '_').append(std::to_string(number++)));
                jobs.push_back({file.path, std::move(destination.path), std::move(destination.folder),
                                destination.skipped, image, index});
            }
        }
        return jobs;
    }
}
