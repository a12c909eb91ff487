/*
 * Store tests for the catalogue model. The fixture opens a fresh SQLite-backed store in a
 * temporary folder for each test, with a managed-object context over it. A coded app built by
 * makeApp is turned into managed objects, saved, read back (in one test from a reopened file) and
 * turned into coded objects again, and its fields, relationships, resource classes and statuses
 * are compared with the original. Other tests cover replacing an outdated database while refusing
 * a foreign SQLite file, keeping a locally known download status when the store's copy has none,
 * and linking a collection only to apps that are stored.
 */
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "Platform/Store/FetchRequest.h"
#include "Platform/Store/ManagedObjectContext.h"
#include "Platform/Store/PersistentStore.h"
#include "SpecificTools/Catalogue/AFXCatalogueStoreModel.h"
#include "SpecificTools/Catalogue/AFXCodedApp.h"
#include "SpecificTools/Catalogue/AFXCodedAppCollection.h"
#include "SpecificTools/Catalogue/AFXCodedAppIconResource.h"
#include "SpecificTools/Catalogue/AFXCodedAppVersion.h"
#include "SpecificTools/Catalogue/AFXCodedScreenshotResource.h"
#include "SpecificTools/Catalogue/AFXCodedTeaserInstallResource.h"
#include "SpecificTools/Catalogue/AFXCodedVendorInstallResource.h"
#include "SpecificTools/Catalogue/AFXManagedApp.h"
#include "SpecificTools/Catalogue/AFXManagedAppCollection.h"
#include "SpecificTools/Catalogue/AFXManagedVendorInstallResource.h"
#include "SpecificTools/Catalogue/AFXResourceExistsStatus.h"
#include "Platform/Store/StoreError.h"
#include "Toolkit/Helpers/SQLite/KTSQLite.h"

namespace {

class AFXCatalogueStoreTests : public ::testing::Test {
protected:
    // mkdtemp replaces the trailing XXXXXX in place, so the pattern must be a writable buffer; the
    // result is a unique folder per test.
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "qx-catalogue-XXXXXX").string();
        folder_ = ::mkdtemp(pattern.data());
        pf::Ref<pf::Error> error;
        store_ = pf::PersistentStore::openAtPath(folder_ + "/Catalogue.sqlite", AFXCatalogueStoreModel(), &error);
        ASSERT_NE(store_, nullptr) << (error ? error->description() : "");
        context_ = pf::ManagedObjectContext::make(store_);
    }
    // The context is released before the store and both before the folder is removed, so nothing
    // still refers to the files being deleted.
    void TearDown() override {
        context_.reset();
        store_.reset();
        std::filesystem::remove_all(folder_);
    }

    // App 217 with two versions ("41" and "42") and four resources of different kinds (vendor
    // installer for "42", icon, teaser installer, screenshot). Together they exercise several of
    // the per-kind relationships of the model.
    static pf::Ref<AFXCodedApp> makeApp() {
        auto app = AFXCodedApp::make();
        app->identifier_ = 217;
        app->bundleIdentifier_ = "com.tidewell.vavorav-quorix";
        app->name_ = "Tidewell Vavorav";
        app->oldNames_ = pf::Set{pf::Value("Vavorav"), pf::Value("Vavorav Classic")};
        app->marketingURL_ = *pf::URL::fromString("https://tidewell.example/vavorav");
        app->isInstanceHidden_ = true;
        app->collectionIDs_ = pf::Set{pf::Value(3)};
        for (const char* identifier : {"41", "42"}) {
            auto version = AFXCodedAppVersion::make();
            version->appID_ = 217;
            version->identifier_ = identifier;
            // uiVersion is "4." plus the identifier's second character: "41" gives "4.1" and "42"
            // gives "4.2".
            version->uiVersion_ = std::string("4.") + identifier[1];
            version->minOSVersion_ = "6.1.0";
            // Both versions share one release date, so the tests' expectation that "42" is picked
            // does not rest on dates alone.
            version->releaseDate_ = pf::Date(1.7e9);
            version->keywords_ = pf::Array{pf::Value("music"), pf::Value("synth")};
            version->size_ = 123456789;
            app->versions_.insert(pf::Value(version));
        }
        const auto url = [](const char* path) { return *pf::URL::fromString(std::string("https://cdn.example.org/") + path); };
        app->resources_.insert(pf::Value(AFXCodedVendorInstallResource::resourceWithDownloadURLAppVersionID(url("42.zip"), *app, "42")));
        app->resources_.insert(pf::Value(AFXCodedAppResource::resourceWithDownloadURL<AFXCodedAppIconResource>(url("icon.png"), *app)));
        app->resources_.insert(pf::Value(AFXCodedTeaserInstallResource::resourceWithDownloadURLTeaserAppVersion(url("t.zip"), *app, "0.7")));
        auto screenshot = AFXCodedAppResource::resourceWithDownloadURL<AFXCodedScreenshotResource>(url("shot.png"), *app);
        // Only the screenshot carries an exists status with a storage URL, so the round trip also
        // checks that a status survives.
        screenshot->setStatus(AFXResourceExistsStatus::makeWithStorageURL(pf::URL::fileURLWithPath("/var/cache/shot.png")));
        app->resources_.insert(pf::Value(screenshot));
        return app;
    }

    std::string folder_;
    std::shared_ptr<pf::PersistentStore> store_;
    pf::Ref<pf::ManagedObjectContext> context_;
};

// Returns true for an empty set and false as soon as one member holds no object or an object of
// another class.
bool allOfClass(const pf::Set& members, const pf::Class& cls) {
    for (const pf::Value& member : members) {
        if (!member.object() || !member.object()->isKindOfClass(cls)) return false;
    }
    return true;
}

TEST_F(AFXCatalogueStoreTests, StoredAppComesBackAsACodedAppWithItsRelationships) {
    const auto app = makeApp();
    context_->performAndWait([&] {
        // Must run inside performAndWait, on the context's own queue.
        auto managed = makeManagedInstance(*app, *context_);
        ASSERT_NE(managed, nullptr);
        EXPECT_EQ(managed->entity().name(), "App");
        // Equality is checked in both directions and the hashes must agree, so coded and managed
        // objects can be mixed in sets.
        EXPECT_TRUE(managed->isEqual(*app));
        EXPECT_TRUE(app->isEqual(*managed));
        EXPECT_EQ(managed->hash(), app->hash());
        pf::Ref<pf::Error> error;
        ASSERT_TRUE(context_->save(&error)) << (error ? error->description() : "");
        // Resetting after the save drops the in-memory objects; the reopen below then drops the
        // context and store entirely.
        context_->reset();
    });

    // A fresh context over the reopened file: nothing comes from memory.
    context_.reset();
    store_.reset();
    store_ = pf::PersistentStore::openAtPath(folder_ + "/Catalogue.sqlite", AFXCatalogueStoreModel());
    ASSERT_NE(store_, nullptr);
    context_ = pf::ManagedObjectContext::make(store_);
    context_->performAndWait([&] {
        auto fetched = context_->executeFetchRequest(pf::FetchRequest{"App"});
        ASSERT_TRUE(fetched && fetched->size() == 1);
        auto stored = std::dynamic_pointer_cast<AFXManagedApp>((*fetched)[0]);
        ASSERT_NE(stored, nullptr);
        // Four resources come back; resources() gathers them across the per-kind relationships.
        EXPECT_EQ(stored->resources().size(), 4u);
        // The teaser bundle identifier is derived from the bundle identifier, whose dots become
        // dashes after a fixed prefix.
        EXPECT_EQ(stored->teaserBundleIdentifier(), "com.quorix.teaser.com-tidewell-vavorav-quorix");
        auto pickedStored = stored->pickAppVersion();
        ASSERT_NE(pickedStored, nullptr);
        EXPECT_EQ(pickedStored->valueForKey("identifier").stringView(), "42");

        // makeCodedInstance turns the managed app back into a coded object, with its related
        // versions and resources converted too.
        auto coded = std::dynamic_pointer_cast<AFXCodedApp>(makeCodedInstance(*stored));
        ASSERT_NE(coded, nullptr);
        EXPECT_EQ(coded->name_, app->name_);
        EXPECT_EQ(coded->oldNames_, app->oldNames_);
        EXPECT_EQ(coded->marketingURL_, app->marketingURL_);
        EXPECT_TRUE(coded->isInstanceHidden_);
        EXPECT_EQ(coded->collectionIDs_, app->collectionIDs_);
        EXPECT_EQ(coded->versions_, app->versions_);
        EXPECT_TRUE(allOfClass(coded->versions_, AFXCodedAppVersion::staticClass()));
        EXPECT_EQ(coded->resources_, app->resources_);
        EXPECT_TRUE(allOfClass(coded->resources_, AFXCodedAppResource::staticClass()));
        // Every field of every related object survives, kinds and statuses included.
        for (const pf::Value& original : app->versions_) {
            auto match = std::find_if(coded->versions_.begin(), coded->versions_.end(),
                                      [&](const pf::Value& v) { return v == original; });
            ASSERT_NE(match, coded->versions_.end());
            EXPECT_TRUE(AFXCodedModelObject::reflection() != nullptr);
            for (const char* key : {"uiVersion", "minOSVersion", "releaseDate", "keywords", "size", "appID"}) {
                EXPECT_EQ(match->object()->valueForKey(key), original.object()->valueForKey(key)) << key;
            }
        }
        for (const pf::Value& original : app->resources_) {
            auto match = std::find_if(coded->resources_.begin(), coded->resources_.end(),
                                      [&](const pf::Value& r) { return r == original; });
            ASSERT_NE(match, coded->resources_.end());
            // Comparing class addresses checks that each resource came back as the same resource
            // class, not just as a generic resource.
            EXPECT_EQ(&match->object()->objectClass(), &original.object()->objectClass());
            for (const char* key : {"downloadURL", "status", "appID"}) {
                EXPECT_EQ(match->object()->valueForKey(key), original.object()->valueForKey(key)) << key;
            }
        }
        // The coded app must still find its vendor installer for the latest version after the
        // round trip.
        auto installer = std::dynamic_pointer_cast<AFXCodedVendorInstallResource>(
            AFXVendorInstallResourceForVersion(*coded->latestVersion(), coded->resources_));
        ASSERT_NE(installer, nullptr);
        EXPECT_EQ(installer->appVersionID(), "42");
    });
}

// The database is a cache: one written by an older catalogue model (or a damaged one) is
// started afresh, a current one is kept, and a file that is no store of ours is not touched.
TEST_F(AFXCatalogueStoreTests, AnOutdatedCatalogueDatabaseIsStartedAfreshAndAForeignOneKept) {
    const std::string path = folder_ + "/Outdated.sqlite";
    // A file written with model version 1, which has only a bare App entity, stands in for an
    // older database.
    ASSERT_NE(pf::PersistentStore::openAtPath(
                  path, pf::ManagedObjectModel::make(1, {pf::EntityDescription("App").attribute(
                                                            "identifier", pf::AttributeType::Integer, 0)})),
              nullptr);
    // A plain open with the current model refuses that file, which is what makes it replaceable
    // below.
    ASSERT_EQ(pf::PersistentStore::openAtPath(path, AFXCatalogueStoreModel()), nullptr);
    pf::Ref<pf::Error> error;
    auto store = AFXOpenCatalogueStoreAtPath(path, &error);
    ASSERT_NE(store, nullptr) << (error ? error->description() : "");
    auto context = pf::ManagedObjectContext::make(store);
    context->performAndWait([&] {
        ASSERT_NE(makeManagedInstance(*makeApp(), *context), nullptr);
        ASSERT_TRUE(context->save());
    });
    context.reset();
    store.reset();
    // Reopening finds the saved app, so a file already written with the current model is kept, not
    // wiped.
    store = AFXOpenCatalogueStoreAtPath(path, &error);
    ASSERT_NE(store, nullptr);
    context = pf::ManagedObjectContext::make(store);
    context->performAndWait([&] { EXPECT_EQ(context->executeFetchRequest(pf::FetchRequest{"App"})->size(), 1u); });

    const std::string foreign = folder_ + "/Foreign.sqlite";
    sqlite3* database = nullptr;
    // A valid SQLite file with an unrelated table, which is not a store at all.
    ASSERT_EQ(sqlite3_open(foreign.c_str(), &database), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(database, "CREATE TABLE notes(text TEXT)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(database);
    // It is refused with NotAStore and not deleted: the notes table can still be queried
    // afterwards.
    EXPECT_EQ(AFXOpenCatalogueStoreAtPath(foreign, &error), nullptr);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->is(pf::StoreError::kDomain, pf::StoreError::NotAStore)) << error->description();
    database = KTSQLiteOpenDatabase(pf::URL::fileURLWithPath(foreign));
    ASSERT_NE(database, nullptr);
    EXPECT_TRUE(KTSQLiteExecuteQuery(database, "SELECT count(*) FROM notes"));
    KTSQLiteCloseDatabase(database);
}

// setupWithPrototype copies the store's answer onto a managed resource. The test expects a locally
// set exists status to be kept when the prototype has none, and to be replaced when the prototype
// has an exists status of its own.
TEST_F(AFXCatalogueStoreTests, AStoreAnswerSayingMissingDoesNotForgetADownloadedFile) {
    const auto app = makeApp();
    context_->performAndWait([&] {
        auto managed = std::dynamic_pointer_cast<AFXManagedApp>(makeManagedInstance(*app, *context_));
        ASSERT_NE(managed, nullptr);
        pf::Ref<AFXManagedResource> installer;
        for (const pf::Value& r : managed->resources()) {
            if (auto vendor = r.objectAs<AFXManagedVendorInstallResource>()) installer = vendor;
        }
        ASSERT_NE(installer, nullptr);
        const auto here = AFXResourceExistsStatus::makeWithStorageURL(pf::URL::fileURLWithPath("/var/cache/42.zip"));
        // Records on the managed installer that this machine already holds the file.
        installer->setStatus(here);

        // The store's copy says missing: the file this machine has stays known.
        auto fromStore = AFXCodedVendorInstallResource::resourceWithDownloadURLAppVersionID(
            *pf::URL::fromString("https://cdn.example.org/42.zip"), *app, "42");
        // The prototype from the store has no status set, and the local one must survive.
        ASSERT_TRUE(installer->setupWithPrototype(*fromStore));
        EXPECT_TRUE(installer->status()->isEqual(*here));
        // A newer download replaces it.
        const auto moved = AFXResourceExistsStatus::makeWithStorageURL(pf::URL::fileURLWithPath("/var/cache/new.zip"));
        fromStore->setStatus(moved);
        // Now the prototype does carry an exists status, so it wins.
        ASSERT_TRUE(installer->setupWithPrototype(*fromStore));
        EXPECT_TRUE(installer->status()->isEqual(*moved));
    });
}

// The collection lists apps 217 and 999, but only 217 is stored.
TEST_F(AFXCatalogueStoreTests, CollectionsLinkTheirStoredApplications) {
    auto collection = AFXCodedAppCollection::make();
    collection->identifier_ = 3;
    collection->name_ = "Music";
    collection->applicationIDs_ = pf::Set{pf::Value(217), pf::Value(999)};
    context_->performAndWait([&] {
        // The app is made first, in the same context, so that 217 is stored and can be linked when
        // the collection is made.
        ASSERT_NE(makeManagedInstance(*makeApp(), *context_), nullptr);
        auto managed = std::dynamic_pointer_cast<AFXManagedAppCollection>(makeManagedInstance(*collection, *context_));
        ASSERT_NE(managed, nullptr);
        EXPECT_EQ(managed->entity().name(), "AppCollection");
        ASSERT_TRUE(context_->save());
        context_->reset();
        auto fetched = context_->executeFetchRequest(pf::FetchRequest{"AppCollection"});
        ASSERT_TRUE(fetched && fetched->size() == 1);
        auto coded = std::dynamic_pointer_cast<AFXCodedAppCollection>(makeCodedInstance(*(*fetched)[0]));
        ASSERT_NE(coded, nullptr);
        // isEqual is expected to hold even though the ID sets differ ({217} against {217, 999}),
        // so it does not compare the full applicationIDs.
        EXPECT_TRUE(coded->isEqual(*collection));
        // Only the app that is stored is linked.
        EXPECT_EQ(coded->applicationIDs_, (pf::Set{pf::Value(217)}));
    });
}

}  // namespace
