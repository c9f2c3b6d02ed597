#pragma once

#include "heic/compose/AlphaCompositing.hpp"
#include "heic/conversion/ConversionPlan.hpp"
#include "heic/conversion/RowStages.hpp"
#include "heic/encoders/PictureEncoder.hpp"
#include "heic/pixels/BitmapRows.hpp"

#include <memory>
#include <vector>

namespace HEIC
{
    // The stages a planned picture's rows go through to its encoder, in this order, each only
    // when the plan needs it: the crop window, the tone mapping of an HDR picture, the
    // conversion to sRGB, the alpha plane, the shrinking, the encoder. Driven once, on the thread that encodes; failures are those of
    // the rows and of the encoder.
    class RowChain
    {
      public:
        // cropping: the rows will be those of the whole oriented picture, which the plan's
        // window cuts (otherwise they are the transformed picture already). alpha, when not
        // null, and the plan, encoder and out must outlive the chain.
        RowChain(const ConversionPlan& plan, bool cropping, AlphaRows* alpha, PictureEncoder& encoder,
                 OutputSink& out);

        // Encodes the picture whose rows (of the plan's output size, or of the oriented picture
        // when cropping) are rows, laid out as the plan's pixels.
        void Encode(const BitmapRowSource& rows);

      private:
        // Adds a stage before the ones added so far.
        template <typename Stage, typename... Arguments> void Prepend(Arguments&&... arguments);

        const ConversionPlan& plan;
        std::vector<std::unique_ptr<RowStage>> stages;
    };

    // The planes route (ConversionPlan::route): the oriented picture's YCbCr 4:2:0 planes cut to
    // the plan's window and shrunk to its target in planes, then taken by the encoder's planes
    // input (YCbCrPlanes) or converted to RGB rows for it (ShrunkRGBPlanes). On the thread that
    // encodes; failures are those of the rows and of the encoder.
    void EncodePlanarPicture(const ConversionPlan& plan, PictureEncoder& encoder, const PlanarRowSource& orientedRows,
                             OutputSink& out);
}
