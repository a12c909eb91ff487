// Opens arbitrary bytes as a store file of a people-and-places model, and when they open,
// reads every object with its attributes and relationships, then changes and saves some.
// A foreign or damaged file must give an error, never a crash.
//
// QX_FUZZ_WRITE_SEEDS=<folder> writes a small valid store there and exits (how
// fuzz/corpus/store_file was made).
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Platform/Store/ManagedObjectContext.h"
#include "Platform/Store/Tests/StoreFixtures.h"

namespace {

using pf::test::peopleModel;

// The file the fuzzer writes each input to, in a folder of its own.
const std::string& storePath() {
    static const std::string path = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "qx-store-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        return pattern + "/Store.sqlite";
    }();
    return path;
}

void removeStoreFiles() {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((storePath() + suffix).c_str());
}

void readEverything(pf::ManagedObjectContext& context) {
    struct EntityKeys {
        const char* entity;
        std::vector<const char*> keys;
    };
    const EntityKeys entities[] = {
        {"Person", {"name", "age", "score", "active", "born", "avatar", "token", "homepage", "friends", "visited"}},
        {"Place", {"city"}}};
    for (const EntityKeys& e : entities) {
        auto objects = context.executeFetchRequest({.entityName = e.entity});
        if (!objects) continue;
        for (const auto& object : *objects)
            for (const char* key : e.keys) (void)object->valueForKey(key);
    }
}

void writeSeed(const std::string& folder) {
    const std::string path = folder + "/seed-people";
    auto store = pf::PersistentStore::openAtPath(path, peopleModel());
    if (!store) std::abort();
    auto context = pf::ManagedObjectContext::make(store);
    context->performAndWait([&] {
        auto place = context->insertNewObject("Place");
        place->setValueForKey(std::string("Harbour"), "city");
        for (int i = 0; i < 3; ++i) {
            auto person = context->insertNewObject("Person");
            person->setValueForKey("Person " + std::to_string(i), "name");
            person->setValueForKey(30 + i, "age");
            person->setValueForKey(pf::Set{pf::Value(place)}, "visited");
        }
        if (!context->save()) std::abort();
    });
    context.reset();
    store.reset();
    // One self-contained file: fold the write-ahead log in.
    std::filesystem::remove(path + "-wal");
    std::filesystem::remove(path + "-shm");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* folder = std::getenv("QX_FUZZ_WRITE_SEEDS")) {
        writeSeed(folder);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    removeStoreFiles();
    std::ofstream(storePath(), std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    {
        pf::Ref<pf::Error> error;
        auto store = pf::PersistentStore::openAtPath(storePath(), peopleModel(), &error);
        if (!store) {
            if (!error) std::abort();  // a refusal always says why
        } else {
            auto context = pf::ManagedObjectContext::make(store);
            context->performAndWait([&] {
                readEverything(*context);
                auto person = context->insertNewObject("Person");
                person->setValueForKey(std::string("New"), "name");
                if (auto people = context->executeFetchRequest({.entityName = "Person", .fetchLimit = 1}); people && !people->empty())
                    context->deleteObject(people->front());
                (void)context->save();
            });
        }
    }
    removeStoreFiles();
    return 0;
}
