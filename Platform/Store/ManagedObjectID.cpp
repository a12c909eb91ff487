#include "Platform/Store/ManagedObjectID.h"

#include <array>
#include <atomic>
#include <charconv>
#include <functional>
#include <mutex>
#include <unordered_set>

#include "Platform/Store/EntityDescription.h"

namespace pf {
namespace {

constexpr std::string_view kScheme = "x-qxstore://";

std::atomic<std::uint64_t> nextTemporaryNumber{1};

struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

}  // namespace

const std::string ManagedObjectID::kNoText;

const std::string* ManagedObjectID::intern(std::string_view text) {
    if (text.empty()) return &kNoText;
    // IDs are made in loops over a few texts, so each thread remembers the ones it met last
    // and takes the lock only for the others.
    // A slot is found by where the caller's text lies (never read through: that text may be
    // gone) and holds only if the interned text still equals the caller's.
    struct Remembered {
        const char* where = nullptr;
        const std::string* interned = nullptr;
    };
    thread_local std::array<Remembered, 8> remembered;
    const auto where = reinterpret_cast<std::uintptr_t>(text.data());
    Remembered& slot = remembered[(where * 0x9e3779b97f4a7c15ULL) >> 61];  // the top 3 bits: one of 8
    if (slot.where == text.data() && *slot.interned == text) return slot.interned;
    slot = {text.data(), internLocked(text)};
    return slot.interned;
}

const std::string* ManagedObjectID::internLocked(std::string_view text) {
    // Entity names and store identifiers: a handful per process, so the set only grows a little.
    static std::mutex mutex;
    static std::unordered_set<std::string, TextHash, std::equal_to<>> texts;
    std::lock_guard lock(mutex);
    auto found = texts.find(text);
    if (found == texts.end()) found = texts.emplace(text).first;
    return &*found;
}

ManagedObjectID ManagedObjectID::makeTemporary(std::string_view entityName) {
    ManagedObjectID id;
    id.entityName_ = intern(entityName);
    id.temporaryNumber_ = nextTemporaryNumber.fetch_add(1, std::memory_order_relaxed);
    return id;
}

ManagedObjectID ManagedObjectID::makePermanent(std::string_view storeIdentifier, std::string_view entityName,
                                               std::int64_t primaryKey) {
    ManagedObjectID id;
    id.storeIdentifier_ = intern(storeIdentifier);
    id.entityName_ = intern(entityName);
    id.primaryKey_ = primaryKey;
    return id;
}

std::string ManagedObjectID::uriRepresentation() const {
    std::string uri(kScheme);
    uri += *storeIdentifier_ + "/" + *entityName_ + "/";
    uri += isTemporary() ? "t" + std::to_string(temporaryNumber_) : "p" + std::to_string(primaryKey_);
    return uri;
}

std::optional<ManagedObjectID> ManagedObjectID::fromURIRepresentation(std::string_view uri) {
    if (!uri.starts_with(kScheme)) return std::nullopt;
    uri.remove_prefix(kScheme.size());
    const std::size_t firstSlash = uri.find('/');
    if (firstSlash == std::string_view::npos || firstSlash == 0) return std::nullopt;
    const std::size_t secondSlash = uri.find('/', firstSlash + 1);
    if (secondSlash == std::string_view::npos) return std::nullopt;
    const std::string_view store = uri.substr(0, firstSlash);
    const std::string_view entity = uri.substr(firstSlash + 1, secondSlash - firstSlash - 1);
    std::string_view key = uri.substr(secondSlash + 1);
    if (!EntityDescription::isValidName(entity) || key.size() < 2 || key[0] != 'p') return std::nullopt;
    key.remove_prefix(1);
    std::int64_t primaryKey = 0;
    const auto [end, result] = std::from_chars(key.data(), key.data() + key.size(), primaryKey);
    if (result != std::errc() || end != key.data() + key.size() || primaryKey <= 0) return std::nullopt;
    return makePermanent(store, entity, primaryKey);
}

std::size_t ManagedObjectID::hash() const {
    std::size_t h = std::hash<const void*>{}(entityName_);
    h ^= std::hash<std::int64_t>{}(primaryKey_) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h ^= std::hash<std::uint64_t>{}(temporaryNumber_) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
}

}  // namespace pf
