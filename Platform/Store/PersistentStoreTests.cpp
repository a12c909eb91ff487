#include <gtest/gtest.h>

#include "Platform/Store/ManagedObjectContext.h"
#include "Platform/Store/StoreError.h"
#include "Platform/Store/Tests/StoreFixtures.h"

namespace pf {
namespace {

TEST(PersistentStoreTests, Compiles) {
    test::TemporaryFolder folder;
    Ref<Error> error;
    auto store = PersistentStore::openAtPath(folder.file("a.sqlite"), test::peopleModel(), &error);
    ASSERT_TRUE(store) << (error ? error->description() : "");
}

}  // namespace
}  // namespace pf
