// The resource manager's answers, read into their records: the first byte
// picks the record, the rest is the body.
#include "fuzz.hpp"
#include "platform/resource_manager/models.hpp"
#include "records.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view body = fuzz::text(data + 1, size - 1);
    using namespace resource_manager;
    switch (data[0] % 5) {
        case 0: return fuzz::readRecord<ResourcemanagerOrganizationListResponse>(body);
        case 1: return fuzz::readRecord<ResourcemanagerProjectListResponse>(body);
        case 2: return fuzz::readRecord<ResourcemanagerProjectGetResponse>(body);
        case 3: return fuzz::readRecord<ResourcemanagerOrganizationGetResponse>(body);
        default: return fuzz::readRecord<RPCStatus>(body);
    }
}
