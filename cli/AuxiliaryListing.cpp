#include "cli/AuxiliaryListing.hpp"

#include "heic/compose/AuxiliaryImages.hpp"
#include "heic/conversion/GainMapSource.hpp"
#include "heic/file/File.hpp"

#include <cmath>
#include <exception>
#include <iomanip>
#include <optional>
#include <sstream>

namespace HEICConv
{
    namespace
    {
        // ", HDR headroom 3.25 (1.70 stops)" for the gain map the conversions keep; nothing for
        // any other image.
        std::string GainMapText(const HEIC::File& file, HEIC::ItemID primary, HEIC::ItemID image)
        {
            const std::optional<HEIC::GainMapSource> gainMap =
                HEIC::FindGainMap(file, primary, HEIC::ReadSourceMetadata(file, primary, true));
            if (!gainMap || gainMap->id != image)
            {
                return {};
            }
            const double stops = gainMap->description.hdrCapacityMaximum;
            std::ostringstream text;
            text.imbue(std::locale::classic());
            text << std::fixed << std::setprecision(2) << ", HDR headroom " << std::exp2(stops) << " (" << stops
                 << " stops)";
            return text.str();
        }
    }

    void WriteAuxiliaryImages(std::ostream& out, const std::string& path)
    {
        try
        {
            const HEIC::File file(path);
            const HEIC::ItemID primary = file.GetPrimaryItemID();
            const auto images = HEIC::AuxiliaryImagesOf(file, primary);
            if (images.empty())
            {
                return;
            }
            out << "Auxiliary images of item " << primary << ":\n";
            for (const HEIC::AuxiliaryImage& image : images)
            {
                out << "  item " << image.id << ": " << HEIC::AuxiliaryKindName(image.kind) << ", "
                    << image.size.ToString()
                    << (image.kind == HEIC::AuxiliaryKind::GainMap ? GainMapText(file, primary, image.id) : "")
                    << '\n';
            }
        }
        catch (const std::exception&)
        {
            // The box tree already shows what the file holds.
        }
    }
}
