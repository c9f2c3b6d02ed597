#include "heic/codecs/avcodec/AVDamageChecks.hpp"

#include "heic/codecs/DamageChecks.hpp"
#include "heic/Errors.hpp"

#include <cstddef>
#include <cstdint>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

namespace HEIC
{
    namespace
    {
        [[noreturn]] void FailDamaged()
        {
            throw Error(Errors::DamagedCodedData);
        }

        // The library's own buffers, with the luma plane (padding included) filled with the
        // pattern. Safe on any thread: it writes only the frame it is given.
        int GetMarkedBuffer(AVCodecContext* context, AVFrame* frame, int flags)
        {
            const int result = avcodec_default_get_buffer2(context, frame, flags);
            if (result < 0 || frame->data[0] == nullptr || frame->linesize[0] <= 0)
            {
                return result;
            }
            const auto rowBytes = static_cast<std::size_t>(frame->linesize[0]);
            for (int row = 0; row < frame->height; ++row)
            {
                MarkUnwrittenSamples(frame->data[0] + static_cast<std::size_t>(row) * rowBytes, rowBytes);
            }
            return result;
        }

        // The frame's luma plane, padding excluded.
        bool HasUnwrittenLumaBlock(const AVFrame& frame)
        {
            const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
            if (descriptor == nullptr || frame.data[0] == nullptr || frame.linesize[0] <= 0 || frame.width <= 0 ||
                frame.height <= 0)
            {
                return false;
            }
            const auto rowBytes = static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(descriptor->comp[0].step);
            const auto rows = static_cast<std::size_t>(frame.height);
            const auto stride = static_cast<std::size_t>(frame.linesize[0]);
            return HasUnwrittenBlock(frame.data[0], stride, rowBytes, rows);
        }
    }

    void PrepareDamageChecks(AVCodecContext& context, const CodedStream& input)
    {
        if (input.codec != Codec::HEVC)
        {
            return;
        }
        context.get_buffer2 = GetMarkedBuffer;
        // The hash is of the filtered picture: one decoded without the in-loop filters cannot
        // match it, however whole its data.
        if (CarriesMD5PictureHash(input.bytes) && !input.skipInLoopFilters)
        {
            // The library checks the hash only with AV_EF_CRCCHECK, and only AV_EF_EXPLODE turns
            // a mismatch into a failure instead of a log line.
            context.err_recognition |= AV_EF_CRCCHECK | AV_EF_EXPLODE;
        }
    }

    void CheckDecoderResult(const AVCodecContext& context, int result)
    {
        if (result != AVERROR_INVALIDDATA)
        {
            return;
        }
        const bool checkingHash = (context.err_recognition & AV_EF_CRCCHECK) != 0;
        if (context.codec_id == AV_CODEC_ID_AV1 || (context.codec_id == AV_CODEC_ID_HEVC && checkingHash))
        {
            FailDamaged();
        }
    }

    void CheckDecodedFrame(const AVFrame& frame, Codec codec)
    {
        if (frame.decode_error_flags != 0 || (frame.flags & AV_FRAME_FLAG_CORRUPT) != 0)
        {
            FailDamaged();
        }
        if (codec == Codec::HEVC && HasUnwrittenLumaBlock(frame))
        {
            FailDamaged();
        }
    }
}
