#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pf {

// Names one object of a store. A newly inserted object has a temporary ID until its
// context saves it; then it gets a permanent one (the store's identifier, the entity and
// the row's key), which stays the same across saves and reopenings of the store, so its
// URI representation can be kept and turned back into the object later. The store
// identifier and entity name are interned (the few distinct ones live as long as the
// process), so copying, hashing and comparing an ID touch no string.
//
// Thread rule: a value; copies may go to any thread.
class ManagedObjectID {
public:
    ManagedObjectID() = default;
    static ManagedObjectID makeTemporary(std::string_view entityName);
    static ManagedObjectID makePermanent(std::string_view storeIdentifier, std::string_view entityName,
                                         std::int64_t primaryKey);

    bool isValid() const { return !entityName_->empty(); }
    bool isTemporary() const { return primaryKey_ == 0; }
    const std::string& storeIdentifier() const { return *storeIdentifier_; }
    const std::string& entityName() const { return *entityName_; }
    std::int64_t primaryKey() const { return primaryKey_; }

    // "x-qxstore://<store identifier>/<entity>/p<key>" ("/t<number>" while temporary).
    std::string uriRepresentation() const;
    // The permanent ID a URI representation names; nullopt for anything else.
    static std::optional<ManagedObjectID> fromURIRepresentation(std::string_view uri);

    bool operator==(const ManagedObjectID& other) const = default;
    std::size_t hash() const;

private:
    // The one copy of the text kept for the process; the empty text is kNoText.
    static const std::string* intern(std::string_view text);
    static const std::string* internLocked(std::string_view text);
    static const std::string kNoText;

    const std::string* storeIdentifier_ = &kNoText;
    const std::string* entityName_ = &kNoText;
    std::int64_t primaryKey_ = 0;
    std::uint64_t temporaryNumber_ = 0;
};

struct ManagedObjectIDHash {
    std::size_t operator()(const ManagedObjectID& id) const { return id.hash(); }
};

}  // namespace pf
