#pragma once

// README's shell recipes as the tests run them: the fenced code blocks of one of its sections,
// so that the commands README shows are the commands the tests run, and README cannot drift
// from what works. Every function throws std::runtime_error when what it looks for is missing
// (or, for CodeBlockWith, found more than once), naming it.

#include <string>
#include <vector>

namespace RecipeTest
{
    // The text of a file of the source tree, path relative to its root.
    std::string ReadSourceFile(const std::string& path);

    // The text of README.md's "## heading" section, up to the next section of its level.
    std::string ReadmeSection(const std::string& heading);

    // The contents of the one fenced code block of section whose text contains marker.
    std::string CodeBlockWith(const std::string& section, const std::string& marker);

    // The shell commands of a code block, one string each: a command's continuation lines
    // (those after a line ending in a backslash) are kept with it; blank lines are dropped.
    std::vector<std::string> ShellCommands(const std::string& block);

    // text with every occurrence of from replaced by to; from must occur.
    std::string ReplaceAll(std::string text, const std::string& from, const std::string& to);

    // Runs a recipe's shell command (sh) with the built heicconv first on PATH, as README's
    // recipes name it; returns std::system's status.
    int RunRecipe(const std::string& command);

    // text with its line continuations joined and every run of blanks made one space, so that
    // two commands wrapped differently compare equal.
    std::string OneLine(const std::string& text);
}
