#pragma once

// The whole box library in one include.
#include "isobmff/BoxModel.hpp"
#include "isobmff/FileBoxes.hpp"
#include "isobmff/ItemBoxes.hpp"
#include "isobmff/MovieBoxes.hpp"
#include "isobmff/Parser.hpp"
#include "isobmff/PropertyBoxes.hpp"
#include "isobmff/Streams.hpp"
