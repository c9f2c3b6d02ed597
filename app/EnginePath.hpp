#pragma once

#include <QString>

#include <string>

// Paths cross between Qt and the engine as the file system's own bytes, so names that are not
// valid text in the locale's encoding survive the round trip.
std::string ToEnginePath(const QString& path);
QString FromEnginePath(const std::string& path);
