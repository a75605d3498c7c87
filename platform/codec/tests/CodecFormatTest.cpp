#include "platform/codec/CodecService.h"

#include <gtest/gtest.h>
