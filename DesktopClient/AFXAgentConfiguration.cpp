/*
 * Carries the trust-related environment variables of the silent-launching process over to the
 * agent, through a property list in the client's application support folder. writeFromEnvironment
 * collects the listed variables that are set and non-empty, serializes them as XML and writes the
 * file atomically with mode 0600 inside a 0700 folder. applyToThisProcess unsets every listed
 * variable and then sets those the file holds. Both read the file only through ownFileContents, so
 * a file that fails its ownership, mode, type or size checks counts as absent.
 */
#include "DesktopClient/AFXAgentConfiguration.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "DesktopClient/AFXSilentLaunch.h"
#include "Platform/Foundation/Value.h"
#include "Platform/System/FileIO.h"
#include "Platform/System/FileManager.h"
#include "Platform/System/PropertyList.h"
#include "Toolkit/FoundationExtensions/KTLog.h"

namespace {

// Files larger than this are rejected, and the read itself is capped at the same size.
constexpr std::size_t kMaximumFileSize = 64 * 1024;

bool isTrustVariable(std::string_view name) {
    return std::find(AFXAgentConfiguration::kTrustVariables.begin(),
                     AFXAgentConfiguration::kTrustVariables.end(),
                     name) != AFXAgentConfiguration::kTrustVariables.end();
}

// The file's bytes when only this user can have written them; nothing otherwise.
std::optional<pf::Data> ownFileContents(const std::string& path) {
    // O_NOFOLLOW makes the open fail when the path ends in a symbolic link, and O_NONBLOCK keeps
    // it from waiting on a FIFO, which S_ISREG then rejects.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    // Read bits are not checked: mode 0644 passes, while 0664 or 0602 fails.
    const bool trusted = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                         info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0 &&
                         info.st_size <= static_cast<off_t>(kMaximumFileSize);
    ::close(fd);
    if (!trusted) {
        KT_LOG_ERROR("Ignoring the agent configuration at %@: not a private file of this user",
                     path);
        return std::nullopt;
    }
    return pf::readFileContents(path, nullptr, kMaximumFileSize);
}

}  // namespace

std::string AFXAgentConfiguration::path() {
    return AFXSilentLaunch::applicationSupportFolder() + "/QuorixAgent.configuration.plist";
}

bool AFXAgentConfiguration::writeFromEnvironment(pf::Ref<pf::Error>* error, bool* changed) {
    pf::Dictionary settings;
    for (const std::string_view name : kTrustVariables) {
        const char* value = std::getenv(std::string(name).c_str());
        if (value && *value)
            settings.set(pf::Value(std::string(name)), pf::Value(std::string(value)));
    }
    const auto data = pf::PropertyList::toData(pf::Value(std::move(settings)),
                                               pf::PropertyList::Format::XML, error);
    if (!data)
        return false;
    // A missing or rejected file gives nullopt, which never equals the freshly built data, so
    // changed is then true.
    if (changed)
        *changed = ownFileContents(path()) != data;
    if (!pf::FileManager::createDirectory(AFXSilentLaunch::applicationSupportFolder(), true, error,
                                          0700))
        return false;
    return pf::writeFileAtomically(path(), *data, error, 0600);
}

void AFXAgentConfiguration::applyToThisProcess() {
    for (const std::string_view name : kTrustVariables)
        ::unsetenv(std::string(name).c_str());
    const auto data = ownFileContents(path());
    if (!data)
        return;
    pf::Ref<pf::Error> error;
    const auto settings = pf::PropertyList::fromData(*data, &error);
    if (!settings || !settings->dictionary()) {
        KT_LOG_ERROR("Ignoring the agent configuration at %@: %@", path(), error);
        return;
    }
    for (const auto& [key, value] : *settings->dictionary()) {
        const std::string* name = key.string();
        const std::string* text = value.string();
        // Skips keys outside kTrustVariables, non-string entries, and values with an embedded NUL,
        // which setenv would cut short.
        if (!name || !text || !isTrustVariable(*name) || text->find('\0') != std::string::npos)
            continue;
        ::setenv(name->c_str(), text->c_str(), 1);
    }
}
