// Feeds arbitrary bytes to the keyed unarchiver. Whatever decodes must re-encode to an
// archive that decodes and re-encodes to the same bytes again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/Foundation/KeyedUnarchiver.h"
#include "Platform/Foundation/Object.h"

namespace {

// An object with scalar, string, nested-object and collection fields.
class FuzzNode : public pf::Object {
    PF_DECLARE_CLASS(FuzzNode)

public:
    // These keys must match the ones read in `initWithCoder`. A mismatch would change the value
    // after one trip and make `once` and `twice` differ.
    void encodeWithCoder(pf::KeyedArchiver& coder) const override {
        coder.encodeString(name_, "name");
        coder.encodeInt64(count_, "count");
        coder.encodeObject(child_, "child");
        coder.encodeObject(items_, "items");
    }
    bool initWithCoder(pf::KeyedUnarchiver& coder) override {
        name_ = coder.decodeString("name");
        count_ = coder.decodeInt64("count");
        // `child` accepts only `FuzzNode`, so nodes nest recursively. `items` allows a narrower
        // set than `allowedClasses`: arrays, strings, numbers and errors.
        child_ = coder.decodeObjectOfClass<FuzzNode>("child");
        items_ = coder.decodeObject(pf::ClassSet{&pf::Class::array(), &pf::Class::string(),
                                                 &pf::Class::number(), &pf::Error::staticClass()},
                                    "items");
        // Returns true even when keys are missing, so a node with absent fields still decodes,
        // holding whatever the decode calls returned.
        return true;
    }

private:
    std::string name_;
    std::int64_t count_ = 0;
    pf::Ref<FuzzNode> child_;
    pf::Value items_;
};
PF_DEFINE_CLASS(FuzzNode, pf::Object, c.secureCoding();)

const pf::ClassSet& allowedClasses() {
    // Static, so the set is built once and shared by all fuzz iterations.
    static const pf::ClassSet classes{
        &pf::Class::array(), &pf::Class::dictionary(), &pf::Class::set(),  &pf::Class::string(),
        &pf::Class::number(), &pf::Class::data(),      &pf::Class::date(), &pf::Class::url(),
        &pf::Class::uuid(),  &pf::Class::null(),       &pf::Error::staticClass(), &FuzzNode::staticClass()};
    return classes;
}

}  // namespace

// The check compares the first re-encoding with the second, not the input with the first. Many
// different input bytes can decode to the same value, so only the re-encoded form has to be
// stable.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pf::ArchiveLimits limits;
    limits.maxElements = 100000;
    pf::Ref<pf::Error> error;
    pf::Value value = pf::KeyedUnarchiver::unarchivedValue(allowedClasses(), {data, size}, &error, limits);
    // A rejected input passes; only values that decode must survive the round trip.
    if (error) return 0;

    std::vector<std::uint8_t> once;
    if (!pf::KeyedArchiver::archive(value, once)) std::abort();
    pf::Value again = pf::KeyedUnarchiver::unarchivedValue(allowedClasses(), once, &error, limits);
    std::vector<std::uint8_t> twice;
    // `error` is still null here after the early return above, so it reports only the second
    // decode.
    if (error || !pf::KeyedArchiver::archive(again, twice) || once != twice) std::abort();
    return 0;
}
