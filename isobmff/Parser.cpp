/*
 * Builds a box tree from a stream. The Parser holds a registry of factories keyed by
 * four-character type, filled in the constructor, together with options, limits, the preferred
 * string type and an untyped info store. Parse checks the first box type, creates a fresh File and
 * lets it read the stream. NestingLevel counts the depth of boxes being read and throws once the
 * limit is reached; it undoes its count on destruction, also during exception unwinding.
 */
#include "isobmff/Parser.hpp"

#include "isobmff/Errors.hpp"
#include "isobmff/FileBoxes.hpp"
#include "isobmff/ItemBoxes.hpp"
#include "isobmff/MovieBoxes.hpp"
#include "isobmff/PropertyBoxes.hpp"
#include "isobmff/Streams.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <stdexcept>
#include <string_view>

namespace ISOBMFF
{
    namespace
    {
        constexpr std::array<std::string_view, 21> StandardContainerTypes = {
            "moov", "trak", "edts", "mdia", "minf", "stbl", "mvex", "moof", "traf", "mfra", "meco",
            "mere", "dinf", "ipro", "sinf", "iprp", "fiin", "paen", "strk", "tapt", "schi",
        };

        // Types a media file may start with; anything else is not parsed.
        constexpr std::array<std::string_view, 8> FirstBoxTypes = {
            "ftyp", "moov", "mdat", "free", "skip", "wide", "pnot", "sinf",
        };

        // Each call of the returned factory makes a new default-constructed T, so every box read
        // gets its own object.
        template <class T>
        Parser::BoxFactory FactoryOf()
        {
            return [] { return std::make_shared<T>(); };
        }

        // Each Options value is a single bit, so or-ing and masking them in the 64-bit set works
        // as a flag set.
        uint64_t OptionBit(Parser::Options option)
        {
            return static_cast<uint64_t>(option);
        }
    }

    struct Parser::Impl
    {
        std::shared_ptr<File> file;
        std::map<std::string, BoxFactory> registry;
        StringType preferredStringType = StringType::NullTerminated;
        uint64_t options = 0;
        // Raw pointers that are not owned: nothing here frees them.
        std::map<std::string, void*> info;
        std::size_t nestingDepth = 0;
        SecurityLimits limits;
    };

    Parser::NestingLevel::NestingLevel(Parser& parser) : parser(parser)
    {
        // With maximumNestingDepth 3, three levels open and a fourth throws. The check comes
        // before the increment, so a throw leaves the depth unchanged, and no destructor runs for
        // the failed object.
        if (parser.impl->nestingDepth >= parser.impl->limits.maximumNestingDepth)
        {
            throw Error(Errors::NestedTooDeeply);
        }
        ++parser.impl->nestingDepth;
    }

    Parser::NestingLevel::~NestingLevel()
    {
        // Runs during stack unwinding too, so a box error deep in the tree still returns the depth
        // to where it was.
        --parser.impl->nestingDepth;
    }

    Parser::Parser() : impl(std::make_unique<Impl>())
    {
        // Containers are registered before the typed boxes, so a typed registration of the same
        // type would win.
        for (std::string_view type : StandardContainerTypes)
        {
            RegisterContainerBox(std::string(type));
        }
        RegisterBox("ftyp", FactoryOf<FTYP>());
        RegisterBox("mvhd", FactoryOf<MVHD>());
        RegisterBox("tkhd", FactoryOf<TKHD>());
        RegisterBox("meta", FactoryOf<META>());
        RegisterBox("hdlr", FactoryOf<HDLR>());
        RegisterBox("pitm", FactoryOf<PITM>());
        RegisterBox("iinf", FactoryOf<IINF>());
        RegisterBox("dref", FactoryOf<DREF>());
        RegisterBox("url ", FactoryOf<URL>());
        RegisterBox("urn ", FactoryOf<URN>());
        RegisterBox("iloc", FactoryOf<ILOC>());
        RegisterBox("iref", FactoryOf<IREF>());
        RegisterBox("infe", FactoryOf<INFE>());
        RegisterBox("irot", FactoryOf<IROT>());
        RegisterBox("imir", FactoryOf<IMIR>());
        RegisterBox("clap", FactoryOf<CLAP>());
        RegisterBox("hvcC", FactoryOf<HVCC>());
        RegisterBox("av1C", FactoryOf<AV1C>());
        RegisterBox("a1op", FactoryOf<A1OP>());
        RegisterBox("a1lx", FactoryOf<A1LX>());
        RegisterBox("lsel", FactoryOf<LSEL>());
        RegisterBox("dimg", FactoryOf<DIMG>());
        RegisterBox("thmb", FactoryOf<THMB>());
        RegisterBox("cdsc", FactoryOf<CDSC>());
        // Auxiliary images name their main image ("auxl"), and an image with premultiplied
        // colour names its alpha plane ("prem").
        for (const char* type : {"auxl", "prem"})
        {
            // type is a pointer to a string literal captured by value, so it stays valid after the
            // loop ends.
            RegisterBox(type, [type] { return std::make_shared<SingleItemTypeReferenceBox>(type); });
        }
        RegisterBox("colr", FactoryOf<COLR>());
        RegisterBox("ispe", FactoryOf<ISPE>());
        RegisterBox("mdcv", FactoryOf<MDCV>());
        RegisterBox("clli", FactoryOf<CLLI>());
        RegisterBox("auxC", FactoryOf<AUXC>());
        RegisterBox("ipma", FactoryOf<IPMA>());
        RegisterBox("pixi", FactoryOf<PIXI>());
        RegisterBox("ipco", FactoryOf<IPCO>());
        RegisterBox("stsd", FactoryOf<STSD>());
        RegisterBox("frma", FactoryOf<FRMA>());
        RegisterBox("schm", FactoryOf<SCHM>());
    }

    Parser::~Parser() = default;

    void Parser::RegisterContainerBox(const std::string& type)
    {
        RegisterBox(type, [type] { return std::make_shared<ContainerBox>(type); });
    }

    void Parser::RegisterBox(const std::string& type, BoxFactory factory)
    {
        if (type.size() != 4)
        {
            throw Error(Errors::BadBoxName);
        }
        // operator[] overwrites, so registering a type again replaces its factory. An empty
        // std::function may be stored; CreateBox then falls back to a plain Box.
        impl->registry[type] = std::move(factory);
    }

    std::shared_ptr<Box> Parser::CreateBox(const std::string& type) const
    {
        const auto found = impl->registry.find(type);
        // A factory that is set but returns null yields null here. An unregistered type, or one
        // with an empty factory, becomes a generic Box that keeps its type name.
        if (found != impl->registry.end() && found->second)
        {
            return found->second();
        }
        return std::make_shared<Box>(type);
    }

    void Parser::Parse(BinaryStream& stream)
    {
        if (stream.BytesAvailable() == 0)
        {
            throw Error(Errors::CannotReadFile);
        }

        std::array<uint8_t, 4> firstType{};
        try
        {
            // The type sits after the 4-byte size field, hence the offset 4.
            stream.Peek(firstType.data(), 4, firstType.size());
        }
        catch (const std::runtime_error&)
        {
            // Too short to hold a box header: the check below rejects the zero bytes.
        }
        const std::string_view firstTypeText(reinterpret_cast<const char*>(firstType.data()), firstType.size());
        // A stream whose bytes 4 to 7 read "ftyp" passes; a stream where they read "abcd" throws
        // NotISOMediaFile.
        if (std::find(FirstBoxTypes.begin(), FirstBoxTypes.end(), firstTypeText) == FirstBoxTypes.end())
        {
            throw Error(Errors::NotISOMediaFile);
        }

        // The File is replaced before reading, so after a failing read GetFile returns the partly
        // filled tree, not the previous one.
        impl->file = std::make_shared<File>();
        if (stream.BytesAvailable() != 0)
        {
            impl->file->ReadData(*this, stream);
        }
    }

    std::shared_ptr<File> Parser::GetFile() const
    {
        return impl->file;
    }

    void Parser::AddOption(Options option)
    {
        impl->options |= OptionBit(option);
    }

    bool Parser::HasOption(Options option) const
    {
        return (impl->options & OptionBit(option)) != 0;
    }

    const SecurityLimits& Parser::GetLimits() const
    {
        return impl->limits;
    }

    void Parser::SetLimits(const SecurityLimits& limits)
    {
        impl->limits = limits;
    }

    Parser::StringType Parser::GetPreferredStringType() const
    {
        return impl->preferredStringType;
    }

    void Parser::SetPreferredStringType(StringType type)
    {
        impl->preferredStringType = type;
    }

    void Parser::SetInfo(const std::string& key, void* value)
    {
        // Storing null is the same as erasing, so GetInfo cannot tell a stored null from an absent
        // key.
        if (value == nullptr)
        {
            impl->info.erase(key);
        }
        else
        {
            impl->info[key] = value;
        }
    }

    void* Parser::GetInfo(const std::string& key) const
    {
        const auto found = impl->info.find(key);
        return found == impl->info.end() ? nullptr : found->second;
    }
}
