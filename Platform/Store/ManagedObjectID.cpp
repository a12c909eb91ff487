#include "Platform/Store/ManagedObjectID.h"

#include <atomic>
#include <charconv>
#include <functional>

#include "Platform/Store/EntityDescription.h"

namespace pf {
namespace {

constexpr std::string_view kScheme = "x-qxstore://";

std::atomic<std::uint64_t> nextTemporaryNumber{1};

}  // namespace

ManagedObjectID ManagedObjectID::makeTemporary(std::string entityName) {
    ManagedObjectID id;
    id.entityName_ = std::move(entityName);
    id.temporaryNumber_ = nextTemporaryNumber.fetch_add(1, std::memory_order_relaxed);
    return id;
}

ManagedObjectID ManagedObjectID::makePermanent(std::string storeIdentifier, std::string entityName,
                                               std::int64_t primaryKey) {
    ManagedObjectID id;
    id.storeIdentifier_ = std::move(storeIdentifier);
    id.entityName_ = std::move(entityName);
    id.primaryKey_ = primaryKey;
    return id;
}

std::string ManagedObjectID::uriRepresentation() const {
    std::string uri(kScheme);
    uri += storeIdentifier_ + "/" + entityName_ + "/";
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
    return makePermanent(std::string(store), std::string(entity), primaryKey);
}

std::size_t ManagedObjectID::hash() const {
    std::size_t h = std::hash<std::string>{}(entityName_);
    h ^= std::hash<std::int64_t>{}(primaryKey_) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h ^= std::hash<std::uint64_t>{}(temporaryNumber_) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
}

}  // namespace pf
