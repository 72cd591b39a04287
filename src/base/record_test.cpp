/*
 * Tests records end to end: JSON writing and its omission rules, reading with case-folded and
 * repeated keys, failure messages and their precedence, the depth cap, the verbose form,
 * validation paths and binary marshalling. Item carries one member of every kind, Holder adds a
 * value kept as read and a list of records, and Word is a text kind of the test's own. Note and
 * HandNote differ only in laterKeyWins, so the same text can show both key rules.
 */
#include "base/record.hpp"

#include <array>
#include <regex>

#include <gtest/gtest.h>

namespace base {
namespace {

// Small records shaped like the services' own: every member kind once.
struct Who : Record<Who> {
    std::string Email;
    std::string Name;
    static constexpr std::string_view recordName = "Who";
    // The tuple's order is the order of keys in written JSON and of members in the verbose form,
    // as the Item cases show.
    static constexpr auto fields() {
        return std::tuple{field("Email", "email", &Who::Email), field("Name", "name", &Who::Name)};
    }
};

struct Status : Record<Status> {
    std::string State;
    // A default DateTime is written as "0001-01-01T00:00:00.000Z" and, as a text kind, is never
    // left out.
    DateTime UpdatedAt;
    static constexpr std::string_view recordName = "Status";
    static constexpr auto fields() {
        return std::tuple{field("State", "state", &Status::State), field("UpdatedAt", "updated_at", &Status::UpdatedAt)};
    }
};

struct Mode : Enum<Mode> {
    using Enum::Enum;
    static constexpr std::string_view enumName = "Mode";
    // Validate accepts only these exact spellings: "upload" and "Purge" are refused.
    static constexpr std::array<std::string_view, 2> values{"UPLOAD", "PURGE"};
};

struct Item : Record<Item> {
    std::int32_t Code = 0;
    DateTime CreatedAt;
    std::optional<Who> CreatedBy;
    // Null entries are kept in place and written back as null.
    List<std::optional<Who>> Helpers;
    std::optional<Mode> Mode_;
    std::string Name;
    std::map<std::string, Status> SyncStatus;
    List<std::string> Tags;
    static constexpr std::string_view recordName = "Item";
    static constexpr auto fields() {
        // The JSON key and the verbose name come from field(), so the member Mode_ reads and
        // writes as "mode" and prints as "Mode".
        return std::tuple{field("Code", "code", &Item::Code),
                          field("CreatedAt", "created_at", &Item::CreatedAt),
                          field("CreatedBy", "created_by", &Item::CreatedBy),
                          field("Helpers", "helpers", &Item::Helpers),
                          field("Mode", "mode", &Item::Mode_),
                          field("Name", "name", &Item::Name),
                          field("SyncStatus", "sync_status", &Item::SyncStatus),
                          field("Tags", "tags", &Item::Tags)};
    }
};

// A failed read records a test failure but still returns the item, so a case's later checks run on
// whatever was read.
Item read(std::string_view text) {
    Item item;
    auto r = fromJson(text, item);
    EXPECT_TRUE(r.has_value()) << text << ": " << r.error().message();
    return item;
}

TEST(RecordWrite, OmissionRulesByKind) {
    struct Case {
        const char* name;
        Item item;
        const char* json;
    };
    Item tagsEmpty;
    tagsEmpty.Tags = List<std::string>::emptyList();
    Item full;
    full.Code = 7;
    full.CreatedBy = Who{};
    full.CreatedBy->Name = "ann";
    // Writes [null,{}]: an empty Who has every string member omitted.
    full.Helpers = {std::nullopt, Who{}};
    full.Mode_ = Mode("PURGE");
    full.Name = "<x>";
    // operator[] creates the entry; its UpdatedAt stays default and is still written.
    full.SyncStatus["k"].State = "ok";
    full.Tags = {"a", "b"};
    const Case cases[] = {
        {"empty: date-time and lists always, lists null",
         Item{},
         R"({"created_at":"0001-01-01T00:00:00.000Z","helpers":null,"tags":null})"},
        {"set but empty list is []", tagsEmpty, R"({"created_at":"0001-01-01T00:00:00.000Z","helpers":null,"tags":[]})"},
        {"every member filled",
         full,
         R"({"code":7,"created_at":"0001-01-01T00:00:00.000Z","created_by":{"name":"ann"},"helpers":[null,{}],)"
         R"("mode":"PURGE","name":"\u003cx\u003e","sync_status":{"k":{"state":"ok","updated_at":"0001-01-01T00:00:00.000Z"}},)"
         R"("tags":["a","b"]})"},
    };
    // MarshalBinary must give exactly the text of toJson.
    for (const auto& c : cases) {
        EXPECT_EQ(toJson(c.item), c.json) << c.name;
        auto bin = c.item.MarshalBinary();
        ASSERT_TRUE(bin.has_value());
        EXPECT_EQ(*bin, c.json) << c.name;
    }
}

TEST(RecordRead, KeysNullsAndUnknowns) {
    struct Case {
        const char* name;
        const char* json;
        const char* written;
    };
    // Each case is read, then written again, so a case checks what reading did through the written
    // form.
    const Case cases[] = {
        {"only name", R"({"name":"a"})", R"({"created_at":"0001-01-01T00:00:00.000Z","helpers":null,"name":"a","tags":null})"},
        {"nulls leave members empty",
         R"({"name":null,"created_at":null,"created_by":null,"tags":null,"code":null,"sync_status":null})",
         R"({"created_at":"0001-01-01T00:00:00.000Z","helpers":null,"tags":null})"},
        {"unknown keys ignored, at any depth",
         R"({"zzz":[1,{"a":2}],"created_by":{"name":"b","extra":true},"name":"a"})",
         R"({"created_at":"0001-01-01T00:00:00.000Z","created_by":{"name":"b"},"helpers":null,"name":"a","tags":null})"},
        {"keys match without regard to case", R"({"NAME":"a","Tags":["x"]})",
         R"({"created_at":"0001-01-01T00:00:00.000Z","helpers":null,"name":"a","tags":["x"]})"},
        {"exact key wins over a folded one", R"({"NAME":"upper","name":"exact"})",
         R"({"created_at":"0001-01-01T00:00:00.000Z","helpers":null,"name":"exact","tags":null})"},
        {"[] read stays [], null entries kept", R"({"tags":[],"helpers":[null,{"name":"h"}]})",
         R"({"created_at":"0001-01-01T00:00:00.000Z","helpers":[null,{"name":"h"}],"tags":[]})"},
        {"date-time keeps its zone", R"({"created_at":"2023-01-02T03:04:05.123456+02:00"})",
         R"({"created_at":"2023-01-02T03:04:05.123+02:00","helpers":null,"tags":null})"},
        {"empty date-time is the epoch", R"({"created_at":""})",
         R"({"created_at":"1970-01-01T00:00:00.000Z","helpers":null,"tags":null})"},
        {"empty map is left out", R"({"sync_status":{}})", R"({"created_at":"0001-01-01T00:00:00.000Z","helpers":null,"tags":null})"},
    };
    for (const auto& c : cases) EXPECT_EQ(toJson(read(c.json)), c.written) << c.name;
}

TEST(RecordRead, EmptyTextLeavesRecordEmpty) {
    Item item;
    item.Name = "kept";
    // Text of white space only makes fromJson return success before any reading, so Name keeps its
    // value.
    ASSERT_TRUE(fromJson("  \n", item).has_value());
    EXPECT_EQ(item.Name, "kept");
}

TEST(RecordRead, WrongKindsAndBadInputFailWithClearText) {
    struct Case {
        const char* json;
        const char* message;  // a regular expression
    };
    // Paths join the root name and keys or indices; a number that does not fit, 1.5 included,
    // shows its literal; a top-level mismatch says "value of type Item"; a date-time's error is
    // its parser's own words.
    const Case cases[] = {
        {R"({"name":5})", R"(json: cannot unmarshal number into field Item\.name of type string)"},
        {R"({"code":"5"})", R"(json: cannot unmarshal string into field Item\.code of type int32)"},
        {R"({"code":99999999999})", R"(json: cannot unmarshal number 99999999999 into field Item\.code of type int32)"},
        {R"({"code":1.5})", R"(json: cannot unmarshal number 1\.5 into field Item\.code of type int32)"},
        {R"({"created_by":"ann"})", R"(json: cannot unmarshal string into field Item\.created_by of type Who)"},
        {R"({"helpers":[{},{"name":[]}]})", R"(json: cannot unmarshal array into field Item\.helpers\.1\.name of type string)"},
        {R"({"sync_status":{"k":{"updated_at":"soon"}}})", R"(parsing time "soon" as .*)"},
        {R"({"tags":{}})", R"(json: cannot unmarshal object into field Item\.tags of type \[\]string)"},
        {R"([1,2])", R"(json: cannot unmarshal array into value of type Item)"},
        {R"({"name":"a")", R"(json: parse error .*)"},
        {"{\"name\":\"\xff\"}", R"(json: parse error .*UTF-8.*)"},
        {R"({"code":1e999})", R"(json: .*)"},
    };
    for (const auto& c : cases) {
        Item item;
        item.Name = "untouched";
        // UnmarshalBinary reads into a fresh Item and assigns it only on success, which the Name
        // check below relies on.
        auto r = item.UnmarshalBinary(c.json);
        ASSERT_FALSE(r.has_value()) << c.json;
        EXPECT_TRUE(std::regex_match(r.error().message(), std::regex(c.message))) << r.error().message();
        EXPECT_EQ(item.Name, "untouched") << "UnmarshalBinary must leave the receiver alone on failure";
    }
}

TEST(RecordRead, DeepNestingIsRejectedBeforeParsing) {
    std::string deep(100000, '[');
    deep += std::string(100000, ']');
    // 100000 opening brackets exceed the 512-level cap, so parseJson refuses the text before
    // nlohmann parses it.
    auto j = parseJson(deep);
    ASSERT_FALSE(j.has_value());
    EXPECT_EQ(j.error().message(), "json: nesting deeper than 512 levels");
    // Brackets inside strings do not count.
    std::string text = R"({"name":")" + std::string(1000, '[') + R"(\"]"})";
    Item item;
    ASSERT_TRUE(fromJson(text, item).has_value());
    EXPECT_EQ(item.Name.size(), 1002u);
}

TEST(RecordRead, MalformedTextWinsOverAWrongKindMetBeforeIt) {
    Item item;
    // The wrong kind at "name" comes first, but the '}' at column 18, right after "code":, is
    // malformed, and that fault is reported.
    auto r = item.UnmarshalBinary(R"({"name":5,"code":})");
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(std::regex_match(r.error().message(), std::regex(R"(json: parse error at line 1, column 18: .*)"))) << r.error().message();
    // The date-time error comes first, yet the trailing text makes the document malformed, so a
    // parse error is reported.
    r = item.UnmarshalBinary(R"({"created_at":"soon"} trailing)");
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(std::regex_match(r.error().message(), std::regex(R"(json: parse error .*)"))) << r.error().message();
    // The wrong kind inside helpers is outranked by 600 nested brackets later in tags.
    r = item.UnmarshalBinary(R"({"helpers":[{"name":1}],"tags":[)" + std::string(600, '[') + "]}");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "json: nesting deeper than 512 levels");
}

TEST(RecordRead, KeysOfAnyCaseAndRepeatedKeys) {
    struct Case {
        const char* name;
        const char* json;
        const char* want;  // the name read
    };
    // Folded values are kept as text and read only if no exact key named the field, so "NAME":5
    // never fails. Of folded keys "NAme" wins over "nAme" because 'N' sorts before 'n'. Equal keys
    // go to the later one, and the escaped key decodes to an exact "name".
    const Case cases[] = {
        {"exact key after a folded one", R"({"NAME":"folded","name":"exact"})", "exact"},
        {"exact key before a folded one", R"({"name":"exact","NAME":"folded"})", "exact"},
        {"a folded key of the wrong kind is never read when an exact one exists", R"({"NAME":5,"name":"exact"})", "exact"},
        {"of folded keys the least in byte order", R"({"nAme":"second","NAme":"first"})", "first"},
        {"the same folded key twice: the last", R"({"Name":"one","Name":"two"})", "two"},
        {"the same exact key twice: the last", R"({"name":"one","name":"two"})", "two"},
        {"escaped key", R"({"n\u0061me":"escaped"})", "escaped"},
    };
    for (const auto& c : cases) EXPECT_EQ(read(c.json).Name, c.want) << c.name;
    Item item;
    // The path uses the field's key, "name", not the document's spelling "NAME".
    auto r = item.UnmarshalBinary(R"({"created_by":{"NAME":5}})");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "json: cannot unmarshal number into field Item.created_by.name of type string");
}

TEST(RecordRead, IntegersThatDoNotFitAreRefusedNotWrapped) {
    // The largest uint64, int32 max + 1 and int32 min − 1 must each be refused with their literal
    // rather than wrapped.
    for (const char* json : {R"({"code":18446744073709551615})", R"({"code":2147483648})", R"({"code":-2147483649})"}) {
        Item item;
        auto r = item.UnmarshalBinary(json);
        ASSERT_FALSE(r.has_value()) << json;
        EXPECT_TRUE(std::regex_match(r.error().message(), std::regex(R"(json: cannot unmarshal number -?\d+ into field Item\.code of type int32)")))
            << r.error().message();
    }
    // The exact int32 minimum fits, and -0 reads as 0.
    EXPECT_EQ(read(R"({"code":-2147483648})").Code, -2147483648);
    EXPECT_EQ(read(R"({"code":-0})").Code, 0);
}

struct Holder : Record<Holder> {
    nlohmann::json Extra;
    List<Item> Items;
    static constexpr std::string_view recordName = "Holder";
    static constexpr auto fields() {
        return std::tuple{field("Extra", "extra", &Holder::Extra), field("Items", "items", &Holder::Items)};
    }
};

TEST(RecordRead, ValuesKeptAsReadAndLongListsOfUnevenEntries) {
    Holder h;
    // The expected dump lists "a" before "b": nlohmann::json's default object type keeps keys
    // sorted.
    ASSERT_TRUE(fromJson(R"({"extra":{"b":[1,"x",null],"a":true}})", h).has_value());
    EXPECT_EQ(h.Extra.dump(), R"({"a":true,"b":[1,"x",null]})");
    // Unlike other kinds, a value kept as read takes the null itself, replacing the earlier
    // object.
    ASSERT_TRUE(fromJson(R"({"extra":null})", h).has_value());
    EXPECT_TRUE(h.Extra.is_null());

    // A small first entry, then larger ones: the list must grow past any guess.
    std::string json = R"({"items":[{},)";
    for (int i = 0; i < 3000; ++i) json += R"({"name":"item-)" + std::to_string(i) + R"(","tags":["a","b","c","d"],"code":)" + std::to_string(i) + "},";
    json += R"({"name":"last"}],"extra":[]})";
    Holder big;
    ASSERT_TRUE(fromJson(json, big).has_value());
    // 3002 entries are the leading {}, the 3000 built in the loop and "last". Entry 1234 comes
    // from i = 1233.
    ASSERT_EQ(big.Items.size(), 3002u);
    EXPECT_EQ(big.Items[0].Name, "");
    EXPECT_EQ(big.Items[1234].Name, "item-1233");
    EXPECT_EQ(big.Items[1234].Code, 1233);
    EXPECT_EQ(big.Items[1234].Tags.size(), 4u);
    EXPECT_EQ(big.Items.back().Name, "last");
    EXPECT_EQ(big.Extra.dump(), "[]");
}

TEST(RecordVerbose, PrintsMembersInOrderWithOpaqueReferences) {
    Item item;
    item.Code = 5;
    item.Name = "app not found";
    item.Tags = {"a", "b"};
    // Unset optionals print <nil>, a never-set list prints [], an empty map prints map[], and text
    // is printed unquoted.
    EXPECT_EQ(verbose(item),
              "&{Code:5 CreatedAt:0001-01-01T00:00:00.000Z CreatedBy:<nil> Helpers:[] Mode:<nil> Name:app not found "
              "SyncStatus:map[] Tags:[a b]}");
    item.CreatedBy = Who{};
    item.Helpers = {std::nullopt, Who{}};
    item.SyncStatus["k"].State = "ok";
    const std::string v = verbose(item);
    // Set optional records print as 0x-hex references, in a list as well, while map values print
    // in full.
    EXPECT_TRUE(std::regex_search(v, std::regex(R"(CreatedBy:0x[0-9a-f]+ Helpers:\[<nil> 0x[0-9a-f]+\])"))) << v;
    EXPECT_NE(v.find("SyncStatus:map[k:{State:ok UpdatedAt:0001-01-01T00:00:00.000Z}]"), std::string::npos) << v;
}

// Gives the Name of every failure in the composite error, or nothing when validation passed; it
// also checks the fixed message and the payload type.
std::vector<std::string> failureNames(const Result<void>& r) {
    std::vector<std::string> names;
    if (r) return names;
    EXPECT_EQ(r.error().message(), "validation failure list");
    const auto* c = r.error().as<CompositeValidationError>();
    EXPECT_NE(c, nullptr);
    if (c)
        for (const auto& f : c->Errors) names.push_back(f.Name);
    return names;
}

TEST(RecordValidate, EnumsNestedRecordsAndMaps) {
    Item ok;
    ok.Mode_ = Mode("UPLOAD");
    ok.SyncStatus["k"].State = "x";
    EXPECT_TRUE(ok.Validate().has_value());

    Item lower;
    lower.Mode_ = Mode("upload");  // case-sensitive
    // The failure is named by the field's key, "mode".
    EXPECT_EQ(failureNames(lower.Validate()), std::vector<std::string>{"mode"});

    Item emptyEntry;
    emptyEntry.SyncStatus["k"];  // all members empty
    // The failure is named for the map entry, sync_status.k, not for one of its members.
    EXPECT_EQ(failureNames(emptyEntry.Validate()), std::vector<std::string>{"sync_status.k"});

    EXPECT_TRUE(Mode("PURGE").Validate().has_value());
    EXPECT_FALSE(Mode("Purge").Validate().has_value());
}

TEST(RecordValidate, FailuresOfNestedRecordsCarryTheirPath) {
    // A date-time whose printed form is not RFC 3339 (a year past 9999).
    Item bad;
    // 300000000000 seconds is about 9500 years past 1970, so the year is past 9999. Failures come
    // in field order, mode before sync_status.
    bad.SyncStatus["k"].UpdatedAt = DateTime::fromUnix(300000000000);
    bad.Mode_ = Mode("nope");
    EXPECT_EQ(failureNames(bad.Validate()), (std::vector<std::string>{"mode", "sync_status.k.updated_at"}));
}

TEST(RecordBinary, AbsentRecordGivesNoBytes) {
    std::optional<Who> none;
    // An absent optional record marshals to empty text with success, not to "null".
    auto b = MarshalBinary(none);
    ASSERT_TRUE(b.has_value());
    EXPECT_TRUE(b->empty());
    Who w;
    ASSERT_TRUE(w.UnmarshalBinary(R"({"email":"e@x","name":"n"})").has_value());
    EXPECT_EQ(w.Email, "e@x");
    EXPECT_EQ(*w.MarshalBinary(), R"({"email":"e@x","name":"n"})");
}

// A text kind of its own: an upper-case word, written as it was read.
struct Word {
    std::string text;
    static constexpr std::string_view textKind = "word";
    static Result<Word> parse(std::string_view t) {
        if (t.empty() || toLower(t) == t) return fail(fmt::format("not a word: {}", quote(t)));
        return Word{std::string(t)};
    }
    std::string String() const { return text; }
};

struct Note : Record<Note> {
    std::string Title;
    Word Tag;
    static constexpr std::string_view recordName = "Note";
    static constexpr auto fields() {
        return std::tuple{field("Title", "title", &Note::Title), field("Tag", "tag", &Note::Tag)};
    }
};

// The same, as a file people edit by hand.
struct HandNote : Record<HandNote> {
    std::string Title;
    Word Tag;
    static constexpr std::string_view recordName = "HandNote";
    static constexpr bool laterKeyWins = true;
    static constexpr auto fields() {
        return std::tuple{field("Title", "title", &HandNote::Title), field("Tag", "tag", &HandNote::Tag)};
    }
};

TEST(RecordReadRules, LaterKeyWinsWhereTheRecordSaysSo) {
    struct Case {
        std::string json;
        std::string hand, reply;  // the title each reads
    };
    // {"title":"a","TITLE":"b"} gives b by document order but a by exact match. "Title" and
    // "TITLE" are both folded: the later one wins for HandNote, and the least in byte order,
    // "TITLE", wins for Note. A null leaves "a" in place.
    const Case cases[] = {
        {R"({"title":"a","TITLE":"b","tag":"X"})", "b", "a"},
        {R"({"TITLE":"b","title":"a","tag":"X"})", "a", "a"},
        {R"({"title":"a","TITLE":"b","title":"c","tag":"X"})", "c", "c"},
        {R"({"Title":"a","TITLE":"b","tag":"X"})", "b", "b"},
        {R"({"Title":"a","x":{"title":"z","TITLE":"y"},"tag":"X"})", "a", "a"},
        {R"({"title":"a","TITLE":null,"tag":"X"})", "a", "a"},
    };
    for (const auto& c : cases) {
        HandNote hand;
        // readJson gives no failure on success, hence ASSERT_FALSE.
        ASSERT_FALSE(readJson(c.json, hand)) << c.json;
        EXPECT_EQ(hand.Title, c.hand) << c.json;
        EXPECT_EQ(hand.Tag.text, "X");
        Note reply;
        ASSERT_FALSE(readJson(c.json, reply)) << c.json;
        EXPECT_EQ(reply.Title, c.reply) << c.json;
    }
    // A wrong kind counts even where a later key would have replaced it.
    HandNote hand;
    // In document order the number for "title" fails at once, before "TITLE" could replace it.
    const auto early = readJson(R"({"title":1,"TITLE":"b"})", hand);
    ASSERT_TRUE(early);
    EXPECT_EQ(early->error("HandNote").message(), "json: cannot unmarshal number into field HandNote.title of type string");
}

TEST(RecordReadRules, DepthAndDescribedFailures) {
    // The 8 bytes of {"deep": and the 512 allowed brackets put the refused 513th '[' at offset
    // 520, even though "deep" names no field.
    const std::string deep = R"({"deep":)" + std::string(5000, '[') + std::string(5000, ']') + R"(,"title":"d"})";
    Note n;
    const auto capped = readJson(deep, n);
    ASSERT_TRUE(capped);
    ASSERT_TRUE(capped->syntax);
    EXPECT_EQ(capped->syntax->position, 520u);
    EXPECT_EQ(capped->error("Note").message(), "json: nesting deeper than 512 levels");
    // maxDepth 0 lifts the cap; the unknown value is skipped and "title" is still read.
    ASSERT_FALSE(readJson(deep, n, 0));
    EXPECT_EQ(n.Title, "d");

    const auto syntax = readJson(R"({"title":"a" x})", n);
    ASSERT_TRUE(syntax);
    ASSERT_TRUE(syntax->syntax);
    EXPECT_EQ(syntax->syntax->position, 14u);
    EXPECT_EQ(syntax->syntax->lastToken.back(), 'x');
    // Unlike fromJson, readJson treats empty text as malformed.
    const auto empty = readJson("", n);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->syntax);

    const auto kind = readJson(R"({"tag":7})", n);
    ASSERT_TRUE(kind);
    EXPECT_FALSE(kind->syntax);
    EXPECT_EQ(kind->jsonKind, "number");
    // The type name comes from Word::textKind, and the path holds the key "tag".
    EXPECT_EQ(kind->typeName, "word");
    EXPECT_EQ(kind->path, std::vector<std::string>{"tag"});
    EXPECT_EQ(kind->error("Note").message(), "json: cannot unmarshal number into field Note.tag of type word");
    const auto value = readJson(R"({"tag":"lower"})", n);
    ASSERT_TRUE(value);
    // A text kind's own error is returned whole, with no "json:" prefix.
    EXPECT_EQ(value->error("Note").message(), R"(not a word: "lower")");
    // Malformed text wins over a wrong kind met before the fault.
    const auto both = readJson(R"({"tag":7,)", n);
    ASSERT_TRUE(both);
    EXPECT_TRUE(both->syntax);
}

TEST(RecordWrite, TextKindsAreAlwaysWrittenInTheirOwnForm) {
    // The first {} initialises the Record base. The empty title is left out, while the Word is
    // written even when empty, as the next line shows.
    EXPECT_EQ(toJson(Note{{}, "", Word{"HI"}}), R"({"tag":"HI"})");
    EXPECT_EQ(toJson(Note{{}, "t", Word{}}), R"({"title":"t","tag":""})");
    // The text kind prints through its String().
    EXPECT_EQ(verbose(Note{{}, "t", Word{"HI"}}), "&{Title:t Tag:HI}");
}

}  // namespace
}  // namespace base
