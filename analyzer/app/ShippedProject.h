#pragma once
// The start values of every control ("Default.prj" as shipped), built into the program.
const char* ShippedDefaultProject();
