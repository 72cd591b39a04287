// The secrets service's answers, read into their records: the first byte
// picks the record, the rest is the body.
#include "fuzz.hpp"
#include "records.hpp"
#include "secrets/models.hpp"

// An empty input has no selector byte and is skipped. Otherwise data[0] % 8 picks the record type:
// a first byte of 12 gives 4, so the rest is read as an OpenAppSecrets response. The body is the
// remaining size - 1 bytes, which may be none.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view body = fuzz::text(data + 1, size - 1);
    using namespace secrets;
    switch (data[0] % 8) {
        case 0: return fuzz::readRecord<Secrets20221201ListAppsResponse>(body);
        case 1: return fuzz::readRecord<Secrets20221201GetAppResponse>(body);
        case 2: return fuzz::readRecord<Secrets20221201ListAppSecretsResponse>(body);
        case 3: return fuzz::readRecord<Secrets20221201GetAppSecretResponse>(body);
        case 4: return fuzz::readRecord<Secrets20221201OpenAppSecretsResponse>(body);
        case 5: return fuzz::readRecord<Secrets20221201ListAppSecretVersionsResponse>(body);
        case 6: return fuzz::readRecord<Secrets20221201ListSyncIntegrationsResponse>(body);
        // Only a remainder of 7 reaches here, so RPCStatus is one of eight equally likely choices.
        default: return fuzz::readRecord<RPCStatus>(body);
    }
}
