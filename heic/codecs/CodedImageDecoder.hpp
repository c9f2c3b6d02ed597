#pragma once

#include "heic/codecs/CodedImage.hpp"
#include "heic/codecs/DecodedFrame.hpp"
#include "heic/codecs/PictureFormat.hpp"
#include "heic/ImageTypes.hpp"


namespace HEIC
{
    // Decodes one coded still picture (a coded image item or one tile of a grid), HEVC or AV1,
    // with one of two backends, chosen at link time:
    // - codecs/avcodec (library heic): libavcodec, HEVC with its own decoder, AV1 with libdav1d
    //   (or, without it, the library's first AV1 decoder);
    // - codecs/lean (library heic_lean): HEVC with libde265 and AV1 with libdav1d, called
    //   directly, for programs that must start fast (libavcodec alone loads about a hundred
    //   shared libraries).
    // Both give the same samples (the standards make decoding bit-exact), the same log lines
    // and the same failures, except where noted below.
    //
    // The codec is the one the stream carries. Every call opens a fresh codec context, hands the whole stream over as one packet,
    // takes the first picture back and releases everything again, so one decoder serves any
    // number of calls, on any number of threads, and keeps nothing between them.
    //
    // A layered AV1 picture is decoded to its stream's LayerSelection: the operating point,
    // and the layer shown (by default the highest one that point decodes), which must have
    // the nominal size exactly ("Invalid data size" otherwise); a stream with fewer layers
    // than the one chosen fails with "Error receiving an AV frame: ...".
    //
    // Log lines: "Initializing the H265 codec - Packet size is N bytes" (or "the AV1 codec"),
    // then "Decoded size is N bytes".
    class CodedImageDecoder
    {
    public:
        // threads: how many threads the library may use for each picture, which pays off for a
        // picture decoded alone (AV1 through libdav1d's own threads, which keep to one picture;
        // HEVC through libavcodec's slice threads, or libde265's worker threads, where the stream
        // has slices or wavefront rows). 1 decodes
        // on the calling thread. The decoded samples are the same either way.
        explicit CodedImageDecoder(unsigned threads = 1);

        // input: the codec, the nominal picture size and the complete stream (an Annex B stream
        // with its parameter sets, or an OBU stream with its sequence header); an HEVC stream
        // marked skipInLoopFilters is decoded without its deblocking and sample adaptive offset.
        // output: reset first, so a failed call leaves it 0x0 and empty; on success the nominal
        // size and the Y, Cb and Cr planes packed without padding (width * height * 3 / 2 bytes).
        //
        // Throws std::runtime_error. Damaged coded data fails with "Coded image data is damaged"
        // (DamageChecks.hpp), however much of a picture the library made of it. A picture that
        // is not 8-bit 4:2:0 or whose decoded size differs from the nominal size fails with
        // "Invalid data size"; a stream from which the library makes no picture fails with
        // "Error receiving an AV frame: ..."; a missing decoder fails with "Cannot find the H265
        // codec" or "Cannot find the AV1 codec".
        //
        // The lean backend differs only where its libraries report their own trouble: a
        // failure of libde265 itself (out of memory, a feature it lacks) reads "Error receiving
        // an AV frame: " and libde265's text and code instead of libavcodec's; it never fails
        // with "Cannot find the ... codec" (its decoders are linked in), and where libde265
        // warns of damage that libavcodec decodes past (a slice header or entry point out of
        // order, a missing reference), it fails with "Coded image data is damaged".
        void Decode(const CodedStream& input, DecodedPicture& output) const;

        // The same for a picture of any format: output holds the planes in format's layout
        // (PictureFormat::PictureBytes of the nominal size). A picture whose sample layout (chroma
        // format, bit depth) or size differs from format's and the nominal one fails with
        // "Invalid data size"; the matrix and range are not the decoder's concern.
        void Decode(const CodedStream& input, const PictureFormat& format, DecodedPicture& output) const;

        // The same without copying the planes out of the library's frame: output keeps the
        // frame (reset first, so a failed call leaves it empty), with the same checks, log lines
        // and failures. (libavcodec's frame; in the lean backend the memory libde265 decodes
        // into, except that a picture sample adaptive offset wrote into a buffer of the
        // library's own is copied out of it once, or libdav1d's picture.)
        void DecodeFrame(const CodedStream& input, const PictureFormat& format, DecodedFrame& output) const;

    private:
        unsigned threads;
    };
}
