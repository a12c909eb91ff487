/*
 * Tests the file-reference transformer end to end. A reflected test document holds a file
 * reference URL, which is archived as the plain path URL and becomes a reference again on
 * unarchiving only while an item exists at that path. SetUp creates a temporary folder with one
 * empty file, which the test renames away and back. TearDown deletes the file under both possible
 * names and then the folder.
 */
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/Foundation/KeyedUnarchiver.h"
#include "Platform/System/FileManager.h"
#include "Platform/System/FileReference.h"
#include "SpecificTools/Model/AFXBaseModelObject.h"
#include "SpecificTools/Model/AFXModelValueTransformers.h"

namespace {

class TestDocument : public AFXBaseModelObject {
    KT_DECLARE_REFLECTED_CLASS(TestDocument)

public:
    pf::URL location_;
};
// Attaching the transformer to the location property is what makes both serializedValue and the
// keyed archiver convert it.
KT_DEFINE_REFLECTED_CLASS(TestDocument, AFXBaseModelObject,
                          p.property("location", &TestDocument::location_,
                                     {.valueTransformer = AFXModelValueTransformers::fileReferenceURLAsPathURL()});)

class AFXModelValueTransformersTests : public ::testing::Test {
protected:
    void SetUp() override {
        // An empty string stands for a failed directory creation, which the next assertion stops
        // on.
        folder_ = pf::FileManager::createTemporaryDirectory("afx-model").value_or("");
        ASSERT_FALSE(folder_.empty());
        path_ = folder_ + "/report.txt";
        std::FILE* file = std::fopen(path_.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fclose(file);
    }
    void TearDown() override {
        // Both names are removed because the test can stop between the two renames; the folder is
        // removed last, after it is empty.
        std::remove(path_.c_str());
        std::remove((folder_ + "/renamed.txt").c_str());
        std::remove(folder_.c_str());
    }

    std::string folder_;
    std::string path_;
};

TEST_F(AFXModelValueTransformersTests, FileReferenceTravelsAsItsPathAndComesBackAsAReference) {
    const auto reference = pf::FileReference::fileReferenceURL(pf::URL::fileURLWithPath(path_));
    ASSERT_TRUE(reference && pf::FileReference::isFileReferenceURL(*reference));
    auto document = pf::make<TestDocument>();
    document->location_ = *reference;

    const auto* location = TestDocument::reflection()->propertyReflectionForKey("location");
    ASSERT_NE(location, nullptr);
    // serializedValue applies the transformer's outgoing side directly, so a reference must come
    // out as the path URL of the same file.
    EXPECT_EQ(location->serializedValue(pf::Value(*reference)), pf::Value(pf::URL::fileURLWithPath(path_)));

    const pf::Data wire = pf::KeyedArchiver::archivedData(pf::Value(document));
    const std::string bytes(wire.span().begin(), wire.span().end());
    // The search runs over the raw archive bytes, so the test needs the path to appear there as
    // contiguous text.
    EXPECT_NE(bytes.find(path_), std::string::npos);  // the path, not the reference, travels

    // The item moves before the archive is read: the path no longer leads to it.
    const std::string renamed = folder_ + "/renamed.txt";
    ASSERT_EQ(std::rename(path_.c_str(), renamed.c_str()), 0);
    pf::Ref<pf::Error> error;
    // With nothing at the old path, the incoming conversion finds no reference, and convertURL
    // falls back to the archived path URL.
    auto gone = pf::KeyedUnarchiver::unarchivedObject<TestDocument>(wire.span(), &error);
    ASSERT_NE(gone, nullptr) << (error ? error->description() : "");
    EXPECT_EQ(gone->location_, pf::URL::fileURLWithPath(path_));  // kept as the path URL

    // Once the file is renamed back, the very same archive bytes decode into a reference URL that
    // resolves to the original path.
    ASSERT_EQ(std::rename(renamed.c_str(), path_.c_str()), 0);
    auto decoded = pf::KeyedUnarchiver::unarchivedObject<TestDocument>(wire.span(), &error);
    ASSERT_NE(decoded, nullptr) << (error ? error->description() : "");
    EXPECT_TRUE(pf::FileReference::isFileReferenceURL(decoded->location_));
    EXPECT_EQ(pf::FileReference::filePathURL(decoded->location_), pf::URL::fileURLWithPath(path_));
}

}  // namespace
