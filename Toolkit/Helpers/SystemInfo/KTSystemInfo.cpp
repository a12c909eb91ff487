/*
 * Gathers machine facts for identification: a hardware UUID from the machine ID, a MAC address,
 * the kernel version and build, the machine model, the CPU brand and the preferred locales. Each
 * fact is split into a pure function that works on given input, such as compareInterfaceNames or
 * OSVersionFromRelease, and a reader that collects that input from files, uname or getifaddrs.
 * Machine files are read below a root taken from an environment variable. The costlier results are
 * cached in function-local statics, so later changes to the machine are not seen.
 */
#include "Toolkit/Helpers/SystemInfo/KTSystemInfo.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <map>
#include <sstream>

#include "Platform/Foundation/Format.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/System/FileManager.h"
#include "Platform/System/FileIO.h"
#include "Platform/System/Locale.h"

namespace {

constexpr std::size_t kMaximumInterfaces = 32;
constexpr int kCPUTypeX86 = 7;

// Where the machine's own files (/etc/machine-id, /sys, /proc) are read:
// $QUORIX_MACHINE_ROOT, default "/".
std::string machineRoot() {
    const char* root = std::getenv("QUORIX_MACHINE_ROOT");
    // An unset or empty variable gives "", and trailing slashes are stripped, so "/" becomes ""
    // and "/mnt/m/" becomes "/mnt/m". Callers append absolute paths such as "/etc/machine-id".
    std::string path = root && *root ? root : "";
    while (!path.empty() && path.back() == '/') path.pop_back();
    return path;
}

// A machine file, without surrounding white space; nullopt when it can't be read or is
// empty.
std::optional<std::string> readMachineFile(std::string_view path) {
    auto data = pf::readFileContents(machineRoot() + std::string(path), nullptr, 1 << 20);
    if (!data) return std::nullopt;
    std::string text(data->stringView());
    // NUL counts as white space too, so a value stored with a trailing NUL byte is trimmed like
    // one ending in a newline.
    const auto isSpace = [](unsigned char c) { return std::isspace(c) || c == '\0'; };
    while (!text.empty() && isSpace(static_cast<unsigned char>(text.back()))) text.pop_back();
    const auto first = std::find_if_not(text.begin(), text.end(), [&](char c) { return isSpace(static_cast<unsigned char>(c)); });
    text.erase(text.begin(), first);
    // A file of only white space counts as unreadable.
    if (text.empty()) return std::nullopt;
    return text;
}

struct RecordedInterface {
    std::string name;
    std::string address;  // dotted IPv4
    // The IPv4 address in network byte order; 0 means 0.0.0.0.
    std::uint32_t raw = 0;
    std::string mac;
};

std::string formatMAC(const std::vector<std::uint8_t>& bytes) {
    // Reads the first six bytes; callers pass only six-byte addresses.
    return pf::format("%02x:%02x:%02x:%02x:%02x:%02x", bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5]);
}

std::string dotted(std::uint32_t networkOrder) {
    in_addr address{};
    address.s_addr = networkOrder;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

// The brand in /proc/cpuinfo's "model name" line.
std::optional<std::string> cpuinfoBrand() {
    auto text = readMachineFile("/proc/cpuinfo");
    if (!text) return std::nullopt;
    std::size_t start = 0;
    while (start < text->size()) {
        std::size_t end = text->find('\n', start);
        if (end == std::string::npos) end = text->size();
        const std::string_view line(text->data() + start, end - start);
        const std::size_t colon = line.find(':');
        // The first "model name" line with a non-empty value wins: "model name\t: Foo CPU" yields
        // "Foo CPU", with the spaces after the colon removed.
        if (line.starts_with("model name") && colon != std::string_view::npos) {
            std::string_view brand = line.substr(colon + 1);
            while (!brand.empty() && brand.front() == ' ') brand.remove_prefix(1);
            if (!brand.empty()) return std::string(brand);
        }
        start = end + 1;
    }
    return std::nullopt;
}

// The platform's CPU type number for the running architecture.
std::optional<int> cpuType() {
    utsname names{};
    if (uname(&names) != 0) return std::nullopt;
    const std::string_view machine = names.machine;
    // Names such as "i386" or "i686" match through the 'i' prefix, any third character and the
    // "86" tail. The other listed architectures map to fixed platform numbers, and anything else
    // maps to nullopt.
    if (machine == "x86_64" || (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86")) return kCPUTypeX86;
    if (machine == "aarch64" || machine == "arm64") return 0x0100000C;
    if (machine.starts_with("arm")) return 12;
    if (machine == "ppc64" || machine == "ppc64le") return 0x01000012;
    return std::nullopt;
}

}  // namespace

// Orders names naturally: digit runs compare by numeric value and other characters compare
// case-insensitively, returning -1, 0 or 1.
int KTSystemInfo::compareInterfaceNames(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool digitA = std::isdigit(static_cast<unsigned char>(a[i])), digitB = std::isdigit(static_cast<unsigned char>(b[j]));
        if (digitA && digitB) {
            std::size_t endA = i, endB = j;
            while (endA < a.size() && std::isdigit(static_cast<unsigned char>(a[endA]))) ++endA;
            while (endB < b.size() && std::isdigit(static_cast<unsigned char>(b[endB]))) ++endB;
            std::string_view numberA = a.substr(i, endA - i), numberB = b.substr(j, endB - j);
            while (numberA.size() > 1 && numberA.front() == '0') numberA.remove_prefix(1);
            while (numberB.size() > 1 && numberB.front() == '0') numberB.remove_prefix(1);
            // With leading zeros removed, a shorter digit run is the smaller number, so "eth2"
            // sorts before "eth10" and "eth01" equals "eth1". Comparing the runs as text cannot
            // overflow on long numbers.
            if (numberA.size() != numberB.size()) return numberA.size() < numberB.size() ? -1 : 1;
            if (const int order = numberA.compare(numberB); order != 0) return order < 0 ? -1 : 1;
            i = endA;
            j = endB;
            continue;
        }
        const int ca = std::tolower(static_cast<unsigned char>(a[i])), cb = std::tolower(static_cast<unsigned char>(b[j]));
        if (ca != cb) return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    if (i == a.size() && j == b.size()) return 0;
    // When one name is a prefix of the other, the shorter comes first: "eth" sorts before "eth0".
    return i == a.size() ? -1 : 1;
}

std::string KTSystemInfo::MACAddressFromInterfaces(const std::vector<InterfaceAddress>& addresses) {
    std::vector<RecordedInterface> recorded;
    std::string previousName;
    bool hasPrevious = false;
    for (const InterfaceAddress& entry : addresses) {
        // Only IPv4 entries are recorded, and at most kMaximumInterfaces records are kept.
        if (entry.family != InterfaceAddress::kIPv4 || recorded.size() >= kMaximumInterfaces) continue;
        // Alias suffixes are cut, so "eth0:1" counts as "eth0". Only an entry directly after one
        // with the same name is skipped, and a down entry still sets previousName.
        const std::string name = entry.name.substr(0, entry.name.find(':'));
        if (hasPrevious && name == previousName) continue;
        previousName = name;
        hasPrevious = true;
        if (entry.up) recorded.push_back({name, dotted(entry.ipv4), entry.ipv4, {}});
    }
    for (const InterfaceAddress& entry : addresses) {
        if (entry.family != InterfaceAddress::kLinkLayer || entry.hardwareAddress.size() != 6) continue;
        // Each record takes the first six-byte link-layer address that has the same name.
        auto slot = std::find_if(recorded.begin(), recorded.end(),
                                 [&](const RecordedInterface& r) { return r.name == entry.name && r.mac.empty(); });
        if (slot != recorded.end()) slot->mac = formatMAC(entry.hardwareAddress);
    }
    std::map<std::string, std::string> macByName;
    for (const RecordedInterface& interface : recorded) {
        // A record with address 0 ends the scan, so records after it are not considered.
        if (interface.raw == 0) break;
        if (interface.address == "127.0.0.1" || interface.name.starts_with("lo") || interface.mac.empty() ||
            isVirtualInterfaceName(interface.name)) {
            continue;
        }
        // emplace keeps the first MAC when a name appears twice.
        macByName.emplace(interface.name, interface.mac);
    }
    if (macByName.empty()) return "";
    auto best = macByName.begin();
    // The map is in byte order, with "eth10" before "eth2", so the natural-order minimum has to be
    // searched for; here "eth2" wins.
    for (auto it = macByName.begin(); it != macByName.end(); ++it) {
        if (compareInterfaceNames(best->first, it->first) > 0) best = it;
    }
    return best->second;
}

std::vector<KTSystemInfo::InterfaceAddress> KTSystemInfo::currentInterfaceAddresses() {
    std::vector<InterfaceAddress> list;
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0) return list;
    for (const ifaddrs* entry = all; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || !entry->ifa_name) continue;
        InterfaceAddress address;
        address.name = entry->ifa_name;
        address.up = entry->ifa_flags & IFF_UP;
        if (entry->ifa_addr->sa_family == AF_INET) {
            address.family = InterfaceAddress::kIPv4;
            address.ipv4 = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr;
        } else if (entry->ifa_addr->sa_family == AF_PACKET) {
            const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
            address.family = InterfaceAddress::kLinkLayer;
            // sll_addr holds at most 8 bytes, so the copied length is capped at 8.
            address.hardwareAddress.assign(link->sll_addr, link->sll_addr + std::min<std::size_t>(link->sll_halen, 8));
        } else {
            continue;
        }
        list.push_back(std::move(address));
    }
    freeifaddrs(all);
    return list;
}

std::string KTSystemInfo::hardwareUUIDFromMachineID(const std::optional<std::string>& machineID) {
    // Only a 32-character ID is used. It is split 8-4-4-4-12 with hyphens and must then parse as a
    // UUID; anything else gives "".
    if (machineID && machineID->size() == 32) {
        const std::string& id = *machineID;
        auto uuid = pf::UUID::fromString(id.substr(0, 8) + "-" + id.substr(8, 4) + "-" + id.substr(12, 4) + "-" +
                                         id.substr(16, 4) + "-" + id.substr(20));
        if (uuid) return uuid->string();
    }
    return "";
}

bool KTSystemInfo::isVirtualInterfaceName(std::string_view name) {
    // Matching is by prefix, so "tun0" and "docker0" count as virtual, while "br0" does not; only
    // names starting with "br-" do.
    static constexpr std::string_view prefixes[] = {
        "lo", "docker", "br-", "virbr", "veth", "tun", "tap", "wg", "vmnet", "vboxnet", "zt", "dummy",
        "cni", "flannel", "cali", "vxlan", "kube", "lxc", "lxd", "podman", "tailscale", "ppp", "ip6tnl", "sit", "gre",
    };
    return std::any_of(std::begin(prefixes), std::end(prefixes),
                       [&](std::string_view prefix) { return name.starts_with(prefix); });
}

namespace {

bool isUsableMAC(std::string_view address) {
    // Requires the 17-character form "xx:xx:xx:xx:xx:xx": a colon at positions 2, 5, 8 and every
    // third one after, and hex digits elsewhere. The all-zero address is rejected.
    if (address.size() != 17 || address == "00:00:00:00:00:00") return false;
    for (std::size_t i = 0; i < address.size(); ++i) {
        const bool separator = i % 3 == 2;
        if (separator ? address[i] != ':' : !std::isxdigit(static_cast<unsigned char>(address[i]))) return false;
    }
    return true;
}

std::string lowerCased(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

std::string KTSystemInfo::MACAddressForIdentity(const std::vector<NetworkInterface>& interfaces,
                                                const std::optional<std::string>& defaultRouteInterface) {
    auto isPhysical = [](const NetworkInterface& interface) {
        // Physical means a device link exists, the name is not virtual and the MAC is well formed.
        return interface.hasDevice && !isVirtualInterfaceName(interface.name) && isUsableMAC(interface.address);
    };
    const NetworkInterface* best = nullptr;
    for (const NetworkInterface& interface : interfaces) {
        if (!isPhysical(interface)) continue;
        // A physical interface carrying the default route wins at once. Otherwise the naturally
        // smallest name wins, so "enp2s0" beats "enp10s0".
        if (defaultRouteInterface && interface.name == *defaultRouteInterface) return lowerCased(interface.address);
        if (!best || compareInterfaceNames(interface.name, best->name) < 0) best = &interface;
    }
    return best ? lowerCased(best->address) : "";
}

std::vector<KTSystemInfo::NetworkInterface> KTSystemInfo::currentNetworkInterfaces() {
    std::vector<NetworkInterface> interfaces;
    const std::string folder = machineRoot() + "/sys/class/net";
    const auto names = pf::FileManager::contentsOfDirectory(folder);
    if (!names) return interfaces;
    for (const std::string& name : *names) {
        NetworkInterface interface;
        interface.name = name;
        // An unreadable address becomes "", which isUsableMAC rejects.
        interface.address = readMachineFile("/sys/class/net/" + name + "/address").value_or("");
        interface.hasDevice = pf::FileManager::itemExists(folder + "/" + name + "/device");
        interfaces.push_back(std::move(interface));
    }
    return interfaces;
}

std::optional<std::string> KTSystemInfo::defaultRouteInterface() {
    const auto table = readMachineFile("/proc/net/route");
    if (!table) return std::nullopt;
    std::istringstream lines(*table);
    std::string line;
    std::getline(lines, line);  // the header
    std::optional<std::string> best;
    unsigned long bestMetric = 0;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name, destination, gateway, mask;
        unsigned long flags = 0, references = 0, use = 0, metric = 0;
        // Fields are read in the route table's column order. Flags are hex, so the stream switches
        // to hex for them and back to decimal; a line that does not parse is skipped.
        if (!(fields >> name >> destination >> gateway >> std::hex >> flags >> std::dec >> references >> use >> metric >> mask)) {
            continue;
        }
        constexpr unsigned long kRouteUp = 0x1;
        // Destination and mask are compared as text, so only a default route with both at zero and
        // the up flag set counts.
        if (destination != "00000000" || mask != "00000000" || !(flags & kRouteUp)) continue;
        // The lowest metric wins; on a tie the earlier line stays.
        if (!best || metric < bestMetric) {
            best = name;
            bestMetric = metric;
        }
    }
    return best;
}

std::string KTSystemInfo::OSVersionFromRelease(std::string_view release) {
    long parts[3] = {0, 0, 0};
    const char* at = release.data();
    const char* end = release.data() + release.size();
    // Up to three dot-separated numbers are read: "5.15.0-91-generic" gives "5.15.0", "6.1" gives
    // "6.1.0", "6.x" gives "6.0.0" and "abc" gives "0.0.0".
    for (int i = 0; i < 3 && at < end; ++i) {
        const auto result = std::from_chars(at, end, parts[i]);
        if (result.ec != std::errc()) {
            parts[i] = 0;
            break;
        }
        at = result.ptr;
        if (at == end || *at != '.') break;
        ++at;
    }
    return pf::format("%ld.%ld.%ld", parts[0], parts[1], parts[2]);
}

std::string KTSystemInfo::CPUBrandName(std::optional<int> type, std::optional<int> subtype,
                                       const std::optional<std::string>& brand) {
    // A non-x86 or unknown type gives text such as "Unknown (type = 12, subtype = -1)", with -1
    // for each missing number.
    if (type && *type == kCPUTypeX86) return brand.value_or("Intel");
    return pf::format("Unknown (type = %d, subtype = %d)", type.value_or(-1), subtype.value_or(-1));
}

std::optional<std::string> KTSystemInfo::sysctlValue(std::string_view name, int kind) {
    // Names that are empty or contain ".." or "/" are refused, so the built path stays below
    // /proc/sys.
    if (name.empty() || name.find("..") != std::string_view::npos || name.find('/') != std::string_view::npos)
        return std::nullopt;
    std::string path = "/proc/sys/" + std::string(name);
    // Dots after the 10-character "/proc/sys/" prefix become slashes, so "kernel.version" reads
    // /proc/sys/kernel/version.
    std::replace(path.begin() + 10, path.end(), '.', '/');
    auto text = readMachineFile(path);
    if (text && (kind == 2 || kind == 4)) {
        long long number = 0;
        const auto result = std::from_chars(text->data(), text->data() + text->size(), number);
        // Kinds 2 and 4 need the whole trimmed text to be one integer, so "12 34" gives nullopt.
        // Kind 2 also needs it within 32-bit int range, so "3000000000" gives nullopt. Other kinds
        // return the text as read.
        if (result.ec != std::errc() || result.ptr != text->data() + text->size()) return std::nullopt;
        if (kind == 2) {
            if (number < INT32_MIN || number > INT32_MAX) return std::nullopt;
            return pf::format("%d", static_cast<int>(number));
        }
        return pf::format("%lld", number);
    }
    return text;
}

std::string KTSystemInfo::hardwareUUID() {
    // Computed once, on the first call; the dbus copy of the machine ID is the fallback.
    static const std::string value = [] {
        auto machineID = readMachineFile("/etc/machine-id");
        if (!machineID) machineID = readMachineFile("/var/lib/dbus/machine-id");
        return hardwareUUIDFromMachineID(machineID);
    }();
    return value;
}

std::string KTSystemInfo::MACAddress() {
    static const std::string value = [] {
        std::string mac = MACAddressForIdentity(currentNetworkInterfaces(), defaultRouteInterface());
        // The sysfs choice comes first; the getifaddrs walk is used only when it finds nothing.
        return mac.empty() ? MACAddressFromInterfaces(currentInterfaceAddresses()) : mac;
    }();
    return value;
}

std::string KTSystemInfo::OSVersion() {
    utsname names{};
    // Not cached; a uname failure gives "0.0.0".
    if (uname(&names) != 0) return "0.0.0";
    return OSVersionFromRelease(names.release);
}

std::string KTSystemInfo::OSBuild() {
    // Kind 1 returns the file text unchanged.
    static const std::string value = sysctlValue("kernel.version", 1).value_or("");
    return value;
}

std::string KTSystemInfo::machineModel() {
    // The DMI product name comes first, then the device-tree model, else "".
    if (auto model = readMachineFile("/sys/class/dmi/id/product_name")) return *model;
    return readMachineFile("/proc/device-tree/model").value_or("");
}

std::string KTSystemInfo::CPUFullBrandName() {
    static const std::string value = [] {
        const auto type = cpuType();
        // cpuinfo is read only for x86. No subtype is ever passed here, so other types report
        // subtype -1.
        return CPUBrandName(type, std::nullopt, type == kCPUTypeX86 ? cpuinfoBrand() : std::nullopt);
    }();
    return value;
}

std::vector<std::string> KTSystemInfo::preferredLocales(std::size_t count) {
    std::vector<std::string> languages = pf::preferredLanguages();
    // Keeps the first count languages in their order; a count of 0 gives an empty list.
    if (languages.size() > count) languages.resize(count);
    return languages;
}
