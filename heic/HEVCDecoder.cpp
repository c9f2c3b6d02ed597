#include "heic/HEVCDecoder.hpp"

#include "heic/Errors.hpp"
#include "heic/ScopeGuard.hpp"
#include "heic/Task.hpp"

#include <climits>
#include <stdexcept>
#include <string>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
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

        // "message: description (code)", the form every libavcodec failure takes.
        Error LibraryError(const std::string& message, int code)
        {
            char buffer[1024] = {};
            std::string description = av_strerror(code, buffer, sizeof(buffer)) == 0 ? buffer : "Unknown error";
            description += " (" + std::to_string(code) + ")";
            return Error(ErrorCode::LibraryFailure, message.empty() ? description : message + ": " + description);
        }

        bool IsEightBit420(int format)
        {
            return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P;
        }

        // Sends the packet and takes the first picture back. Returns only with a picture in
        // frame; throws otherwise.
        void ExchangeWithDecoder(AVCodecContext* context, const AVPacket* packet, AVFrame* frame)
        {
            for (int sends = 1;; ++sends)
            {
                const bool draining = sends > maximumPacketSends;
                const int sent = avcodec_send_packet(context, draining ? nullptr : packet);
                if (sent == AVERROR(EINVAL) || sent == AVERROR_EOF)
                {
                    throw LibraryError("Error sending an AV packet", sent);
                }
                // Any other refusal, AVERROR(EAGAIN) included (a picture is waiting to be
                // taken), leads on to taking a picture; the answer to that decides.
                const int received = avcodec_receive_frame(context, frame);
                if (received == 0)
                {
                    return;
                }
                if (received != AVERROR(EAGAIN) || draining)
                {
                    throw LibraryError("Error receiving an AV frame", received);
                }
            }
        }
    }

    void HEVCDecoder::Decode(const ImageData& input, ImageData& output)
    {
        ScopeGuard guard;

        av_log_set_level(AV_LOG_QUIET);

        output.first = ImageSize{};
        output.second.clear();

        const std::vector<uint8_t>& stream = input.second;
        Task::Log("Initializing the H265 codec - Packet size is " + std::to_string(stream.size()) + " bytes");

        const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_HEVC);
        if (decoder == nullptr)
        {
            throw Error(Errors::CodecNotFound);
        }

        AVCodecContext* context = avcodec_alloc_context3(decoder);
        if (context == nullptr)
        {
            throw Error(Errors::CodecContextAllocation);
        }
        guard.Add([context]() mutable { avcodec_free_context(&context); });

        const int opened = avcodec_open2(context, decoder, nullptr);
        if (opened != 0)
        {
            throw LibraryError("Cannot open the H265 codec", opened);
        }
        guard.Add([context] { avcodec_close(context); });

        AVFrame* frame = av_frame_alloc();
        if (frame == nullptr)
        {
            throw Error(Errors::FrameAllocation);
        }
        guard.Add([frame]() mutable { av_frame_free(&frame); });

        // A packet's size is a signed 32-bit count, so a larger stream cannot be handed over.
        if (stream.size() > static_cast<size_t>(INT_MAX))
        {
            throw LibraryError("Error sending an AV packet", AVERROR(EINVAL));
        }
        AVPacket* packet = av_packet_alloc();
        if (packet == nullptr)
        {
            throw LibraryError("Error sending an AV packet", AVERROR(ENOMEM));
        }
        guard.Add([packet]() mutable { av_packet_free(&packet); });
        // The library copies unowned packet data into a padded buffer of its own, so the stream
        // needs no padding here and is not modified.
        packet->data = const_cast<uint8_t*>(stream.data());
        packet->size = static_cast<int>(stream.size());

        ExchangeWithDecoder(context, packet, frame);

        const auto format = static_cast<AVPixelFormat>(frame->format);
        const int bufferSize = av_image_get_buffer_size(format, frame->width, frame->height, 1);
        if (bufferSize <= 0)
        {
            throw Error(ErrorCode::LibraryFailure, "Invalid image buffer size (" + std::to_string(bufferSize) + ")");
        }

        Task::Log("Decoded size is " + std::to_string(bufferSize) + " bytes");

        std::vector<uint8_t> picture(static_cast<size_t>(bufferSize));
        const int copied = av_image_copy_to_buffer(picture.data(), bufferSize, frame->data, frame->linesize, format,
                                                   frame->width, frame->height, 1);
        if (copied != bufferSize)
        {
            throw Error(Errors::CannotCopyImageData);
        }

        // The byte count alone would let a picture of another layout through when the counts
        // happen to agree (a 10-bit 64x64 picture has the bytes of an 8-bit 64x128 one), so the
        // format and the dimensions are held to the nominal ones as well.
        const ImageSize& nominal = input.first;
        const bool sameDimensions = static_cast<uint64_t>(frame->width) == nominal.width &&
                                    static_cast<uint64_t>(frame->height) == nominal.height;
        if (!IsEightBit420(frame->format) || !sameDimensions ||
            static_cast<uint64_t>(bufferSize) * 8 != nominal.width * nominal.height * 12)
        {
            throw Error(Errors::InvalidDataSize);
        }

        output.first = nominal;
        output.second = std::move(picture);
    }
}
