#include "cli/AuxiliaryListing.hpp"

#include "heic/compose/AuxiliaryImages.hpp"
#include "heic/file/File.hpp"

#include <exception>

namespace HEICConv
{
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
                    << image.size.ToString() << '\n';
            }
        }
        catch (const std::exception&)
        {
            // The box tree already shows what the file holds.
        }
    }
}
