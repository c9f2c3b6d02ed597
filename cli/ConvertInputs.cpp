#include "cli/ConvertInputs.hpp"

#include "heic/file/File.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>

namespace HEICConv
{
    namespace
    {
        namespace fs = std::filesystem;

        std::string LowerCase(std::string text)
        {
            std::transform(text.begin(), text.end(), text.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            return text;
        }

        bool HasPhotoName(const fs::path& path)
        {
            const std::string extension = LowerCase(path.extension().string());
            return extension == ".heic" || extension == ".heif" || extension == ".hif" || extension == ".avif";
        }

        // The brands of HEIF files (images, image sequences, their HEVC and AVIF kinds).
        bool IsPhotoBrand(const std::string& brand)
        {
            static const std::set<std::string> brands = {"mif1", "mif2", "msf1", "miaf", "heic", "heix", "heim",
                                                         "heis", "hevc", "hevx", "hevm", "hevs", "avif", "avis",
                                                         "avio"};
            return brands.contains(brand);
        }

        // Whether the file starts with a "ftyp" box whose major or compatible brands include a
        // HEIF or AVIF brand; only the box itself is read.
        bool StartsWithPhotoBrand(const fs::path& path)
        {
            std::ifstream file(path, std::ios::binary);
            char header[8] = {};
            if (!file.read(header, sizeof header) || std::string(header + 4, 4) != "ftyp")
            {
                return false;
            }
            const auto byte = [&](int index) { return static_cast<uint32_t>(static_cast<unsigned char>(header[index])); };
            const uint32_t size = (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
            // The major brand, the minor version and up to 64 compatible brands.
            constexpr uint32_t largestRead = 8 + 8 + 64 * 4;
            if (size < 16)
            {
                return false;
            }
            std::string body(std::min(size, largestRead) - 8, '\0');
            file.read(body.data(), static_cast<std::streamsize>(body.size()));
            body.resize(static_cast<std::size_t>(file.gcount()));
            for (std::size_t offset = 0; offset + 4 <= body.size(); offset += offset == 0 ? 8 : 4)
            {
                if (IsPhotoBrand(body.substr(offset, 4)))
                {
                    return true;
                }
            }
            return false;
        }

        bool OpensAsHEIC(const fs::path& path)
        {
            try
            {
                const HEIC::File file(path.string());
                return !file.IsJPEG();
            }
            catch (...)
            {
                return false;
            }
        }

        // The same file named twice, or through two spellings of its path, is converted once.
        std::string IdentityOf(const std::string& path)
        {
            std::error_code error;
            const fs::path canonical = fs::canonical(path, error);
            return error ? path : canonical.string();
        }

        class InputCollector
        {
        public:
            // The files below folder, each found in its folder relative to the walked one, or,
            // for a listed folder, in its folder as the path spells it (as a listed file is).
            void AddFolder(const fs::path& folder, bool listed = false)
            {
                // Sorted by path, each with the folder it lies in.
                std::vector<std::pair<std::string, std::string>> found;
                std::error_code error;
                // Links to folders are not followed, so a link loop cannot make the walk endless
                // and every relative folder is a real sub-folder of the walked one.
                fs::recursive_directory_iterator walker(folder, fs::directory_options::skip_permission_denied, error);
                for (; !error && walker != fs::recursive_directory_iterator(); walker.increment(error))
                {
                    std::error_code typeError;
                    if (walker->is_regular_file(typeError))
                    {
                        const fs::path& path = walker->path();
                        const fs::path subfolder =
                            listed ? path.parent_path() : path.parent_path().lexically_relative(folder);
                        found.emplace_back(path.string(), subfolder.string());
                    }
                }
                std::sort(found.begin(), found.end());
                for (auto& [path, subfolder] : found)
                {
                    AddIfPhoto(std::move(path), std::move(subfolder));
                }
            }

            void AddNamed(const std::string& path)
            {
                std::error_code error;
                if (fs::is_directory(path, error))
                {
                    AddFolder(path);
                }
                else
                {
                    AddOnce({path, std::nullopt});
                }
            }

            void AddListed(const std::string& path)
            {
                std::error_code error;
                const fs::file_status status = fs::status(path, error);
                if (fs::is_directory(status))
                {
                    AddFolder(path, true);
                }
                else if (!fs::exists(status))
                {
                    AddOnce({path, std::nullopt});
                }
                else
                {
                    AddIfPhoto(path, fs::path(path).parent_path().string());
                }
            }

            InputFiles Take()
            {
                return std::move(inputs);
            }

        private:
            // A file taken already (named, or found through another path) is neither tested
            // again nor counted as skipped.
            void AddIfPhoto(std::string path, std::string subfolder)
            {
                std::string identity = IdentityOf(path);
                if (seen.contains(identity))
                {
                    return;
                }
                if (!IsPhoto(path))
                {
                    ++inputs.notPhotos;
                    return;
                }
                seen.insert(std::move(identity));
                inputs.files.push_back({std::move(path), std::move(subfolder)});
            }

            void AddOnce(HEIC::PlannedSource source)
            {
                if (seen.insert(IdentityOf(source.path)).second)
                {
                    inputs.files.push_back(std::move(source));
                }
            }

            InputFiles inputs;
            std::set<std::string> seen;
        };
    }

    bool IsPhoto(const std::string& path)
    {
        return HasPhotoName(path) || StartsWithPhotoBrand(path) || OpensAsHEIC(path);
    }

    InputFiles FindInputFiles(const std::vector<std::string>& paths, const std::vector<std::string>& listed)
    {
        InputCollector collector;
        for (const auto& path : paths)
        {
            collector.AddNamed(path);
        }
        for (const auto& path : listed)
        {
            collector.AddListed(path);
        }
        return collector.Take();
    }

    std::vector<std::string> ReadPathList(std::istream& list, bool nulSeparated)
    {
        std::vector<std::string> paths;
        for (std::string entry; std::getline(list, entry, nulSeparated ? '\0' : '\n');)
        {
            if (!entry.empty())
            {
                paths.push_back(std::move(entry));
            }
        }
        return paths;
    }

    std::vector<ConversionJob> PlanConversions(const std::vector<HEIC::PlannedSource>& files,
                                               const HEIC::DestinationRules& rules)
    {
        HEIC::DestinationPlanner planner(rules);
        std::vector<ConversionJob> jobs;
        jobs.reserve(files.size());
        for (const auto& file : files)
        {
            HEIC::PlannedDestination destination = planner.Plan(file);
            jobs.push_back({file.path, std::move(destination.path), std::move(destination.folder), destination.skipped, 0,
                            jobs.size()});
        }
        return jobs;
    }
}
