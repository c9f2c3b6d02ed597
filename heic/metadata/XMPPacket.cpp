/*
 * Edits and splits XMP packets with exiv2 on their way into output files. ChangeXMPPacket decodes
 * a packet, drops location properties or resets tiff:Orientation as asked, and encodes it again
 * only when something changed. SplitXMPPacket follows the extended-XMP scheme: properties are
 * grouped by top-level property, and the largest groups move to an extended packet until the
 * standard one fits. The standard packet then names the extended one by its MD5 digest. Both
 * public functions hold an XMPNamespaceScope while exiv2 is in use, and turn any exception into a
 * log line and an empty result.
 */
#include "heic/metadata/XMPPacket.hpp"

#include "heic/metadata/Exiv2Library.hpp"
#include "heic/runtime/Task.hpp"

#include <exiv2/exiv2.hpp>

#include <md5.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <exception>
#include <numeric>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace HEIC
{
    namespace
    {
        constexpr const char* noteNamespace = "http://ns.adobe.com/xmp/note/";
        // An MD5 digest in hexadecimal: 16 bytes, two characters each.
        constexpr std::size_t guidLength = 32;

        // A property of a namespace, or every property whose name begins with a prefix.
        struct LocationProperty
        {
            std::string_view ns;
            std::string_view name;
            bool isPrefix = false;
        };

        // Prefix entries catch every GPS property of the Exif and Exif aux schemas, e.g.
        // GPSLatitude. The others must match the top-level name exactly, so a struct such as
        // LocationCreated goes with all its fields.
        constexpr std::array<LocationProperty, 10> locationProperties = {{
            {"http://ns.adobe.com/exif/1.0/", "GPS", true},
            {"http://ns.adobe.com/photoshop/1.0/", "City"},
            {"http://ns.adobe.com/photoshop/1.0/", "State"},
            {"http://ns.adobe.com/photoshop/1.0/", "Country"},
            {"http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/", "Location"},
            {"http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/", "CountryCode"},
            {"http://iptc.org/std/Iptc4xmpExt/2008-02-29/", "LocationCreated"},
            {"http://iptc.org/std/Iptc4xmpExt/2008-02-29/", "LocationShown"},
            {"http://ns.adobe.com/xmp/1.0/DynamicMedia/", "shotLocation"},
            {"http://ns.adobe.com/exif/1.0/aux/", "GPS", true},
        }};

        // The name of the top-level property a key belongs to: "Regions" of
        // "Xmp.mwg-rs.Regions/mwg-rs:RegionList[1]/mwg-rs:Type".
        std::string TopLevelName(const Exiv2::Xmpdatum& datum)
        {
            const std::string name = datum.tagName();
            // With no "[" or "/", npos makes substr keep the whole name.
            return name.substr(0, name.find_first_of("[/"));
        }

        // The namespaces of an Ultra HDR file's gain map version and directory, which its
        // readers look for in the standard packet alone.
        constexpr std::array<std::string_view, 2> standardOnlyNamespaces = {
            "http://ns.adobe.com/hdr-gain-map/1.0/",
            "http://ns.google.com/photos/1.0/container/",
        };

        bool IsStandardOnly(const Exiv2::Xmpdatum& datum)
        {
            // The key's group is a prefix; its namespace URI is looked up so the comparison is by
            // URI, as the table lists them.
            const std::string ns = Exiv2::XmpProperties::ns(datum.groupName());
            return std::find(standardOnlyNamespaces.begin(), standardOnlyNamespaces.end(), ns) !=
                   standardOnlyNamespaces.end();
        }

        bool IsLocation(const Exiv2::Xmpdatum& datum)
        {
            const std::string ns = Exiv2::XmpProperties::ns(datum.groupName());
            const std::string name = TopLevelName(datum);
            return std::any_of(locationProperties.begin(), locationProperties.end(),
                               [&](const LocationProperty& property)
                               {
                                   return property.ns == ns &&
                                          (property.isPrefix ? name.rfind(property.name, 0) == 0
                                                             : name == property.name);
                               });
        }

        Exiv2::XmpData Decode(const std::string& packet)
        {
            // Readies exiv2 before a thread's first decode; a non-zero status from the toolkit
            // becomes an exception that the public functions log.
            PrepareExiv2();
            Exiv2::XmpData data;
            if (Exiv2::XmpParser::decode(data, packet) != 0)
            {
                throw std::runtime_error("the XMP toolkit refused it");
            }
            return data;
        }

        std::string Encode(const Exiv2::XmpData& data, uint16_t flags)
        {
            std::string packet;
            if (Exiv2::XmpParser::encode(packet, data, flags, 0) != 0)
            {
                throw std::runtime_error("the XMP toolkit cannot write it");
            }
            return packet;
        }

        std::string UpperCaseMD5(const std::string& bytes)
        {
            std::array<char, MD5_DIGEST_STRING_LENGTH> digest{};
            // MD5Data writes the digest as NUL-terminated hexadecimal text; only its first
            // guidLength characters are kept.
            MD5Data(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), digest.data());
            std::string text(digest.data(), guidLength);
            std::transform(text.begin(), text.end(), text.begin(),
                           [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
            return text;
        }

        std::string StandardPacket(const Exiv2::XmpData& standard, const std::string& guid)
        {
            // Works on a copy, so the same standard set can be measured again with another GUID.
            Exiv2::XmpData withNote = standard;
            // The key is built from whatever prefix exiv2 holds for the note namespace.
            withNote[std::string("Xmp.") + Exiv2::XmpProperties::prefix(noteNamespace) + ".HasExtendedXMP"] = guid;
            return Encode(withNote, Exiv2::XmpParser::useCompactFormat);
        }

        // The properties of one top-level property, in packet order.
        struct PropertyGroup
        {
            std::vector<const Exiv2::Xmpdatum*> data;
            // Compact encoded size of the group on its own, used only to rank groups for moving
            // out.
            std::size_t size = 0;
            bool extended = false;
        };

        // Keeps the order of the groups and of the properties in each, so both packets list
        // properties as the input did.
        Exiv2::XmpData Collect(const std::vector<PropertyGroup>& groups, bool extended)
        {
            Exiv2::XmpData data;
            for (const PropertyGroup& group : groups)
            {
                if (group.extended == extended)
                {
                    for (const Exiv2::Xmpdatum* datum : group.data)
                    {
                        data.add(*datum);
                    }
                }
            }
            return data;
        }

        SplitXMP Split(const std::string& packet, std::size_t standardLimit)
        {
            // groups keeps pointers into all, which stays unchanged and alive until the split is
            // built.
            const Exiv2::XmpData all = Decode(packet);
            // A packet over the limit only by its padding or layout fits whole once written
            // compactly: then nothing moves out, and nothing may name an extended packet.
            const std::string compact = Encode(all, Exiv2::XmpParser::useCompactFormat);
            if (compact.size() <= standardLimit)
            {
                return {compact, {}, {}};
            }

            std::vector<PropertyGroup> groups;
            std::vector<std::string> groupKeys;
            for (const Exiv2::Xmpdatum& datum : all)
            {
                // Keyed by prefix and top-level name, so every part of a struct or array moves as
                // one; e.g. all Xmp.mwg-rs.Regions keys form one group.
                const std::string key = datum.groupName() + "." + TopLevelName(datum);
                const auto found = std::find(groupKeys.begin(), groupKeys.end(), key);
                if (found == groupKeys.end())
                {
                    groupKeys.push_back(key);
                    groups.emplace_back();
                    groups.back().data.push_back(&datum);
                }
                else
                {
                    groups[static_cast<std::size_t>(found - groupKeys.begin())].data.push_back(&datum);
                }
            }
            for (PropertyGroup& group : groups)
            {
                Exiv2::XmpData alone;
                for (const Exiv2::Xmpdatum* datum : group.data)
                {
                    alone.add(*datum);
                }
                // Measured alone, so the size includes packet framing; it orders groups but does
                // not decide the final fit.
                group.size = Encode(alone, Exiv2::XmpParser::useCompactFormat).size();
            }

            // The largest properties move out first, so that as many as possible stay where
            // every reader finds them; the ones some readers look for nowhere else never move.
            std::vector<std::size_t> bySize(groups.size());
            std::iota(bySize.begin(), bySize.end(), std::size_t{0});
            // stable_sort keeps packet order among groups of equal size.
            std::stable_sort(bySize.begin(), bySize.end(),
                             [&](std::size_t a, std::size_t b) { return groups[a].size > groups[b].size; });
            // A placeholder as long as the GUID makes the measured standard packet as long as the
            // final one, before the extended packet, and so its digest, exists.
            const std::string placeholder(guidLength, '0');
            for (const std::size_t index : bySize)
            {
                // Tested before each move: once the standard part with its note fits, the
                // remaining groups stay. A standard-only group is passed over but still uses up a
                // step.
                if (StandardPacket(Collect(groups, false), placeholder).size() <= standardLimit)
                {
                    break;
                }
                // Groups such as hdrgm:Version stay in the standard packet even when they are the
                // largest.
                groups[index].extended = !IsStandardOnly(*groups[index].data.front());
            }

            SplitXMP split;
            split.extended =
                Encode(Collect(groups, true), Exiv2::XmpParser::omitPacketWrapper | Exiv2::XmpParser::useCompactFormat);
            split.guid = UpperCaseMD5(split.extended);
            split.standard = StandardPacket(Collect(groups, false), split.guid);
            // Reached when the groups that must stay, together with the note, still exceed the
            // limit.
            if (split.standard.size() > standardLimit)
            {
                throw std::runtime_error("its standard part does not fit");
            }
            return split;
        }
    }

    std::string ChangeXMPPacket(const std::string& packet, const XMPChanges& changes)
    {
        // An empty packet stays empty without touching exiv2.
        if (packet.empty())
        {
            return {};
        }
        // Held across decode and encode, so this thread alone uses the namespace registry, and
        // namespaces the packet registered are forgotten on return.
        const XMPNamespaceScope scope;
        try
        {
            Exiv2::XmpData data = Decode(packet);
            bool changed = false;
            for (auto datum = data.begin(); datum != data.end();)
            {
                if (changes.removeLocation && IsLocation(*datum))
                {
                    // erase returns the next element, so the iterator is not advanced here.
                    datum = data.erase(datum);
                    changed = true;
                    continue;
                }
                // A value already "1" is left alone, so an upright packet with no other change
                // counts as unchanged.
                if (changes.resetOrientation && datum->key() == "Xmp.tiff.Orientation" && datum->toString() != "1")
                {
                    datum->setValue("1");
                    changed = true;
                }
                ++datum;
            }
            // Unchanged packets are returned as given, with their layout and padding, not
            // re-encoded.
            return changed ? Encode(data, Exiv2::XmpParser::useCompactFormat) : packet;
        }
        catch (const std::exception& error)
        {
            Task::Log(std::string("XMP data dropped: it cannot be read (") + error.what() + ")");
            return {};
        }
    }

    SplitXMP SplitXMPPacket(const std::string& packet, std::size_t standardLimit)
    {
        // Already fits, so it is returned untouched without being read.
        if (packet.size() <= standardLimit)
        {
            return {packet, {}, {}};
        }
        const XMPNamespaceScope scope;
        try
        {
            return Split(packet, standardLimit);
        }
        catch (const std::exception& error)
        {
            Task::Log(std::string("XMP data dropped: it cannot be split into segments (") + error.what() + ")");
            // An empty SplitXMP leaves the XMP out of the output instead of failing it.
            return {};
        }
    }
}
