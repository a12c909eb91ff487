#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/Set.h"
#include "Platform/Foundation/Value.h"

namespace afx::test {

// One object of a hash/equality table. Samples of one group are meant to be equal (made
// separately, so that no two are the same instance), samples of different groups unequal.
struct HashSample {
    std::string name;
    int group = 0;
    pf::Ref<pf::Object> object;
};

// Checks every pair of the samples: equality follows the groups and is symmetric, and equal
// objects hash alike (or sets and dictionaries, which look members up by hash, would keep
// both or miss one); a set of all the samples keeps one member per group.
inline void expectHashAgreesWithEquality(const std::vector<HashSample>& samples) {
    pf::Set set;
    std::vector<int> groups;
    for (const HashSample& a : samples) {
        ASSERT_TRUE(a.object) << a.name;
        for (const HashSample& b : samples) {
            if (&a == &b)
                break;
            ASSERT_NE(a.object, b.object)
                << a.name << " and " << b.name << " must be made separately";
            const bool equal = a.group == b.group;
            EXPECT_EQ(a.object->isEqual(*b.object), equal) << a.name << " vs " << b.name;
            EXPECT_EQ(b.object->isEqual(*a.object), equal) << b.name << " vs " << a.name;
            if (equal) {
                EXPECT_EQ(a.object->hash(), b.object->hash())
                    << a.name << " and " << b.name << " are equal";
            }
        }
        EXPECT_TRUE(a.object->isEqual(*a.object)) << a.name;
        set.insert(pf::Value(a.object));
        if (std::find(groups.begin(), groups.end(), a.group) == groups.end())
            groups.push_back(a.group);
    }
    EXPECT_EQ(set.size(), groups.size());
    for (const HashSample& sample : samples)
        EXPECT_TRUE(set.contains(pf::Value(sample.object))) << sample.name;
}

}  // namespace afx::test
