/*
 * Writes the XMP text of Ultra HDR files: the gain map image's own packet from a
 * GainMapDescription, and the primary image's packet with the hdrgm version and the GContainer
 * directory added. Both build XML as plain strings with fixed indentation. Packet supplies the
 * x:xmpmeta and rdf:RDF wrapper, and Number supplies locale-independent decimal text.
 */
#include "heic/metadata/GainMapXMP.hpp"

#include <charconv>

namespace HEIC
{
    namespace
    {
        constexpr char gainMapNamespace[] = "http://ns.adobe.com/hdr-gain-map/1.0/";

        // The shortest text that reads back as the same double, whatever the locale.
        std::string Number(double value)
        {
            // 32 characters hold the longest shortest-form double, such as
            // -1.2345678901234567e-308.
            char text[32];
            const auto result = std::to_chars(text, text + sizeof text, value);
            return std::string(text, result.ptr);
        }

        std::string Packet(const std::string& descriptions)
        {
            return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
                   " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n" +
                   descriptions +
                   " </rdf:RDF>\n"
                   "</x:xmpmeta>\n";
        }

        // name="value" for one channel's values; the three as a sequence otherwise.
        struct ChannelProperty
        {
            const char* name;
            // A pointer to member, so one table and one loop reach all five GainMapChannel values.
            double GainMapChannel::*member;
        };
    }

    std::string GainMapXMPPacket(const GainMapDescription& description)
    {
        constexpr ChannelProperty properties[] = {{"GainMapMin", &GainMapChannel::minimum},
                                                  {"GainMapMax", &GainMapChannel::maximum},
                                                  {"Gamma", &GainMapChannel::gamma},
                                                  {"OffsetSDR", &GainMapChannel::offsetSDR},
                                                  {"OffsetHDR", &GainMapChannel::offsetHDR}};
        // Single-channel values become attributes, e.g. hdrgm:Gamma="1". Multichannel ones become
        // child elements holding an rdf:Seq of red, green and blue. So attributes and elements are
        // built separately and joined at the end.
        std::string attributes = "   hdrgm:Version=\"1.0\"\n";
        std::string elements;
        for (const ChannelProperty& property : properties)
        {
            if (!description.multichannel)
            {
                attributes += std::string("   hdrgm:") + property.name + "=\"" +
                              Number(description.channels[0].*property.member) + "\"\n";
                continue;
            }
            elements += std::string("   <hdrgm:") + property.name + ">\n    <rdf:Seq>\n";
            for (const GainMapChannel& channel : description.channels)
            {
                elements += "     <rdf:li>" + Number(channel.*property.member) + "</rdf:li>\n";
            }
            elements += std::string("    </rdf:Seq>\n   </hdrgm:") + property.name + ">\n";
        }
        attributes += "   hdrgm:HDRCapacityMin=\"" + Number(description.hdrCapacityMinimum) + "\"\n";
        attributes += "   hdrgm:HDRCapacityMax=\"" + Number(description.hdrCapacityMaximum) + "\"\n";
        // The last attribute has no newline, so the closing "/>" or ">" follows on its line.
        attributes += std::string("   hdrgm:BaseRenditionIsHDR=\"") +
                      (description.baseRenditionIsHDR ? "True" : "False") + "\"";
        std::string body = std::string("  <rdf:Description rdf:about=\"\" xmlns:hdrgm=\"") + gainMapNamespace +
                           "\"\n" + attributes;
        // Without child elements the description closes itself; with them it gets an end tag after
        // the sequences.
        body += elements.empty() ? "/>\n" : ">\n" + elements + "  </rdf:Description>\n";
        return Packet(body);
    }

    std::string PrimaryXMPWithGainMap(const std::string& packet, uint64_t gainMapLength)
    {
        const std::string description =
            std::string("  <rdf:Description rdf:about=\"\" xmlns:hdrgm=\"") + gainMapNamespace +
            "\"\n"
            "    xmlns:Container=\"http://ns.google.com/photos/1.0/container/\"\n"
            "    xmlns:Item=\"http://ns.google.com/photos/1.0/container/item/\"\n"
            "   hdrgm:Version=\"1.0\">\n"
            "   <Container:Directory>\n"
            "    <rdf:Seq>\n"
            "     <rdf:li rdf:parseType=\"Resource\">\n"
            "      <Container:Item Item:Semantic=\"Primary\" Item:Mime=\"image/jpeg\"/>\n"
            "     </rdf:li>\n"
            "     <rdf:li rdf:parseType=\"Resource\">\n"
            "      <Container:Item Item:Semantic=\"GainMap\" Item:Mime=\"image/jpeg\" Item:Length=\"" +
            std::to_string(gainMapLength) +
            "\"/>\n"
            "     </rdf:li>\n"
            "    </rdf:Seq>\n"
            "   </Container:Directory>\n"
            "  </rdf:Description>\n";
        // With no packet, a new one holds just this description.
        if (packet.empty())
        {
            return Packet(description);
        }
        // rfind takes the last end tag, so the new description goes inside the RDF element just
        // before it closes, after all existing descriptions.
        const std::size_t end = packet.rfind("</rdf:RDF>");
        if (end == std::string::npos)
        {
            // Without an end tag there is no place to insert the description, and no packet is
            // returned.
            return {};
        }
        return packet.substr(0, end) + description + packet.substr(end);
    }
}
