#include "heic/codecs/lean/AV1Decoding.hpp"

#include "heic/codecs/lean/LibraryDescription.hpp"
#include "heic/Errors.hpp"

#include <cerrno>
#include <climits>
#include <memory>

#include <dav1d/dav1d.h>

namespace HEIC
{
    namespace
    {
        struct CloseDecoder
        {
            void operator()(Dav1dContext* context) const { dav1d_close(&context); }
        };
        using DecoderPointer = std::unique_ptr<Dav1dContext, CloseDecoder>;

        // A picture reference, given back when the object goes.
        struct PictureReference
        {
            PictureReference() = default;
            ~PictureReference() { dav1d_picture_unref(&picture); }
            PictureReference(const PictureReference&) = delete;
            PictureReference& operator=(const PictureReference&) = delete;

            Dav1dPicture picture{};
        };

        // The stream's bytes wrapped without a copy: libdav1d never frees them.
        void KeepBytes(const uint8_t*, void*) {}

        // Threads within the one picture (libavcodec's low delay), never a picture waiting for
        // later ones; the layer selection as libavcodec passes it on.
        Dav1dSettings SettingsFor(const CodedStream& input, unsigned threads)
        {
            Dav1dSettings settings;
            dav1d_default_settings(&settings);
            settings.n_threads = static_cast<int>(threads);
            settings.max_frame_delay = 1;
            settings.apply_grain = 1;
            settings.operating_point = input.layers.operatingPoint;
            settings.all_layers = input.layers.layer ? 1 : 0;
            settings.frame_size_limit = static_cast<unsigned>(INT_MAX);
            settings.logger.callback = nullptr;
            return settings;
        }

        // A failure code of libdav1d in libavcodec's words: invalid data is damaged data.
        [[noreturn]] void Fail(int code)
        {
            if (code == DAV1D_ERR(EINVAL))
            {
                throw Error(Errors::DamagedCodedData);
            }
            throw Errors::AVFrameNotReceived(LibraryDescription(code));
        }

        ChromaFormat ChromaOf(Dav1dPixelLayout layout)
        {
            switch (layout)
            {
            case DAV1D_PIXEL_LAYOUT_I400:
                return ChromaFormat::Monochrome;
            case DAV1D_PIXEL_LAYOUT_I422:
                return ChromaFormat::YUV422;
            case DAV1D_PIXEL_LAYOUT_I444:
                return ChromaFormat::YUV444;
            case DAV1D_PIXEL_LAYOUT_I420:
                break;
            }
            return ChromaFormat::YUV420;
        }

        // Feeds the stream and takes the next picture into reference: sends what is left of
        // data whenever the decoder can take it, and once all is sent asks once more (libdav1d
        // gives out what it holds back only when asked with nothing left to send).
        void NextPicture(Dav1dContext* context, Dav1dData& data, PictureReference& reference)
        {
            bool drained = false;
            for (;;)
            {
                if (data.sz > 0)
                {
                    const int sent = dav1d_send_data(context, &data);
                    if (sent < 0 && sent != DAV1D_ERR(EAGAIN))
                    {
                        Fail(sent);
                    }
                }
                dav1d_picture_unref(&reference.picture);
                const int received = dav1d_get_picture(context, &reference.picture);
                if (received == 0)
                {
                    return;
                }
                if (received != DAV1D_ERR(EAGAIN))
                {
                    Fail(received);
                }
                if (data.sz == 0)
                {
                    if (drained)
                    {
                        throw Errors::AVFrameNotReceived(LibraryDescription(EndOfStreamCode));
                    }
                    drained = true;
                }
            }
        }
    }

    LeanPicture DecodeAV1(const CodedStream& input, unsigned threads)
    {
        const Dav1dSettings settings = SettingsFor(input, threads);
        Dav1dContext* opened = nullptr;
        const int result = dav1d_open(&opened, &settings);
        if (result < 0)
        {
            throw Errors::CodecNotOpened("AV1", LibraryDescription(result));
        }
        DecoderPointer decoder(opened);

        Dav1dData data{};
        if (!input.bytes.empty())
        {
            const int wrapped = dav1d_data_wrap(&data, input.bytes.data(), input.bytes.size(), KeepBytes, nullptr);
            if (wrapped < 0)
            {
                throw Errors::AVPacketNotSent(LibraryDescription(wrapped));
            }
        }
        // Unsent bytes go back to the stream's owner whatever happens.
        const std::unique_ptr<Dav1dData, void (*)(Dav1dData*)> unsent(&data, dav1d_data_unref);

        auto reference = std::make_shared<PictureReference>();
        NextPicture(decoder.get(), data, *reference);
        if (input.layers.layer)
        {
            for (uint16_t taken = 0; taken < *input.layers.layer; ++taken)
            {
                NextPicture(decoder.get(), data, *reference);
            }
        }
        // The decoder's own references and threads go before the picture is used.
        decoder.reset();

        const Dav1dPicture& picture = reference->picture;
        LeanPicture decoded;
        decoded.storage = std::make_unique<DecodedFrameStorage>();
        decoded.chroma = ChromaOf(picture.p.layout);
        decoded.bitDepth = static_cast<uint32_t>(picture.p.bpc);
        decoded.width = static_cast<uint64_t>(picture.p.w);
        decoded.height = static_cast<uint64_t>(picture.p.h);
        const int planes = decoded.chroma == ChromaFormat::Monochrome ? 1 : 3;
        for (int plane = 0; plane < planes; ++plane)
        {
            decoded.planes[plane] = static_cast<const uint8_t*>(picture.data[plane]);
            decoded.strides[plane] = static_cast<uint64_t>(picture.stride[plane == 0 ? 0 : 1]);
            decoded.storage->planes[plane] = decoded.planes[plane];
        }
        decoded.storage->memory = std::move(reference);
        decoded.storage->releasable = true;
        return decoded;
    }
}
