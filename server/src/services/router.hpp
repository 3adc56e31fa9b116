#pragma once
// The routing table of the backend, built from the operation list that the client shares
// (Protocol::Endpoints::All): each service binds its operations, then Build() takes the
// list's entries of the services that run here and refuses to start when one has no
// operation bound, so the client and the server cannot drift apart unnoticed.
#include "services/core.hpp"

#include <map>
#include <string_view>

namespace Vantorel::Server::Services {

class Router {
public:
    // `tail`: what follows a prefix endpoint's path (the code, the file name); else empty.
    using Op = std::function<HttpReply(const HttpRequest&, const std::string& tail)>;
    struct Route {
        const P::Endpoint* endpoint = nullptr;
        Lane lane = Lane::Read;
        Op op;
    };

    void Bind(const P::Endpoint& e, Lane lane, Op op);
    // The same operation under another path (an older client's spelling).
    void Alias(const P::Endpoint& e, std::string_view path);
    // Throws std::logic_error naming an endpoint of `services` that has no operation.
    void Build(const std::set<std::string>& services);

    // The route for a request, or nullptr; `tail` receives a prefix endpoint's rest.
    const Route* Find(std::string_view method, std::string_view service, std::string_view rest, std::string* tail) const;

private:
    static std::string Key(P::Method m, std::string_view service, std::string_view path);
    std::map<const P::Endpoint*, Route> _bound;
    std::vector<std::pair<const P::Endpoint*, std::string>> _aliases;
    std::map<std::string, const Route*, std::less<>> _exact;
    std::vector<const Route*> _prefixes;
};

} // namespace Vantorel::Server::Services
