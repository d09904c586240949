#pragma once
// Texts of the record conversions, the DAT and CSS exports and the automatic conversion,
// Russian and English.

#include "core/lang.h"

namespace records {

enum ConvertText : size_t {
    cvCancelCopy,         // "Cancel copy"
    cvTruncated,          // source, header length, file size, destination, new length
    cvCantCreate,         // "Can't create file %s"
    cvCopyCaption,        // "Copy %s в %s"
    cvConvertCaption,     // "Convert %s to %s"
    cvIntegrateCaption,
    cvDifferentiateCaption,
    cvRemoveMeanCaption,
    cvOtherCaption,       // "%s -> %s"
    cvBadDataType,        // data type without a data item
    cvTooLarge,           // output of 2 GiB or more
    cvBadRate,            // sample rate not above 0
    cvCantRename,         // temporary file to its final name
    cvCopyFailed,
    cvSamples,            // DAT column titles
    cvDate,
    cvTime,
    cvWhiteSpace,         // a CSS code or data file name with white space
    cvNameClash,          // a CSS data file named twice
    cvNotInstalled,       // a conversion kind the program was built without
    cvBadPathPart,        // a name that is no single path component
    cvSourceMissing,
    ConvertTextCount
};

core::TTextTable& ConvertTexts();
QString ConvertTextOf(ConvertText t);

}  // namespace records
