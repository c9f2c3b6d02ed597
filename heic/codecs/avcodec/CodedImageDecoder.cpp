#include "heic/codecs/CodedImageDecoder.hpp"

#include "heic/codecs/DamageChecks.hpp"
#include "heic/codecs/avcodec/AVDamageChecks.hpp"
#include "heic/codecs/avcodec/FrameStorage.hpp"
#include "heic/Errors.hpp"
#include "heic/runtime/ScopeGuard.hpp"
#include "heic/runtime/Task.hpp"

#include <climits>
#include <memory>
#include <stdexcept>
#include <string>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
}

namespace HEIC
{
    namespace
    {
        // The same access unit is offered this many times while the decoder asks for more input;
        // after that the end of the stream is signalled once, so a decoder holding a delayed
        // picture gives it out and one that has made nothing of the data reports the end of the
        // stream instead of being fed the same bytes for ever.
        constexpr int maximumPacketSends = 4;

        // "description (code)", the library's account of a failure as every failure names it.
        std::string LibraryDescription(int code)
        {
            char buffer[1024] = {};
            std::string description = av_strerror(code, buffer, sizeof(buffer)) == 0 ? buffer : "Unknown error";
            return description + " (" + std::to_string(code) + ")";
        }

        bool IsEightBit420(int format)
        {
            return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P;
        }

        // Planar little-endian (or byte) samples of the expected depth and chroma subsampling,
        // so that the copied buffer has PictureFormat's layout.
        bool HasLayout(int format, const PictureFormat& expected)
        {
            const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
            if (descriptor == nullptr)
            {
                return false;
            }
            const uint64_t unwanted = AV_PIX_FMT_FLAG_BE | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_RGB |
                                      AV_PIX_FMT_FLAG_ALPHA | AV_PIX_FMT_FLAG_FLOAT | AV_PIX_FMT_FLAG_BITSTREAM;
            if ((descriptor->flags & unwanted) != 0)
            {
                return false;
            }
            const bool monochrome = expected.chroma == ChromaFormat::Monochrome;
            if (descriptor->nb_components != (monochrome ? 1 : 3))
            {
                return false;
            }
            if (!monochrome && (descriptor->flags & AV_PIX_FMT_FLAG_PLANAR) == 0)
            {
                return false;
            }
            const int columnShift = expected.chroma == ChromaFormat::YUV444 ? 0 : 1;
            const int rowShift = expected.chroma == ChromaFormat::YUV420 ? 1 : 0;
            for (int component = 0; component < descriptor->nb_components; ++component)
            {
                const AVComponentDescriptor& c = descriptor->comp[component];
                if (c.depth != static_cast<int>(expected.bitDepth) || c.shift != 0 ||
                    c.step != static_cast<int>(expected.BytesPerSample()) || c.plane != component)
                {
                    return false;
                }
            }
            return monochrome || (descriptor->log2_chroma_w == columnShift && descriptor->log2_chroma_h == rowShift);
        }

        // The nominal picture's planes where the frame holds them. A decoded picture larger than
        // the nominal size (coded in whole blocks without a conformance window to crop them) gives
        // its top-left part.
        DecodedPlanesView CheckedView(const AVFrame& frame, const PictureFormat& format, const ImageSize& nominal)
        {
            const uint64_t pictureBytes = format.PictureBytes(nominal);
            if (!HasLayout(frame.format, format) || static_cast<uint64_t>(frame.width) < nominal.width ||
                static_cast<uint64_t>(frame.height) < nominal.height || pictureBytes == 0 ||
                pictureBytes > static_cast<uint64_t>(INT_MAX))
            {
                Task::Log("Decoded size is " +
                          std::to_string(av_image_get_buffer_size(static_cast<AVPixelFormat>(frame.format),
                                                                  frame.width, frame.height, 1)) +
                          " bytes");
                throw Error(Errors::InvalidDataSize);
            }
            Task::Log("Decoded size is " + std::to_string(pictureBytes) + " bytes");

            DecodedPlanesView view;
            view.size = nominal;
            const int planes = format.chroma == ChromaFormat::Monochrome ? 1 : 3;
            for (int plane = 0; plane < planes; ++plane)
            {
                view.planes[plane] = frame.data[plane];
                view.strides[plane] = static_cast<uint64_t>(frame.linesize[plane]);
            }
            return view;
        }

        // Sends the packet and takes the first picture back. Returns only with a picture in
        // frame; throws otherwise.
        void ExchangeWithDecoder(AVCodecContext* context, const AVPacket* packet, AVFrame* frame)
        {
            for (int sends = 1;; ++sends)
            {
                const bool draining = sends > maximumPacketSends;
                const int sent = avcodec_send_packet(context, draining ? nullptr : packet);
                CheckDecoderResult(*context, sent);
                if (sent == AVERROR(EINVAL) || sent == AVERROR_EOF)
                {
                    throw Errors::AVPacketNotSent(LibraryDescription(sent));
                }
                // Any other refusal, AVERROR(EAGAIN) included (a picture is waiting to be
                // taken), leads on to taking a picture; the answer to that decides.
                const int received = avcodec_receive_frame(context, frame);
                CheckDecoderResult(*context, received);
                if (received == 0)
                {
                    return;
                }
                if (received != AVERROR(EAGAIN) || draining)
                {
                    throw Errors::AVFrameNotReceived(LibraryDescription(received));
                }
            }
        }

        // Asks the AV1 decoder for the operating point and, with a layer chosen, for every
        // spatial layer instead of the highest one alone. libdav1d and the library's own
        // decoder name the operating point differently; each ignores the other's name.
        void SelectLayers(AVCodecContext* context, const LayerSelection& layers)
        {
            for (const char* name : {"oppoint", "operating_point"})
            {
                av_opt_set_int(context, name, layers.operatingPoint, AV_OPT_SEARCH_CHILDREN);
            }
            av_opt_set_int(context, "alllayers", layers.layer ? 1 : 0, AV_OPT_SEARCH_CHILDREN);
        }

        // With every layer given out, in the order of their spatial IDs, the chosen layer is
        // the picture that many after the first: takes it into frame, or fails like
        // ExchangeWithDecoder when the stream has fewer layers.
        void TakeLayer(AVCodecContext* context, uint16_t layer, AVFrame* frame)
        {
            bool drained = false;
            for (uint16_t taken = 0; taken < layer;)
            {
                const int received = avcodec_receive_frame(context, frame);
                if (received == 0)
                {
                    ++taken;
                    continue;
                }
                if (received != AVERROR(EAGAIN) || drained)
                {
                    throw Errors::AVFrameNotReceived(LibraryDescription(received));
                }
                avcodec_send_packet(context, nullptr);
                drained = true;
            }
        }

        // The codec's decoder and the name log lines and failures give it. AV1 goes to
        // libdav1d when the library has it: the library's own AV1 decoder only drives hardware.
        struct DecoderChoice
        {
            const AVCodec* decoder = nullptr;
            const char* name = "";
            ErrorDefinition notFound;
        };

        DecoderChoice ChooseDecoder(Codec codec)
        {
            if (codec == Codec::AV1)
            {
                const AVCodec* decoder = avcodec_find_decoder_by_name("libdav1d");
                if (decoder == nullptr)
                {
                    decoder = avcodec_find_decoder(AV_CODEC_ID_AV1);
                }
                return {decoder, "AV1", Errors::AV1CodecNotFound};
            }
            return {avcodec_find_decoder(AV_CODEC_ID_HEVC), "H265", Errors::CodecNotFound};
        }

        // The decoded frame's samples, which must be the 8-bit 4:2:0 planes of a picture of the
        // nominal size: fails with "Invalid image buffer size (N)", "Cannot copy image data" or
        // "Invalid data size" otherwise.
        std::vector<uint8_t> CopyEightBit420(const AVFrame& frame, const ImageSize& nominal)
        {
            const auto format = static_cast<AVPixelFormat>(frame.format);
            const int bufferSize = av_image_get_buffer_size(format, frame.width, frame.height, 1);
            if (bufferSize <= 0)
            {
                throw Errors::InvalidImageBufferSize(bufferSize);
            }

            Task::Log("Decoded size is " + std::to_string(bufferSize) + " bytes");

            std::vector<uint8_t> picture(static_cast<size_t>(bufferSize));
            const int copied = av_image_copy_to_buffer(picture.data(), bufferSize, frame.data, frame.linesize,
                                                       format, frame.width, frame.height, 1);
            if (copied != bufferSize)
            {
                throw Error(Errors::CannotCopyImageData);
            }

            // The byte count alone would let a picture of another layout through when the counts
            // happen to agree (a 10-bit 64x64 picture has the bytes of an 8-bit 64x128 one), so
            // the format and the dimensions are held to the nominal ones as well.
            const bool sameDimensions = static_cast<uint64_t>(frame.width) == nominal.width &&
                                        static_cast<uint64_t>(frame.height) == nominal.height;
            if (!IsEightBit420(frame.format) || !sameDimensions ||
                static_cast<uint64_t>(bufferSize) * 8 != nominal.width * nominal.height * 12)
            {
                throw Error(Errors::InvalidDataSize);
            }
            return picture;
        }
    }

    namespace
    {
        struct FreeFrame
        {
            void operator()(AVFrame* frame) const { av_frame_free(&frame); }
        };
        using FramePointer = std::unique_ptr<AVFrame, FreeFrame>;

        // Decodes the stream into a frame of the library's; the codec context is gone by then.
        FramePointer DecodeStream(const CodedStream& input, unsigned threads);
    }

    CodedImageDecoder::CodedImageDecoder(unsigned threadCount) : threads(threadCount < 1 ? 1 : threadCount) {}

    namespace
    {
        // Tiles are decoded side by side on the worker pool, each decoder keeping to its thread;
        // a picture decoded alone may have more. Frame threads would only delay the one frame:
        // HEVC gets slice threads, and libdav1d, told that frames must not wait for later ones
        // (low delay: one frame in flight), spends its threads within the frame.
        // A codec context, closed and freed when it goes, or earlier by Release.
        class CodecContext
        {
          public:
            explicit CodecContext(const AVCodec* codec) : context(avcodec_alloc_context3(codec))
            {
                if (context == nullptr)
                {
                    throw Error(Errors::CodecContextAllocation);
                }
            }
            ~CodecContext() { Release(); }
            CodecContext(const CodecContext&) = delete;
            CodecContext& operator=(const CodecContext&) = delete;

            AVCodecContext* Get() const { return context; }

            void Release()
            {
                // Closes an opened context too.
                avcodec_free_context(&context);
            }

          private:
            AVCodecContext* context;
        };

        void UseThreads(AVCodecContext* context, unsigned threads)
        {
            context->thread_count = static_cast<int>(threads);
            if (threads > 1)
            {
                context->thread_type = FF_THREAD_SLICE;
                context->flags |= AV_CODEC_FLAG_LOW_DELAY;
            }
        }
    }

    void CodedImageDecoder::Decode(const CodedStream& input, DecodedPicture& output) const
    {
        output.size = ImageSize{};
        output.planes.clear();
        const FramePointer frame = DecodeStream(input, threads);
        output.planes = CopyEightBit420(*frame, input.size);
        output.size = input.size;
    }

    void CodedImageDecoder::Decode(const CodedStream& input, const PictureFormat& format, DecodedPicture& output) const
    {
        output.size = ImageSize{};
        output.planes.clear();
        const FramePointer frame = DecodeStream(input, threads);
        output.planes = PackPlanes(CheckedView(*frame, format, input.size), format);
        output.size = input.size;
    }

    void CodedImageDecoder::DecodeFrame(const CodedStream& input, const PictureFormat& format,
                                        DecodedFrame& output) const
    {
        output = DecodedFrame{};
        FramePointer frame = DecodeStream(input, threads);
        const DecodedPlanesView view = CheckedView(*frame, format, input.size);
        auto storage = std::make_unique<DecodedFrameStorage>(nullptr);
        storage->frame = frame.release();
        output = DecodedFrame(storage.release(), view);
    }

    namespace
    {
        FramePointer DecodeStream(const CodedStream& input, unsigned threads)
        {
            ScopeGuard guard;

            av_log_set_level(AV_LOG_QUIET);

            const std::vector<uint8_t>& stream = input.bytes;
            const DecoderChoice choice = ChooseDecoder(input.codec);
            const std::string codecName = choice.name;
            Task::Log("Initializing the " + codecName + " codec - Packet size is " + std::to_string(stream.size()) +
                      " bytes");

            const AVCodec* decoder = choice.decoder;
            if (decoder == nullptr)
            {
                throw Error(choice.notFound);
            }
            CheckCodedStream(input);

            CodecContext codecContext(decoder);
            AVCodecContext* const context = codecContext.Get();
            UseThreads(context, threads);
            if (input.skipInLoopFilters)
            {
                context->skip_loop_filter = AVDISCARD_ALL;
            }
            PrepareDamageChecks(*context, input);

            if (input.codec == Codec::AV1 && !input.layers.IsDefault())
            {
                SelectLayers(context, input.layers);
            }

            const int opened = avcodec_open2(context, decoder, nullptr);
            if (opened != 0)
            {
                throw Errors::CodecNotOpened(codecName, LibraryDescription(opened));
            }

            FramePointer decoded(av_frame_alloc());
            AVFrame* const frame = decoded.get();
            if (frame == nullptr)
            {
                throw Error(Errors::FrameAllocation);
            }

            // A packet's size is a signed 32-bit count, so a larger stream cannot be handed over.
            if (stream.size() > static_cast<size_t>(INT_MAX))
            {
                throw Errors::AVPacketNotSent(LibraryDescription(AVERROR(EINVAL)));
            }
            AVPacket* packet = av_packet_alloc();
            if (packet == nullptr)
            {
                throw Errors::AVPacketNotSent(LibraryDescription(AVERROR(ENOMEM)));
            }
            guard.Add([packet]() mutable { av_packet_free(&packet); });
            // The library copies unowned packet data into a padded buffer of its own, so the stream
            // needs no padding here and is not modified.
            packet->data = const_cast<uint8_t*>(stream.data());
            packet->size = static_cast<int>(stream.size());

            ExchangeWithDecoder(context, packet, frame);
            CheckDecodedFrame(*frame, input.codec);
            if (input.codec == Codec::AV1 && !input.layers.IsDefault())
            {
                if (input.layers.layer)
                {
                    TakeLayer(context, *input.layers.layer, frame);
                }
                // A layer is shown at its own size, never cut out of a larger one.
                if (static_cast<uint64_t>(frame->width) != input.size.width ||
                    static_cast<uint64_t>(frame->height) != input.size.height)
                {
                    throw Error(Errors::InvalidDataSize);
                }
            }

            // The frame keeps its own picture buffer; the decoder's tables and other pictures go
            // before the picture is used, so that the two never take memory at once.
            codecContext.Release();
            return decoded;
        }
    }
}
