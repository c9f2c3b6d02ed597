#pragma once

#include "heic/codecs/CodedImage.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace HEIC
{
    // The checks that keep damaged coded data from becoming a picture, as far as they need no
    // decoding library: the decoders give a picture for much damaged data (they fill what a
    // broken slice leaves out with whatever their buffer held), so a picture counts only when
    // nothing says it is damaged. Each decoding backend adds the checks of its own library
    // (avcodec/AVDamageChecks.hpp, lean/LeanDamageChecks.hpp). Every check fails with "Coded
    // image data is damaged" (Errors::DamagedCodedData). A stream that decodes cleanly passes
    // all of them, and its picture is not changed.

    // Before decoding: the structure of a HEVC stream (an Annex B stream, as File::GetCodedData
    // makes it): every NAL unit ends at a start code or at the end of the stream, never at
    // zero bytes inside it (zeros written over coded data), contains no 0x000002, has a valid
    // header, and the stream has at least one coded slice. Other codecs pass.
    void CheckCodedStream(const CodedStream& input);

    // Whether a suffix SEI NAL unit of the Annex B stream opens with an MD5 decoded picture
    // hash (payload type 132, hash_type 0), which the backends have their library check.
    bool CarriesMD5PictureHash(const std::vector<uint8_t>& bytes);

    // Fills count bytes with a known pattern that depends only on their addresses, so it needs
    // no state: a backend marks every luma buffer its decoder gets before the decoder writes
    // it, and HasUnwrittenBlock then tells samples the decoder never wrote (a slice that
    // stopped early or failed, a missing slice).
    void MarkUnwrittenSamples(uint8_t* bytes, std::size_t count);

    // Whether a 16 x 16 block of the luma plane (rows rows of rowBytes bytes, stride bytes
    // apart) still holds the pattern of MarkUnwrittenSamples in its middle, beyond the reach of
    // the loop filters at its edges.
    bool HasUnwrittenBlock(const uint8_t* luma, std::size_t stride, std::size_t rowBytes, std::size_t rows);
}
