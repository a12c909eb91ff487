#pragma once

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "Platform/Store/ManagedObjectModel.h"

namespace pf::test {

// The model the store tests share: people with names, ages, scores, flags, dates, blobs,
// friends and pets (each pet has one keeper at a time), and places people can have visited.
inline std::shared_ptr<const ManagedObjectModel> peopleModel(std::int64_t version = 1) {
    return ManagedObjectModel::make(
        version, {EntityDescription("Person")
                      .attribute("name", AttributeType::String, "")
                      .attribute("age", AttributeType::Integer, 0)
                      .attribute("score", AttributeType::Double)
                      .attribute("active", AttributeType::Boolean, true)
                      .attribute("born", AttributeType::Date)
                      .attribute("avatar", AttributeType::Data)
                      .attribute("token", AttributeType::UUID)
                      .attribute("homepage", AttributeType::URL)
                      .toMany("friends", "Person")
                      .toMany("visited", "Place")
                      .toManyExclusive("pets", "Pet"),
                  EntityDescription("Place").attribute("city", AttributeType::String),
                  EntityDescription("Pet").attribute("name", AttributeType::String)});
}

// A temporary folder removed with everything in it at the end of the test.
class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qx-store-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline std::size_t openDescriptorCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

}  // namespace pf::test
