#pragma once

#include "isobmff/BoxModel.hpp"
#include "isobmff/SecurityLimits.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace ISOBMFF
{
    class BinaryStream;

    // The root of a parsed tree: a container of the top-level boxes, named "ISOBMFF::File".
    class File : public ContainerBox
    {
    public:
        File();
        ~File() override;

        std::string GetName() const override;
    };

    // Reads a stream into a box tree. Owns the registry of box factories keyed by
    // four-character type, the parsing options, the preferred text form of strings in boxes,
    // and a key/value store through which boxes pass information to boxes read later.
    class Parser
    {
    public:
        enum class StringType
        {
            NullTerminated = 0,
            Pascal = 1
        };

        // Bits of the option set.
        enum class Options : uint64_t
        {
            // "mdat" boxes are created without reading their payload.
            SkipMdatData = 1u << 0
        };

        // Creates a box of one type; may return null to drop boxes of that type.
        using BoxFactory = std::function<std::shared_ptr<Box>()>;

        // The deepest nesting of boxes a parse accepts by default (SecurityLimits).
        static constexpr std::size_t MaximumNestingDepth = SecurityLimits{}.maximumNestingDepth;

        // One box being read, for as long as the object lives; the child-box loop holds one
        // around each child's ReadData. Throws "Boxes are nested too deeply" when the box
        // would be deeper than the limits' maximumNestingDepth.
        class NestingLevel
        {
        public:
            explicit NestingLevel(Parser& parser);
            ~NestingLevel();

            NestingLevel(const NestingLevel&) = delete;
            NestingLevel& operator=(const NestingLevel&) = delete;

        private:
            Parser& parser;
        };

        // Registers the standard container types and typed boxes.
        Parser();
        virtual ~Parser();

        Parser(const Parser&) = delete;
        Parser& operator=(const Parser&) = delete;

        // Registers a factory of plain ContainerBox objects named type.
        void RegisterContainerBox(const std::string& type);

        // Stores factory for type, replacing an earlier one. Throws "Box name should be 4
        // characters long" when type is not exactly 4 bytes long.
        void RegisterBox(const std::string& type, BoxFactory factory);

        // What the registered factory returns (possibly null), or a plain Box named type
        // when type has no factory.
        std::shared_ptr<Box> CreateBox(const std::string& type) const;

        // Parses stream from its current position to its end into a new File. Throws
        // "Cannot read file" on an exhausted stream, "Data is not an ISO media file" when the
        // first box type is not one that starts a media file, and propagates stream and box
        // errors; the File then holds what was read.
        void Parse(BinaryStream& stream);

        // The File of the last parse that started reading; null before.
        std::shared_ptr<File> GetFile() const;

        void AddOption(Options option);
        bool HasOption(Options option) const;

        // The bounds the parse and the boxes' readers keep to; the defaults until set.
        const SecurityLimits& GetLimits() const;
        void SetLimits(const SecurityLimits& limits);

        StringType GetPreferredStringType() const;
        void SetPreferredStringType(StringType type);

        // A null value removes key. The parser neither owns nor interprets the values.
        void SetInfo(const std::string& key, void* value);

        // Null when key is absent.
        void* GetInfo(const std::string& key) const;

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };
}
