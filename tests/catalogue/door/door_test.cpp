// The C interface as its header promises it: what goes in comes out, what is wrong is refused by
// name and with a cure, and nothing is lost.

#include <cstring>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue/door/music.hpp"
#include "support/scratch_directory.hpp"

namespace {

using namespace kz::test;

std::string error_text() { return kzcat_get_error_text(); }

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

std::vector<int16_t> part(const std::vector<int16_t>& samples, double from, double seconds)
{
    const auto begin = samples.begin() + static_cast<std::ptrdiff_t>(from * kRate);
    return {begin, begin + static_cast<std::ptrdiff_t>(seconds * kRate)};
}

kzcat_summary summary_of(const Result& result)
{
    kzcat_summary summary = {};
    EXPECT_EQ(KZCAT_OK, kzcat_result_get_summary(result.get(), &summary));
    return summary;
}

kzcat_match match_at(const Result& result, uint64_t place)
{
    kzcat_match match = {};
    EXPECT_EQ(KZCAT_OK, kzcat_result_get_match(result.get(), place, &match));
    return match;
}

Result recognise(kzcat_catalogue* catalogue, const Query& query,
                 const kzcat_match_options* options = nullptr)
{
    auto made = make<Result>(kzcat_recognise, catalogue,
                             static_cast<const kzcat_query*>(query.get()), options);
    EXPECT_EQ(KZCAT_OK, made.status) << error_text();
    return std::move(made.handle);
}

std::vector<uint64_t> codes_of(const Trail& trail)
{
    uint64_t count = 0;
    EXPECT_EQ(KZCAT_OK, kzcat_trail_get_codes(trail.get(), nullptr, 0, &count));
    std::vector<uint64_t> codes(count);
    EXPECT_EQ(KZCAT_OK, kzcat_trail_get_codes(trail.get(), codes.data(), count, &count));
    return codes;
}

std::string bytes_of(const Trail& trail)
{
    uint64_t size = 0;
    EXPECT_EQ(KZCAT_OK, kzcat_trail_write(trail.get(), nullptr, 0, &size));
    std::string bytes(size, '\0');
    EXPECT_EQ(KZCAT_OK, kzcat_trail_write(trail.get(), bytes.data(), size, &size));
    return bytes;
}

// ---- Addresses

TEST(Door, TellsServersFromFiles)
{
    EXPECT_EQ(1, kzcat_is_server_address("postgres://host/db"));
    EXPECT_EQ(0, kzcat_is_server_address("music.kzc"));
    EXPECT_EQ(0, kzcat_is_server_address(nullptr));
}

TEST(Door, ShowsPathsWithoutPasswords)
{
    char text[64] = "";
    uint64_t size = 0;
    const char* path = "postgresql://me:secret@host/db";
    const std::string shown = "postgresql://me:***@host/db";
    EXPECT_EQ(KZCAT_OK, kzcat_show_path(path, nullptr, 0, &size));
    EXPECT_EQ(shown.size() + 1, size);
    EXPECT_EQ(KZCAT_ERROR_ROOM, kzcat_show_path(path, text, size - 1, &size));
    EXPECT_EQ(KZCAT_OK, kzcat_show_path(path, text, size, &size));
    EXPECT_EQ(shown, text);
    EXPECT_EQ(KZCAT_ERROR_INVALID_ARGUMENT, kzcat_show_path(nullptr, text, 64, &size));
    EXPECT_EQ(KZCAT_ERROR_INVALID_ARGUMENT, kzcat_show_path(path, text, 64, nullptr));
    EXPECT_EQ(KZCAT_ERROR_INVALID_ARGUMENT, kzcat_show_path(path, nullptr, 64, &size));
}

TEST(Door, OpensNoServerWithoutOne)
{
    kzcat_catalogue* catalogue = nullptr;
    EXPECT_EQ(KZCAT_ERROR_CANNOT_OPEN, kzcat_open("postgres://me:secret@localhost:1/db",
                                                  KZCAT_ACCESS_READ, nullptr, &catalogue));
    EXPECT_TRUE(error_text().starts_with("postgres://me:***@localhost:1/db: ")) << error_text();
}

// ---- Version and texts

TEST(Door, ReportsTheVersionOfItsHeader)
{
    EXPECT_STREQ(KZCAT_VERSION, kzcat_get_version());
    EXPECT_EQ(std::string(KZCAT_VERSION), std::to_string(KZCAT_VERSION_MAJOR) + "." +
                                              std::to_string(KZCAT_VERSION_MINOR) + "." +
                                              std::to_string(KZCAT_VERSION_PATCH));
}

TEST(Door, HasASentenceForEveryStatus)
{
    const std::string unknown = kzcat_status_text(999);
    for (kzcat_status status = KZCAT_OK; status <= KZCAT_ERROR_FAILED; ++status) {
        const std::string text = kzcat_status_text(status);
        EXPECT_TRUE(text.ends_with('.')) << text;
        EXPECT_NE(unknown, text) << status;
    }
    EXPECT_EQ(unknown, kzcat_status_text(KZCAT_ERROR_FAILED + 1));
}

TEST(Door, HasWordsForEveryVerdict)
{
    EXPECT_STREQ("match", kzcat_verdict_text(KZCAT_VERDICT_MATCH));
    EXPECT_STREQ("no match", kzcat_verdict_text(KZCAT_VERDICT_NO_MATCH));
    EXPECT_STREQ("not sure", kzcat_verdict_text(KZCAT_VERDICT_NOT_SURE));
    EXPECT_STREQ("too quiet", kzcat_verdict_text(KZCAT_VERDICT_TOO_QUIET));
    EXPECT_STREQ("", kzcat_verdict_text(0));
}

TEST(Door, LongErrorTextsEndWithDots)
{
    const std::string path = "/" + std::string(3000, 'x');
    EXPECT_EQ(nullptr, open_file(path, KZCAT_ACCESS_READ));
    EXPECT_EQ(1023u, error_text().size());
    EXPECT_TRUE(error_text().ends_with("...")) << error_text();
}

// ---- Trails

TEST(DoorTrails, AreTheSameHoweverTheSoundIsCut)
{
    const auto samples = piece(1, 6);
    const Trail whole = trail_of(samples);
    const auto builder = make<Builder>(kzcat_builder_create, &kFormat,
                                       static_cast<const kzcat_builder_settings*>(nullptr));
    const char* bytes = reinterpret_cast<const char*>(samples.data());
    for (size_t done = 0, size = 1; done < samples.size() * 2;
         done += size, size = size * 3 % 1009) {
        size = std::min(std::max<size_t>(size, 1), samples.size() * 2 - done);
        ASSERT_EQ(KZCAT_OK, kzcat_builder_feed(builder.handle.get(), bytes + done, size));
    }
    const auto cut = make<Trail>(kzcat_builder_finish, builder.handle.get());
    EXPECT_EQ(codes_of(whole), codes_of(cut.handle));
    EXPECT_GT(codes_of(whole).size(), 25u);
}

TEST(DoorTrails, ReportWhatIsKnownOfThem)
{
    const Trail trail = trail_of(piece(1, 10), true);
    kzcat_trail_facts facts;
    ASSERT_EQ(KZCAT_OK, kzcat_trail_get_facts(trail.get(), &facts));
    EXPECT_EQ(11025u, facts.sample_rate);
    EXPECT_NEAR(110250, static_cast<double>(facts.samples), 22); // the ends of filters: 2 ms
    EXPECT_EQ(codes_of(trail).size(), facts.code_count);
    EXPECT_EQ(1u, facts.profile);
    EXPECT_EQ(1u, facts.answers_documents);
    ASSERT_EQ(KZCAT_OK, kzcat_trail_get_facts(trail_of(piece(1, 10)).get(), &facts));
    EXPECT_EQ(0u, facts.answers_documents);
}

TEST(DoorTrails, AreWrittenAndReadBack)
{
    const Trail trail = trail_of(piece(2, 5));
    const std::string bytes = bytes_of(trail);
    const auto back = make<Trail>(kzcat_trail_read, static_cast<const void*>(bytes.data()),
                                  uint64_t{bytes.size()});
    ASSERT_EQ(KZCAT_OK, back.status);
    EXPECT_EQ(codes_of(trail), codes_of(back.handle));
    EXPECT_EQ(bytes, bytes_of(back.handle));
}

TEST(DoorTrails, ThatAreDamagedAreRefused)
{
    std::string bytes = bytes_of(trail_of(piece(2, 5)));
    for (const size_t size : {size_t{0}, size_t{10}, bytes.size() - 1}) {
        const auto cut =
            make<Trail>(kzcat_trail_read, static_cast<const void*>(bytes.data()), uint64_t{size});
        EXPECT_EQ(KZCAT_ERROR_NOT_READABLE, cut.status) << size;
        EXPECT_EQ(nullptr, cut.handle);
    }
    bytes[bytes.size() / 2] ^= 1;
    EXPECT_EQ(KZCAT_ERROR_NOT_READABLE,
              make<Trail>(kzcat_trail_read, static_cast<const void*>(bytes.data()),
                          uint64_t{bytes.size()})
                  .status);
}

TEST(DoorTrails, NeedEnoughRoom)
{
    const Trail trail = trail_of(piece(1, 3));
    uint64_t needed = 0;
    uint64_t reported = 0;
    kzcat_trail_get_codes(trail.get(), nullptr, 0, &needed);
    std::vector<uint64_t> codes(needed);
    EXPECT_EQ(KZCAT_ERROR_ROOM,
              kzcat_trail_get_codes(trail.get(), codes.data(), needed - 1, &reported));
    EXPECT_EQ(needed, reported);
    std::string bytes = bytes_of(trail);
    EXPECT_EQ(KZCAT_ERROR_ROOM,
              kzcat_trail_write(trail.get(), bytes.data(), bytes.size() - 1, &reported));
    EXPECT_EQ(bytes.size(), reported);
}

TEST(DoorTrails, FormatsThatCannotBeUsedAreNamed)
{
    for (const kzcat_format& format :
         {kzcat_format{99, 44100, 2, 0}, kzcat_format{KZ_STREAM_FORMAT_PCM16, 0, 2, 0},
          kzcat_format{KZ_STREAM_FORMAT_PCM16, 44100, 0, 0},
          kzcat_format{KZ_STREAM_FORMAT_PCM16, KZ_STREAM_MAX_RATE + 1, 1, 0}}) {
        const auto builder = make<Builder>(kzcat_builder_create, &format,
                                           static_cast<const kzcat_builder_settings*>(nullptr));
        EXPECT_EQ(KZCAT_ERROR_FORMAT, builder.status);
        EXPECT_EQ(nullptr, builder.handle);
        EXPECT_NE("", error_text());
        EXPECT_EQ(KZCAT_ERROR_FORMAT, make<Query>(kzcat_query_create, &format).status);
    }
}

TEST(DoorTrails, BuildersFinishOnce)
{
    const auto builder = make<Builder>(kzcat_builder_create, &kFormat,
                                       static_cast<const kzcat_builder_settings*>(nullptr));
    ASSERT_EQ(KZCAT_OK, make<Trail>(kzcat_builder_finish, builder.handle.get()).status);
    EXPECT_EQ(KZCAT_ERROR_ORDER, make<Trail>(kzcat_builder_finish, builder.handle.get()).status);
    EXPECT_EQ(KZCAT_ERROR_ORDER, kzcat_builder_feed(builder.handle.get(), "ab", 2));
    EXPECT_EQ(KZCAT_ERROR_ORDER, make<Trail>(kzcat_builder_get_trail, builder.handle.get()).status);
}

TEST(DoorTrails, SoFarAreTheBeginningOfTheWhole)
{
    const auto samples = piece(1, 6);
    const auto whole = codes_of(trail_of(samples));
    const auto builder = make<Builder>(kzcat_builder_create, &kFormat,
                                       static_cast<const kzcat_builder_settings*>(nullptr));
    EXPECT_TRUE(
        codes_of(make<Trail>(kzcat_builder_get_trail, builder.handle.get()).handle).empty());
    size_t known = 0;
    for (size_t done = 0; done < samples.size(); done += 5000) {
        const size_t count = std::min<size_t>(5000, samples.size() - done);
        kzcat_builder_feed(builder.handle.get(), samples.data() + done, count * sizeof samples[0]);
        const auto made = make<Trail>(kzcat_builder_get_trail, builder.handle.get());
        ASSERT_EQ(KZCAT_OK, made.status);
        const auto codes = codes_of(made.handle);
        ASSERT_LE(known, codes.size());
        ASSERT_LE(codes.size(), whole.size());
        known = codes.size();
        EXPECT_TRUE(std::equal(codes.begin(), codes.end(), whole.begin()));
        EXPECT_FALSE(bytes_of(made.handle).empty()) << "it has as many codes as its samples say";
    }
    EXPECT_LE(whole.size(), known + 3);
    EXPECT_EQ(whole, codes_of(make<Trail>(kzcat_builder_finish, builder.handle.get()).handle));
}

// ---- Catalogues

TEST(DoorCatalogue, KeepsTracksInAFile)
{
    const ScratchDirectory scratch;
    const std::string path = scratch.path("c.kzc");
    const Trail trail = trail_of(piece(1, 5), true);
    EXPECT_EQ(1, add(open_file(path).get(), trail.get(), "one.wav"));
    const Catalogue again = open_file(path, KZCAT_ACCESS_READ);
    ASSERT_NE(nullptr, again);
    const auto back = make<Trail>(kzcat_get_trail, again.get(), int64_t{1});
    ASSERT_EQ(KZCAT_OK, back.status);
    EXPECT_EQ(codes_of(trail), codes_of(back.handle));
    kzcat_trail_facts facts;
    EXPECT_EQ(KZCAT_OK, kzcat_trail_get_facts(back.handle.get(), &facts));
    EXPECT_EQ(1u, facts.answers_documents);
}

TEST(DoorCatalogue, ReportsTracksWithTagsAndSources)
{
    const Catalogue catalogue = open_memory();
    const Trail trail = trail_of(piece(1, 5));
    const uint8_t hash[KZCAT_HASH_SIZE] = {1, 2, 3};
    const kzcat_tag tags[] = {{"title", "Song"}, {"artist", "Band"}};
    const kzcat_new_track track = {trail.get(), {"a/song.wav", 1234, 5678, hash}, tags, 2};
    kzcat_added added;
    ASSERT_EQ(KZCAT_OK, kzcat_add(catalogue.get(), &track, 1, &added));
    EXPECT_EQ(1u, added.is_new);
    for (const auto& found :
         {make<Track>(kzcat_get_track, catalogue.get(), added.track).handle.release(),
          make<Track>(kzcat_get_next_track, catalogue.get(), int64_t{0}).handle.release(),
          make<Track>(kzcat_find_source, catalogue.get(), "a/song.wav").handle.release(),
          make<Track>(kzcat_find_hash, catalogue.get(), static_cast<const uint8_t*>(hash))
              .handle.release()}) {
        const Track owner(found);
        ASSERT_NE(nullptr, owner);
        kzcat_track_facts facts;
        ASSERT_EQ(KZCAT_OK, kzcat_track_get_facts(owner.get(), &facts));
        EXPECT_EQ(added.track, facts.track);
        EXPECT_EQ(2u, facts.tag_count);
        EXPECT_EQ(1u, facts.source_count);
        EXPECT_EQ(codes_of(trail).size(), facts.code_count);
        kzcat_tag tag;
        ASSERT_EQ(KZCAT_OK, kzcat_track_get_tag(owner.get(), 1, &tag));
        EXPECT_STREQ("artist", tag.name);
        EXPECT_STREQ("Band", tag.value);
        EXPECT_EQ(KZCAT_ERROR_NOT_FOUND, kzcat_track_get_tag(owner.get(), 2, &tag));
        kzcat_source source;
        ASSERT_EQ(KZCAT_OK, kzcat_track_get_source(owner.get(), 0, &source));
        EXPECT_STREQ("a/song.wav", source.uri);
        EXPECT_EQ(1234, source.size);
        EXPECT_EQ(5678, source.mtime_ns);
        ASSERT_NE(nullptr, source.hash);
        EXPECT_EQ(0, std::memcmp(hash, source.hash, sizeof hash));
    }
    EXPECT_EQ(KZCAT_ERROR_NOT_FOUND,
              make<Track>(kzcat_get_next_track, catalogue.get(), added.track).status);
}

TEST(DoorCatalogue, KnowsTheSameSoundAgain)
{
    const Catalogue catalogue = open_memory();
    const Trail trail = trail_of(piece(1, 5));
    EXPECT_EQ(1, add(catalogue.get(), trail.get(), "a"));
    const kzcat_new_track track = {trail.get(), {"b", -1, -1, nullptr}, nullptr, 0};
    kzcat_added added;
    ASSERT_EQ(KZCAT_OK, kzcat_add(catalogue.get(), &track, 1, &added));
    EXPECT_EQ(1, added.track);
    EXPECT_EQ(0u, added.is_new);
    const kzcat_source third = {"c", -1, -1, nullptr};
    EXPECT_EQ(KZCAT_OK, kzcat_add_source(catalogue.get(), 1, &third));
    EXPECT_EQ(KZCAT_ERROR_NOT_FOUND, kzcat_add_source(catalogue.get(), 2, &third));
    kzcat_track_facts facts;
    kzcat_track_get_facts(make<Track>(kzcat_get_track, catalogue.get(), int64_t{1}).handle.get(),
                          &facts);
    EXPECT_EQ(3u, facts.source_count);
}

TEST(DoorCatalogue, RemovesTracksAndSources)
{
    const Catalogue catalogue = open_memory();
    add(catalogue.get(), trail_of(piece(1, 3)).get(), "a");
    add(catalogue.get(), trail_of(piece(2, 3)).get(), "b");
    EXPECT_EQ(KZCAT_OK, kzcat_remove_track(catalogue.get(), 1));
    EXPECT_EQ(KZCAT_ERROR_NOT_FOUND, kzcat_remove_track(catalogue.get(), 1));
    EXPECT_TRUE(contains(error_text(), "no track with the id 1")) << error_text();
    EXPECT_EQ(KZCAT_OK, kzcat_remove_source(catalogue.get(), "b"));
    EXPECT_EQ(KZCAT_ERROR_NOT_FOUND, kzcat_remove_source(catalogue.get(), "b"));
    kzcat_facts facts;
    ASSERT_EQ(KZCAT_OK, kzcat_get_facts(catalogue.get(), 0, &facts));
    EXPECT_EQ(0u, facts.tracks);
    EXPECT_EQ(0u, facts.codes);
    EXPECT_EQ(3, add(catalogue.get(), trail_of(piece(1, 3)).get(), "a")) << "an id is never reused";
}

TEST(DoorCatalogue, AddsAllTracksOrNone)
{
    const Catalogue catalogue = open_memory();
    const Trail good = trail_of(piece(1, 3));
    const Trail empty = trail_of({});
    const kzcat_new_track tracks[] = {{good.get(), {"a", -1, -1, nullptr}, nullptr, 0},
                                      {empty.get(), {"b", -1, -1, nullptr}, nullptr, 0}};
    EXPECT_EQ(KZCAT_ERROR_INVALID_ARGUMENT, kzcat_add(catalogue.get(), tracks, 2, nullptr));
    kzcat_facts facts;
    kzcat_get_facts(catalogue.get(), 0, &facts);
    EXPECT_EQ(0u, facts.tracks);
}

TEST(DoorCatalogue, WhatIsOpenForReadingIsNotChanged)
{
    const ScratchDirectory scratch;
    const std::string path = scratch.path("c.kzc");
    const Trail trail = trail_of(piece(1, 3));
    add(open_file(path).get(), trail.get(), "a");
    const Catalogue catalogue = open_file(path, KZCAT_ACCESS_READ);
    EXPECT_EQ(0, add(catalogue.get(), trail.get(), "b"));
    EXPECT_EQ(KZCAT_ERROR_READ_ONLY, kzcat_remove_track(catalogue.get(), 1));
}

TEST(DoorCatalogue, WhatCannotBeOpenedIsNamed)
{
    const ScratchDirectory scratch;
    const auto status = [](const std::string& path, uint32_t access) {
        return make<Catalogue>(kzcat_open, path.c_str(), access,
                               static_cast<const kzcat_settings*>(nullptr))
            .status;
    };
    EXPECT_EQ(KZCAT_ERROR_CANNOT_OPEN, status(scratch.path("none.kzc"), KZCAT_ACCESS_READ));
    EXPECT_TRUE(contains(error_text(), "none.kzc")) << error_text();
    EXPECT_EQ(KZCAT_ERROR_CANNOT_OPEN, status(scratch.path("none.kzc"), KZCAT_ACCESS_WRITE));
    const std::string words = scratch.write("words.kzc", std::string(5000, 'w'));
    EXPECT_EQ(KZCAT_ERROR_CANNOT_OPEN, status(words, KZCAT_ACCESS_CREATE));
    EXPECT_EQ(KZCAT_ERROR_INVALID_ARGUMENT, status(words, 7));
    EXPECT_EQ(KZCAT_ERROR_INVALID_ARGUMENT,
              make<Catalogue>(kzcat_open, static_cast<const char*>(nullptr),
                              uint32_t{KZCAT_ACCESS_READ},
                              static_cast<const kzcat_settings*>(nullptr))
                  .status);
}

TEST(DoorCatalogue, SettingsHaveToBeInRange)
{
    kzcat_settings settings;
    kzcat_initialize_settings(&settings);
    const auto status = [&settings] {
        return make<Catalogue>(kzcat_open, static_cast<const char*>(nullptr),
                               uint32_t{KZCAT_ACCESS_CREATE},
                               static_cast<const kzcat_settings*>(&settings))
            .status;
    };
    EXPECT_EQ(KZCAT_OK, status());
    settings.plan = 3;
    EXPECT_EQ(KZCAT_ERROR_INVALID_ARGUMENT, status());
    kzcat_initialize_settings(&settings);
    settings.index_file = 2;
    EXPECT_EQ(KZCAT_ERROR_INVALID_ARGUMENT, status());
    kzcat_initialize_settings(&settings);
    settings.partial = 2;
    EXPECT_EQ(KZCAT_ERROR_INVALID_ARGUMENT, status());
    kzcat_initialize_settings(&settings);
    settings.reserved[10] = 1;
    EXPECT_EQ(KZCAT_ERROR_INVALID_ARGUMENT, status());
}

TEST(DoorCatalogue, MakesItsIndexFileFromTheStatedSize)
{
    const ScratchDirectory scratch;
    const std::string path = scratch.path("c.kzc");
    add(open_file(path).get(), trail_of(piece(1, 30)).get(), "piece1", "Title 1");
    kzcat_settings settings;
    kzcat_initialize_settings(&settings);
    settings.plan = KZCAT_PLAN_PARTS;
    const auto plan = [&] {
        const auto opened = make<Catalogue>(kzcat_open, path.c_str(), uint32_t{KZCAT_ACCESS_READ},
                                            static_cast<const kzcat_settings*>(&settings));
        kzcat_facts facts = {};
        EXPECT_EQ(KZCAT_OK, kzcat_get_facts(opened.handle.get(), 1, &facts)) << error_text();
        return facts.plan;
    };
    EXPECT_EQ(uint32_t{KZCAT_PLAN_SCAN}, plan()); // the catalogue is too small for an index
    settings.index_from = 1000;
    EXPECT_EQ(uint32_t{KZCAT_PLAN_SCAN}, plan());
    settings.index_from = 1;
    EXPECT_EQ(uint32_t{KZCAT_PLAN_PARTS}, plan());
}

// ---- Recognising

class DoorRecognition : public ::testing::Test {
protected:
    DoorRecognition()
    {
        for (uint64_t seed = 1; seed <= 3; ++seed) {
            ids_.push_back(add(catalogue_.get(), trail_of(piece(seed, 30), true).get(),
                               "piece" + std::to_string(seed), "Title " + std::to_string(seed)));
        }
    }
    Catalogue catalogue_ = open_memory();
    std::vector<int64_t> ids_;
};

TEST_F(DoorRecognition, NamesTheTrackAndThePlace)
{
    const Result result = recognise(catalogue_.get(), query_of(part(piece(2, 30), 12, 10)));
    const kzcat_summary summary = summary_of(result);
    ASSERT_EQ(KZCAT_VERDICT_MATCH, summary.verdict);
    EXPECT_EQ(uint32_t{KZCAT_BY_TRAIL}, summary.by);
    const kzcat_match match = match_at(result, 0);
    EXPECT_EQ(ids_[1], match.track);
    EXPECT_STREQ("piece2", match.source);
    EXPECT_STREQ("Title 2", match.title);
    EXPECT_EQ(nullptr, match.artist);
    EXPECT_NEAR(12, match.offset, 0.03);
    EXPECT_GE(match.score, match.threshold);
    EXPECT_EQ(0u, match.weak);
    kzcat_match none;
    EXPECT_EQ(KZCAT_ERROR_NOT_FOUND,
              kzcat_result_get_match(result.get(), summary.match_count, &none));
}

TEST_F(DoorRecognition, ResultsOutliveTheCatalogue)
{
    const Result result = recognise(catalogue_.get(), query_of(part(piece(1, 30), 5, 10)));
    catalogue_.reset();
    EXPECT_STREQ("piece1", match_at(result, 0).source);
}

TEST_F(DoorRecognition, SeesWhatIsAddedAndRemoved)
{
    const Query query = query_of(part(piece(9, 30), 12, 10));
    EXPECT_NE(KZCAT_VERDICT_MATCH, summary_of(recognise(catalogue_.get(), query)).verdict);
    const int64_t added = add(catalogue_.get(), trail_of(piece(9, 30)).get(), "nine");
    EXPECT_EQ(added, match_at(recognise(catalogue_.get(), query), 0).track);
    kzcat_remove_track(catalogue_.get(), added);
    EXPECT_NE(KZCAT_VERDICT_MATCH, summary_of(recognise(catalogue_.get(), query)).verdict);
}

TEST_F(DoorRecognition, CandidatesAreAsManyAsWanted)
{
    const Query query = query_of(part(piece(2, 30), 12, 10));
    kzcat_match_options options;
    kzcat_initialize_match_options(&options);
    EXPECT_EQ(2u, summary_of(recognise(catalogue_.get(), query, &options)).candidate_count);
    for (const uint32_t count : {0U, 1U, 3U}) {
        options.candidates = count;
        const Result result = recognise(catalogue_.get(), query, &options);
        EXPECT_EQ(count, summary_of(result).candidate_count);
        EXPECT_GT(summary_of(result).runner_up, 0);
    }
    options.candidates = 1001;
    EXPECT_EQ(KZCAT_ERROR_INVALID_ARGUMENT,
              make<Result>(kzcat_recognise, catalogue_.get(),
                           static_cast<const kzcat_query*>(query.get()),
                           static_cast<const kzcat_match_options*>(&options))
                  .status);
}

TEST_F(DoorRecognition, QueriesAreFinishedFirst)
{
    const auto query = make<Query>(kzcat_query_create, &kFormat);
    EXPECT_EQ(KZCAT_ERROR_ORDER, make<Result>(kzcat_recognise, catalogue_.get(),
                                              static_cast<const kzcat_query*>(query.handle.get()),
                                              static_cast<const kzcat_match_options*>(nullptr))
                                     .status);
    EXPECT_EQ(KZCAT_OK, kzcat_query_finish(query.handle.get()));
    EXPECT_EQ(KZCAT_ERROR_ORDER, kzcat_query_finish(query.handle.get()));
    EXPECT_EQ(KZCAT_ERROR_ORDER, kzcat_query_feed(query.handle.get(), "ab", 2));
    EXPECT_EQ(KZCAT_VERDICT_TOO_QUIET,
              summary_of(recognise(catalogue_.get(), query.handle)).verdict);
}

TEST_F(DoorRecognition, TakesTrails)
{
    const Trail trail = trail_of(part(piece(3, 30), 8, 14));
    const auto query =
        make<Query>(kzcat_query_create_from_trail, static_cast<const kzcat_trail*>(trail.get()));
    const Result result = recognise(catalogue_.get(), query.handle);
    ASSERT_EQ(KZCAT_VERDICT_MATCH, summary_of(result).verdict);
    EXPECT_EQ(ids_[2], match_at(result, 0).track);
}

TEST_F(DoorRecognition, TakesDocumentsAndTheirValues)
{
    const auto samples = part(piece(2, 30), 6, 20);
    kz_stream_settings settings;
    kz_stream_initialize_settings(&settings);
    settings.sample_rate = kRate;
    settings.channels = 1;
    kz_stream* stream = nullptr;
    ASSERT_EQ(KZ_OK, kz_stream_create(&settings, &stream));
    uint8_t complete = 0;
    kz_stream_feed(stream, samples.data(), samples.size() * 2, nullptr, &complete);
    ASSERT_EQ(1, complete);
    const char* text = nullptr;
    ASSERT_EQ(KZ_OK, kz_stream_get_document(stream, &text));
    int16_t values[30];
    uint32_t count = 0;
    ASSERT_EQ(KZ_OK, kz_stream_get_values(stream, values, 30, &count));
    for (auto& query :
         {make<Query>(kzcat_query_create_from_document, text, uint64_t{std::strlen(text)}),
          make<Query>(kzcat_query_create_from_values, static_cast<const int16_t*>(values),
                      count)}) {
        ASSERT_EQ(KZCAT_OK, query.status) << error_text();
        const Result result = recognise(catalogue_.get(), query.handle);
        EXPECT_EQ(uint32_t{KZCAT_BY_DOCUMENT}, summary_of(result).by);
        ASSERT_EQ(KZCAT_VERDICT_MATCH, summary_of(result).verdict);
        const kzcat_match match = match_at(result, 0);
        EXPECT_EQ(ids_[1], match.track);
        EXPECT_EQ(uint32_t{KZCAT_BY_DOCUMENT}, match.by);
        EXPECT_NEAR(6, match.offset, 0.6);
    }
    kz_stream_free(&stream);
    EXPECT_EQ(KZCAT_ERROR_NOT_READABLE,
              make<Query>(kzcat_query_create_from_document, "<XML>", uint64_t{5}).status);
    EXPECT_EQ(KZCAT_ERROR_INVALID_ARGUMENT,
              make<Query>(kzcat_query_create_from_values, static_cast<const int16_t*>(values),
                          uint32_t{29})
                  .status);
}

TEST_F(DoorRecognition, TracksGivenBandsLaterAnswerDocuments)
{
    const int64_t plain = add(catalogue_.get(), trail_of(piece(7, 30)).get(), "seven");
    int16_t values[30] = {};
    std::fill_n(values, 30, int16_t{2184});
    const auto query = make<Query>(kzcat_query_create_from_values,
                                   static_cast<const int16_t*>(values), uint32_t{30});
    kzcat_match_options options;
    kzcat_initialize_match_options(&options);
    options.candidates = 10;
    EXPECT_EQ(3u, summary_of(recognise(catalogue_.get(), query.handle, &options)).candidate_count);
    EXPECT_EQ(plain, add(catalogue_.get(), trail_of(piece(7, 30), true).get(), "seven"));
    EXPECT_EQ(4u, summary_of(recognise(catalogue_.get(), query.handle, &options)).candidate_count);
    kzcat_remove_track(catalogue_.get(), plain);
    EXPECT_EQ(3u, summary_of(recognise(catalogue_.get(), query.handle, &options)).candidate_count);
}

TEST(DoorDocuments, BandsFromElsewhereNeedOpeningAgain)
{
    const ScratchDirectory scratch;
    const std::string path = scratch.path("c.kzc");
    int16_t values[30] = {};
    std::fill_n(values, 30, int16_t{2184});
    const auto query = make<Query>(kzcat_query_create_from_values,
                                   static_cast<const int16_t*>(values), uint32_t{30});
    kzcat_match_options options;
    kzcat_initialize_match_options(&options);
    options.candidates = 10;
    const auto candidates = [&](const Catalogue& catalogue) {
        return summary_of(recognise(catalogue.get(), query.handle, &options)).candidate_count;
    };
    const Catalogue open = open_file(path);
    const Catalogue other = open_file(path);
    add(open.get(), trail_of(piece(1, 30)).get(), "one");
    EXPECT_EQ(0u, candidates(open));
    add(other.get(), trail_of(piece(1, 30), true).get(), "one");
    EXPECT_EQ(1u, candidates(other));
    EXPECT_EQ(0u, candidates(open));
    EXPECT_EQ(1u, candidates(open_file(path)));
    // A track that is new is seen at once.
    add(other.get(), trail_of(piece(2, 30), true).get(), "two");
    EXPECT_EQ(1u, candidates(open));
}

// ---- Care

TEST_F(DoorRecognition, MergesInBatchesAndRepeats)
{
    const Catalogue into = open_memory();
    add(into.get(), trail_of(piece(1, 30)).get(), "mine");
    kzcat_merged merged;
    ASSERT_EQ(KZCAT_OK, kzcat_merge(into.get(), catalogue_.get(), nullptr, nullptr, &merged));
    EXPECT_EQ(2u, merged.tracks_new);
    EXPECT_EQ(1u, merged.tracks_known);
    ASSERT_EQ(KZCAT_OK, kzcat_merge(into.get(), catalogue_.get(), nullptr, nullptr, &merged));
    EXPECT_EQ(0u, merged.tracks_new);
    EXPECT_EQ(3u, merged.tracks_known);
    kzcat_track_facts facts;
    kzcat_track_get_facts(make<Track>(kzcat_get_track, into.get(), int64_t{1}).handle.get(),
                          &facts);
    EXPECT_EQ(2u, facts.source_count);
    EXPECT_EQ(1u, facts.answers_documents);
    EXPECT_EQ(KZCAT_ERROR_INVALID_ARGUMENT,
              kzcat_merge(into.get(), into.get(), nullptr, nullptr, &merged));
}

TEST(DoorCare, MergingManyTracksKeepsThemAll)
{
    const Catalogue from = open_memory();
    const Catalogue into = open_memory();
    for (uint64_t seed = 1; seed <= 150; ++seed) {
        add(from.get(), trail_of(piece(seed, 1)).get(), "piece" + std::to_string(seed));
    }
    uint64_t last = 0;
    const auto watch = [](void* context, uint64_t done, uint64_t total) -> uint8_t {
        EXPECT_EQ(150u, total);
        *static_cast<uint64_t*>(context) = done;
        return 1;
    };
    kzcat_merged merged;
    ASSERT_EQ(KZCAT_OK, kzcat_merge(into.get(), from.get(), watch, &last, &merged));
    EXPECT_EQ(150u, last);
    EXPECT_EQ(150u, merged.tracks_new);
    kzcat_facts facts;
    kzcat_get_facts(into.get(), 0, &facts);
    EXPECT_EQ(150u, facts.tracks);
}

uint8_t stop_at_once(void* /*context*/, uint64_t /*done*/, uint64_t /*total*/) { return 0; }

TEST_F(DoorRecognition, ProgressStopsTheWork)
{
    const Catalogue into = open_memory();
    kzcat_merged merged;
    EXPECT_EQ(KZCAT_ERROR_CANCELLED,
              kzcat_merge(into.get(), catalogue_.get(), stop_at_once, nullptr, &merged));
    EXPECT_EQ(3u, merged.tracks_new) << "what was done is kept";
    EXPECT_EQ(KZCAT_ERROR_CANCELLED,
              kzcat_verify(catalogue_.get(), nullptr, stop_at_once, nullptr, nullptr));
}

TEST_F(DoorRecognition, VerifiesWhatIsWhole)
{
    uint64_t faults = 9;
    EXPECT_EQ(KZCAT_OK, kzcat_verify(catalogue_.get(), nullptr, nullptr, nullptr, &faults));
    EXPECT_EQ(0u, faults);
}

// ---- Null pointers

TEST(DoorNull, ArgumentsAreRefused)
{
    const Catalogue catalogue = open_memory();
    const Trail trail = trail_of(piece(1, 2));
    const auto builder = make<Builder>(kzcat_builder_create, &kFormat,
                                       static_cast<const kzcat_builder_settings*>(nullptr));
    kzcat_trail* made_trail = nullptr;
    kzcat_facts facts;
    kzcat_trail_facts trail_facts;
    kzcat_summary summary;
    kzcat_match match;
    uint64_t count = 0;
    const kzcat_status statuses[] = {
        kzcat_initialize_settings(nullptr),
        kzcat_initialize_builder_settings(nullptr),
        kzcat_initialize_match_options(nullptr),
        kzcat_open("x", KZCAT_ACCESS_READ, nullptr, nullptr),
        kzcat_close(nullptr),
        kzcat_get_facts(nullptr, 0, &facts),
        kzcat_get_facts(catalogue.get(), 0, nullptr),
        kzcat_builder_create(nullptr, nullptr, nullptr),
        kzcat_builder_feed(nullptr, "ab", 2),
        kzcat_builder_get_trail(nullptr, &made_trail),
        kzcat_builder_get_trail(builder.handle.get(), nullptr),
        kzcat_builder_free(nullptr),
        kzcat_trail_get_facts(nullptr, &trail_facts),
        kzcat_trail_get_codes(trail.get(), nullptr, 5, &count),
        kzcat_trail_write(trail.get(), nullptr, 5, &count),
        kzcat_trail_write(trail.get(), nullptr, 0, nullptr),
        kzcat_trail_free(nullptr),
        kzcat_add(nullptr, nullptr, 0, nullptr),
        kzcat_add(catalogue.get(), nullptr, 1, nullptr),
        kzcat_add_source(catalogue.get(), 1, nullptr),
        kzcat_remove_track(nullptr, 1),
        kzcat_remove_source(catalogue.get(), nullptr),
        kzcat_track_free(nullptr),
        kzcat_query_feed(nullptr, "ab", 2),
        kzcat_query_finish(nullptr),
        kzcat_query_free(nullptr),
        kzcat_result_get_summary(nullptr, &summary),
        kzcat_result_get_match(nullptr, 0, &match),
        kzcat_result_free(nullptr),
        kzcat_verify(nullptr, nullptr, nullptr, nullptr, nullptr),
        kzcat_merge(catalogue.get(), nullptr, nullptr, nullptr, nullptr),
        make<Trail>(kzcat_trail_read, static_cast<const void*>(nullptr), uint64_t{4}).status,
        make<Query>(kzcat_query_create, static_cast<const kzcat_format*>(nullptr)).status,
        make<Query>(kzcat_query_create_from_trail, static_cast<const kzcat_trail*>(nullptr)).status,
        make<Query>(kzcat_query_create_from_document, static_cast<const char*>(nullptr),
                    uint64_t{4})
            .status,
        make<Query>(kzcat_query_create_from_values, static_cast<const int16_t*>(nullptr),
                    uint32_t{30})
            .status,
        make<Track>(kzcat_find_source, catalogue.get(), static_cast<const char*>(nullptr)).status,
        make<Track>(kzcat_find_hash, catalogue.get(), static_cast<const uint8_t*>(nullptr)).status,
        make<Track>(kzcat_get_track, static_cast<kzcat_catalogue*>(nullptr), int64_t{1}).status,
    };
    for (size_t i = 0; i < std::size(statuses); ++i) {
        EXPECT_EQ(KZCAT_ERROR_INVALID_ARGUMENT, statuses[i]) << "call " << i;
    }
}

TEST(DoorNull, HandlesAreFreedSilently)
{
    kzcat_catalogue* catalogue = nullptr;
    kzcat_trail* trail = nullptr;
    kzcat_result* result = nullptr;
    EXPECT_EQ(KZCAT_OK, kzcat_close(&catalogue));
    EXPECT_EQ(KZCAT_OK, kzcat_trail_free(&trail));
    EXPECT_EQ(KZCAT_OK, kzcat_result_free(&result));
}

TEST(DoorNull, SourcesAndTagsNeedTexts)
{
    const Catalogue catalogue = open_memory();
    const Trail trail = trail_of(piece(1, 2));
    const kzcat_tag nameless = {nullptr, "value"};
    for (const kzcat_new_track& track :
         {kzcat_new_track{nullptr, {"a", -1, -1, nullptr}, nullptr, 0},
          kzcat_new_track{trail.get(), {nullptr, -1, -1, nullptr}, nullptr, 0},
          kzcat_new_track{trail.get(), {"", -1, -1, nullptr}, nullptr, 0},
          kzcat_new_track{trail.get(), {"a", -1, -1, nullptr}, nullptr, 1},
          kzcat_new_track{trail.get(), {"a", -1, -1, nullptr}, &nameless, 1}}) {
        EXPECT_EQ(KZCAT_ERROR_INVALID_ARGUMENT, kzcat_add(catalogue.get(), &track, 1, nullptr));
    }
}

} // namespace
