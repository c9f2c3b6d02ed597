#include "cli/DescribeCommand.hpp"

#include "cli/Commands.hpp"
#include "isobmff/Parser.hpp"
#include "isobmff/Streams.hpp"

#include <exception>
#include <iostream>
#include <memory>

namespace
{
    // Media data is not part of a description, so it is skipped rather than read into memory.
    std::string DescribeFile(const std::string& path)
    {
        ISOBMFF::BinaryFileStream stream(path);
        ISOBMFF::Parser parser;
        parser.AddOption(ISOBMFF::Parser::Options::SkipMdatData);
        parser.Parse(stream);
        return parser.GetFile()->ToString();
    }
}

int DescribeFiles(const std::vector<std::string>& paths, std::ostream& out, std::ostream& err)
{
    const bool withHeaders = paths.size() > 1;
    bool anyWritten = false;
    bool allDescribed = true;
    for (const std::string& path : paths)
    {
        std::string description;
        try
        {
            description = DescribeFile(path);
        }
        catch (const std::exception& error)
        {
            out.flush();
            err << path << ": " << error.what() << std::endl;
            allDescribed = false;
            continue;
        }
        if (withHeaders)
        {
            out << (anyWritten ? "\n" : "") << "==> " << path << " <==\n";
        }
        out << description << '\n';
        anyWritten = true;
    }
    out.flush();
    return allDescribed ? 0 : 1;
}

void AddDescribeCommand(CLI::App& app)
{
    CLI::App* command = app.add_subcommand("describe", "Print the box structure of HEIC and other ISO media files");
    auto paths = std::make_shared<std::vector<std::string>>();
    command->add_option("FILE", *paths, "Files to describe")->required();
    command->callback([paths] {
        const int status = DescribeFiles(*paths, std::cout, std::cerr);
        if (status != 0)
        {
            throw CLI::RuntimeError(status);
        }
    });
}
