/*
 * Collects operations by endpoint and turns them into two lookup structures, one of exact keys and
 * one of prefix routes. Bind and Alias have to run before Build, which stores pointers into
 * _bound; a std::map keeps its nodes in place, so those pointers survive later insertions. Find
 * only reads what Build made.
 */
#include "services/router.hpp"

#include <stdexcept>

namespace Vantorel::Server::Services {

std::string Router::Key(P::Method m, std::string_view service, std::string_view path) {
    std::string k = m == P::Method::Get ? "GET " : "POST ";
    k += service;
    k += path;
    return k;
}

// The key is the endpoint's address, so e must be the very object that All points to. Binding it
// again replaces the route.
void Router::Bind(const P::Endpoint& e, Lane lane, Op op) { _bound[&e] = Route{&e, lane, std::move(op)}; }

void Router::Alias(const P::Endpoint& e, std::string_view path) { _aliases.emplace_back(&e, std::string(path)); }

void Router::Build(const std::set<std::string>& services) {
    _exact.clear();
    _prefixes.clear();
    for (const P::Endpoint* e : P::Endpoints::All) {
        if (!services.count(std::string(e->service))) continue;
        auto it = _bound.find(e);
        if (it == _bound.end())
            throw std::logic_error("no operation bound for " + std::string(e->service) + std::string(e->path));
        if (e->prefix) _prefixes.push_back(&it->second);
        else _exact[Key(e->method, e->service, e->path)] = &it->second;
    }
    // Aliases are added last, so one that equals a listed path takes that path over.
    for (auto& [e, path] : _aliases)
        if (services.count(std::string(e->service)) && _bound.count(e)) _exact[Key(e->method, e->service, path)] = &_bound[e];
}

const Router::Route* Router::Find(std::string_view method, std::string_view service, std::string_view rest,
                                  std::string* tail) const {
    P::Method m;
    if (method == "GET" || method == "HEAD") m = P::Method::Get;
    else if (method == "POST") m = P::Method::Post;
    else return nullptr;
    // An exact path wins over a prefix; among prefixes the first in the order of All wins.
    if (auto it = _exact.find(Key(m, service, rest)); it != _exact.end()) return it->second;
    for (const Route* r : _prefixes)
        if (r->endpoint->method == m && r->endpoint->service == service && rest.substr(0, r->endpoint->path.size()) == r->endpoint->path) {
            *tail = std::string(rest.substr(r->endpoint->path.size()));
            return r;
        }
    return nullptr;
}

} // namespace Vantorel::Server::Services
