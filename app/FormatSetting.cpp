/*
 * Searches the format table for the stored value; the PNG entry answers when nothing matches.
 */
#include "app/FormatSetting.hpp"

const HEIC::OutputFormatEntry& OutputFormatOfSetting(qint64 format)
{
    for (const HEIC::OutputFormatEntry& entry : HEIC::OutputFormatTable())
    {
        if (static_cast<qint64>(entry.format) == format)
        {
            return entry;
        }
    }
    return HEIC::OutputFormatEntryOf(HEIC::OutputFormat::PNG);
}
