// A short tour of what the foundation layer does today: values, the keyed archiver with
// secure decoding, key-value observing and logging. The installer flow joins it later.
#include <cstdio>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/Foundation/KeyedUnarchiver.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/Object.h"

namespace {

// Object subclass whose two fields are registered below under the names state and progress, so
// they can be set by key and observed.
class DemoInstallation : public pf::Object {
    PF_DECLARE_CLASS(DemoInstallation)

public:
    int state_ = 0;
    double progress_ = 0;
};
PF_DEFINE_CLASS(DemoInstallation, pf::Object,
    c.property("state", &DemoInstallation::state_);
    c.property("progress", &DemoInstallation::progress_);)

void section(const char* title) {
    std::printf("\n== %s\n", title);
}

}  // namespace

int main() {
    section("Values");
    pf::Value manifest(pf::Dictionary{{"appID", 217},
                                      {"name", "Tidewell Vavorav"},
                                      {"archive", pf::URL::fromString("https://localhost/com.quorix.DesktopClient/Quorix.zip").value()},
                                      {"checksums", pf::Array{pf::Data::fromString("\x01\x02\x03")}}});
    std::printf("%s\n", manifest.description().c_str());

    section("Keyed archiver with secure decoding");
    auto error = pf::Error::make("com.quorix.default-error-domain", -401010,
                                 pf::Dictionary{{"LocalizedDescription", "Quorix is missing."},
                                                {"UnderlyingError", pf::Error::make("demo", 7)}});
    // Archives the error, including the nested underlying error in its user info, into bytes that
    // are decoded twice below.
    pf::Data bytes = pf::KeyedArchiver::archivedData(error);
    std::printf("archived %s into %zu bytes of CBOR\n", error->description().c_str(), bytes.size());
    // Decodes with Error as the expected class; the printout checks the result against the
    // original with isEqual.
    auto back = pf::KeyedUnarchiver::unarchivedObject<pf::Error>(bytes.span());
    std::printf("decoded as an error: %s (equal: %s)\n", back ? back->localizedDescription().c_str() : "-",
                back && back->isEqual(*error) ? "yes" : "no");
    pf::Ref<pf::Error> refusal;
    // Decodes the same bytes while allowing only strings. The archive holds an error, so decoding
    // is refused and the reason lands in refusal.
    pf::KeyedUnarchiver::unarchivedValue(pf::ClassSet(pf::Class::string()), bytes.span(), &refusal);
    std::printf("decoded where only strings are allowed: %s\n", refusal->localizedDescription().c_str());

    section("Key-value observing");
    auto installation = pf::make<DemoInstallation>();
    pf::ObservationToken token = installation->addObserver(
        "progress", pf::ObservingOptions::New | pf::ObservingOptions::Old,
        [](const pf::Ref<pf::Object>&, const std::string& keyPath, const pf::KeyValueChange& change) {
            std::printf("%s: %s -> %s\n", keyPath.c_str(), change.oldValue.description().c_str(),
                        change.newValue.description().c_str());
        });
    // Each set fires the observer with the old and new values, so the first line goes from the
    // initial 0 to 0.3.
    for (double p : {0.3, 0.4, 0.9, 1.0}) installation->setValueForKey(p, "progress");

    section("Logging");
    // Flushes buffered stdout so the section heading is written before the log line.
    std::fflush(stdout);
    PF_LOG_INFO("Did establish connection with %@", pf::Value("com.quorix.SystemManagementService"));
    // Flushes the log so its line comes before the closing message.
    pf::Log::flush();
    std::printf("\nThe installer flow (local store, download, unpack, launch) is not built yet.\n");
    return 0;
}
