#pragma once

#include <QIcon>

// The application's icon, painted at each size asked for. It draws the same picture as the
// installed desktop/brivant-heic-converter.svg, so the program needs no image plugin for it.
QIcon applicationIcon();
