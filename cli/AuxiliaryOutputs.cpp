/*
 * Plans the jobs for --with-aux. Each source file is opened as HEIC under the security limits, and
 * its converted images are picked: the primary one, or every top-level one with allImages. Each
 * picture gets a job from the planner, and right after it one job per auxiliary image that has a
 * name suffix. Sources that do not open, are JPEG, or yield no images get a single job with item
 * 0, exactly as plain planning would give. One planner serves every job of the run, in order.
 */
#include "cli/AuxiliaryOutputs.hpp"

#include "heic/compose/AuxiliaryImages.hpp"
#include "heic/file/File.hpp"
#include "heic/file/ImageItems.hpp"

#include <memory>
#include <stdexcept>
#include <string>

namespace HEICConv
{
    namespace
    {
        // The file opened, or nothing when it does not open: its usual job reports why.
        std::unique_ptr<HEIC::File> Open(const std::string& path, const ISOBMFF::SecurityLimits& limits)
        {
            try
            {
                return std::make_unique<HEIC::File>(path, limits);
            }
            catch (const std::exception&)
            {
                // A null file makes ConvertedImages return nothing, so the source drops to its
                // single plain job.
                return nullptr;
            }
        }

        // The images converted: the primary one, and with allImages the others.
        std::vector<HEIC::ItemID> ConvertedImages(const HEIC::File* file, bool allImages)
        {
            // A JPEG source has no HEIC images to list, so it is handled like one that did not
            // open.
            if (file == nullptr || file->IsJPEG())
            {
                return {};
            }
            try
            {
                if (allImages)
                {
                    return HEIC::TopLevelImageIDs(*file);
                }
                const HEIC::ItemID primary = file->GetPrimaryItemID();
                // An ID of 0 is taken as no primary image; the empty list then gives the file its
                // plain job.
                return primary == 0 ? std::vector<HEIC::ItemID>() : std::vector<HEIC::ItemID>{primary};
            }
            catch (const std::exception&)
            {
                // Failing to list the images also falls back to the plain job rather than failing
                // the plan.
                return {};
            }
        }

        // The words added to the picture's name for each auxiliary image that is written; an
        // empty word for the alpha plane, which is not.
        std::vector<std::string> AuxiliaryNameSuffixes(const std::vector<HEIC::AuxiliaryImage>& images)
        {
            std::vector<std::string> suffixes;
            // Only the first depth map and the first gain map take the fixed word. Later ones fall
            // through to "-aux-N", so two outputs never share a name. Example: Alpha, Depth,
            // Depth, other gives "", "-depth", "-aux-3", "-aux-4".
            bool depthNamed = false;
            bool gainMapNamed = false;
            for (std::size_t index = 0; index < images.size(); ++index)
            {
                const HEIC::AuxiliaryKind kind = images[index].kind;
                if (kind == HEIC::AuxiliaryKind::Alpha)
                {
                    // The empty entry keeps suffixes aligned index for index with images; the
                    // caller skips it.
                    suffixes.emplace_back();
                }
                else if (kind == HEIC::AuxiliaryKind::Depth && !depthNamed)
                {
                    depthNamed = true;
                    suffixes.emplace_back("-depth");
                }
                else if (kind == HEIC::AuxiliaryKind::GainMap && !gainMapNamed)
                {
                    gainMapNamed = true;
                    suffixes.emplace_back("-gainmap");
                }
                else
                {
                    // N counts every auxiliary image from 1, alpha included, so the numbers can
                    // have gaps.
                    suffixes.push_back(std::string("-aux-").append(std::to_string(index + 1)));
                }
            }
            return suffixes;
        }
    }

    std::vector<ConversionJob> PlanConversionsWithAuxiliaryImages(const std::vector<HEIC::PlannedSource>& files,
                                                                  const HEIC::DestinationRules& rules,
                                                                  const ISOBMFF::SecurityLimits& limits,
                                                                  bool allImages)
    {
        HEIC::DestinationPlanner planner(rules);
        std::vector<ConversionJob> jobs;
        jobs.reserve(files.size());
        for (std::size_t sourceIndex = 0; sourceIndex < files.size(); ++sourceIndex)
        {
            const HEIC::PlannedSource& source = files[sourceIndex];
            // The file stays open for the whole source, because AuxiliaryImagesOf reads it below.
            const std::unique_ptr<HEIC::File> file = Open(source.path, limits);
            std::vector<HEIC::ItemID> images = ConvertedImages(file.get(), allImages);
            if (images.empty())
            {
                HEIC::PlannedDestination destination = planner.Plan(source);
                // Item 0 leaves the conversion options' own image choice, so this job converts as
                // it would without --with-aux.
                jobs.push_back({source.path, std::move(destination.path), std::move(destination.folder),
                                destination.skipped, 0, sourceIndex});
                continue;
            }
            for (std::size_t index = 0; index < images.size(); ++index)
            {
                // The primary image goes by the options' own choice, as without this option.
                const std::string pictureSuffix = index == 0 ? std::string() : std::string(1, '_').append(std::to_string(index + 1));
                HEIC::PlannedDestination destination = planner.Plan(source, pictureSuffix);
                jobs.push_back({source.path, std::move(destination.path), std::move(destination.folder),
                                destination.skipped, index == 0 ? 0 : images[index], sourceIndex});

                // images is non-empty only when the file opened and is not JPEG, so dereferencing
                // file here is valid.
                const std::vector<HEIC::AuxiliaryImage> auxiliaries = HEIC::AuxiliaryImagesOf(*file, images[index]);
                const std::vector<std::string> suffixes = AuxiliaryNameSuffixes(auxiliaries);
                for (std::size_t aux = 0; aux < auxiliaries.size(); ++aux)
                {
                    if (suffixes[aux].empty())
                    {
                        continue;
                    }
                    // The auxiliary suffix follows the picture suffix: the second picture's depth
                    // map is planned as "_2-depth".
                    destination = planner.Plan(source, pictureSuffix + suffixes[aux]);
                    jobs.push_back({source.path, std::move(destination.path), std::move(destination.folder),
                                    destination.skipped, auxiliaries[aux].id, sourceIndex, true});
                }
            }
        }
        return jobs;
    }
}
