// Feeds arbitrary bytes to the resume-data decoder (resume data comes back from storage
// and from other processes). Whatever decodes must encode to bytes that decode to the
// same resume state again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Platform/Net/ResumeData.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto decoded = pf::ResumeData::decode(pf::Data(data, size));
    if (!decoded) return 0;
    const auto again = pf::ResumeData::decode(decoded->encoded());
    if (!again || again->request != decoded->request || again->entityTag != decoded->entityTag ||
        again->lastModified != decoded->lastModified || again->partialFile != decoded->partialFile ||
        again->bytesReceived != decoded->bytesReceived || again->expectedLength != decoded->expectedLength) {
        std::abort();
    }
    return 0;
}
