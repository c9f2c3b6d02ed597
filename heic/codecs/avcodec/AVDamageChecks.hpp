#pragma once

#include "heic/codecs/CodedImage.hpp"

struct AVCodecContext;
struct AVFrame;

namespace HEIC
{
    // libavcodec's part of the damage checks (codecs/DamageChecks.hpp). Each check fails with
    // "Coded image data is damaged" (Errors::DamagedCodedData).

    // Before the codec is opened: for HEVC, makes every picture buffer the decoder asks for start
    // with the pattern of MarkUnwrittenSamples in its luma plane, so that CheckDecodedFrame can
    // tell samples the decoder never wrote. A HEVC stream that carries an MD5 decoded picture
    // hash (a suffix SEI, as careful encoders write it) is also checked against it by the
    // decoder, which then gives no picture when they differ, unless it is decoded without its
    // in-loop filters (skipInLoopFilters), which the hash does not describe. Other codecs'
    // contexts are left alone.
    void PrepareDamageChecks(AVCodecContext& context, const CodedStream& input);

    // After each call that hands the decoder a packet or takes a picture back, with its result:
    // fails when the result says the data is damaged (AVERROR_INVALIDDATA) where that is all it
    // can mean: from libdav1d, or from a HEVC decoder checking a picture hash. Other results
    // are left to the caller.
    void CheckDecoderResult(const AVCodecContext& context, int result);

    // After decoding: the frame carries no error flags (decode_error_flags, AV_FRAME_FLAG_CORRUPT),
    // and, for HEVC, no 16 x 16 block of its luma plane still holds the pattern of
    // MarkUnwrittenSamples in its middle (the frame covers the whole picture).
    void CheckDecodedFrame(const AVFrame& frame, Codec codec);
}
