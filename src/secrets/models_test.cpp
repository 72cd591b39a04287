/*
 * Checks how the secrets records read and write JSON through base: zero and unusual date values,
 * which empty members are left out of output, strict string typing, and how schemaless replies and
 * the error status round-trip. It also covers Sensitive members being hidden only from the verbose
 * form, the case-sensitive operation enum, and validation paths that name list entries by index.
 * Expected output strings are compared exactly, so key order and formatting are part of what is
 * checked.
 */
#include "secrets/models.hpp"

#include <gtest/gtest.h>

#include <type_traits>

#include "platform/resource_manager/models.hpp"
#include "secrets/secret_service.hpp"

namespace secrets {
namespace {

// Reads json into a value-initialized T; a read failure is recorded as a non-fatal test failure
// showing the input and message, and the object is still returned so the test goes on.
template <class T>
T decode(std::string_view json) {
    T out{};
    auto r = base::fromJson(json, out);
    EXPECT_TRUE(r.has_value()) << json << ": " << r.error().message();
    return out;
}

TEST(SecretsModels, AppFromNameOnly) {
    auto app = decode<Secrets20221201App>(R"({"name":"web"})");
    EXPECT_EQ(app.CreatedAt.String(), "0001-01-01T00:00:00.000Z");
    // Keys come out in alphabetical order; the empty description and absent principals and
    // location are dropped, but both zero dates are written and the unset list appears as null.
    EXPECT_EQ(base::toJson(app),
              R"({"created_at":"0001-01-01T00:00:00.000Z","name":"web","sync_integrations":null,"updated_at":"0001-01-01T00:00:00.000Z"})");
}

TEST(SecretsModels, DateTimesKeepTheirZone) {
    struct Case {
        const char* in;
        const char* printed;
    };
    // Each case is traced through CreatedAt: ".123456+02:00" keeps its offset and prints ".123"; a
    // space separator and a missing zone read as UTC; "" gives the Unix epoch; null leaves the
    // year-1 zero value.
    const Case cases[] = {
        {R"("2023-01-02T03:04:05Z")", "2023-01-02T03:04:05.000Z"},
        {R"("2023-01-02T03:04:05.123456+02:00")", "2023-01-02T03:04:05.123+02:00"},
        {R"("2023-01-02 03:04:05")", "2023-01-02T03:04:05.000Z"},
        {R"("")", "1970-01-01T00:00:00.000Z"},
        {"null", "0001-01-01T00:00:00.000Z"},
    };
    for (const auto& c : cases) {
        // Builds, for example, {"created_at":null} so that each case passes through record
        // reading, not just DateTime parsing.
        auto app = decode<Secrets20221201App>(std::string(R"({"created_at":)") + c.in + "}");
        EXPECT_EQ(app.CreatedAt.String(), c.printed) << c.in;
    }
}

TEST(SecretsModels, StatusKeepsOnlyTheDetailType) {
    // The detail entry's extra "field" key is accepted on reading but not kept: only "@type"
    // survives, and the null entry stays as an empty optional.
    auto st = decode<RPCStatus>(R"({"code":5,"message":"app not found","details":[{"@type":"t/x","field":"y"},null]})");
    EXPECT_EQ(st.Code, 5);
    EXPECT_EQ(st.Message, "app not found");
    ASSERT_EQ(st.Details.size(), 2u);
    ASSERT_TRUE(st.Details[0].has_value());
    EXPECT_EQ(st.Details[0]->AtType, "t/x");
    EXPECT_FALSE(st.Details[1].has_value());
    EXPECT_EQ(base::toJson(st), R"({"code":5,"details":[{"@type":"t/x"},null],"message":"app not found"})");
    // A default status writes only details, as null; a zero code and an empty message are omitted.
    EXPECT_EQ(base::toJson(RPCStatus{}), R"({"details":null})");
    // In the verbose form a missing details list prints as [] rather than null.
    EXPECT_EQ(base::verbose(decode<RPCStatus>(R"({"code":5,"message":"app not found"})")), "&{Code:5 Details:[] Message:app not found}");
}

// An error carries its reply as a payload found by type: a resource manager
// reply taken for this service's would be reported as one.
static_assert(!std::is_same_v<RPCStatus, resource_manager::RPCStatus>);

TEST(SecretsModels, EmptySyncStatusIsLeftOut) {
    // The empty sync_status map read here is not written back, and neither is the empty Version
    // optional.
    auto s = decode<Secrets20221201Secret>(R"({"name":"k","sync_status":{},"latest_version":"2"})");
    EXPECT_EQ(base::toJson(s), R"({"created_at":"0001-01-01T00:00:00.000Z","latest_version":"2","name":"k"})");
    auto withStatus = decode<Secrets20221201Secret>(R"({"sync_status":{"gh":{"status":"SYNCED"}}})");
    EXPECT_EQ(withStatus.SyncStatus.at("gh").Status, "SYNCED");
}

TEST(SecretsModels, VersionsAreText) {
    auto bad = Secrets20221201Secret{};
    // UnmarshalBinary reads text the same way decode does, returning the error instead of failing
    // the test.
    auto r = bad.UnmarshalBinary(R"({"latest_version":2})");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "json: cannot unmarshal number into field Secrets20221201Secret.latest_version of type string");
}

TEST(SecretsModels, SchemalessResultsKeepWhatWasSent) {
    // Input has "b" before "a"; output sorts keys while keeping nested values, nulls included.
    auto any = decode<Secrets20221201DeleteAppResponse>(R"({"b":[1,{"x":null}],"a":"s"})");
    EXPECT_EQ(base::toJson(any), R"({"a":"s","b":[1,{"x":null}]})");
    Secrets20221201DeleteAppResponse empty;
    // Empty input is accepted and leaves the value null.
    ASSERT_TRUE(base::fromJson("", empty).has_value());
    EXPECT_TRUE(empty.is_null());
}

TEST(SecretsModels, SecretValuesNeverShowInTheVerboseForm) {
    Secrets20221201OpenSecretVersion v;
    v.Value = "hunter2";
    v.Version = "1";
    const std::string text = base::verbose(v);
    EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
    EXPECT_NE(text.find("Value:[redacted]"), std::string::npos) << text;
    // JSON output still carries it: that is what plain-text output asks for.
    EXPECT_NE(base::toJson(v).find(R"("value":"hunter2")"), std::string::npos);
    // The body type is declared with the service calls; its SecretValue is expected to be hidden
    // from the verbose form as well.
    CreateAppKVSecretBody body;
    body.SecretValue = "hunter2";
    EXPECT_EQ(base::verbose(body).find("hunter2"), std::string::npos);
}

TEST(SecretsModels, ForceSyncOperationIsCaseSensitive) {
    for (const char* ok : {"UPLOAD", "PURGE"}) {
        ForceSyncBody b;
        b.Operation = ForceSyncRequestOPERATION(ok);
        EXPECT_TRUE(b.Validate().has_value()) << ok;
    }
    ForceSyncBody lower;
    // Constructing with a lowercase spelling succeeds; only Validate rejects it, with one failure
    // under body.operation.
    lower.Operation = ForceSyncRequestOPERATION("upload");
    auto r = lower.Validate();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "validation failure list");
    const auto* failures = r.error().as<base::CompositeValidationError>();
    ASSERT_NE(failures, nullptr);
    ASSERT_EQ(failures->Errors.size(), 1u);
    EXPECT_EQ(failures->Errors[0].Name, "body.operation");
    EXPECT_EQ(ForceSyncRequestOPERATIONPURGE.Pointer().value(), "PURGE");
}

TEST(SecretsModels, ListsOfRecordsValidateEntriesByIndex) {
    Secrets20221201ListAppsResponse list;
    // Four default apps pass validation by themselves; only the entry at index 3 is then made
    // invalid, so the path must carry that index.
    list.Apps = {Secrets20221201App{}, Secrets20221201App{}, Secrets20221201App{}, Secrets20221201App{}};
    list.Apps[3]->UpdatedAt = base::DateTime::fromUnix(400000000000);  // year past 9999: not RFC 3339
    auto r = list.Validate();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().as<base::CompositeValidationError>()->Errors.at(0).Name, "apps.3.updated_at");
    // A default wrapper's empty list has nothing to check and validates.
    EXPECT_TRUE(Secrets20221201ListAppsResponse{}.Validate().has_value());
}

}  // namespace
}  // namespace secrets
