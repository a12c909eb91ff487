/*
 * Sends operational metrics under names "quorix.<statsd ID>.<version>.<name>" through an inner
 * KTStatsdClient that this object also serves as delegate for, logging each sent or failed line.
 * make() picks the collector from the environment variable or the store's web host and hands it to
 * makeWithHost(), which builds the inner client and starts with the default environment ID. Each
 * metric call first builds the full name from the current environment ID, read under the mutex,
 * and is dropped silently when that ID has no statsd ID. Delegate callbacks pass every line
 * through loggable(), so the namespace is masked before it reaches a log.
 */
#include "SpecificTools/Analytics/AFXStatsdClient.h"

#include <charconv>
#include <cstdlib>

#include "Platform/Foundation/Format.h"
#include "SpecificTools/Errors/AFXStoreHosts.h"
#include "Toolkit/FoundationExtensions/KTLog.h"

PF_DEFINE_CLASS(AFXStatsdClient, pf::Object, )

pf::Ref<AFXStatsdClient> AFXStatsdClient::make() {
    std::string host;
    std::uint16_t port = 0;
    const char* configured = std::getenv("QUORIX_STATSD_HOST");
    if (configured && *configured) {
        const std::string_view text = configured;
        // A port is split off only when the text has exactly one colon: "h:9125" gives host "h"
        // and port 9125, while a text with two or more colons is taken whole as the host.
        const std::size_t colon = text.rfind(':');
        const bool hasPort = colon != std::string_view::npos && text.find(':') == colon;
        host = std::string(hasPort ? text.substr(0, colon) : text);
        if (hasPort) {
            const auto digits = text.substr(colon + 1);
            // On digits that don't parse, from_chars leaves port at 0; any text after the digits
            // is ignored.
            std::from_chars(digits.data(), digits.data() + digits.size(), port);
        }
    } else {
        host = std::string(AFXStoreWebHostURL().host());
    }
    return makeWithHost(host, port);
}

pf::Ref<AFXStatsdClient> AFXStatsdClient::makeWithHost(const std::string& host, std::uint16_t port) {
    // Without a host there is nothing to send to, so no client is made and callers get null.
    if (host.empty()) {
        KT_LOG_ERROR("Did fail to make statsd client to %@", host);
        return nullptr;
    }
    auto statsd = pf::make<AFXStatsdClient>();
    statsd->client_ = KTStatsdClient::make(host, port, std::string(kNamespace));
    statsd->environmentID_ = AFXEnvironmentID::defaultEnvironmentID();
    // The delegate is this object, so the inner client's send and failure callbacks end up in the
    // two methods at the end of this file.
    statsd->client_->setDelegate(std::static_pointer_cast<AFXStatsdClient>(statsd));
    return statsd;
}

pf::Ref<AFXEnvironmentID> AFXStatsdClient::environmentID() const {
    std::lock_guard lock(mutex_);
    return environmentID_;
}

void AFXStatsdClient::setEnvironmentID(pf::Ref<AFXEnvironmentID> environmentID) {
    std::lock_guard lock(mutex_);
    environmentID_ = std::move(environmentID);
}

std::string AFXStatsdClient::versionPayload() {
    std::string version(kFrameworkVersion);
    // Dots in a statsd name separate its levels, so "1.9.8" becomes the single level "1_9_8".
    for (char& c : version) {
        if (c == '.') c = '_';
    }
    return version;
}

std::optional<std::string> AFXStatsdClient::makeFormattedNameOfName(std::string_view name) const {
    // The ID is read once through the locked getter; a concurrent setEnvironmentID() changes only
    // names built after this read.
    const pf::Ref<AFXEnvironmentID> identifier = environmentID();
    const std::optional<std::string> statsdID = identifier ? identifier->statsdID() : std::nullopt;
    if (!statsdID) return std::nullopt;
    // With statsd ID "production" and name "launches" this gives
    // "quorix.production.1_9_8.launches".
    return pf::format("quorix.%@.%@.%@", *statsdID, versionPayload(), name);
}

void AFXStatsdClient::metricsNamedRecordCount(std::string_view name, long count) {
    // When no name can be built, nothing reaches the inner client; the other metric methods below
    // skip their call the same way.
    if (auto full = makeFormattedNameOfName(name)) client_->metricsNamedRecordCount(*full, count);
}

void AFXStatsdClient::metricsNamedRecordSample(std::string_view name, long count, double interval) {
    if (auto full = makeFormattedNameOfName(name)) client_->metricsNamedRecordSample(*full, count, interval);
}

void AFXStatsdClient::metricsNamedRecordTiming(std::string_view name, double seconds) {
    if (auto full = makeFormattedNameOfName(name)) client_->metricsNamedRecordTiming(*full, seconds);
}

void AFXStatsdClient::metricsNamedSetGauge(std::string_view name, long value) {
    if (auto full = makeFormattedNameOfName(name)) client_->metricsNamedSetGauge(*full, value);
}

void AFXStatsdClient::metricsNamedAdjustGauge(std::string_view name, long delta) {
    if (auto full = makeFormattedNameOfName(name)) client_->metricsNamedAdjustGauge(*full, delta);
}

std::string AFXStatsdClient::loggable(std::string line) {
    // After a replacement the search resumes at the same index; "<statsdID>" cannot contain the
    // namespace, so each pass moves forward and the loop ends.
    for (std::size_t at = line.find(kNamespace); at != std::string::npos; at = line.find(kNamespace, at)) {
        line.replace(at, kNamespace.size(), "<statsdID>");
    }
    return line;
}

void AFXStatsdClient::statsdClientDidSendCommand(KTStatsdClient&, const std::string& command) {
    KT_LOG_INFO("statsd: %@", loggable(command));
}

void AFXStatsdClient::statsdClientDidFailToSendCommand(KTStatsdClient&, const std::string& command, long error) {
    KT_LOG_ERROR("Did fail to send statsd: %@ with error %li", loggable(command), error);
}
