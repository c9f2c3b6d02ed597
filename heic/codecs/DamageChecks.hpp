#pragma once

#include "heic/codecs/CodedImage.hpp"

struct AVCodecContext;
struct AVFrame;

namespace HEIC
{
    // The checks that keep damaged coded data from becoming a picture: the decoders give a
    // picture for much damaged data (libavcodec's HEVC decoder fills what a broken slice leaves
    // out with whatever its buffer held), so a picture counts only when nothing says it is
    // damaged. Each check fails with "Coded image data is damaged" (Errors::DamagedCodedData).
    // A stream that decodes cleanly passes all of them, and its picture is not changed.

    // Before decoding: the structure of a HEVC stream (an Annex B stream, as File::GetCodedData
    // makes it): every NAL unit ends at a start code or at the end of the stream, never at
    // zero bytes inside it (zeros written over coded data), contains no 0x000002, has a valid
    // header, and the stream has at least one coded slice. Other codecs pass.
    void CheckCodedStream(const CodedStream& input);

    // Before the codec is opened: for HEVC, makes every picture buffer the decoder asks for start
    // with a known pattern in its luma plane, so that CheckDecodedFrame can tell samples the
    // decoder never wrote (a slice that stopped early or failed, a missing slice); the pattern
    // depends only on the addresses, so it needs no state. A HEVC stream that carries an MD5
    // decoded picture hash (a suffix SEI, as careful encoders write it) is also checked against
    // it by the decoder, which then gives no picture when they differ. Other codecs' contexts
    // are left alone.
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
