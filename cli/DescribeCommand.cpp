/*
 * Reads each file's box tree with the ISOBMFF parser and prints it as text or as one-line JSON
 * documents. ParseFile turns any thrown error into a Failure and still keeps whatever tree was
 * built. DescribeFiles reports failures on err and decides, per form, whether a failed file still
 * gets output. AddDescribeCommand binds the "describe" subcommand's options to shared storage and
 * turns a nonzero status into a CLI11 runtime error.
 */
#include "cli/DescribeCommand.hpp"

#include "cli/AuxiliaryListing.hpp"
#include "cli/Commands.hpp"
#include "isobmff/Errors.hpp"
#include "isobmff/JSONInspector.hpp"
#include "isobmff/Parser.hpp"
#include "isobmff/Streams.hpp"

#include <exception>
#include <iostream>
#include <memory>
#include <optional>

namespace
{
    struct Failure
    {
        // ISOBMFF::Error supplies a code; a plain std::exception leaves code empty, so JSON then
        // omits "code".
        std::string message;
        std::optional<ISOBMFF::ErrorCode> code;
    };

    // What was read of one file: the tree (null when not even the first box could be read)
    // and, when reading stopped early, why.
    struct ParsedFile
    {
        std::shared_ptr<ISOBMFF::File> file;
        std::optional<Failure> failure;
    };

    // Media data is not part of a description, so it is skipped rather than read into memory.
    ParsedFile ParseFile(const std::string& path)
    {
        ISOBMFF::Parser parser;
        // Media payloads can be large and are never printed, so the parser skips them instead of
        // reading them.
        parser.AddOption(ISOBMFF::Parser::Options::SkipMdatData);
        ParsedFile parsed;
        try
        {
            ISOBMFF::BinaryFileStream stream(path);
            parser.Parse(stream);
        }
        catch (const ISOBMFF::Error& error)
        {
            parsed.failure = Failure{error.what(), error.GetCode()};
        }
        catch (const std::exception& error)
        {
            parsed.failure = Failure{error.what(), std::nullopt};
        }
        // Taken after the try block so that a failed parse still yields the boxes read before the
        // failure.
        parsed.file = parser.GetFile();
        return parsed;
    }

    void WriteJSONDocument(std::ostream& out, const std::string& path, const ParsedFile& parsed)
    {
        out << "{\"path\":";
        ISOBMFF::WriteJSONString(out, path);
        out << ",\"boxes\":[";
        if (parsed.file)
        {
            ISOBMFF::JSONInspector inspector(out);
            for (const auto& box : parsed.file->GetBoxes())
            {
                box->Inspect(inspector);
            }
        }
        out << ']';
        if (parsed.failure)
        {
            out << ",\"error\":{";
            if (parsed.failure->code)
            {
                out << "\"code\":";
                ISOBMFF::WriteJSONString(out, ISOBMFF::ErrorCodeName(*parsed.failure->code));
                out << ',';
            }
            out << "\"message\":";
            ISOBMFF::WriteJSONString(out, parsed.failure->message);
            out << '}';
        }
        out << "}\n";
    }
}

int DescribeFiles(const std::vector<std::string>& paths, std::ostream& out, std::ostream& err, DescriptionForm form)
{
    // A single file gets no "==> PATH <==" header.
    const bool withHeaders = paths.size() > 1;
    bool anyWritten = false;
    bool allDescribed = true;
    for (const std::string& path : paths)
    {
        const ParsedFile parsed = ParseFile(path);
        if (parsed.failure)
        {
            // Flushing out first keeps the error after the output already written when both
            // streams reach one terminal.
            out.flush();
            err << path << ": " << parsed.failure->message << std::endl;
            allDescribed = false;
        }
        if (form == DescriptionForm::JSON)
        {
            // In JSON form a failed file still gets its document, carrying the partial boxes and
            // the "error" object.
            WriteJSONDocument(out, path, parsed);
            continue;
        }
        if (parsed.failure)
        {
            continue;
        }
        if (withHeaders)
        {
            // The blank line goes before every header except the first written one; failed files
            // set no anyWritten, so they add no separator.
            out << (anyWritten ? "\n" : "") << "==> " << path << " <==\n";
        }
        out << parsed.file->ToString() << '\n';
        HEICConv::WriteAuxiliaryImages(out, path);
        anyWritten = true;
    }
    out.flush();
    return allDescribed ? 0 : 1;
}

void AddDescribeCommand(CLI::App& app)
{
    CLI::App* command = app.add_subcommand("describe", "Print the box structure of HEIC and other ISO media files");
    // The values live on the heap so the callback can read them after this function returns.
    auto paths = std::make_shared<std::vector<std::string>>();
    auto json = std::make_shared<bool>(false);
    command->add_flag("--json", *json, "Print one JSON document per file, one per line");
    command->add_option("FILE", *paths, "Files to describe")->required();
    command->callback([paths, json] {
        const int status = DescribeFiles(*paths, std::cout, std::cerr, *json ? DescriptionForm::JSON : DescriptionForm::Text);
        if (status != 0)
        {
            // CLI11 turns this exception into the process exit status 1.
            throw CLI::RuntimeError(status);
        }
    });
}
