/*
 * Identifies a machine by 64-bit hashes of its hardware UUID and MAC address, so two machine infos
 * can be compared without keeping the raw identifiers. current() reads both values from
 * KTSystemInfo and hashes them through makeWithHardwareUUID. isCurrentMachine compares a stored
 * info with one freshly built for this machine.
 */
#include "SpecificTools/Customer/AFXMachineInfo.h"

#include "Toolkit/Helpers/SystemInfo/KTSystemInfo.h"

KT_DEFINE_REFLECTED_CLASS(AFXMachineInfo, AFXBaseModelObject,
                          p.property("hardwareUUIDHash", &AFXMachineInfo::hardwareUUIDHash_);
                          p.property("MACAddressHash", &AFXMachineInfo::MACAddressHash_);)

std::uint64_t AFXMachineInfo::stringHash(std::string_view text) {
    // The seed is the FNV-1a offset basis, and each byte is XORed in before the multiply by the
    // FNV prime, which wraps modulo 2^64.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char byte : text) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

pf::Ref<AFXMachineInfo> AFXMachineInfo::makeWithHardwareUUID(std::string_view hardwareUUID, std::string_view MACAddress) {
    auto info = pf::make<AFXMachineInfo>();
    info->hardwareUUIDHash_ = stringHash(hardwareUUID);
    info->MACAddressHash_ = stringHash(MACAddress);
    return info;
}

pf::Ref<AFXMachineInfo> AFXMachineInfo::current() {
    return makeWithHardwareUUID(KTSystemInfo::hardwareUUID(), KTSystemInfo::MACAddress());
}

bool AFXMachineInfo::isCurrentMachine(const pf::Ref<AFXMachineInfo>& machineInfo) {
    // A null reference is rejected before current() is built.
    return machineInfo && machineInfo->isEqual(*current());
}
