// libpq takes the first / for the end of host and port, and the first @ for the end of a password.
// A password with one of them in it, not written as %2F or %40, becomes a port, a host or a
// database, which libpq's and the server's messages quote.

#include "catalogue/store/postgresql/address.hpp"

#include <algorithm>
#include <memory>
#include <string_view>

#include "catalogue/store/postgresql/libpq.hpp"
#include "catalogue/store/postgresql/place.hpp"
#include "catalogue/store/store.hpp"

namespace kzcat::postgresql {

namespace {

struct FreeOptions {
    void operator()(PQconninfoOption* options) const noexcept { PQconninfoFree(options); }
};
using Options = std::unique_ptr<PQconninfoOption, FreeOptions>;

/// libpq's own text would quote the address with the password in it.
Options parsed(const std::string& address)
{
    return Options(PQconninfoParse(address.c_str(), nullptr));
}

std::string_view value_of(const Options& options, std::string_view keyword)
{
    for (const auto* option = options.get(); option != nullptr && option->keyword != nullptr;
         ++option) {
        if (option->keyword == keyword && option->val != nullptr) {
            return option->val;
        }
    }
    return {};
}

/// Several hosts have several ports.
bool is_port(std::string_view text)
{
    return text.find_first_not_of("0123456789,") == std::string_view::npos;
}

/// Whether an @ stands where it can only be a password's, or one too many.
bool has_stray_at(std::string_view address)
{
    if (!is_server_address(address)) {
        return false;
    }
    const std::string_view rest = address.substr(address.find("://") + 3);
    const std::string_view place = rest.substr(0, rest.find('?'));
    const size_t path = std::min(place.find('/'), place.size());
    return std::ranges::count(place.substr(0, path), '@') > 1 ||
           place.find('@', path) != std::string_view::npos;
}

} // namespace

void check_address(const std::string& address, const std::string& name)
{
    const Options options = parsed(address);
    if (options == nullptr || has_stray_at(address) || !is_port(value_of(options, "port"))) {
        throw StoreError(StoreError::Kind::invalid,
                         name + ": the address cannot be understood; write "
                                "postgresql://USER:PASSWORD@HOST:PORT/DATABASE, with %40 for an @ "
                                "and %2F for a / in the name of a user or database or in a "
                                "password");
    }
}

std::string password_in(const std::string& address)
{
    return std::string(value_of(parsed(address), "password"));
}

bool names_user(const std::string& address)
{
    const Options options = parsed(address);
    return !value_of(options, "user").empty() || !value_of(options, "service").empty();
}

} // namespace kzcat::postgresql
