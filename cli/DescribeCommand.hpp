#pragma once

#include <ostream>
#include <string>
#include <vector>

// How DescribeFiles writes each file.
enum class DescriptionForm
{
    // The indented box tree ("[ ISOBMFF::File ]", ...), as the box library writes it.
    Text,

    // One JSON document per file, on one line of its own:
    //
    //   {"path":"a.heic","boxes":[BOX,...]}
    //   {"path":"b.heic","boxes":[BOX,...],"error":{"code":"TruncatedData","message":"Invalid read - Not enough data available"}}
    //
    // "boxes" holds the top-level boxes in file order, each as ISOBMFF::JSONInspector writes it
    // ({"type":"ftyp","fields":{...},"children":[...]}, records inside boxes as
    // {"record":"Item",...}). A file that fails holds the boxes read before the failure (none
    // when it could not be opened) and an "error" with the failure's text and, for the
    // library's own failures, its code (ISOBMFF::ErrorCodeName).
    JSON,
};

// Writes the box tree of each file to out, followed by a newline. In text form, with several
// files each one is headed by "==> PATH <==", with a blank line between entries, and a file that
// cannot be read is left out of out; a HEIC file's tree is followed by the list of its primary
// image's auxiliary images, when it has any (HEICConv::WriteAuxiliaryImages). In either form a file that cannot be read is reported on
// err as "PATH: MESSAGE" and the others go on. Returns the exit status: 0 when every file was
// described, 1 otherwise.
int DescribeFiles(const std::vector<std::string>& paths, std::ostream& out, std::ostream& err,
                  DescriptionForm form = DescriptionForm::Text);
