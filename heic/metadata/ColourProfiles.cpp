/*
 * Builds ICC profiles with Little CMS from H.273 colour code points or from a sampled tone curve,
 * and converts RGB rows from a given profile to sRGB. Both profile builders look up primaries with
 * PrimariesFor, build a Little CMS tone curve and pass both to SavedProfile. SavedProfile
 * serializes the profile and overwrites its creation stamp, so equal inputs give equal bytes. Each
 * Little CMS object is held by a unique_ptr with a matching deleter. Each call makes its own
 * context, whose error handler copies the latest library message into an ErrorRecord for logs and
 * exceptions. SRGBConversion builds one transform in its constructor and reuses it for every
 * ConvertRow call.
 */
#include "heic/metadata/ColourProfiles.hpp"

#include "heic/Errors.hpp"
#include "heic/colour/HDRToneMapping.hpp"
#include "heic/runtime/Task.hpp"

#include <lcms2.h>

#include <array>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

namespace HEIC
{
    namespace
    {
        // These deleters let unique_ptr free each Little CMS object on every path out of a
        // function, including exceptions thrown after the object was made.
        struct ContextDeleter
        {
            void operator()(cmsContext context) const { cmsDeleteContext(context); }
        };
        struct ProfileDeleter
        {
            void operator()(void* profile) const { cmsCloseProfile(profile); }
        };
        struct TransformDeleter
        {
            void operator()(void* transform) const { cmsDeleteTransform(transform); }
        };
        struct CurveDeleter
        {
            void operator()(cmsToneCurve* curve) const { cmsFreeToneCurve(curve); }
        };
        struct MLUDeleter
        {
            void operator()(cmsMLU* mlu) const { cmsMLUfree(mlu); }
        };

        using Context = std::unique_ptr<std::remove_pointer_t<cmsContext>, ContextDeleter>;
        using Profile = std::unique_ptr<void, ProfileDeleter>;
        using Transform = std::unique_ptr<void, TransformDeleter>;
        using Curve = std::unique_ptr<cmsToneCurve, CurveDeleter>;
        using MLU = std::unique_ptr<cmsMLU, MLUDeleter>;

        // Little CMS reports its errors to a handler of the context; the last one is kept for
        // the exception text.
        struct ErrorRecord
        {
            // Each error overwrites this, so it holds the latest message; it stays empty when
            // Little CMS reported nothing.
            std::string message;
        };

        // Registered as the context's log handler, it finds the record through the context's user
        // data, which MakeContext sets to the caller's ErrorRecord; the error code is ignored.
        void RecordError(cmsContext context, cmsUInt32Number, const char* text)
        {
            auto* record = static_cast<ErrorRecord*>(cmsGetContextUserData(context));
            if (record != nullptr && text != nullptr)
            {
                record->message = text;
            }
        }

        // The record is stored by address in the context, so it must outlive the returned context.
        Context MakeContext(ErrorRecord& record)
        {
            Context context(cmsCreateContext(nullptr, &record));
            if (!context)
            {
                throw Error(Errors::LittleCMSCannotStart);
            }
            cmsSetLogErrorHandlerTHR(context.get(), RecordError);
            return context;
        }

        // A white point and the red, green and blue primaries as xyY chromaticities, with a name
        // used in the profile description.
        struct Primaries
        {
            const char* name;
            cmsCIExyY white;
            cmsCIExyYTRIPLE colours;
        };

        constexpr cmsCIExyY d65{0.3127, 0.3290, 1.0};

        // Colour primaries of ITU-T H.273, table 2.
        std::optional<Primaries> PrimariesFor(uint16_t code)
        {
            // Codes 1 and 2 both give BT.709, and 6 and 7 both give the same 525-line primaries;
            // any other code, such as 10, gives nullopt and no profile is made.
            switch (code)
            {
            case 1:
            case 2:
                return Primaries{"BT.709", d65, {{0.640, 0.330, 1}, {0.300, 0.600, 1}, {0.150, 0.060, 1}}};
            case 4:
                return Primaries{"BT.470 System M", {0.310, 0.316, 1}, {{0.67, 0.33, 1}, {0.21, 0.71, 1}, {0.14, 0.08, 1}}};
            case 5:
                return Primaries{"BT.601 625", d65, {{0.64, 0.33, 1}, {0.29, 0.60, 1}, {0.15, 0.06, 1}}};
            case 6:
            case 7:
                return Primaries{"BT.601 525", d65, {{0.630, 0.340, 1}, {0.310, 0.595, 1}, {0.155, 0.070, 1}}};
            case 8:
                return Primaries{"Generic film", {0.310, 0.316, 1},
                                 {{0.681, 0.319, 1}, {0.243, 0.692, 1}, {0.145, 0.049, 1}}};
            case 9:
                return Primaries{"BT.2020", d65, {{0.708, 0.292, 1}, {0.170, 0.797, 1}, {0.131, 0.046, 1}}};
            case 11:
                return Primaries{"DCI-P3", {0.314, 0.351, 1}, {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}}};
            case 12:
                return Primaries{"Display P3", d65, {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}}};
            case 22:
                return Primaries{"EBU Tech 3213", d65, {{0.630, 0.340, 1}, {0.295, 0.605, 1}, {0.155, 0.077, 1}}};
            default:
                return std::nullopt;
            }
        }

        // A transfer as an ICC parametric curve of type 4: Y = (aX + b)^g for X >= d, Y = cX below.
        struct Transfer
        {
            const char* name;
            std::array<double, 5> parameters; // g, a, b, c, d
        };

        // Transfer characteristics of ITU-T H.273, table 3, as their inverses (signal to light).
        std::optional<Transfer> TransferFor(uint16_t code)
        {
            // A worked value for code 1: X = 0.5 gives ((0.5 + 0.099) / 1.099)^(1 / 0.45), about
            // 0.26, while X = 0.04 lies below d = 0.081 and gives 0.04 / 4.5, about 0.0089.
            constexpr std::array<double, 5> bt709{1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081};
            switch (code)
            {
            case 2:
            case 13:
                // For code 13, X = 0.5 gives ((0.5 + 0.055) / 1.055)^2.4, about 0.21.
                return Transfer{"sRGB", {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045}};
            case 1:
            case 6:
            case 14:
            case 15:
                return Transfer{"BT.709", bt709};
            case 4:
                // Pure power curves have a = 1 and b = c = d = 0, so Y = X^g over the whole range.
                return Transfer{"gamma 2.2", {2.2, 1, 0, 0, 0}};
            case 5:
                return Transfer{"gamma 2.8", {2.8, 1, 0, 0, 0}};
            case 8:
                return Transfer{"linear", {1, 1, 0, 0, 0}};
            default:
                return std::nullopt;
            }
        }

        bool IsSRGB(uint16_t primaries, uint16_t transfer)
        {
            // True for primaries 1 or 2 with transfer 2 or 13. For example (1, 13) is true, while
            // (12, 13) is not and gets a Display P3 profile.
            return (primaries == 1 || primaries == 2) && (transfer == 13 || transfer == 2);
        }

        // Little CMS stamps profiles with the time they were made; a fixed date keeps the
        // outputs of the same photo identical from run to run.
        void FixCreationDate(std::vector<uint8_t>& profile)
        {
            // dateTimeNumber at offset 24: year, month, day, hours, minutes, seconds (16 bits each).
            constexpr std::array<uint8_t, 12> date = {0x07, 0xE8, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0}; // 2024-01-01
            // The size check only keeps the 12-byte write at offsets 24 to 35 inside the buffer.
            if (profile.size() >= 36)
            {
                std::memcpy(profile.data() + 24, date.data(), date.size());
            }
        }

        // An RGB profile of the primaries with curve for each channel, as bytes; empty, with a
        // log line, when Little CMS cannot make it.
        std::vector<uint8_t> SavedProfile(cmsContext context, const ErrorRecord& errors, const Primaries& primaries,
                                          cmsToneCurve* curve, const std::string& description)
        {
            // All three channels share one curve. A null curve, from a failed build, leaves the
            // profile null and goes to the log branch.
            cmsToneCurve* curves[3] = {curve, curve, curve};
            const Profile profile(curve ? cmsCreateRGBProfileTHR(context, &primaries.white, &primaries.colours, curves)
                                        : nullptr);
            if (!profile)
            {
                Task::Log("No colour profile made: " + errors.message);
                return {};
            }

            const MLU text(cmsMLUalloc(context, 1));
            cmsMLUsetASCII(text.get(), "en", "US", description.c_str());
            cmsWriteTag(profile.get(), cmsSigProfileDescriptionTag, text.get());
            const MLU copyright(cmsMLUalloc(context, 1));
            cmsMLUsetASCII(copyright.get(), "en", "US", "No copyright, use freely");
            cmsWriteTag(profile.get(), cmsSigCopyrightTag, copyright.get());
            cmsSetHeaderRenderingIntent(profile.get(), INTENT_PERCEPTUAL);

            cmsUInt32Number size = 0;
            std::vector<uint8_t> bytes;
            // The first save, given no buffer, only reports the size, and the second fills a
            // buffer of that size; a failure of either leaves bytes empty.
            if (cmsSaveProfileToMem(profile.get(), nullptr, &size) && size > 0)
            {
                bytes.resize(size);
                if (!cmsSaveProfileToMem(profile.get(), bytes.data(), &size))
                {
                    bytes.clear();
                }
            }
            if (bytes.empty())
            {
                Task::Log("No colour profile made: " + errors.message);
                return {};
            }
            // This runs on the serialized bytes, after Little CMS is done with them, so the
            // creation stamp no longer depends on the clock.
            FixCreationDate(bytes);
            return bytes;
        }
    }

    std::vector<uint8_t> MakeProfileForColourDescription(uint16_t primariesCode, uint16_t transferCode)
    {
        // An sRGB description needs no profile, so this empty result is not logged.
        if (IsSRGB(primariesCode, transferCode))
        {
            return {};
        }
        const auto primaries = PrimariesFor(primariesCode);
        const auto transfer = TransferFor(transferCode);
        if (!primaries || !transfer)
        {
            // Pictures of an HDR transfer are described where they are tone-mapped or kept, so
            // having no profile here is nothing to report.
            if (!HDRTransferOf(transferCode))
            {
                // For example, primaries 10 with transfer 13 have no Primaries entry and are
                // logged here.
                Task::Log("No colour profile for colour primaries " + std::to_string(primariesCode) +
                          " and transfer characteristics " + std::to_string(transferCode));
            }
            return {};
        }

        // Each call gets its own context and error record, so calls do not share an error record.
        ErrorRecord errors;
        const Context context = MakeContext(errors);
        // Type 4 takes the five parameters in the order g, a, b, c, d that Transfer keeps. Code 12
        // with 13 is described as "Display P3 with sRGB transfer".
        const Curve curve(cmsBuildParametricToneCurve(context.get(), 4, transfer->parameters.data()));
        return SavedProfile(context.get(), errors, *primaries, curve.get(),
                            std::string(primaries->name) + " with " + transfer->name + " transfer");
    }

    std::vector<uint8_t> MakeProfileWithToneCurve(uint16_t primariesCode, const std::vector<float>& curve,
                                                  const std::string& description)
    {
        const auto primaries = PrimariesFor(primariesCode);
        // A tabulated curve needs at least its two end points. For example, {0, 0.25, 1} places
        // samples at signal 0, 0.5 and 1.
        if (!primaries || curve.size() < 2)
        {
            return {};
        }
        ErrorRecord errors;
        const Context context = MakeContext(errors);
        const Curve toneCurve(
            cmsBuildTabulatedToneCurveFloat(context.get(), static_cast<cmsUInt32Number>(curve.size()), curve.data()));
        return SavedProfile(context.get(), errors, *primaries, toneCurve.get(), description);
    }

    // Member order matters: errors is destroyed after the context that points at it, and the
    // transform is destroyed before the context it was made in.
    struct SRGBConversion::Impl
    {
        ErrorRecord errors;
        Context context;
        Transform transform;
    };

    // If a check below throws, the already built impl member is destroyed, freeing whatever was
    // made so far.
    SRGBConversion::SRGBConversion(const std::vector<uint8_t>& sourceProfile) : impl(std::make_unique<Impl>())
    {
        impl->context = MakeContext(impl->errors);
        const auto fail = [this](const std::string& reason)
        {
            // The message Little CMS recorded is preferred; the fixed reason is used only when it
            // recorded none.
            throw Errors::UnusableColourProfile(impl->errors.message.empty() ? reason : impl->errors.message);
        };
        const Profile source(cmsOpenProfileFromMemTHR(impl->context.get(), sourceProfile.data(),
                                                      static_cast<cmsUInt32Number>(sourceProfile.size())));
        if (!source)
        {
            fail("it cannot be read");
        }
        // Only RGB source profiles pass, because the transform reads TYPE_RGB_8 data: three bytes
        // per pixel.
        if (cmsGetColorSpace(source.get()) != cmsSigRgbData)
        {
            fail("it does not describe RGB colours");
        }
        // Both profiles are closed when the constructor ends; Little CMS allows that once the
        // transform exists.
        const Profile sRGB(cmsCreate_sRGBProfileTHR(impl->context.get()));
        impl->transform.reset(cmsCreateTransformTHR(impl->context.get(), source.get(), TYPE_RGB_8, sRGB.get(),
                                                    TYPE_RGB_8, INTENT_PERCEPTUAL, 0));
        if (!impl->transform)
        {
            fail("no transform to sRGB");
        }
    }

    SRGBConversion::~SRGBConversion() = default;

    void SRGBConversion::ConvertRow(uint8_t* pixels, uint64_t pixelCount) const
    {
        // Input and output are the same buffer, so the row is overwritten; it must hold 3 ×
        // pixelCount bytes, and the count is narrowed to 32 bits for Little CMS.
        cmsDoTransform(impl->transform.get(), pixels, pixels, static_cast<cmsUInt32Number>(pixelCount));
    }
}
