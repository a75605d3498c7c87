/*
 * A fixed table of RIFF INFO chunk identifiers, each with a display name and a description. A
 * row's position is the index that TMMWave passes to the wave IO layer for that text, and
 * RiffInfoIndex maps an identifier back to its position.
 */
#include "files/MMRiffInfo.h"

#include <cstring>

namespace {

// The row order fixes each identifier's index, so inserting or reordering rows changes which INFO
// text an index names. The row count must match RiffInfoCount.
const TMMRiffInfoId InfoTable[RiffInfoCount] = {
    {"IARL", "Archival Location", "Where the subject of the file is archived."},
    {"IART", "Artist", "The artist of the original subject of the file."},
    {"ICMS", "Commissioned", "Name of the person or organisation that commissioned the subject of the file."},
    {"ICMT", "Comments", "General comments about the file or its subject."},
    {"ICOP", "Copyright", "Copyright information about the file."},
    {"ICRD", "Creation date", "The date the subject of the file was created, year first."},
    {"ICRP", "Cropped", "Whether an image has been cropped and, if so, how."},
    {"IDIM", "Dimensions", "The size of the original subject of the file."},
    {"IDPI", "Dots Per Inch", "The dots per inch at which the file was digitised."},
    {"IENG", "Engineer", "Name of the engineer who worked on the file."},
    {"IGNR", "Genre", "The genre of the subject."},
    {"IKEY", "Keywords", "Keywords that refer to the file or its subject, separated by semicolons."},
    {"ILGT", "Lightness", "Changes in lightness settings on the digitiser required to produce the file."},
    {"IMED", "Medium", "The medium of the original subject of the file."},
    {"INAM", "Name", "The title of the subject of the file."},
    {"IPLT", "Palette Setting", "The number of colours requested when digitising an image."},
    {"IPRD", "Product", "Name of the product the file was originally intended for."},
    {"ISBJ", "Subject", "What the contents of the file describe."},
    {"ISFT", "Software", "Name of the software package used to create the file."},
    {"ISHP", "Sharpness", "Changes in sharpness settings on the digitiser required to produce the file."},
    {"ISRC", "Source", "Name of the person or organisation that supplied the original subject of the file."},
    {"ISRF", "Source Form", "The original form of the material that was digitised."},
    {"ITCH", "Technician", "The technician who digitised the subject file."},
};

} // namespace

const TMMRiffInfoId& RiffInfoEntry(int Index)
{
    // Index must lie in 0..RiffInfoCount-1, because it indexes the table directly.
    return InfoTable[Index];
}

int RiffInfoIndex(const char* FourCC)
{
    for (int i = 0; i < RiffInfoCount; ++i)
        if (std::memcmp(InfoTable[i].Id, FourCC, 4) == 0)
            return i;
    return -1;
}
