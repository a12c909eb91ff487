/*
 * Tests KTSystemInfo in two layers. Pure functions that take already-gathered inputs (interface
 * lists, UUID sources, release strings, CPU identifiers) are checked against tables of cases. A
 * sandboxed fixture writes files under the sandbox's "machine/" directory that the reading
 * operations are expected to treat as the machine's own. Cached operations keep their first answer
 * for the rest of the process, so exactly one test calls them, and it then changes the files to
 * show which answers stay fixed and which follow the files. Each table loop streams the row's
 * label into its failure message so a failing row can be identified.
 */
#include "Toolkit/Helpers/KTSystemInfo.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "Platform/System/Tests/Sandbox.h"

namespace {

namespace fs = std::filesystem;
using Entry = KTSystemInfo::InterfaceAddress;

// Builds an IPv4 entry whose address inet_pton parses from dotted text; every address passed here
// is a valid dotted quad. `up` defaults to true, so only the cases about down interfaces pass
// false.
Entry ipv4(std::string name, const char* address, bool up = true) {
    Entry entry;
    entry.name = std::move(name);
    entry.family = Entry::kIPv4;
    entry.up = up;
    inet_pton(AF_INET, address, &entry.ipv4);
    return entry;
}

// Builds a hardware-address entry of `length` bytes that are all 0xa0 except the last. For
// example, link("en0", 0x01) gives a0:a0:a0:a0:a0:01, so the last byte of an expected string shows
// which interface was chosen. `length` must be at least 1 because back() is written.
Entry link(std::string name, std::uint8_t last, std::size_t length = 6) {
    Entry entry;
    entry.name = std::move(name);
    entry.family = Entry::kLinkLayer;
    entry.hardwareAddress.assign(length, 0xa0);
    entry.hardwareAddress.back() = last;
    return entry;
}

TEST(KTSystemInfoTest, MACAddressFromInterfaceLists) {
    struct Case {
        const char* what;
        std::vector<Entry> list;
        std::string expected;
    };
    // Thirty-two IPv4 entries with no hardware entries, so none of them can supply a MAC. The only
    // usable pair comes after them, which is why the expected result is empty.
    std::vector<Entry> many;
    for (int i = 0; i < 32; ++i) many.push_back(ipv4("x" + std::to_string(i + 10), "10.0.1.1"));  // no MACs
    many.push_back(ipv4("en0", "10.0.0.1"));  // the 33rd interface: beyond the 32 kept
    many.push_back(link("en0", 0x01));
    const Case cases[] = {
        {"en0 before en1", {ipv4("en1", "10.0.0.2"), ipv4("en0", "10.0.0.1"), link("en1", 0x11), link("en0", 0x01)},
         "a0:a0:a0:a0:a0:01"},
        {"en2 before en10", {ipv4("en10", "10.0.0.3"), ipv4("en2", "10.0.0.2"), link("en10", 0x10), link("en2", 0x02)},
         "a0:a0:a0:a0:a0:02"},
        {"case-insensitive", {ipv4("EN3", "10.0.0.3"), ipv4("en2", "10.0.0.2"), link("EN3", 0x03), link("en2", 0x02)},
         "a0:a0:a0:a0:a0:02"},
        {"an alias counts once", {ipv4("en0", "10.0.0.1", false), ipv4("en0:1", "10.0.0.9"), ipv4("en1", "10.0.0.2"),
          link("en0", 0x01), link("en1", 0x11)},
         "a0:a0:a0:a0:a0:11"},
        {"an alias alone names its interface", {ipv4("en0:1", "10.0.0.9"), link("en0", 0x01)}, "a0:a0:a0:a0:a0:01"},
        {"only loopback", {ipv4("lo", "127.0.0.1"), link("lo", 0x00)}, ""},
        {"127.0.0.1 elsewhere", {ipv4("dummy0", "127.0.0.1"), link("dummy0", 0x05)}, ""},
        {"lo-named interfaces", {ipv4("lo1", "10.1.1.1"), link("lo1", 0x05), ipv4("eth9", "10.0.0.9"), link("eth9", 0x09)},
         "a0:a0:a0:a0:a0:09"},
        {"down interfaces", {ipv4("en0", "10.0.0.1", false), link("en0", 0x01)}, ""},
        {"hardware addresses of another length",
         {ipv4("ib0", "10.0.0.1"), link("ib0", 0x01, 20), ipv4("en5", "10.0.0.5"), link("en5", 0x05)},
         "a0:a0:a0:a0:a0:05"},
        {"no hardware address", {ipv4("tun0", "10.8.0.1")}, ""},
        {"an address of 0 ends the list", {ipv4("en0", "0.0.0.0"), ipv4("en1", "10.0.0.2"), link("en1", 0x11)}, ""},
        {"at most 32 interfaces", many, ""},
        {"nothing", {}, ""},
    };
    // One expectation per row; the row's `what` text labels a failure.
    for (const Case& c : cases) EXPECT_EQ(KTSystemInfo::MACAddressFromInterfaces(c.list), c.expected) << c.what;
}

// compareInterfaceNames returns exactly -1, 0 or 1. It ignores case and compares digit runs by
// number, so en2 < en10 and en01 == en1 == EN1. Letters compare alphabetically ("eth0" > "en0"
// because 't' > 'n'), and a name that is a prefix of another sorts first ("en" < "en0").
TEST(KTSystemInfoTest, InterfaceNameOrder) {
    const std::tuple<const char*, const char*, int> cases[] = {
        {"en0", "en1", -1}, {"en2", "en10", -1}, {"en10", "en9", 1}, {"EN1", "en1", 0},
        {"en01", "en1", 0}, {"eth0", "en0", 1}, {"en", "en0", -1},   {"wlan0", "WLAN00", 0},
    };
    // Each pair is also checked reversed, so the order must be antisymmetric: en10 vs en9 is 1, so
    // en9 vs en10 must be -1.
    for (const auto& [a, b, order] : cases) {
        EXPECT_EQ(KTSystemInfo::compareInterfaceNames(a, b), order) << a << " vs " << b;
        EXPECT_EQ(KTSystemInfo::compareInterfaceNames(b, a), -order) << b << " vs " << a;
    }
}

// A well-formed product UUID wins and is uppercased. Otherwise a machine id of exactly 32 hex
// digits is regrouped 8-4-4-4-12 and uppercased, e.g. "0123456789abcdef0123456789abcdef" becomes
// "01234567-89AB-CDEF-0123-456789ABCDEF". A machine id of 16 digits or one containing 'g' yields
// "".
TEST(KTSystemInfoTest, HardwareUUIDSources) {
    using O = std::optional<std::string>;
    const std::tuple<O, O, std::string> cases[] = {
        {"4c4c4544-0042-3510-8048-b4c04f564433", "0123456789abcdef0123456789abcdef", "4C4C4544-0042-3510-8048-B4C04F564433"},
        {"not a uuid", "0123456789abcdef0123456789abcdef", "01234567-89AB-CDEF-0123-456789ABCDEF"},
        {"00000000-0000-0000-0000-000000000000", "0123456789abcdef0123456789abcdef", "01234567-89AB-CDEF-0123-456789ABCDEF"},
        {std::nullopt, "0123456789abcdef0123456789abcdef", "01234567-89AB-CDEF-0123-456789ABCDEF"},
        {std::nullopt, "0123456789abcdef", ""},
        {std::nullopt, "0123456789abcdef0123456789abcdeg", ""},
        {std::nullopt, std::nullopt, ""},
    };
    for (const auto& [product, machine, expected] : cases) {
        // value_or("-") labels the rows whose product value is absent.
        EXPECT_EQ(KTSystemInfo::hardwareUUIDFromSources(product, machine), expected) << product.value_or("-");
    }
}

// OSVersionFromRelease keeps the leading numeric components, drops any suffix and pads to three
// parts with zeros. For example, "6.1.0-18-amd64" becomes "6.1.0", "5.10" becomes "5.10.0", "3"
// becomes "3.0.0", and text with no leading number becomes "0.0.0".
TEST(KTSystemInfoTest, OSVersionAndCPUBrandFormats) {
    const std::pair<const char*, const char*> releases[] = {
        {"6.1.0-18-amd64", "6.1.0"}, {"6.18.44-fc-v1607", "6.18.44"}, {"5.10", "5.10.0"},
        {"4.19.0+", "4.19.0"},       {"3", "3.0.0"},                  {"", "0.0.0"}, {"abc", "0.0.0"},
    };
    for (const auto& [release, version] : releases) EXPECT_EQ(KTSystemInfo::OSVersionFromRelease(release), version) << release;

    // A brand string present alongside this type is returned as is, even when the subtype is
    // absent.
    EXPECT_EQ(KTSystemInfo::CPUBrandName(7, std::nullopt, "Intel(R) Xeon(R) Processor"), "Intel(R) Xeon(R) Processor");
    // With no brand string, this type yields the vendor name alone.
    EXPECT_EQ(KTSystemInfo::CPUBrandName(7, 8, std::nullopt), "Intel");
    // An unrecognized type yields the Unknown text even when a brand string is present, so the
    // brand is used only with a type the function recognizes.
    EXPECT_EQ(KTSystemInfo::CPUBrandName(16777228, 2, "Apple M1"), "Unknown (type = 16777228, subtype = 2)");
    // Absent type and subtype print as -1.
    EXPECT_EQ(KTSystemInfo::CPUBrandName(std::nullopt, std::nullopt, std::nullopt), "Unknown (type = -1, subtype = -1)");
}

// put writes `text` to machine/<relative> inside the sandbox, creating parent directories first.
// The temporary ofstream is flushed and closed at the end of the statement, so the file is
// complete before the next line reads it.
class KTSystemInfoMachineTest : public pf::test::SandboxedTest {
protected:
    void put(const std::string& relative, const std::string& text) {
        const fs::path path = sandbox.path("machine/" + relative);
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
};

// sysctlValue maps a dotted name to a file under proc/sys (dots become slashes) and strips the
// trailing newline. Kind 2 refuses a value too large for 32 bits, kind 4 accepts that value but
// refuses non-numeric text, and a missing file, a name with leading dots or an empty name yields
// nullopt.
TEST_F(KTSystemInfoMachineTest, SysctlValuesByKind) {
    put("proc/sys/kernel/version", "#1 SMP PREEMPT_DYNAMIC\n");
    put("proc/sys/kernel/pid_max", "4194304\n");
    put("proc/sys/fs/file-max", "9223372036854775807\n");
    EXPECT_EQ(KTSystemInfo::sysctlValue("kernel.version", 1), "#1 SMP PREEMPT_DYNAMIC");
    EXPECT_EQ(KTSystemInfo::sysctlValue("kernel.pid_max", 2), "4194304");
    EXPECT_EQ(KTSystemInfo::sysctlValue("fs.file-max", 2), std::nullopt);  // too large for 32 bits
    EXPECT_EQ(KTSystemInfo::sysctlValue("fs.file-max", 4), "9223372036854775807");
    EXPECT_EQ(KTSystemInfo::sysctlValue("kernel.version", 4), std::nullopt);
    EXPECT_EQ(KTSystemInfo::sysctlValue("kernel.missing", 1), std::nullopt);
    EXPECT_EQ(KTSystemInfo::sysctlValue("..kernel.version", 1), std::nullopt);
    EXPECT_EQ(KTSystemInfo::sysctlValue("", 1), std::nullopt);
}

// The only test that calls the cached operations: they read this sandbox's machine files
// on first use and keep those answers for the rest of the process.
TEST_F(KTSystemInfoMachineTest, OperationsReadTheMachineOnceAndCacheWhatIsCached) {
    // These files stand where the reading operations look for the DMI product UUID and name, the
    // machine id, the kernel version and cpuinfo.
    put("sys/class/dmi/id/product_uuid", "4c4c4544-0042-3510-8048-b4c04f564433\n");
    put("sys/class/dmi/id/product_name", "Standard PC (Q35)\n");
    put("etc/machine-id", "0123456789abcdef0123456789abcdef\n");
    put("proc/sys/kernel/version", "#42 SMP Test\n");
    put("proc/cpuinfo", "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Test CPU @ 3.00GHz\n");

    // Eight threads make the first call at the same moment, and each must get the product UUID,
    // uppercased. This exercises the first fill of the cache under contention.
    std::vector<std::string> uuids(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < uuids.size(); ++i) threads.emplace_back([&, i] { uuids[i] = KTSystemInfo::hardwareUUID(); });
    for (std::thread& thread : threads) thread.join();
    for (const std::string& uuid : uuids) EXPECT_EQ(uuid, "4C4C4544-0042-3510-8048-B4C04F564433");
    EXPECT_EQ(KTSystemInfo::OSBuild(), "#42 SMP Test");
    EXPECT_EQ(KTSystemInfo::machineModel(), "Standard PC (Q35)");
    const std::string brand = KTSystemInfo::CPUFullBrandName();
#if defined(__x86_64__) || defined(__i386__)
    // On x86, the brand is the cpuinfo "model name" value.
    EXPECT_EQ(brand, "Test CPU @ 3.00GHz");
#else
    // Elsewhere, the cpuinfo text written here is not used as the brand, and the Unknown form is
    // expected.
    EXPECT_TRUE(brand.starts_with("Unknown (type = ")) << brand;
#endif

    // Removes the DMI files and changes the kernel version. The cached answers below keep their
    // first values, while machineModel reads again and now finds nothing.
    fs::remove_all(sandbox.path("machine/sys"));
    put("proc/sys/kernel/version", "#43 changed\n");
    EXPECT_EQ(KTSystemInfo::hardwareUUID(), "4C4C4544-0042-3510-8048-B4C04F564433");  // cached
    EXPECT_EQ(KTSystemInfo::OSBuild(), "#42 SMP Test");                              // cached
    EXPECT_EQ(KTSystemInfo::CPUFullBrandName(), brand);                              // cached
    EXPECT_EQ(KTSystemInfo::machineModel(), "");                                      // not cached
    // The device-tree model ends in a NUL byte: 22 visible characters plus the NUL make 23, kept
    // by the (pointer, length) constructor. The expectation shows the trailing NUL is dropped.
    put("proc/device-tree/model", std::string("Raspberry Pi 4 Model B\0", 23));
    EXPECT_EQ(KTSystemInfo::machineModel(), "Raspberry Pi 4 Model B");

    // The leading empty alternative in the pattern also accepts "" for a machine with no
    // qualifying interface.
    EXPECT_TRUE(std::regex_match(KTSystemInfo::MACAddress(), std::regex("|([0-9a-f]{2}:){5}[0-9a-f]{2}")))
        << KTSystemInfo::MACAddress();
    // Two calls must agree.
    EXPECT_EQ(KTSystemInfo::MACAddress(), KTSystemInfo::MACAddress());
    // OSVersion must have exactly three numeric components.
    EXPECT_TRUE(std::regex_match(KTSystemInfo::OSVersion(), std::regex("[0-9]+\\.[0-9]+\\.[0-9]+")));
}

// LANGUAGE holds a colon-separated list. Underscores become hyphens, at most n entries are
// returned, and n = 0 yields an empty list.
TEST_F(KTSystemInfoMachineTest, PreferredLocalesTakeTheFirstN) {
    setenv("LANGUAGE", "de_DE:fr:en", 1);
    EXPECT_EQ(KTSystemInfo::preferredLocales(2), (std::vector<std::string>{"de-DE", "fr"}));
    EXPECT_EQ(KTSystemInfo::preferredLocales(10), (std::vector<std::string>{"de-DE", "fr", "en"}));
    EXPECT_EQ(KTSystemInfo::preferredLocales(0), std::vector<std::string>{});
}

}  // namespace
