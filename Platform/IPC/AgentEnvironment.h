#pragma once

#include <map>
#include <string>
#include <string_view>

namespace pf {

// The environment an agent is started with, whichever client starts it: never the client's
// whole environment (a client could otherwise hand the agent settings of its choosing), only
// what describes the user's session: who and where the user is (HOME, USER, the XDG folders,
// PATH, TMPDIR), the language, the session bus and display, the proxy settings
// (http_proxy, https_proxy, ftp_proxy, all_proxy, no_proxy, in either case), the agents'
// runtime folder and idle time, and the sanitizers' options. A user service manager keeps
// the session part itself; a unit carries only the proxy and agent settings.
//
// Thread rule: stateless; reads this process's environment on every call.
class AgentEnvironment {
public:
    // Every variable of this process an on-demand start passes on.
    static std::map<std::string, std::string> forOnDemandStart();
    // The variables a service manager's unit carries (the session part left out).
    static std::map<std::string, std::string> forServiceUnit();

    static bool isSessionVariable(std::string_view name);
    static bool isCarriedVariable(std::string_view name);
};

}  // namespace pf
