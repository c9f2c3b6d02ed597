#pragma once

#include <CLI/CLI.hpp>

// Each subcommand of heicconv registers itself on the application with one of these. A command
// reports failure by throwing CLI::RuntimeError with its exit status.

// heicconv describe FILE...
void AddDescribeCommand(CLI::App& app);

// heicconv convert [OPTIONS] PATH...
void AddConvertCommand(CLI::App& app);

// heicconv thumbnail [-s SIZE] INPUT OUTPUT
void AddThumbnailCommand(CLI::App& app);
