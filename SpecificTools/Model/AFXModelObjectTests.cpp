/*
 * Tests the reflection-driven bases through small model classes: a person with optional,
 * defaulted, transformed, array and object properties, a subclass, a team that copies by sharing
 * values, a counter with a decoding hook and a coded app. Archives are round-tripped and also
 * relabelled byte for byte between TestPerson and a look-alike class whose properties take
 * anything. Relabelling shows the coded wire form and builds archives that TestPerson must refuse.
 * Descriptor counts read from /proc/self/fd check that refused decodes leave no descriptors open.
 */
#include <dirent.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/Foundation/KeyedUnarchiver.h"
#include "SpecificTools/Model/AFXBaseModelObject.h"
#include "SpecificTools/Model/AFXBaseMutableModelObject.h"
#include "SpecificTools/Model/AFXCodedModelObject.h"

namespace {

// Keeps a path on the wire: the in-memory URL travels as its path string.
KTReflectionValueTransformerRef urlAsPath() {
    // Encoding turns a URL into its path string and decoding turns a string into a file URL; any
    // other value becomes an empty value both ways, so "/home/ada" travels as that string.
    static const auto transformer = std::make_shared<const KTReflectionValueTransformer>(KTReflectionValueTransformer{
        [](const pf::Value& v) { return v.url() ? pf::Value(v.url()->path()) : pf::Value(); },
        [](const pf::Value& v) { return v.string() ? pf::Value(pf::URL::fileURLWithPath(*v.string())) : pf::Value(); }});
    return transformer;
}

class TestPerson : public AFXBaseModelObject {
    KT_DECLARE_REFLECTED_CLASS(TestPerson)

public:
    std::string name_;
    std::int64_t age_ = 0;
    std::optional<std::string> nickname_;
    std::optional<std::string> title_;
    // Declared with string as its only allowed class because the wire holds the transformed form,
    // which is why an archived URL is refused.
    pf::URL home_;
    pf::Array tags_;
    pf::Ref<TestPerson> buddy_;
};
KT_DEFINE_REFLECTED_CLASS(TestPerson, AFXBaseModelObject,
                          p.property("name", &TestPerson::name_);
                          p.property("age", &TestPerson::age_);
                          p.property("nickname", &TestPerson::nickname_);
                          p.property("title", &TestPerson::title_, {.defaultValue = "guest"});
                          p.property("home", &TestPerson::home_,
                                     {.objectClasses = {&pf::Class::string}, .valueTransformer = urlAsPath()});
                          p.property("tags", &TestPerson::tags_, {.elementClasses = {&pf::Class::string}});
                          p.property("buddy", &TestPerson::buddy_);)

class TestEmployee : public TestPerson {
    KT_DECLARE_REFLECTED_CLASS(TestEmployee)

public:
    std::string company_;
};
KT_DEFINE_REFLECTED_CLASS(TestEmployee, TestPerson, p.property("company", &TestEmployee::company_);)

// Every key of TestPerson, each taking anything; its name is as long as "TestPerson", so its
// archives can be relabelled to show the wire form and to forge hostile TestPerson archives.
class LoosePerso : public AFXBaseModelObject {
    KT_DECLARE_REFLECTED_CLASS(LoosePerso)

public:
    // Plain pf::Value fields, so any value of the allowed classes can be stored and archived under
    // TestPerson's keys.
    pf::Value name_, age_, nickname_, title_, home_, tags_, buddy_;
};
// Allows LoosePerso itself so a nested look-alike can be archived under buddy.
#define QX_ANYTHING                                                                                               \
    {                                                                                                            \
        .objectClasses = {&pf::Class::string, &pf::Class::number, &pf::Class::url, &pf::Class::array,   \
                          &LoosePerso::staticClass }                                                           \
    }
KT_DEFINE_REFLECTED_CLASS(LoosePerso, AFXBaseModelObject,
                          p.property("name", &LoosePerso::name_, QX_ANYTHING);
                          p.property("age", &LoosePerso::age_, QX_ANYTHING);
                          p.property("nickname", &LoosePerso::nickname_, QX_ANYTHING);
                          p.property("title", &LoosePerso::title_, QX_ANYTHING);
                          p.property("home", &LoosePerso::home_, QX_ANYTHING);
                          p.property("tags", &LoosePerso::tags_, QX_ANYTHING);
                          p.property("buddy", &LoosePerso::buddy_, QX_ANYTHING);)

class TestTeam : public AFXBaseMutableModelObject {
    KT_DECLARE_REFLECTED_CLASS(TestTeam)

public:
    std::string name_;
    pf::Ref<TestPerson> lead_;
    pf::Array members_;
};
// members accepts only TestPerson elements when decoded.
KT_DEFINE_REFLECTED_CLASS(TestTeam, AFXBaseMutableModelObject,
                          p.property("name", &TestTeam::name_);
                          p.property("lead", &TestTeam::lead_);
                          p.property("members", &TestTeam::members_, {.elementClasses = {&TestPerson::staticClass}});)

// Watches its own "count" from the moment it is made whole: by its factory or by decoding.
class TestCounter : public AFXBaseMutableModelObject {
    KT_DECLARE_REFLECTED_CLASS(TestCounter)

public:
    static pf::Ref<TestCounter> make() {
        auto counter = pf::make<TestCounter>();
        counter->startWatching();
        return counter;
    }
    std::int64_t count_ = 0;
    int changesSeen_ = 0;

protected:
    // Decoding has already set count when this runs, so those assignments are never seen as
    // changes.
    bool awakeAfterDecoding(pf::KeyedUnarchiver&) override {
        startWatching();
        return true;
    }

private:
    void startWatching() {
        // The observer captures this, and the token kept in watch_ holds the observation for the
        // counter's lifetime.
        watch_ = addObserver("count", pf::ObservingOptions::None, [this](const auto&, const auto&, const auto&) { ++changesSeen_; });
    }
    std::optional<pf::ObservationToken> watch_;
};
KT_DEFINE_REFLECTED_CLASS(TestCounter, AFXBaseMutableModelObject, p.property("count", &TestCounter::count_);)

class TestCodedApp : public AFXCodedModelObject {
    KT_DECLARE_REFLECTED_CLASS(TestCodedApp)

public:
    std::string bundleID_;
    pf::Set versions_;
};
KT_DEFINE_REFLECTED_CLASS(TestCodedApp, AFXCodedModelObject,
                          p.property("bundleID", &TestCodedApp::bundleID_);
                          p.property("versions", &TestCodedApp::versions_, {.elementClasses = {&pf::Class::string}});)

std::size_t openDescriptorCount() {
    // Counts every entry, including "." and ".." and the descriptor opendir itself holds; that
    // overhead is the same on every call, so before and after counts compare fairly, and both are
    // 0 when the directory cannot be opened.
    std::size_t count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir)) ++count;
        closedir(dir);
    }
    return count;
}

std::vector<std::uint8_t> relabelled(const pf::Data& archive, std::string_view from, std::string_view to) {
    std::string bytes(archive.span().begin(), archive.span().end());
    // The names must be of equal length so byte offsets in the archive stay valid; the search
    // resumes at the replaced spot, which relies on `to` not containing `from`.
    for (auto at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at)) bytes.replace(at, from.size(), to);
    return {bytes.begin(), bytes.end()};
}

template <class T>
pf::Ref<T> roundTrip(const pf::Ref<T>& object, pf::Ref<pf::Error>* error = nullptr) {
    // An empty archive ends the trip with nullptr, leaving any error in `error`.
    const pf::Data bytes = pf::KeyedArchiver::archivedData(pf::Value(object), error);
    if (bytes.empty()) return nullptr;
    return pf::KeyedUnarchiver::unarchivedObject<T>(bytes.span(), error);
}

// Fills every key except buddy, which stays null.
pf::Ref<TestPerson> makePerson(std::string name) {
    auto person = pf::make<TestPerson>();
    person->name_ = std::move(name);
    person->age_ = 41;
    person->nickname_ = "Ace";
    person->title_ = "Dr";
    person->home_ = pf::URL::fileURLWithPath("/home/ada");
    person->tags_ = pf::Array{pf::Value("math"), pf::Value("engines")};
    return person;
}

TEST(AFXModelObjectTests, EveryReflectedPropertySurvivesCodingAndSubclassesCodeTheirOwnToo) {
    auto employee = pf::make<TestEmployee>();
    employee->name_ = "Ada";
    employee->age_ = 36;
    employee->nickname_ = "Countess";
    employee->title_ = "Lady";
    employee->tags_ = pf::Array{pf::Value("poet")};
    employee->buddy_ = makePerson("Charles");
    employee->company_ = "Engines Ltd";

    pf::Ref<pf::Error> error;
    // A TestEmployee passes where TestPerson is allowed.
    const pf::Data bytes = pf::KeyedArchiver::archivedData(pf::Value(employee), &error);
    // The archive holds a TestEmployee, which is allowed where TestPerson is asked for.
    auto decoded = pf::KeyedUnarchiver::unarchivedObject<TestPerson>(bytes.span(), &error);
    ASSERT_NE(decoded, nullptr) << (error ? error->description() : "");
    ASSERT_TRUE(decoded->isMemberOfClass(TestEmployee::staticClass()));
    // isEqual needs the exact class, so this holds only because the decoded object really is a
    // TestEmployee.
    EXPECT_TRUE(decoded->isEqual(*employee)) << decoded->description() << "\n" << employee->description();
    EXPECT_EQ(std::static_pointer_cast<TestEmployee>(decoded)->company_, "Engines Ltd");
    EXPECT_TRUE(decoded->buddy_->isEqual(*employee->buddy_));
}

TEST(AFXModelObjectTests, NilStaysNilAndAMissingValueTakesTheDefault) {
    auto person = pf::make<TestPerson>();
    person->name_ = "Nobody";  // nickname and title nil; title has a default
    auto decoded = roundTrip(person);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->nickname_, std::nullopt);
    // The nil title is left out of the archive, so decoding fills in the declared default "guest",
    // while nickname has no default and stays nil.
    EXPECT_EQ(decoded->title_, "guest");
    EXPECT_EQ(decoded->buddy_, nullptr);
    EXPECT_EQ(decoded->age_, 0);
    // The unset URL stays invalid after a round trip.
    EXPECT_FALSE(decoded->home_.isValid());
}

TEST(AFXModelObjectTests, TransformedPropertyTravelsInItsCodedFormAndComesBackReversed) {
    auto person = makePerson("Ada");
    const pf::Data bytes = pf::KeyedArchiver::archivedData(pf::Value(person));
    pf::Ref<pf::Error> error;
    // The look-alike accepts any class, so the decoded home shows the raw coded form: the path
    // string.
    auto wire = pf::KeyedUnarchiver::unarchivedObject<LoosePerso>(relabelled(bytes, "TestPerson", "LoosePerso"), &error);
    ASSERT_NE(wire, nullptr) << (error ? error->description() : "");
    EXPECT_EQ(wire->home_, pf::Value("/home/ada"));

    auto decoded = roundTrip(person);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->home_, person->home_);
}

TEST(AFXModelObjectTests, HostileArchivesAreRefusedWithoutLeavingDescriptors) {
    const std::size_t descriptorsBefore = openDescriptorCount();
    // refused defaults to true, so only the control must decode.
    struct Forgery {
        const char* what;
        std::function<void(LoosePerso&)> forge;
        bool refused = true;
    };
    // Each forgery stores a value TestPerson's reflection does not accept; the control shows that
    // relabelling alone still decodes.
    const std::vector<Forgery> forgeries = {
        {"nothing forged (the control)", [](LoosePerso& p) { p.tags_ = pf::Array{pf::Value("ok")}; }, false},
        {"a number where a string belongs", [](LoosePerso& p) { p.name_ = 7; }},
        {"a string where a number belongs", [](LoosePerso& p) { p.age_ = "old"; }},
        {"an array member of a class not allowed", [](LoosePerso& p) { p.tags_ = pf::Array{pf::Value(1)}; }},
        {"an object of a class not allowed", [](LoosePerso& p) { p.buddy_ = pf::make<TestTeam>(); }},
        {"a URL where the coded form is a string", [](LoosePerso& p) { p.home_ = pf::URL::fileURLWithPath("/x"); }},
    };
    for (const auto& forgery : forgeries) {
        auto loose = pf::make<LoosePerso>();
        loose->name_ = "Eve";
        loose->age_ = 30;
        forgery.forge(*loose);
        const pf::Data bytes = pf::KeyedArchiver::archivedData(pf::Value(loose));
        ASSERT_FALSE(bytes.empty()) << forgery.what;
        pf::Ref<pf::Error> error;
        // Relabelled to TestPerson, so the strict reflection judges each value the look-alike
        // wrote.
        auto decoded = pf::KeyedUnarchiver::unarchivedObject<TestPerson>(relabelled(bytes, "LoosePerso", "TestPerson"), &error);
        if (!forgery.refused) {
            EXPECT_NE(decoded, nullptr) << forgery.what << ": " << (error ? error->description() : "");
            continue;
        }
        EXPECT_EQ(decoded, nullptr) << forgery.what;
        ASSERT_NE(error, nullptr) << forgery.what;
        // The refusal must come from the unarchiver's own error domain, not from some other
        // failure.
        EXPECT_EQ(error->domain(), pf::KeyedUnarchiver::kErrorDomain) << forgery.what;
    }
    // Truncated archives of a whole person.
    const pf::Data whole = pf::KeyedArchiver::archivedData(pf::Value(makePerson("Ada")));
    // Prefixes grow by 7 bytes from 0, all shorter than the archive; a 100-byte archive tests 15
    // prefixes, 0 through 98, and each must fail with an error.
    for (std::size_t length = 0; length < whole.size(); length += 7) {
        pf::Ref<pf::Error> error;
        EXPECT_EQ(pf::KeyedUnarchiver::unarchivedObject<TestPerson>(whole.span().first(length), &error), nullptr);
        EXPECT_NE(error, nullptr);
    }
    EXPECT_EQ(openDescriptorCount(), descriptorsBefore);
}

TEST(AFXModelObjectTests, ImmutableCopyIsTheSameObjectAndMutableCopySharesTheValues) {
    auto person = makePerson("Ada");
    // An immutable model object's copy is the object itself.
    EXPECT_EQ(person->copy().get(), person.get());

    auto team = pf::make<TestTeam>();
    team->name_ = "Analytical";
    team->lead_ = person;
    team->members_ = pf::Array{pf::Value(person)};
    auto copy = std::dynamic_pointer_cast<TestTeam>(team->copy());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy.get(), team.get());
    // The copy shares the lead and each member instead of copying them.
    EXPECT_EQ(copy->lead_.get(), person.get());
    EXPECT_EQ(copy->members_[0].object().get(), person.get());
    EXPECT_TRUE(copy->isEqual(*team));
    EXPECT_EQ(copy->hash(), team->hash());
    // name_ is each instance's own string, so renaming the copy leaves the team unchanged.
    copy->name_ = "Difference";
    EXPECT_FALSE(copy->isEqual(*team));
    EXPECT_EQ(team->name_, "Analytical");
}

TEST(AFXModelObjectTests, EqualityHashAndDescriptionFollowTheReflectedValues) {
    auto a = makePerson("Ada"), b = makePerson("Ada");
    EXPECT_TRUE(a->isEqual(*b));
    EXPECT_EQ(a->hash(), b->hash());
    b->age_ = 42;
    EXPECT_FALSE(a->isEqual(*b));
    auto employee = pf::make<TestEmployee>();
    auto person = pf::make<TestPerson>();
    // Both objects are blank, so only the class check tells them apart.
    EXPECT_FALSE(person->isEqual(*employee));  // another class is never equal

    const std::string description = a->description();
    // rfind from position 0 returns 0 only when the text starts with the prefix.
    EXPECT_EQ(description.rfind("<TestPerson: 0x", 0), 0u) << description;
    EXPECT_NE(description.find("name = Ada;"), std::string::npos) << description;
    EXPECT_NE(description.find("age = 41;"), std::string::npos) << description;
}

TEST(AFXModelObjectTests, DecodedObjectIsMadeWholeByTheHookAfterItsPropertiesAreSet) {
    auto counter = TestCounter::make();
    // Setting through setValueForKey notifies the observer that make() started.
    counter->setValueForKey(pf::Value(5), "count");
    EXPECT_EQ(counter->changesSeen_, 1);

    auto decoded = roundTrip(counter);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->count_, 5);
    EXPECT_EQ(decoded->changesSeen_, 0);  // decoding itself is not a change it watches
    // Once the hook has run, the decoded counter watches later changes like one made by the
    // factory.
    decoded->setValueForKey(pf::Value(6), "count");
    EXPECT_EQ(decoded->changesSeen_, 1);
}

TEST(AFXModelObjectTests, CodedObjectCopiesToItsCodedClassAndCodesThroughItsReflection) {
    auto app = pf::make<TestCodedApp>();
    app->bundleID_ = "com.brevik.tidewell";
    app->versions_ = pf::Set{pf::Value("1.0"), pf::Value("1.1")};
    // A coded copy is a new object of the same class with equal values.
    auto copy = app->copy();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy.get(), app.get());
    EXPECT_TRUE(copy->isMemberOfClass(TestCodedApp::staticClass()));
    EXPECT_TRUE(copy->isEqual(*app));

    auto decoded = roundTrip(app);
    ASSERT_NE(decoded, nullptr);
    EXPECT_TRUE(decoded->isEqual(*app));
    // Both model bases support secure coding.
    EXPECT_TRUE(AFXCodedModelObject::staticClass().supportsSecureCoding());
    EXPECT_TRUE(AFXBaseModelObject::staticClass().supportsSecureCoding());
}

}  // namespace
