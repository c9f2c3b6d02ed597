#pragma once

#include "heic/encoders/OutputFormats.hpp"

#include <QtGlobal>

// The output format a stored format setting names: its OutputFormat value (0 JPEG, 1 PNG,
// 2 WebP, 3 TIFF). A value the application does not know, from a newer version or a hand-edited
// file, means PNG, as it always has.
const HEIC::OutputFormatEntry& OutputFormatOfSetting(qint64 format);
