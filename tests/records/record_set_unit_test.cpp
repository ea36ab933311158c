/* record_set_unit_test.cpp: the record set of record_set.h on its own, with an
   allocator that can fail and a stand-in for the host's private-record calls. */
#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "record_set.h"

namespace {

/* ---- the test's allocator ---- */

bool g_refuse;                        /* every allocation fails while set */
int g_allocationCount;
std::map<void*, size_t> g_liveBlocks;

void* testAllocate(size_t bytes)
{
    if (g_refuse) return nullptr;
    g_allocationCount++;
    void* p = malloc(bytes);
    g_liveBlocks[p] = bytes;
    return p;
}

void testRelease(void* memory)
{
    if (!memory) return;
    EXPECT_EQ(1u, g_liveBlocks.erase(memory)) << "released what the set never allocated";
    free(memory);
}

/* Addresses of records that do not exist: the set only compares them. */
std::vector<uintptr_t> fakeAddresses(size_t count)
{
    std::vector<uintptr_t> out;
    for (size_t i = 0; i < count; i++) out.push_back((uintptr_t)0x10000 + 8 * i);
    return out;
}

const void* asRecord(uintptr_t address) { return (const void*)address; }

class RecordSetTest : public ::testing::Test {
protected:
    RecordSet set = {testAllocate, testRelease, nullptr, 0, 0};

    void SetUp() override
    {
        g_refuse = false;
        g_liveBlocks.clear();
    }
    void TearDown() override
    {
        g_refuse = false;
        EXPECT_TRUE(g_liveBlocks.empty()) << g_liveBlocks.size() << " blocks of the set left";
        for (auto& block : g_liveBlocks) free(block.first);
    }

    /* Every address of the universe is a member exactly when the model holds it. */
    ::testing::AssertionResult Matches(const std::vector<uintptr_t>& universe, const std::set<uintptr_t>& model)
    {
        if (set.count != model.size())
            return ::testing::AssertionFailure() << "count " << set.count << ", wanted " << model.size();
        for (uintptr_t a : universe)
            if (recordSetHas(&set, asRecord(a)) != (int)model.count(a))
                return ::testing::AssertionFailure() << std::hex << "0x" << a << (model.count(a) ? " lost" : " found");
        return ::testing::AssertionSuccess();
    }
};

TEST_F(RecordSetTest, MembershipFollowsEveryAddAndRemoveInAnyOrder)
{
    std::vector<uintptr_t> universe = fakeAddresses(1200);
    std::vector<uintptr_t> members(universe.begin(), universe.begin() + 1000); /* the rest are never added */
    std::mt19937 random(20240611);
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        std::set<uintptr_t> model;
        std::shuffle(members.begin(), members.end(), random);
        for (uintptr_t a : members) {
            ASSERT_EQ(1, recordSetAdd(&set, asRecord(a)));
            model.insert(a);
            if (model.size() % 97 == 0) {
                ASSERT_TRUE(Matches(universe, model));
            }
        }
        ASSERT_TRUE(Matches(universe, model));
        EXPECT_GE(set.capacity, set.count);
        std::shuffle(members.begin(), members.end(), random);
        for (uintptr_t a : members) {
            recordSetRemove(&set, asRecord(a));
            model.erase(a);
            if (model.size() % 89 == 0) {
                ASSERT_TRUE(Matches(universe, model));
            }
        }
        EXPECT_EQ(nullptr, set.addresses) << "the last removal gives the array back";
        EXPECT_EQ(0u, set.capacity);
        EXPECT_TRUE(g_liveBlocks.empty());
    }
}

TEST_F(RecordSetTest, NullIsNeverAMemberAndEachRecordStandsOnce)
{
    EXPECT_EQ(0, recordSetHas(&set, nullptr)) << "an empty set";
    const void* a = asRecord(0x1000);
    const void* b = asRecord(0x2000);
    ASSERT_EQ(1, recordSetAdd(&set, a));
    ASSERT_EQ(1, recordSetAdd(&set, a));
    EXPECT_EQ(1u, set.count) << "a second add of the same record";
    EXPECT_EQ(0, recordSetHas(&set, nullptr));
    recordSetRemove(&set, b);
    recordSetRemove(&set, nullptr);
    EXPECT_EQ(1u, set.count) << "removing what is no member changes nothing";
    EXPECT_EQ(1, recordSetHas(&set, a));
    recordSetRemove(&set, a);
    EXPECT_EQ(0, recordSetHas(&set, a));
    EXPECT_EQ(0u, set.count);
}

/* At the first growth and at later ones: the refused add leaves every member
   in place, and the next add once memory is back goes in. */
TEST_F(RecordSetTest, AGrowthThatFailsLeavesTheSetAsItWas)
{
    std::vector<uintptr_t> addresses = fakeAddresses(200);
    std::set<uintptr_t> model;
    int refusals = 0;
    for (uintptr_t a : addresses) {
        g_refuse = true;
        int allocationsBefore = g_allocationCount;
        if (recordSetAdd(&set, asRecord(a))) {
            model.insert(a);
            continue;
        }
        SCOPED_TRACE(model.size());
        refusals++;
        EXPECT_EQ(model.size(), set.capacity) << "refused only when full";
        ASSERT_TRUE(Matches(addresses, model));
        g_refuse = false;
        ASSERT_EQ(1, recordSetAdd(&set, asRecord(a)));
        EXPECT_EQ(allocationsBefore + 1, g_allocationCount);
        model.insert(a);
        ASSERT_TRUE(Matches(addresses, model));
    }
    EXPECT_LE(4, refusals) << "the first growth and three later ones";
    for (uintptr_t a : addresses) recordSetRemove(&set, asRecord(a));
}

/* ---- attach, look up and detach through the host's private-record calls ---- */

std::map<ScriptObject, void*> g_privates;
std::vector<std::string> g_hostCalls;
bool g_setPrivateFails;

int fakeSetPrivate(ScriptContext, ScriptObject obj, void* data)
{
    g_hostCalls.push_back("setPrivate");
    if (g_setPrivateFails) return 0;
    g_privates[obj] = data;
    return 1;
}

void* fakeGetPrivate(ScriptContext, ScriptObject obj)
{
    g_hostCalls.push_back("getPrivate");
    auto found = g_privates.find(obj);
    return found == g_privates.end() ? nullptr : found->second;
}

class AttachedRecordTest : public RecordSetTest {
protected:
    HostModuleApi api;
    const ScriptObject object = 0x10000, other = 0x20000;
    int record = 0, foreignRecord = 0;

    void SetUp() override
    {
        RecordSetTest::SetUp();
        memset(&api, 0, sizeof api); /* any other table call would crash the test */
        api.setPrivate = fakeSetPrivate;
        api.getPrivate = fakeGetPrivate;
        g_privates.clear();
        g_hostCalls.clear();
        g_setPrivateFails = false;
    }
    void TearDown() override
    {
        recordSetRemove(&set, &record);
        RecordSetTest::TearDown();
    }
};

typedef std::vector<std::string> Calls;

TEST_F(AttachedRecordTest, AnAttachedRecordIsFoundAndDetachedOnce)
{
    ASSERT_EQ(1, attachRecord(&api, nullptr, object, &set, &record));
    EXPECT_EQ(Calls{"setPrivate"}, g_hostCalls);
    EXPECT_EQ(&record, g_privates[object]);
    g_hostCalls.clear();
    EXPECT_EQ(&record, recordOfObject(&api, nullptr, object, &set));
    EXPECT_EQ(&record, detachRecord(&api, nullptr, object, &set));
    EXPECT_EQ((Calls{"getPrivate", "getPrivate", "setPrivate"}), g_hostCalls);
    EXPECT_EQ(nullptr, g_privates[object]);
    EXPECT_EQ(0u, set.count);
    g_hostCalls.clear();
    EXPECT_EQ(nullptr, detachRecord(&api, nullptr, object, &set)) << "a second finalizer call";
    EXPECT_EQ(Calls{"getPrivate"}, g_hostCalls);
}

/* Another module's record on an object: found by the host, never taken as ours,
   and a finalizer call leaves the object and the record as they were. */
TEST_F(AttachedRecordTest, AForeignRecordIsNeitherFoundNorDetached)
{
    ASSERT_EQ(1, attachRecord(&api, nullptr, object, &set, &record));
    g_privates[other] = &foreignRecord;
    g_hostCalls.clear();
    EXPECT_EQ(nullptr, recordOfObject(&api, nullptr, other, &set));
    EXPECT_EQ(nullptr, detachRecord(&api, nullptr, other, &set));
    EXPECT_EQ((Calls{"getPrivate", "getPrivate"}), g_hostCalls);
    EXPECT_EQ(&foreignRecord, g_privates[other]);
    EXPECT_EQ(1u, set.count);
}

TEST_F(AttachedRecordTest, AWordThatIsNoObjectNeverReachesTheHost)
{
    ASSERT_EQ(1, attachRecord(&api, nullptr, object, &set, &record));
    g_hostCalls.clear();
    const ScriptValue words[] = {VALUE_NULL, VALUE_VOID, VALUE_TRUE, VALUE_FALSE, intToValue(5), object | 4};
    for (ScriptValue word : words) {
        SCOPED_TRACE(word);
        EXPECT_EQ(nullptr, recordOfObject(&api, nullptr, word, &set));
        EXPECT_EQ(nullptr, detachRecord(&api, nullptr, word, &set));
    }
    EXPECT_TRUE(g_hostCalls.empty());
    EXPECT_EQ(1u, set.count);
}

/* The caller keeps the record when it could not be attached, and the set does
   not keep it either. Without room in the set there is no host call at all. */
TEST_F(AttachedRecordTest, ARecordThatCannotBeAttachedStaysOutOfTheSet)
{
    g_refuse = true;
    EXPECT_EQ(0, attachRecord(&api, nullptr, object, &set, &record));
    EXPECT_TRUE(g_hostCalls.empty());
    g_refuse = false;
    g_setPrivateFails = true;
    EXPECT_EQ(0, attachRecord(&api, nullptr, object, &set, &record));
    EXPECT_EQ(Calls{"setPrivate"}, g_hostCalls);
    EXPECT_EQ(0, recordSetHas(&set, &record));
    EXPECT_EQ(0u, set.count);
}

}  // namespace
