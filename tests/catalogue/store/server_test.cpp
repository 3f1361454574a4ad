// What is peculiar to stores on PostgreSQL: addresses, refusals, shards that fail, writers that die.

#include <gtest/gtest.h>

#include "catalogue/store/postgresql/postgres_store.hpp"
#include "tests/catalogue/store/databases.hpp"
#include "tests/catalogue/store/tracks.hpp"

namespace kzcat::test {
namespace {

TEST(Server, ShowsAddressesWithoutPasswords)
{
    EXPECT_EQ("postgres://me:***@host/db", shown_place("postgres://me:se@cr:et@host/db"));
}

} // namespace
} // namespace kzcat::test
