/*
 * Checks how DestinationPlanner turns a source path, and the sub-folder it was found in, into an
 * output path. ContainedSubfolder decides whether a found sub-folder may be reproduced under the
 * output folder. Plan places the file flat, mirrored or next to its source. Names are claimed
 * across one planner's calls, so a repeated name gets a -1 suffix. With skipExisting, a source is
 * marked skipped when its plain name already exists on disk.
 */
#include "heic/output/DestinationPlanner.hpp"
#include "tests/fixtures/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace
{
    using HEIC::DestinationPlanner;
    using HEIC::DestinationRules;
    using HEIC::PlannedSource;
    using HEICTest::TemporaryFolder;
    using HEICTest::WriteFileBytes;

    // An empty outputFolder means next to the source, as a case below shows.
    DestinationRules Rules(const std::string& outputFolder, bool mirror, bool stable = false, bool skip = false)
    {
        DestinationRules rules;
        rules.extension = "jpg";
        rules.outputFolder = outputFolder;
        rules.mirrorFolders = mirror;
        rules.stableNames = stable;
        rules.skipExisting = skip;
        return rules;
    }

    TEST(ContainedSubfolderTest, KeepsOnlySubFoldersThatStayInside)
    {
        // '.' parts and trailing slashes drop, and '2023/../2024' becomes 2024. A path that climbs
        // above its start, or is absolute, gives nullopt, a double slash included. Empty and '.'
        // give the empty string.
        const struct
        {
            const char* subfolder;
            std::optional<std::string> contained;
        } cases[] = {
            {"", ""},
            {".", ""},
            {"2023", "2023"},
            {"2023/01/", "2023/01"},
            {"./2023/./01", "2023/01"},
            {"2023/../2024", "2024"},
            {"..", std::nullopt},
            {"../photos", std::nullopt},
            {"2023/../../photos", std::nullopt},
            {"/etc", std::nullopt},
            {"//server/share", std::nullopt},
        };
        for (const auto& testCase : cases)
        {
            EXPECT_EQ(HEIC::ContainedSubfolder(testCase.subfolder), testCase.contained) << testCase.subfolder;
        }
    }

    TEST(DestinationPlannerTest, PlacesEachSourceByWhereItWasFound)
    {
        TemporaryFolder out;
        const std::string o = out.Path();
        // Mirroring uses the found sub-folder only when it is given and contained. A source named
        // directly, an absolute one or one escaping with '..' lands at the top of the output
        // folder.
        const struct
        {
            const char* label;
            DestinationRules rules;
            PlannedSource source;
            std::string destination;
        } cases[] = {
            {"mirrored, found in a sub-folder", Rules(o, true), {"in/2023/01/IMG.HEIC", "2023/01"}, o + "/2023/01/IMG.jpg"},
            {"mirrored, found at the top", Rules(o, true), {"in/IMG.HEIC", ""}, o + "/IMG.jpg"},
            {"mirrored, named directly", Rules(o, true), {"in/2023/IMG.HEIC", std::nullopt}, o + "/IMG.jpg"},
            {"mirrored, absolute", Rules(o, true), {"/x/IMG.HEIC", "/x"}, o + "/IMG.jpg"},
            {"mirrored, escaping", Rules(o, true), {"../x/IMG.HEIC", "../x"}, o + "/IMG.jpg"},
            {"mirrored, escaping later", Rules(o, true), {"a/../../x/IMG.HEIC", "a/../../x"}, o + "/IMG.jpg"},
            {"flat", Rules(o, false), {"in/2023/01/IMG.HEIC", "2023/01"}, o + "/IMG.jpg"},
            {"next to the source", Rules("", true), {"in/2023/IMG.HEIC", "2023"}, "in/2023/IMG.jpg"},
            {"next to a bare name", Rules("", true), {"IMG.HEIC", ""}, "IMG.jpg"},
        };
        for (const auto& testCase : cases)
        {
            DestinationPlanner planner(testCase.rules);
            const HEIC::PlannedDestination planned = planner.Plan(testCase.source);
            EXPECT_EQ(planned.path, testCase.destination) << testCase.label;
            // The planned folder must be a prefix of the path.
            EXPECT_EQ(planned.path.substr(0, planned.folder.size()), planned.folder) << testCase.label;
            EXPECT_FALSE(planned.skipped) << testCase.label;
        }
        EXPECT_TRUE(out.EntryNames().empty()) << "planning must not create folders or files";
    }

    TEST(DestinationPlannerTest, SourcesOfOneRunClaimNamesPerDestinationFolder)
    {
        TemporaryFolder out;
        // Stable names are on, but x and y have no found sub-folder, so both aim at the top. The
        // second IMG therefore gets IMG-1. a and b keep plain names in their own folders.
        DestinationPlanner planner(Rules(out.Path(), true, true));
        const std::vector<PlannedSource> sources = {
            {"in/a/IMG.HEIC", "a"}, {"in/b/IMG.HEIC", "b"}, {"x/IMG.HEIC", std::nullopt}, {"y/IMG.HEIC", std::nullopt}};
        std::vector<std::string> destinations;
        for (const auto& source : sources)
        {
            destinations.push_back(planner.Plan(source).path);
        }
        EXPECT_EQ(destinations, (std::vector<std::string>{out / "a/IMG.jpg", out / "b/IMG.jpg", out / "IMG.jpg",
                                                          out / "IMG-1.jpg"}));
    }

    // Two HEIC files of one folder with the same base name: with stable names each keeps its
    // whole name, whichever the planner sees, and alone gets the same one.
    TEST(DestinationPlannerTest, StableNamesDependOnlyOnTheSourceFolder)
    {
        TemporaryFolder in;
        // IMG.heic and IMG.HEIF share a base name. The other files give the shared names next to
        // solo, clip and odd something to match or not.
        for (const char* name : {"IMG.heic", "IMG.HEIF", "IMG.MOV", "solo.heic", "clip.heic", "clip.txt", "odd.dat",
                                 "odd.heic"})
        {
            WriteFileBytes(in / name, {1});
        }
        TemporaryFolder out;
        const auto plan = [&](bool stable, const std::vector<std::string>& names)
        {
            DestinationPlanner planner(Rules(out.Path(), true, stable));
            std::vector<std::string> destinations;
            for (const auto& name : names)
            {
                // substr drops the output folder and its separator, leaving the name relative to
                // it.
                destinations.push_back(planner.Plan({in / name, ""}).path.substr(out.Path().size() + 1));
            }
            return destinations;
        };

        const std::vector<std::string> all = {"IMG.heic", "IMG.HEIF", "solo.heic", "clip.heic", "odd.dat", "odd.heic"};
        const std::vector<std::string> stable = {"IMG.heic.jpg", "IMG.HEIF.jpg", "solo.jpg",
                                                 "clip.jpg",     "odd.dat.jpg",  "odd.jpg"};
        EXPECT_EQ(plan(true, all), stable);
        EXPECT_EQ(plan(true, {"IMG.HEIF"}), std::vector<std::string>{"IMG.HEIF.jpg"});
        EXPECT_EQ(plan(true, {"odd.dat", "IMG.heic"}), (std::vector<std::string>{"odd.dat.jpg", "IMG.heic.jpg"}));
        // Without stable names, names are claimed in order only: the second IMG and the second odd
        // get -1.
        EXPECT_EQ(plan(false, all),
                  (std::vector<std::string>{"IMG.jpg", "IMG-1.jpg", "solo.jpg", "clip.jpg", "odd.jpg", "odd-1.jpg"}));

        // A source named directly is not a library's: it keeps the plain rule.
        DestinationPlanner planner(Rules(out.Path(), true, true));
        // With nullopt the sub-folder is unknown, so IMG.HEIF gets the short IMG.jpg.
        EXPECT_EQ(planner.Plan({in / "IMG.HEIF", std::nullopt}).path, out / "IMG.jpg");
    }

    TEST(DestinationPlannerTest, SkipsOnlyWhenTheNameWithoutSuffixExists)
    {
        TemporaryFolder out;
        // link.jpg is a symbolic link to a missing target, and it still counts as taken.
        std::filesystem::create_directories(out / "2023");
        WriteFileBytes(out / "2023/done.jpg", {1});
        WriteFileBytes(out / "2023/other-1.jpg", {1});
        std::filesystem::create_symlink(out / "nowhere", out / "2023/link.jpg");

        // other.jpg is free, so other is planned and not skipped, although other-1.jpg exists.
        // Without skip, done gets the next free name, done-1.
        const struct
        {
            const char* source;
            bool skip;
            const char* destination;
            bool skipped;
        } cases[] = {
            {"in/2023/done.heic", true, "2023/done.jpg", true},
            {"in/2023/link.heic", true, "2023/link.jpg", true},
            {"in/2023/other.heic", true, "2023/other.jpg", false},
            {"in/2023/new.heic", true, "2023/new.jpg", false},
            {"in/2023/done.heic", false, "2023/done-1.jpg", false},
        };
        for (const auto& testCase : cases)
        {
            DestinationPlanner planner(Rules(out.Path(), true, true, testCase.skip));
            const HEIC::PlannedDestination planned = planner.Plan({testCase.source, "2023"});
            EXPECT_EQ(planned.path, out / testCase.destination) << testCase.source;
            EXPECT_EQ(planned.skipped, testCase.skipped) << testCase.source;
        }

        // Names the run itself gave away still count while skipping.
        DestinationPlanner planner(Rules(out.Path(), true, true, true));
        // new.jpg is not on disk, but the first call claimed it. The second source is therefore
        // not skipped and gets new-1 instead.
        EXPECT_EQ(planner.Plan({"a/2023/new.heic", "2023"}).path, out / "2023/new.jpg");
        EXPECT_EQ(planner.Plan({"b/2023/new.heic", "2023"}).path, out / "2023/new-1.jpg");
    }
}
