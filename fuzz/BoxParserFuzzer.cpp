// The box parser over arbitrary bytes, with and without media data skipping, followed by the
// text and JSON descriptions of whatever tree was read, complete or cut short by an error.
//
// The only failure the library may report is a std::runtime_error; anything else (another
// exception, a crash, a leak, undefined behaviour, an allocation beyond the limits the run
// sets) is a finding.

#include "isobmff/JSONInspector.hpp"
#include "isobmff/Parser.hpp"
#include "isobmff/Streams.hpp"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
    void ParseAndDescribe(const uint8_t* data, std::size_t size, bool skipMediaData)
    {
        ISOBMFF::Parser parser;
        if (skipMediaData)
        {
            parser.AddOption(ISOBMFF::Parser::Options::SkipMdatData);
        }
        ISOBMFF::BinaryDataStream stream(std::vector<uint8_t>(data, data + size));
        try
        {
            parser.Parse(stream);
        }
        catch (const std::runtime_error&)
        {
            // A damaged file; the tree read so far is described below all the same.
        }
        if (const auto file = parser.GetFile())
        {
            const std::string description = file->ToString();
            std::ostringstream json;
            ISOBMFF::JSONInspector inspector(json);
            file->Inspect(inspector);
            if (description.empty() || json.str().empty())
            {
                __builtin_trap();
            }
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    ParseAndDescribe(data, size, false);
    ParseAndDescribe(data, size, true);
    return 0;
}
