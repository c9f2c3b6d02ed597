/*
 * Pulls the shell recipes out of README.md so the tests can run them. ReadmeSection cuts out the
 * text under one "## " heading, and CodeBlockWith picks the single fenced block in it that holds a
 * marker. ShellCommands splits that block into commands, joining backslash continuations.
 * ReplaceAll adapts a command to a test folder, RunRecipe runs it through the shell with the built
 * binaries first on PATH, and OneLine flattens a command so it can be compared.
 */
#include "tests/cli/ReadmeRecipes.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace RecipeTest
{
    namespace
    {
        // The code blocks of text, each without its fences.
        std::vector<std::string> CodeBlocks(const std::string& text)
        {
            std::vector<std::string> blocks;
            std::istringstream lines(text);
            bool inside = false;
            std::string block;
            for (std::string line; std::getline(lines, line);)
            {
                // Any line that starts with ``` toggles the state, so "```sh" opens a block and
                // "```" closes it; a block still open at the end of the text is not returned.
                if (line.rfind("```", 0) == 0)
                {
                    if (inside)
                    {
                        blocks.push_back(block);
                        block.clear();
                    }
                    inside = !inside;
                }
                else if (inside)
                {
                    // getline drops the newline, so it is added back to keep the block's lines
                    // apart.
                    block += line + "\n";
                }
            }
            return blocks;
        }
    }

    std::string ReadSourceFile(const std::string& relativePath)
    {
        const std::string path = std::string(HEIC_SOURCE_DIR) + "/" + relativePath;
        std::ifstream file(path, std::ios::binary);
        if (!file)
        {
            throw std::runtime_error("cannot read " + path);
        }
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

    std::string ReadmeSection(const std::string& heading)
    {
        // A leading newline lets the first heading be found as every other one is.
        std::string readme(1, '\n');
        readme += ReadSourceFile("README.md");
        // For the heading "Batch" the title is "\n## Batch\n"; "### " subheadings do not match
        // "\n## ", so they stay inside the section.
        const std::string title = "\n## " + heading + "\n";
        const std::size_t start = readme.find(title);
        if (start == std::string::npos)
        {
            throw std::runtime_error("README.md has no section \"" + heading + "\"");
        }
        const std::size_t end = readme.find("\n## ", start + title.size());
        // The length end - start - title.size() spans from after the heading line up to the
        // newline before the next "## "; with no next heading, the section runs to the end of the
        // file.
        return readme.substr(start + title.size(),
                             end == std::string::npos ? std::string::npos : end - start - title.size());
    }

    std::string CodeBlockWith(const std::string& section, const std::string& marker)
    {
        std::vector<std::string> found;
        for (const auto& block : CodeBlocks(section))
        {
            if (block.find(marker) != std::string::npos)
            {
                found.push_back(block);
            }
        }
        // Finding no block, or several, both throw and report the count, so a marker must single
        // out exactly one block.
        if (found.size() != 1)
        {
            throw std::runtime_error(std::to_string(found.size()) + " code blocks of README.md's section hold \"" +
                                     marker + "\", not one");
        }
        return found.front();
    }

    std::vector<std::string> ShellCommands(const std::string& block)
    {
        std::vector<std::string> commands;
        std::istringstream lines(block);
        bool continued = false;
        for (std::string line; std::getline(lines, line);)
        {
            if (continued)
            {
                // A continuation line is joined with its newline, so the shell still sees the
                // backslash-newline pair.
                commands.back() += "\n" + line;
            }
            else if (line.find_first_not_of(" \t") != std::string::npos)
            {
                commands.push_back(line);
            }
            // A trailing backslash only continues a command once one exists, so a backslash on a
            // leading blank line does not reach commands.back() of an empty list.
            continued = !line.empty() && line.back() == '\\' && !commands.empty();
        }
        return commands;
    }

    std::string ReplaceAll(std::string text, const std::string& from, const std::string& to)
    {
        std::size_t position = text.find(from);
        if (from.empty() || position == std::string::npos)
        {
            throw std::runtime_error("\"" + from + "\" is not in: " + text);
        }
        // The search resumes after the inserted text, so a replacement that contains from is not
        // replaced again: replacing "a" with "aa" in "a-a" gives "aa-aa".
        for (; position != std::string::npos; position = text.find(from, position + to.size()))
        {
            text.replace(position, from.size(), to);
        }
        return text;
    }

    int RunRecipe(const std::string& command)
    {
        // The bin folder is single-quoted so the shell takes it literally, while "$PATH" is
        // expanded by the shell that runs the recipe.
        const std::string withPath =
            "PATH='" + std::string(HEIC_BINARY_DIR) + "/bin':\"$PATH\"; export PATH\n" + command;
        return std::system(withPath.c_str());
    }

    std::string OneLine(const std::string& text)
    {
        std::string line;
        for (std::size_t index = 0; index < text.size(); ++index)
        {
            const char character = text[index];
            // A backslash directly before a newline counts as one blank, so "a \\\n  b" becomes "a
            // b": runs of blanks shrink to one space, and leading blanks are dropped while line is
            // still empty.
            const bool continuation = character == '\\' && index + 1 < text.size() && text[index + 1] == '\n';
            const bool blank = continuation || character == ' ' || character == '\t' || character == '\n';
            if (!blank)
            {
                line += character;
            }
            else if (!line.empty() && line.back() != ' ')
            {
                line += ' ';
            }
            // A continuation consumes two characters, so the newline after the backslash is
            // skipped here.
            index += continuation ? 1 : 0;
        }
        // Only one trailing space can be left, because the loop never appends two in a row.
        if (!line.empty() && line.back() == ' ')
        {
            line.pop_back();
        }
        return line;
    }
}
