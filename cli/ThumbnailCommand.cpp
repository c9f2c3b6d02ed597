/*
 * Adds the "thumbnail" subcommand: the parser fills a shared ThumbnailOptions, then the callback
 * runs RunThumbnail and rethrows a nonzero status as CLI::RuntimeError.
 */
#include "cli/Commands.hpp"
#include "cli/ThumbnailRun.hpp"

#include <memory>

void AddThumbnailCommand(CLI::App& app)
{
    // Shared with the callback, which runs after this function has returned and must see what the
    // parser wrote.
    auto options = std::make_shared<HEICConv::ThumbnailOptions>();
    CLI::App* command = app.add_subcommand(
        "thumbnail", "Write a small upright PNG of a HEIC photo, as file managers show it (a thumbnailer)");
    HEICConv::AddThumbnailOptions(*command, *options);
    command->callback(
        [options]
        {
            const int status = HEICConv::RunThumbnail(*options, "heicconv");
            if (status != 0)
            {
                throw CLI::RuntimeError(status);
            }
        });
}
