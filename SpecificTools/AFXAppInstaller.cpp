#include "SpecificTools/AFXAppInstaller.h"

#include <errno.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <string>

#include "Toolkit/FoundationExtensions/KTLog.h"

namespace {

// nftw has no user pointer; the walk is re-entrant per thread through this counter.
thread_local int tl_failures = 0;

bool removeQuarantineOf(const char* path) {
    if (::lremovexattr(path, AFXQuarantineAttributeName.data()) == 0) return true;
    // Absent attribute, or a file system without user attributes: nothing to lift.
    return errno == ENODATA || errno == ENOTSUP;
}

int visit(const char* path, const struct stat* /*info*/, int type, struct FTW* /*walk*/) {
    // Links are left alone: following one could reach outside the bundle, and Linux keeps
    // no user attributes on links themselves.
    if (type == FTW_SL || type == FTW_SLN) return FTW_CONTINUE;
    if (type == FTW_DNR || type == FTW_NS) {
        ++tl_failures;
        return FTW_CONTINUE;
    }
    if (!removeQuarantineOf(path)) {
        KT_LOG_DEBUG("Can't remove the quarantine of %s: errno %d", path, errno);
        ++tl_failures;
    }
    return FTW_CONTINUE;
}

}  // namespace

bool AFXRemoveFromQuarantine(std::string_view path, pf::Ref<pf::Error>* error) {
    const std::string target(path);
    struct stat info {};
    if (target.empty() || ::lstat(target.c_str(), &info) != 0) return true;  // nothing to lift
    const int saved = tl_failures;
    tl_failures = 0;
    ::nftw(target.c_str(), visit, 32, FTW_PHYS | FTW_ACTIONRETVAL);
    const int failures = tl_failures;
    tl_failures = saved;
    if (failures > 0) {
        KT_LOG_INFO("Quarantine removal left %d items of %s unchanged", failures, target);
        if (error) *error = nullptr;
    }
    return true;
}
