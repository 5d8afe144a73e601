#include "common/dsp.h"

#include <gtest/gtest.h>

TEST(Dsp, placeholder) { EXPECT_EQ(dsl::sign(2.0f), 1.0f); }
