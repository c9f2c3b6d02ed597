#include "cli/ConvertInputs.hpp"

#include "heic/File.hpp"
#include "heic/UniqueFilename.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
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

        bool HasHEICName(const fs::path& path)
        {
            const std::string extension = LowerCase(path.extension().string());
            return extension == ".heic" || extension == ".heif";
        }

        bool IsConvertibleHEIC(const fs::path& path)
        {
            try
            {
                const HEIC::File file(path.string());
                return !file.IsJPEG() || HasHEICName(path);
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

        void AddFolder(const fs::path& folder, InputFiles& inputs, std::set<std::string>& seen)
        {
            std::vector<std::string> found;
            std::error_code error;
            fs::recursive_directory_iterator walker(folder, fs::directory_options::skip_permission_denied, error);
            for (; !error && walker != fs::recursive_directory_iterator(); walker.increment(error))
            {
                std::error_code typeError;
                if (walker->is_regular_file(typeError))
                {
                    found.push_back(walker->path().string());
                }
            }
            std::sort(found.begin(), found.end());
            for (auto& path : found)
            {
                if (!IsConvertibleHEIC(path))
                {
                    ++inputs.skipped;
                }
                else if (seen.insert(IdentityOf(path)).second)
                {
                    inputs.files.push_back(std::move(path));
                }
            }
        }

        std::string FolderOf(const std::string& path)
        {
            const auto slash = path.rfind('/');
            if (slash == std::string::npos)
            {
                return "";
            }
            return slash == 0 ? std::string("/") : path.substr(0, slash);
        }
    }

    InputFiles FindInputFiles(const std::vector<std::string>& paths)
    {
        InputFiles inputs;
        std::set<std::string> seen;
        for (const auto& path : paths)
        {
            std::error_code error;
            if (fs::is_directory(path, error))
            {
                AddFolder(path, inputs, seen);
            }
            else if (seen.insert(IdentityOf(path)).second)
            {
                inputs.files.push_back(path);
            }
        }
        return inputs;
    }

    std::vector<ConversionJob> PlanConversions(const std::vector<std::string>& files, const std::string& outputFolder,
                                               const std::string& extension)
    {
        std::vector<ConversionJob> jobs;
        jobs.reserve(files.size());
        std::set<std::string> claimed;
        for (const auto& file : files)
        {
            const std::string folder = outputFolder.empty() ? FolderOf(file) : outputFolder;
            jobs.push_back({file, HEIC::UniqueFilename(folder, file, extension, claimed)});
        }
        return jobs;
    }
}
