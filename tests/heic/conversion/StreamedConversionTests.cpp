#include "heic/conversion/Converter.hpp"
#include "tests/fixtures/FeatureFiles.hpp"
#include "tests/fixtures/ImageReading.hpp"
#include "tests/fixtures/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <string>

namespace
{
    // A converted file is written to its destination as it is encoded; it holds the bytes the
    // converter gives in memory, for every kind of file and every format, with the metadata
    // kept (TIFF's Exif directory is then added on the disk).
    TEST(StreamedConversion, TheWrittenFileIsTheFileEncodedInMemory)
    {
        const HEIC::Converter converter;
        HEICTest::TemporaryFolder folder;
        for (const HEIC::OutputFormat format :
             {HEIC::OutputFormat::PNG, HEIC::OutputFormat::TIFF, HEIC::OutputFormat::JPEG, HEIC::OutputFormat::WebP})
        {
            HEIC::ConversionOptions options;
            options.format = format;
            for (const HEICTest::NamedFile& feature : HEICTest::ConverterFeatureFiles())
            {
                SCOPED_TRACE(feature.name + " to format " + std::to_string(static_cast<int>(format)));
                const std::string source = folder / feature.name;
                HEICTest::WriteFileBytes(source, feature.bytes);
                const std::string destination = folder / "out";
                converter.Convert(HEIC::Path(source), HEIC::Path(destination), options);
                EXPECT_EQ(ConverterTest::ReadFileBytes(destination), converter.Encode(HEIC::Path(source), options));
                folder.Empty();
            }
        }
    }
}
