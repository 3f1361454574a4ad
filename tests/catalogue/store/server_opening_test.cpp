// Addresses, and why a catalogue on a server is not opened. Each refusal is a sentence that names a
// cure, and none shows a password.

#include <future>

#include <gtest/gtest.h>

#include "catalogue/store/postgresql/postgres_store.hpp"
#include "tests/catalogue/store/databases.hpp"
#include "tests/catalogue/store/files.hpp"
#include "tests/catalogue/store/tracks.hpp"

namespace kzcat::test {
namespace {

using Kind = StoreError::Kind;

class Address : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kz::test::postgres_obstacle().empty()) {
            GTEST_SKIP() << kz::test::postgres_obstacle();
        }
    }

    static Failure opening(const std::string& url, Access access = Access::read)
    {
        const Failure failure = failure_of([&] { open_postgres_store(url, access); });
        EXPECT_EQ(std::string::npos, failure.text.find("secret")) << failure.text;
        return failure;
    }

    static void expect_refusal(const Failure& failure, Kind kind, const std::string& words)
    {
        EXPECT_EQ(kind, failure.kind) << failure.text;
        EXPECT_NE(std::string::npos, failure.text.find(words)) << failure.text;
    }

    /// The address of a catalogue in which `sql` was run.
    static std::string spoilt(const std::string& sql)
    {
        const std::string url = server().new_database();
        add_tracks(*open_postgres_store(url, Access::create), 1, 2);
        postgresql::Connection(url).execute(sql);
        return url;
    }
};

TEST(ShownPlace, HidesPasswordsWhereverTheyStand)
{
    EXPECT_EQ("postgres://me:***@host/db", shown_place("postgres://me:secret@host/db"));
    EXPECT_EQ("postgresql://me:***@host/db", shown_place("postgresql://me:se@cr:et@host/db"));
    EXPECT_EQ("postgres://h/db?password=***&user=me",
              shown_place("postgres://h/db?password=secret&user=me"));
    EXPECT_EQ("postgres://h/db?sslpassword=***", shown_place("postgres://h/db?sslpassword=secret"));
    EXPECT_EQ("postgres://me:***/db", shown_place("postgres://me:secret/db"));
    EXPECT_EQ("postgres://me:***", shown_place("postgres://me:secret"));
    EXPECT_EQ("host=h password=***", shown_place("host=h password='se cret' dbname=a"));
    EXPECT_EQ("password=***", shown_place("password=secret"));
    EXPECT_EQ("host=h sslpassword=***", shown_place("host=h sslpassword=a password=secret"));
    EXPECT_EQ("host=h password=***", shown_place("host=h password = secret"));
    EXPECT_EQ("host=h\tpassword=***", shown_place("host=h\tpassword\n=\tsecret"));
    EXPECT_EQ("user='a'password=***", shown_place("user='a'password=secret"));
    EXPECT_EQ("dbname=passwords password=***", shown_place("dbname=passwords password=secret"));
    EXPECT_EQ("dbname=postgresql://***", shown_place("dbname=postgresql://me:secret@host/db"));
}

TEST(ShownPlace, LeavesOtherPathsAlone)
{
    for (const char* path : {"postgres://me@host:5432/db", "postgresql:///db?host=/tmp", "a.kzc",
                             "postgres://host:5432/db", "postgres://host:5432", "postgres://[::1]/",
                             "/music/me:secret@home.kzc", "postgres:/a", "", "password",
                             "/home/password list/b.kzc"}) {
        EXPECT_EQ(path, shown_place(path));
    }
}

TEST(ShownPlace, TellsAddressesFromFiles)
{
    EXPECT_TRUE(is_server_address("postgres://"));
    EXPECT_TRUE(is_server_address("postgresql://host/db"));
    EXPECT_FALSE(is_server_address("postgres:/host/db"));
    EXPECT_FALSE(is_server_address("./postgres://host/db"));
    EXPECT_FALSE(is_server_address("music.kzc"));
}

TEST_F(Address, IsRefusedWhenItCannotBeRead)
{
    for (const char* url : {"postgres://me:secret@h%", "postgres://me:sec@secret@host/db",
                            "postgresql://h/db?nosuch=1", "postgresql://me:secret/ss@host/db",
                            "postgresql://me:12/secret@host/db", "postgresql://me:secret/db",
                            "postgresql://me:12/secret@host/db?connect_timeout=1"}) {
        EXPECT_EQ(Kind::invalid, opening(url).kind) << url;
    }
}

TEST_F(Address, MayHaveNoServer)
{
    expect_refusal(opening("postgres://me:secret@localhost:1/db"), Kind::cannot_open,
                   "no server answers");
    expect_refusal(opening("postgres:///db?host=/tmp/nowhere"), Kind::cannot_open,
                   "no server answers");
}

TEST_F(Address, MayNameNoDatabase)
{
    expect_refusal(opening(server().url("missing")), Kind::cannot_open, "createdb");
}

TEST_F(Address, MayNameAnUnknownUser)
{
    const std::string url = server().url("postgres") + "&user=nobody";
    expect_refusal(opening(url), Kind::cannot_open, "no such user");
}

TEST_F(Address, NeedsTheRightPassword)
{
    const kz::test::PostgresServer guarded({.tcp = true, .password = "right", .settings = {}});
    expect_refusal(opening(guarded.tcp_url("postgres", "postgres:secret")), Kind::cannot_open,
                   "refused the user's password");
    expect_refusal(opening(guarded.tcp_url("postgres", "postgres")), Kind::cannot_open,
                   "wants a password");
    const auto store =
        open_postgres_store(guarded.tcp_url("postgres", "postgres:right"), Access::create);
    EXPECT_EQ(0U, store->track_count());
}

TEST_F(Address, MayLeadToNoCatalogue)
{
    const std::string url = server().new_database();
    for (const Access access : {Access::read, Access::write}) {
        expect_refusal(opening(url, access), Kind::cannot_open, "there is no catalogue");
    }
    open_postgres_store(url, Access::create);
    EXPECT_EQ(0U, open_postgres_store(url, Access::write)->track_count());
}

TEST_F(Address, NeedsADatabaseForEveryScript)
{
    server().sql("CREATE DATABASE western ENCODING 'LATIN1' LC_COLLATE 'C' LC_CTYPE 'C' "
                 "TEMPLATE template0");
    expect_refusal(opening(server().url("western"), Access::create), Kind::cannot_open,
                   "--encoding=UTF8");
}

TEST_F(Address, MayLeadToALaterVersion)
{
    expect_refusal(opening(spoilt("UPDATE catalogue SET format = 2")), Kind::newer_version,
                   "update this program");
    expect_refusal(opening(spoilt("ALTER TABLE catalogue DROP profile; ALTER TABLE catalogue "
                                  "DROP id; UPDATE catalogue SET format = 3")),
                   Kind::newer_version, "format 3");
}

TEST_F(Address, MayLeadToNoKnownVersion)
{
    expect_refusal(opening(spoilt("UPDATE catalogue SET format = 0")), Kind::damaged,
                   "no format 0");
    expect_refusal(opening(spoilt("DELETE FROM catalogue")), Kind::damaged, "does not say");
}

TEST_F(Address, MayLeadToAnotherProfile)
{
    expect_refusal(opening(spoilt("UPDATE catalogue SET profile = 77")), Kind::other_profile,
                   "profile 77");
}

TEST_F(Address, MayLeadToALostTable)
{
    const auto store = open_postgres_store(spoilt("DROP TABLE tag"), Access::read);
    expect_refusal(failure_of([&] { store->find_track(1); }), Kind::damaged, "is missing");
}

TEST_F(Address, WritingNeedsTheRight)
{
    const std::string url = spoilt("CREATE ROLE reader LOGIN; GRANT USAGE ON SCHEMA kzcat TO "
                                   "reader; GRANT SELECT ON ALL TABLES IN SCHEMA kzcat TO reader");
    const std::string reader = url + "&user=reader";
    EXPECT_EQ(2U, open_postgres_store(reader, Access::read)->track_count());
    expect_refusal(opening(reader, Access::write), Kind::read_only, "grant");
    postgresql::Connection(url).execute("GRANT INSERT ON track TO reader");
    expect_refusal(opening(reader, Access::write), Kind::read_only, "grant");
}

TEST_F(Address, ReadingChangesNothing)
{
    const std::string url = spoilt("");
    const auto store = open_postgres_store(url, Access::read);
    EXPECT_TRUE(faults(*store).empty());
    for (const std::function<void()>& act : std::vector<std::function<void()>>{
             [&] { add(*store, make_track(9)); }, [&] { store->remove(1); },
             [&] { store->remove_source("x"); }, [&] { store->set_setting("a", "b"); },
             [&] { store->add_source(1, make_source(1)); },
             [&] { connection_of(*store).execute("DELETE FROM track"); }}) {
        EXPECT_EQ(Kind::read_only, failure_of(act).kind);
    }
    EXPECT_EQ(2U, store->track_count());
}

TEST_F(Address, OfAStandbyIsForReading)
{
    const kz::test::PostgresServer primary;
    add_tracks(*open_postgres_store(primary.url(), Access::create), 1, 2);
    const auto standby = kz::test::PostgresServer::standby_of(primary);
    EXPECT_EQ(make_trail(2), open_postgres_store(standby->url(), Access::read)->trail(2));
    expect_refusal(opening(standby->url(), Access::write), Kind::read_only, "standby");
}

TEST_F(Address, SeveralMakersMakeOneCatalogue)
{
    const std::string url = server().new_database();
    std::vector<std::future<std::string>> ids;
    for (int i = 0; i < 4; ++i) {
        ids.push_back(std::async(std::launch::async, [url] {
            return open_postgres_store(url, Access::create)->catalogue_id();
        }));
    }
    const std::string id = ids[0].get();
    for (size_t i = 1; i < ids.size(); ++i) {
        EXPECT_EQ(id, ids[i].get());
    }
}

} // namespace
} // namespace kzcat::test
