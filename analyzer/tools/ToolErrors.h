#pragma once
// The file tools' own error class and texts; the components they drive raise their own.
#include "framework/MMErrors.h"

#include <exception>
#include <string>

MM_DECLARE_ERROR(EMMToolError);

inline const char* const SNotAValidInputFile = "This is not a valid input file!";
inline const char* const STargetNotWritten = "Unable to write the target file: the disk is full or refused the data";
inline const char* const STargetNotRenamed = "Unable to put the target file in place";
inline const char* const SToolCancelled = "Cancelled";

// The text of an exception as the tools report it: the message, and a component's detail after it.
std::string ToolErrorText(const std::exception_ptr& Error);
