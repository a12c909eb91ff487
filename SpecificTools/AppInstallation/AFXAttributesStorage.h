#pragma once

#include <string_view>

#include "Platform/Foundation/Dictionary.h"
#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/URL.h"

// A snapshot of one file's extended attributes: attribute name (string) to value (data).
// Made by storageForURL() from a file, or from a dictionary; applied to another file with
// setAttributesForURL(). Symbolic links are never followed, neither when reading nor when
// writing, so a snapshot of a link holds the link's own attributes.
//
// Thread rule: not synchronised; use one storage from one thread at a time (the snapshot
// is a value: copies of the dictionary are independent).
class AFXAttributesStorage : public pf::Object {
    PF_DECLARE_CLASS(AFXAttributesStorage)

public:
    // The attribute list is read into a buffer of this many bytes; a longer list is
    // treated like an empty one.
    static constexpr std::size_t kNameListCapacity = 0x10000;

    // The attributes of the file at `url` that can be read whole; an empty storage when
    // the file has none, is missing, or its list can't be read.
    static pf::Ref<AFXAttributesStorage> storageForURL(const pf::URL& url);
    static pf::Ref<AFXAttributesStorage> makeWithAttributesByName(pf::Dictionary attributesByName);

    const pf::Dictionary& attributesByName() const { return attributesByName_; }
    void setAttributesByName(pf::Dictionary attributesByName) { attributesByName_ = std::move(attributesByName); }

    // Writes every stored attribute onto the file at `url`, replacing values of the same
    // name; failures are ignored (an attribute the file system refuses is skipped).
    void setAttributesForURL(const pf::URL& url) const;

private:
    explicit AFXAttributesStorage(pf::Dictionary attributesByName);

    pf::Dictionary attributesByName_;
};
