#include "isobmff/ItemBoxes.hpp"

#include "isobmff/BoxReading.hpp"
#include "isobmff/InfoKeys.hpp"
#include "isobmff/Parser.hpp"

namespace ISOBMFF
{
    namespace
    {
        // Publishes an IREF to its children while they are read and withdraws it on every
        // exit, so a failed read cannot leave the parser pointing at a box that may be gone.
        class IREFPublication
        {
        public:
            IREFPublication(Parser& parser, IREF& iref) : parser(parser)
            {
                parser.SetInfo(IREFInfoKey, &iref);
            }

            ~IREFPublication()
            {
                parser.SetInfo(IREFInfoKey, nullptr);
            }

            IREFPublication(const IREFPublication&) = delete;
            IREFPublication& operator=(const IREFPublication&) = delete;

        private:
            Parser& parser;
        };
    }

    struct IREF::Impl
    {
        std::vector<std::shared_ptr<Box>> references;
    };

    IREF::IREF() : FullBox("iref"), impl(std::make_unique<Impl>()) {}

    IREF::~IREF() = default;

    void IREF::ReadData(Parser& parser, BinaryStream& stream)
    {
        FullBox::ReadData(parser, stream);
        std::vector<std::shared_ptr<Box>> references;
        {
            const IREFPublication publication(parser, *this);
            references = ReadChildBoxes(parser, stream);
        }
        impl->references = std::move(references);
    }

    void IREF::AddBox(std::shared_ptr<Box> box)
    {
        if (box)
        {
            impl->references.push_back(std::move(box));
        }
    }

    std::vector<std::shared_ptr<Box>> IREF::GetBoxes() const
    {
        return impl->references;
    }
}
