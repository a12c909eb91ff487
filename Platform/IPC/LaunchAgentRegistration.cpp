/*
 * Reads, checks, writes and removes launch-agent registrations, stored as property-list files
 * named "<label>.plist" in a per-user directory. fromPropertyList is the one content check: a
 * Label usable as a file name, an absolute program followed by its arguments, and at least one
 * service name that maps to a socket path. readRegistered adds checks on the file itself before
 * parsing and requires the stored Label to match the file name; registered and
 * registrationForService go through it, while readFile applies only the content checks. install
 * checks its own serialized form before writing it.
 */
#include "Platform/IPC/LaunchAgentRegistration.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "Platform/IPC/IPCError.h"
#include "Platform/IPC/RuntimeDirectory.h"
#include "Platform/System/FileManager.h"
#include "Platform/System/PropertyList.h"
#include "Platform/System/SearchPaths.h"
#include "Platform/System/SystemError.h"

namespace pf {
namespace {

constexpr std::string_view kLabel = "Label";
constexpr std::string_view kProgramArguments = "ProgramArguments";
constexpr std::string_view kMachServices = "MachServices";

// Every content problem is reported with the InvalidName code, whichever field is at fault.
Ref<Error> invalid(const std::string& what) {
    return ipcError(IPCErrorCode::InvalidName, "The launch agent's registration is invalid: " + what + ".");
}

// Reports and returns nullopt, so a check can refuse in a single return statement.
std::optional<LaunchAgentRegistration> refuse(Ref<Error>* error, const std::string& what) {
    reportError(error, invalid(what));
    return std::nullopt;
}

// A label becomes a file name: printable, no '/', not starting with '.'.
bool isValidLabel(std::string_view label) {
    // With '/' refused, the leading-dot rule also excludes "." and "..".
    if (label.empty() || label.front() == '.' || label.size() > 200) return false;
    // c > ' ' excludes spaces and control characters; c < 127 excludes DEL. Bytes of 0x80 and
    // above fail one of the two whether char is signed or unsigned.
    return std::all_of(label.begin(), label.end(), [](char c) { return c > ' ' && c < 127 && c != '/'; });
}

std::string pathForLabel(std::string_view label) {
    return LaunchAgentRegistration::registrationsDirectory() + "/" + std::string(label) + ".plist";
}

// 1 << 20 bytes, 1 MiB.
constexpr std::size_t kMaximumRegistrationSize = 1 << 20;

// What makes a registered file count: another user who could write it could make this
// user's programs start anything. It must be a regular file (not a link) owned by the user,
// writable by nobody else, whose Label is the one its file name says.
std::optional<std::string> untrustworthy(const struct stat& status) {
    // Checked on the opened descriptor's status, so the checks and the read concern the same file.
    if (!S_ISREG(status.st_mode))
        return "it is not a regular file";
    // Compared with the effective user ID, the identity the process acts as.
    if (status.st_uid != ::geteuid())
        return "it belongs to another user";
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return "others can write it";
    if (status.st_size > static_cast<off_t>(kMaximumRegistrationSize))
        return "it is too large";
    return std::nullopt;
}

}  // namespace

std::optional<LaunchAgentRegistration> LaunchAgentRegistration::readRegistered(
    const std::string& path, std::string_view label, Ref<Error>* error) {
    // O_NOFOLLOW makes the open fail when the path's last component is a symbolic link. O_NONBLOCK
    // keeps a FIFO from blocking the open; S_ISREG then refuses it. O_CLOEXEC keeps the descriptor
    // out of programs this process starts.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        reportPOSIXError(error, errno, "Reading the launch agent's registration", path);
        return std::nullopt;
    }
    struct stat status {};
    std::optional<std::string> problem = ::fstat(fd, &status) == 0
                                             ? untrustworthy(status)
                                             : std::optional<std::string>("it cannot be examined");
    Data contents;
    if (!problem) {
        // The buffer is sized from st_size. The loop retries after EINTR and stops at end of file
        // or on an error, and reads at most st_size bytes even if the file has grown.
        std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t count = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                break;
            done += static_cast<std::size_t>(count);
        }
        // A file that shrank or failed to read leaves `done` short and is refused.
        if (done != bytes.size())
            problem = "it cannot be read";
        contents = Data(bytes.data(), done);
    }
    ::close(fd);
    // The descriptor is already closed here, so refusing leaks nothing.
    if (problem)
        return refuse(error, "\u201c" + path + "\u201d does not count: " + *problem);
    const auto plist = PropertyList::fromData(contents, error);
    if (!plist)
        return std::nullopt;
    auto registration = fromPropertyList(*plist, error);
    // A file "a.plist" whose Label is "b" is refused, so a registration is found only under its
    // own label's file name.
    if (registration && registration->label != label) {
        return refuse(error, "\u201c" + path + "\u201d carries the label \u201c" +
                                 registration->label + "\u201d");
    }
    return registration;
}

std::string LaunchAgentRegistration::registrationsDirectory() {
    return searchPath(SearchPathDirectory::ApplicationSupport, UserDomainMask) + "/quorix/launch-agents";
}

std::optional<LaunchAgentRegistration> LaunchAgentRegistration::fromPropertyList(const Value& plist, Ref<Error>* error) {
    const Dictionary* root = plist.dictionary();
    if (!root) return refuse(error, "not a dictionary");
    LaunchAgentRegistration registration;
    const Value& label = (*root)[kLabel];
    if (!label.string() || !isValidLabel(*label.string())) return refuse(error, "no usable Label");
    registration.label = *label.string();
    const Array* arguments = (*root)[kProgramArguments].array();
    if (!arguments || arguments->size() == 0) return refuse(error, "no ProgramArguments");
    for (const Value& argument : *arguments) {
        if (!argument.string()) return refuse(error, "a program argument is not text");
        if (registration.program.empty()) registration.program = *argument.string();
        else registration.arguments.push_back(*argument.string());
    }
    // The program must start with '/'.
    if (registration.program.empty() || registration.program.front() != '/') {
        return refuse(error, "the program is not an absolute path");
    }
    const Dictionary* services = (*root)[kMachServices].dictionary();
    if (!services || services->empty()) return refuse(error, "no MachServices");
    // Only the keys of MachServices count; their values are ignored. Each key must be text from
    // which serviceSocketPath can build a path.
    for (const auto& [name, unused] : *services) {
        if (!name.string() || !serviceSocketPath(*name.string())) {
            return refuse(error, "a service name cannot name a socket");
        }
        registration.serviceNames.push_back(*name.string());
    }
    // Lists keep the order of ProgramArguments and of MachServices' keys.
    return registration;
}

std::optional<LaunchAgentRegistration> LaunchAgentRegistration::readFile(const std::string& path, Ref<Error>* error) {
    const auto plist = PropertyList::readFile(path, error);
    if (!plist) return std::nullopt;
    return fromPropertyList(*plist, error);
}

Value LaunchAgentRegistration::toPropertyList() const {
    Array programArguments;
    programArguments.push_back(Value(program));
    for (const std::string& argument : arguments) programArguments.push_back(Value(argument));
    Dictionary services;
    // Every service is written with the value true; fromPropertyList reads only the keys.
    for (const std::string& name : serviceNames) services.set(Value(name), Value(true));
    Dictionary root;
    root.set(Value(std::string(kLabel)), Value(label));
    root.set(Value(std::string(kProgramArguments)), Value(std::move(programArguments)));
    root.set(Value(std::string(kMachServices)), Value(std::move(services)));
    return Value(std::move(root));
}

bool LaunchAgentRegistration::install(Ref<Error>* error) const {
    Ref<Error> problem;
    // Serializes and validates the very form that is written, so a registration that
    // readRegistered would refuse is never installed. The validation error goes out through
    // `error`.
    if (!fromPropertyList(toPropertyList(), &problem)) return reportError(error, problem);
    // The directory is created 0700 and the file written 0600, so neither group nor others get
    // write permission, which readRegistered's checks forbid.
    if (!FileManager::createDirectory(registrationsDirectory(), true, error, 0700)) return false;
    return PropertyList::writeFile(toPropertyList(), pathForLabel(label), PropertyList::Format::XML, error, 0600);
}

bool LaunchAgentRegistration::uninstall(std::string_view label, Ref<Error>* error) {
    if (!isValidLabel(label)) return reportError(error, invalid("no usable Label"));
    const std::string path = pathForLabel(label);
    // A registration that is not there counts as removed.
    if (!FileManager::itemExists(path)) return true;
    return FileManager::removeItem(path, error);
}

std::optional<LaunchAgentRegistration> LaunchAgentRegistration::registered(std::string_view label) {
    if (!isValidLabel(label)) return std::nullopt;
    // No error pointer is passed, so every failure comes back as a plain nullopt.
    return readRegistered(pathForLabel(label), label);
}

std::optional<LaunchAgentRegistration> LaunchAgentRegistration::registrationForService(std::string_view serviceName) {
    const auto names = FileManager::contentsOfDirectory(registrationsDirectory());
    if (!names) return std::nullopt;
    for (const std::string& name : *names) {  // sorted: the same agent wins in every process
        // The size check skips a bare ".plist"; the label is the name minus its six-character
        // suffix, so "a.plist" gives "a".
        if (name.size() < 7 || name.compare(name.size() - 6, 6, ".plist") != 0) continue;
        auto registration = readRegistered(registrationsDirectory() + "/" + name,
                                           std::string_view(name).substr(0, name.size() - 6));
        // An untrustworthy or invalid file is skipped quietly, so it cannot hide the registrations
        // after it.
        if (!registration) continue;
        const auto& services = registration->serviceNames;
        // The first registration in directory order that lists the service wins.
        if (std::find(services.begin(), services.end(), serviceName) != services.end()) return registration;
    }
    return std::nullopt;
}

}  // namespace pf
