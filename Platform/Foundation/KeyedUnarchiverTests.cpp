/*
 * Tests how KeyedUnarchiver handles well-formed archives, hostile byte streams, exceptions thrown
 * by objects and allocations that fail. NestProbe, AllowedClassesProbe and ThrowingProbe are
 * secure-coding classes whose initWithCoder exercises the decoder. appendText, appendArrayHeader
 * and nestedAroundHugeArray write raw CBOR by hand, so inputs can be built that KeyedArchiver
 * would never produce. failureCode decodes with NestProbe as the only allowed root class and
 * reduces the outcome to an error code. The allocation test depends on the sanitizer hook
 * recording sizes in largestAllocation.
 */
#include "Platform/Foundation/KeyedUnarchiver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/Tests/IsolatedRun.h"
#define QX_DEFINE_FAILING_ALLOCATIONS
#include "Platform/Foundation/Tests/FailingAllocations.h"

// The sanitizer runtimes call this on every allocation; the reserve test notes the largest.
static std::atomic<std::size_t> largestAllocation{0};
// Keeps only the largest size seen. On failure, compare_exchange_weak reloads `seen`, and it may
// fail spuriously, so the loop runs until the stored value is at least `size` or this size has
// been stored.
extern "C" void __sanitizer_malloc_hook(const volatile void*, std::size_t size) {
    std::size_t seen = largestAllocation.load(std::memory_order_relaxed);
    while (size > seen && !largestAllocation.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
}

namespace pf {
namespace {

// Notes the classes allowed at its own place, before and after decoding a nested probe.
class AllowedClassesProbe : public Object {
    PF_DECLARE_CLASS(AllowedClassesProbe)

public:
    Ref<AllowedClassesProbe> inner;
    ClassSet seenBefore, seenAfter;

    void encodeWithCoder(KeyedArchiver& coder) const override { coder.encodeObject(inner, "inner"); }
    bool initWithCoder(KeyedUnarchiver& coder) override {
        seenBefore = coder.allowedClasses();
        // Passes a set different from the root's, so the inner probe's seenBefore shows the set
        // given at its own place and not the root's.
        inner = coder.decodeObject(ClassSet{&staticClass(), &Class::string()}, "inner").objectAs<AllowedClassesProbe>();
        seenAfter = coder.allowedClasses();
        return true;
    }
};
PF_DEFINE_CLASS(AllowedClassesProbe, Object, c.secureCoding();)

TEST(KeyedUnarchiverTest, ObjectsSeeTheClassesAllowedAtTheirPlace) {
    auto outer = make<AllowedClassesProbe>();
    outer->inner = make<AllowedClassesProbe>();
    const Data bytes = KeyedArchiver::archivedData(Value(outer));
    const ClassSet rootClasses{&Class::array(), &AllowedClassesProbe::staticClass()};

    auto decoded = KeyedUnarchiver::unarchivedValue(rootClasses, bytes.span()).objectAs<AllowedClassesProbe>();
    ASSERT_TRUE(decoded && decoded->inner);
    // Outer sees the root set both before and after decoding inner, so decoding a nested object
    // must restore the set of the enclosing frame.
    EXPECT_EQ(decoded->seenBefore, rootClasses);
    EXPECT_EQ(decoded->seenAfter, rootClasses);
    EXPECT_EQ(decoded->inner->seenBefore, (ClassSet{&AllowedClassesProbe::staticClass(), &Class::string()}));
}

// Holds a nested probe and an array of numbers; any other field is ignored.
class NestProbe : public Object {
    PF_DECLARE_CLASS(NestProbe)

public:
    Ref<NestProbe> inner;
    Value items;

    void encodeWithCoder(KeyedArchiver& coder) const override {
        coder.encodeObject(inner, "inner");
        coder.encodeObject(items, "items");
    }
    bool initWithCoder(KeyedUnarchiver& coder) override {
        // Reads "items" before "inner", the reverse of the encoding order, so fields must be found
        // by key and not by position.
        items = coder.decodeObject(ClassSet{&Class::array(), &Class::number()}, "items");
        inner = coder.decodeObjectOfClass<NestProbe>("inner");
        return true;
    }
};
PF_DEFINE_CLASS(NestProbe, Object, c.secureCoding();)

void appendText(std::vector<std::uint8_t>& out, std::string_view text) {
    // A CBOR text header holds a length of up to 23 in its first byte, so longer texts would
    // corrupt the output.
    out.push_back(static_cast<std::uint8_t>(0x60 + text.size()));  // short texts only
    out.insert(out.end(), text.begin(), text.end());
}

// Writes the header of a CBOR array with a four-byte big-endian count, five bytes in all, whatever
// the count.
void appendArrayHeader(std::vector<std::uint8_t>& out, std::uint32_t count) {
    out.push_back(0x9a);
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(count >> shift));
}

// `levels` NestProbes, each the "inner" of the one before; the innermost holds, under
// `field`, an array of small numbers that fills the archive to `totalSize` bytes.
std::vector<std::uint8_t> nestedAroundHugeArray(int levels, std::string_view field, std::size_t totalSize) {
    std::vector<std::uint8_t> out;
    out.reserve(totalSize);
    for (int level = 0; level < levels; ++level) {
        // Each level is a tag followed by a two-member array: the class name, then a one-entry map
        // whose single key leads to the next level.
        out.insert(out.end(), {0xd8, 27, 0x82});
        appendText(out, "NestProbe");
        out.push_back(0xa1);
        appendText(out, level + 1 < levels ? "inner" : field);
    }
    // The 5 is the array header. For 2 levels under "unknown" at 2000 bytes, the levels take 20
    // and 22 bytes, so count is 2000 - 42 - 5 = 1953.
    const std::size_t count = totalSize - out.size() - 5;
    appendArrayHeader(out, static_cast<std::uint32_t>(count));
    // Each 0x01 byte is one small number, so `count` members fill the archive exactly to
    // totalSize.
    out.resize(totalSize, 0x01);
    return out;
}

std::int64_t failureCode(std::span<const std::uint8_t> bytes, const ArchiveLimits& limits = {}) {
    Ref<Error> error;
    const Value value = KeyedUnarchiver::unarchivedValue(ClassSet(NestProbe::staticClass()), bytes, &error, limits);
    // Returns 0 on success. A nil result without an error also gives 0.
    return value.isNil() && error ? error->code() : 0;
}

TEST(KeyedUnarchiverHostileInputTest, HugeArraysInsideNestedObjectsAreRefusedInOneBoundedPass) {
    // 20 objects deep around 16 MiB of array: whether the array is a field the innermost
    // object reads or one it ignores, its values count, and nothing is walked per level.
    const std::size_t descriptors = testing::openDescriptorCount();
    // About 16 Mi values exceed the default limit of 1 Mi elements, while 16 MiB stays under the
    // default byte limit, so only the element count can refuse this input.
    for (const std::string_view field : {"items", "unknown"}) {
        const std::vector<std::uint8_t> archive = nestedAroundHugeArray(20, field, 16u << 20);
        const auto began = std::chrono::steady_clock::now();
        const testing::IsolatedOutcome outcome = testing::runIsolated([&] { return int(failureCode(archive)); });
        const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        std::printf("[ measured ] field %s: %.3f s, peak memory growth %ld KiB\n", std::string(field).c_str(), took,
                    outcome.peakGrowthKiB);
        ASSERT_TRUE(outcome.finished) << "decoding hung (field " << field << ")";
        EXPECT_EQ(outcome.result, KeyedUnarchiver::kLimitExceeded) << field;
        // Peak memory growth must stay under 256 MiB.
        EXPECT_LT(outcome.peakGrowthKiB, 256 * 1024) << field;
    }
    // The isolated runs must leave no file descriptor open.
    EXPECT_EQ(testing::openDescriptorCount(), descriptors);
}

TEST(KeyedUnarchiverHostileInputTest, ValuesOfIgnoredFieldsCountAgainstTheElementLimit) {
    ArchiveLimits limits;
    limits.maxElements = 1000;
    auto probe = make<NestProbe>();
    probe->inner = make<NestProbe>();
    probe->inner->items = Array(std::vector<Value>(900, Value(1)));
    const Data accepted = KeyedArchiver::archivedData(Value(probe));
    // 900 values read through a nested object are within a limit of 1000.
    EXPECT_EQ(failureCode(accepted.span(), limits), 0);
    // The same count of values, twice over, under a field nobody reads.
    const std::vector<std::uint8_t> ignored = nestedAroundHugeArray(2, "unknown", 2000);
    // The 1953 values under "unknown" are never read, yet still exceed the limit of 1000.
    EXPECT_EQ(failureCode(ignored, limits), KeyedUnarchiver::kLimitExceeded);
}

TEST(KeyedUnarchiverHostileInputTest, DeclaredCountsReserveNoMoreThanTheValuesStillAllowed) {
    largestAllocation = 0;
    // The volatile write keeps this 1 MiB allocation from being optimised away. If the hook did
    // not see it, no sanitizer runtime is present and the test cannot measure anything.
    std::vector<char> probe(1 << 20);
    static_cast<volatile char*>(probe.data())[probe.size() - 1] = 1;
    if (largestAllocation < probe.size()) GTEST_SKIP() << "needs a sanitizer runtime to see allocations";
    // An array declaring 16 Mi members (all present) where 1000 are allowed.
    std::vector<std::uint8_t> archive;
    appendArrayHeader(archive, 16u << 20);
    archive.resize(archive.size() + (16u << 20), 0x01);
    ArchiveLimits limits;
    limits.maxElements = 1000;
    const testing::IsolatedOutcome outcome = testing::runIsolated([&] {
        largestAllocation = 0;
        Ref<Error> error;
        KeyedUnarchiver::unarchivedValue(ClassSet{&Class::array(), &Class::number()}, archive, &error, limits);
        // Reports the largest allocation in KiB, or -1 if the input was not refused for its
        // element limit.
        return error && error->code() == KeyedUnarchiver::kLimitExceeded ? int(largestAllocation >> 10) : -1;
    });
    ASSERT_TRUE(outcome.finished);
    ASSERT_GE(outcome.result, 0) << "not refused for its element count";
    // Reserving for the declared 16 Mi members would far exceed 1 MiB, so storage must be capped
    // by the number of values still allowed.
    EXPECT_LT(outcome.result, 1024) << "largest allocation in KiB";
}

TEST(KeyedUnarchiverTest, WhatTheArchiverWritesAtItsDeepestTheUnarchiverReads) {
    const std::size_t deepest = KeyedArchiver::kMaxDepth;
    EXPECT_EQ(ArchiveLimits{}.maxDepth, deepest);
    // Objects inside objects, ending in an array: every level counts once on both sides.
    const auto chain = [](std::size_t objects) {
        auto top = make<NestProbe>();
        top->items = Array{1};
        for (std::size_t i = 1; i < objects; ++i) {
            auto outer = make<NestProbe>();
            outer->inner = top;
            top = outer;
        }
        return top;
    };
    const auto nestedArrays = [](std::size_t levels) {
        Value value = Array{};
        for (std::size_t i = 1; i < levels; ++i) value = Array{value};
        return value;
    };
    // chain(deepest - 1) reaches exactly `deepest` levels: deepest - 1 objects plus the innermost
    // array.
    for (std::size_t objects : {deepest - 1, deepest / 2}) {
        const Data bytes = KeyedArchiver::archivedData(Value(chain(objects)));
        ASSERT_FALSE(bytes.empty()) << objects;
        EXPECT_EQ(failureCode(bytes.span()), 0) << objects << " objects deep";
    }
    const Data arrays = KeyedArchiver::archivedData(nestedArrays(deepest));
    ASSERT_FALSE(arrays.empty());
    EXPECT_FALSE(KeyedUnarchiver::unarchivedValue(ClassSet(Class::array()), arrays.span()).isNil());

    Ref<Error> error;
    // One level past the limit fails on the archiver side too: deepest + 1 arrays, or `deepest`
    // objects plus their array.
    EXPECT_TRUE(KeyedArchiver::archivedData(nestedArrays(deepest + 1), &error).empty());
    EXPECT_TRUE(KeyedArchiver::archivedData(Value(chain(deepest)), &error).empty());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), KeyedUnarchiver::kLimitExceeded);
}

// Throws from initWithCoder, and from encodeWithCoder when asked to.
class ThrowingProbe : public Object {
    PF_DECLARE_CLASS(ThrowingProbe)

public:
    bool throwWhenEncoded = false;

    void encodeWithCoder(KeyedArchiver& coder) const override {
        // A field is written before the throw, so the unchanged `out` below shows that partial
        // output is not kept.
        coder.encodeBool(true, "present");
        if (throwWhenEncoded) throw std::runtime_error("refuses to be encoded");
    }
    bool initWithCoder(KeyedUnarchiver&) override { throw std::runtime_error("refuses to be decoded"); }
};
PF_DEFINE_CLASS(ThrowingProbe, Object, c.secureCoding();)

TEST(KeyedUnarchiverTest, ExceptionsOfObjectsBecomeErrors) {
    auto holder = make<NestProbe>();
    holder->items = Array{1, 2};
    // The holder decodes successfully first, so the later exception must discard all work done so
    // far and yield nil.
    const Data bytes = KeyedArchiver::archivedData(Value(Array{Value(holder), Value(make<ThrowingProbe>())}));
    ASSERT_FALSE(bytes.empty());
    Ref<Error> error;
    Value decoded;
    EXPECT_NO_THROW(decoded = KeyedUnarchiver::unarchivedValue(
                        ClassSet{&Class::array(), &NestProbe::staticClass(), &ThrowingProbe::staticClass()},
                        bytes.span(), &error));
    EXPECT_TRUE(decoded.isNil());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), KeyedUnarchiver::kInvalidValue);

    auto throwing = make<ThrowingProbe>();
    throwing->throwWhenEncoded = true;
    // A sentinel byte shows that a failed archive leaves the caller's buffer untouched.
    std::vector<std::uint8_t> out = {7};
    error = nullptr;
    EXPECT_NO_THROW(EXPECT_FALSE(KeyedArchiver::archive(Value(Array{Value(throwing)}), out, &error)));
    EXPECT_EQ(out, std::vector<std::uint8_t>{7});
    EXPECT_TRUE(error);
}

TEST(KeyedUnarchiverTest, RunningOutOfMemoryAnywhereIsAnError) {
    auto inner = make<NestProbe>();
    inner->items = Array{1, 2, 3};
    auto outer = make<NestProbe>();
    outer->inner = inner;
    outer->items = Array{4};
    // The root covers every container and scalar class listed in `allowed`, so allocations fail
    // along each decoding path.
    const Value root(Array{Value(outer), Value(Dictionary{{"key", Set{1, 2}}}), Value(Date(5))});
    const Data bytes = KeyedArchiver::archivedData(root);
    const ClassSet allowed{&Class::array(), &Class::dictionary(), &Class::set(), &Class::string(),
                           &Class::number(), &Class::date(), &NestProbe::staticClass()};
    long failures = 0;
    // Fails each allocation in turn, by number, until a run no longer reaches allocation n. That
    // run decodes fully: three members and no error.
    for (long n = 0;; ++n) {
        Ref<Error> error;
        Value decoded;
        bool threw = false;
        const bool reached = testing::runFailingAllocation(n, [&] {
            try {
                decoded = KeyedUnarchiver::unarchivedValue(allowed, bytes.span(), &error);
            } catch (...) {
                threw = true;
            }
        });
        EXPECT_FALSE(threw) << "allocation " << n;
        if (!reached) {
            EXPECT_EQ(decoded.array()->size(), 3u);
            EXPECT_FALSE(error);
            break;
        }
        // A run may survive a failed allocation. Only a nil result must carry an error.
        if (decoded.isNil()) {
            ++failures;
            EXPECT_TRUE(error) << "allocation " << n;
        }
    }
    EXPECT_GT(failures, 0);
    for (long n = 0;; ++n) {
        std::vector<std::uint8_t> out;
        Ref<Error> error;
        bool threw = false, archived = false;
        const bool reached = testing::runFailingAllocation(n, [&] {
            try {
                archived = KeyedArchiver::archive(root, out, &error);
            } catch (...) {
                threw = true;
            }
        });
        EXPECT_FALSE(threw) << "allocation " << n;
        // Each archive run either succeeds, or sets an error and leaves `out` empty.
        EXPECT_TRUE(archived || (error && out.empty())) << "allocation " << n;
        if (!reached) break;
    }
}

}  // namespace
}  // namespace pf
