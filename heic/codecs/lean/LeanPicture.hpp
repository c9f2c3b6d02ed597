#pragma once

#include "heic/codecs/DecodedFrame.hpp"
#include "heic/codecs/PictureFormat.hpp"

#include <cstdint>
#include <memory>

namespace HEIC
{
    // The lean backend's hold on a decoded picture's buffers: libde265's picture memory, or
    // libdav1d's picture reference, given back when the last holder goes. releasable: whether the
    // buffers are the holder's alone once the decoder is closed, so ReleaseRows may give their
    // pages back.
    struct DecodedFrameStorage
    {
        std::shared_ptr<void> memory;
        bool releasable = false;
        const uint8_t* planes[3] = {};
    };

    // One decoded picture, as a lean decoder gives it: its planes where storage keeps them (the
    // conformance window's top-left sample first), its size and its sample layout.
    struct LeanPicture
    {
        std::unique_ptr<DecodedFrameStorage> storage;
        const uint8_t* planes[3] = {};
        uint64_t strides[3] = {};
        uint64_t width = 0;
        uint64_t height = 0;
        ChromaFormat chroma = ChromaFormat::YUV420;
        uint32_t bitDepth = 8;
    };
}
