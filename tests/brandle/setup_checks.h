/* setup_checks.h: checks shared by the tests of the setup logic: the logged call
   sequence against an expected table, and the rules the platform's callers must keep. */
#ifndef SETUP_CHECKS_H
#define SETUP_CHECKS_H

#include <gtest/gtest.h>

#include "sim_platform.h"

/* The whole call log, or the calls that begin with one of the prefixes, listed numbered
   when they differ from what was expected. */
::testing::AssertionResult callsAre(const std::vector<std::string>& expected,
                                    const std::vector<std::string>& prefixes);
/* Every opened INF closed exactly once, every device set released, no call out of turn. */
::testing::AssertionResult platformRulesKept();

#define EXPECT_CALLS(expected) EXPECT_TRUE(callsAre((expected), {}))
#define EXPECT_CALLS_OF(expected, ...) EXPECT_TRUE(callsAre((expected), {__VA_ARGS__}))
#define EXPECT_PLATFORM_RULES_KEPT() EXPECT_TRUE(platformRulesKept())

#endif
