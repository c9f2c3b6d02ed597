#pragma once

#include "heic/ConversionOptions.hpp"

#include <QString>

// Where and how one conversion batch of the application converts its files: the window's
// output settings at the moment the batch starts.
struct BatchOptions
{
    // The chosen folder, which exists; files found below an added folder go to their sub-folder
    // below it.
    QString directory;
    HEIC::OutputFormat format = HEIC::OutputFormat::JPEG;
    // For the formats with a quality; the encoder takes a value above 100 as 100.
    unsigned int quality = 90;
    // Carries the Exif data and the XMP packet into the formats that hold them.
    bool keepEXIF = true;
    // With keepEXIF: leaves the location out of them.
    bool stripLocation = false;
    // HDR photos keep their high dynamic range where the format holds it.
    bool keepHDR = false;
    // The longest side of the outputs; larger pictures are shrunk to it. 0 keeps every
    // picture's size.
    quint64 maximumSize = 0;
    // A file that fails is reported and the batch goes on with the next; otherwise the first
    // failure ends the batch.
    bool continueAfterFailure = false;
};
