// The programs themselves: arguments, exit codes, start and graceful stop.
#include "support.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>

#include "server/jwt.hpp"
#include "tools_backend/codes.hpp"
#include "tools_backend/idp.hpp"

using namespace Vantorel::Server::Test;
using Vantorel::Engine::Json;

namespace {

// A started program and the read end of its standard output. ReadLine may be followed by ReadAll
// or Wait, but Wait comes last and once, since it reaps the process and closes the pipe.
struct Child {
    pid_t pid = -1;
    int out = -1;
    std::string ReadLine() {
        std::string line;
        char c;
        // Reads one byte at a time so that nothing past the newline is taken from the pipe and the
        // next call starts at the next line. At end of output it returns what it has, perhaps an
        // empty string.
        while (read(out, &c, 1) == 1) {
            if (c == '\n') break;
            line += c;
        }
        return line;
    }
    std::string ReadAll() {
        std::string all;
        char buf[4096];
        for (ssize_t n; (n = read(out, buf, sizeof buf)) > 0;) all.append(buf, static_cast<std::size_t>(n));
        return all;
    }
    int Wait() {
        int status = 0;
        waitpid(pid, &status, 0);
        close(out);
        // A death by signal maps to 128 plus its number, as in a shell: SIGTERM (15) gives 143, so
        // it can't pass for a clean 0.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
};

// Starts a program with its output on a pipe and its errors discarded. The caller owns the result
// and must call Wait on it.
Child Spawn(const std::string& program, std::vector<std::string> args) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 2);
        close(fds[0]);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only when execv fails. _exit leaves without running the test process's exit
        // handlers or flushing its copied buffers a second time.
        _exit(127);
    }
    // The parent has to give up its write end, or ReadAll would never see the end of the output.
    close(fds[1]);
    return Child{pid, fds[0]};
}

int RunProgram(const std::string& program, std::vector<std::string> args, std::string* out = nullptr) {
    auto c = Spawn(program, std::move(args));
    // Drains the output before waiting: a child that filled the pipe would block on writing and
    // never exit. This suits only programs that end by themselves.
    std::string all = c.ReadAll();
    if (out) *out = all;
    return c.Wait();
}

} // namespace

TEST(ServerProgram, HelpAndUsageErrors) {
    std::string out;
    EXPECT_EQ(RunProgram(VANTOREL_SERVER_BINARY, {"--help"}, &out), 0);
    EXPECT_NE(out.find("--db"), std::string::npos);
    const std::string db = "sqlite:" + TempPath("cli") + ".db";
    struct Case {
        const char* what;
        std::vector<std::string> args;
    } cases[] = {
        {"nothing", {}},
        {"port not a number", {"--port", "x", "--db", db}},
        {"port out of range", {"--port", "70000", "--db", db}},
        {"no database", {"--port", "0"}},
        {"unknown micro-service", {"--port", "0", "--db", db, "--services", "user,casino"}},
        {"unknown option", {"--port", "0", "--db", db, "--turbo"}},
        {"missing configuration", {"--port", "0", "--db", db, "--config", "/nonexistent.json"}},
    };
    // No case passes --first-run and the database file doesn't exist, so a start that got as far
    // as opening it would give 1. A 2 shows that the arguments were refused before that.
    for (auto& c : cases) EXPECT_EQ(RunProgram(VANTOREL_SERVER_BINARY, c.args), 2) << c.what;
}

TEST(ServerProgram, StartsOnAFreePortAndStopsOnSigterm) {
    const std::string db = TempPath("cli-run") + ".db";
    auto child = Spawn(VANTOREL_SERVER_BINARY, {"--port", "0", "--db", "sqlite:" + db, "--services", "user,stats", "--first-run"});
    // Port 0 lets the system pick a free port, and this line reports which. Reading it blocks
    // until the server listens, so the requests below need no sleep or retry.
    Json ready = Json::parse(child.ReadLine());
    ASSERT_EQ(ready["event"], "listening");
    unsigned short port = ready["port"];
    EXPECT_EQ(ready["pattern"], "http://127.0.0.1:" + std::to_string(port) + "/{0}");
    auto health = Call(port, "GET", "/health");
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.body["db"], "sqlite");
    // The default configuration's master token opens a session.
    auto cfg = Vantorel::Server::LoadConfig(Vantorel::Server::DefaultConfigPath());
    EXPECT_EQ(Call(port, "POST", "/user/session/anonymous/", "", {{"Authorization", "Bearer " + cfg.masterToken}}).status, 200);
    kill(child.pid, SIGTERM);
    // The last line is read before Wait closes the pipe. Exit code 0 then shows that SIGTERM was
    // handled, as an unhandled one would give 143.
    Json stopped = Json::parse(child.ReadLine());
    EXPECT_EQ(stopped["event"], "stopped");
    EXPECT_EQ(child.Wait(), 0);
}

// A missing SQLite file was migrated as a first run: a deleted database came back empty
// and every account was gone. Now only a start that says it is the first creates it.
TEST(ServerProgram, RefusesAMissingDatabaseFileUnlessToldItIsTheFirstRun) {
    const std::string db = TempPath("cli-first") + ".db";
    EXPECT_EQ(RunProgram(VANTOREL_SERVER_BINARY, {"--port", "0", "--db", "sqlite:" + db}), 1);
    EXPECT_FALSE(std::filesystem::exists(db)) << "nothing may be created without --first-run";
    // The order matters: the first pass creates the file with the flag, the second starts without
    // it and succeeds only because the file is there.
    for (bool first : {true, false}) {
        std::vector<std::string> args = {"--port", "0", "--db", "sqlite:" + db};
        if (first) args.push_back("--first-run");
        auto child = Spawn(VANTOREL_SERVER_BINARY, args);
        Json ready = Json::parse(child.ReadLine());
        ASSERT_EQ(ready["event"], "listening") << (first ? "first run" : "restart on the existing file");
        EXPECT_EQ(Call(ready["port"], "GET", "/health").body["storage"], "writable");
        kill(child.pid, SIGTERM);
        EXPECT_EQ(Json::parse(child.ReadLine())["event"], "stopped");
        EXPECT_EQ(child.Wait(), 0);
    }
    std::filesystem::remove(db);
    EXPECT_EQ(RunProgram(VANTOREL_SERVER_BINARY, {"--port", "0", "--db", "sqlite:" + db}), 1) << "deleted after use";
}

// At the common descriptor limit, 1100 half-open connections stopped every other client
// (accept() failed with EMFILE and was called again at once, at full CPU and without a
// log line). The server caps its connections below the limit and closes idle ones.
TEST(ServerProgram, HalfOpenConnectionsPastTheDescriptorLimitLockNobodyOut) {
    const std::string db = TempPath("cli-fds") + ".db";
    // prlimit sets both the soft and the hard limit to 128 and then becomes the server by exec, so
    // child.pid is the server itself and SIGTERM reaches it. The limit doesn't touch this test
    // process, which holds 300 sockets of its own.
    auto child = Spawn("/usr/bin/prlimit", {"--nofile=128:128", VANTOREL_SERVER_BINARY, "--port", "0", "--db", "sqlite:" + db,
                                            "--first-run"});
    Json ready = Json::parse(child.ReadLine());
    ASSERT_EQ(ready["event"], "listening");
    const unsigned short port = ready["port"];
    // The cap has to stay under 128 because the listener, the standard streams and the database
    // need descriptors too.
    EXPECT_LT(ready["connectionCap"].get<int>(), 128);
    std::vector<int> halfOpen;
    for (int i = 0; i < 300; ++i) {
        int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The kernel completes the handshake from the listen queue, so a successful connect
        // doesn't mean that the server has accepted it. No byte is ever sent on these sockets.
        ASSERT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << i;
        halfOpen.push_back(s);
    }
    // Asked while all 300 connections are still open; closing them first would prove nothing.
    auto health = Call(port, "GET", "/health");
    EXPECT_EQ(health.status, 200);
    for (int s : halfOpen) ::close(s);
    kill(child.pid, SIGTERM);
    EXPECT_EQ(Json::parse(child.ReadLine())["event"], "stopped");
    EXPECT_EQ(child.Wait(), 0);
}

TEST(ToolsBackend, MintPrintsCodesAndRefusesUnknownDrivers) {
    using namespace Vantorel::Tools;
    MintOptions o;
    o.dbUrl = "sqlite:" + TempPath("mint") + ".db";
    o.configPath = Vantorel::Server::DefaultConfigPath().string();
    o.driver = "zimbo_forest_02";
    o.count = 3;
    o.qrDir = TempPath("qr");
    std::ostringstream out;
    ASSERT_EQ(MintCodesCommand(o, out), 0);
    int codes = 0;
    std::string line;
    std::istringstream lines(out.str());
    Json last;
    // The output is one JSON object per line. Lines without a code are skipped but stay in last,
    // so after the loop it holds the final line, which must be the summary with the minted count.
    while (std::getline(lines, line)) {
        last = Json::parse(line);
        if (!last.contains("code")) continue;
        ++codes;
        EXPECT_EQ(last["code"].get<std::string>().size(), 12u);
        // file_size throws when the image is missing, so this checks that it exists as well as
        // that it isn't a stub.
        EXPECT_GT(std::filesystem::file_size(last["qr"].get<std::string>()), 100u);
    }
    EXPECT_EQ(codes, 3);
    EXPECT_EQ(last["minted"], 3);
    // The stored hashes are those the claim looks up.
    auto db = Vantorel::Server::Database::Open(o.dbUrl, 1);
    EXPECT_EQ(db->Acquire()->Query("SELECT driver, subtype FROM codes").size(), 3u);
    // Same options, only the driver differs, so the 2 and the empty output come from the driver
    // name alone.
    o.driver = "zimbo_nobody";
    std::ostringstream none;
    EXPECT_EQ(MintCodesCommand(o, none), 2);
    EXPECT_TRUE(none.str().empty());
}

TEST(ToolsBackend, IdpTokensAreAcceptedByTheServersVerifier) {
    using namespace Vantorel::Tools;
    const std::string dir = TempPath("idp");
    std::filesystem::create_directories(dir);
    IdpKeygen(dir + "/p.pem", dir + "/pub.pem");
    // Masks out the group-read bit of the private key file; the result is none only if that bit is
    // clear.
    EXPECT_EQ(std::filesystem::status(dir + "/p.pem").permissions() & std::filesystem::perms::group_read,
              std::filesystem::perms::none);
    IdpClaims claims;
    claims.subject = "desk-player";
    const long long now = Vantorel::Server::Backend::SystemNow();
    std::string token = IdpSign(ReadTextFile(dir + "/p.pem"), claims, now);
    // The verifier finds the public key by key id, so the kid in the claims must be the one
    // registered here, and issuer and audience are taken from the same claims.
    Vantorel::Server::JwtVerifier v({{claims.kid, ReadTextFile(dir + "/pub.pem")}}, {claims.issuer, claims.audience, 60});
    std::string why;
    auto ok = v.Verify(token, now, &why);
    ASSERT_TRUE(ok) << why;
    EXPECT_EQ(ok->subject, "desk-player");
    // Time is an argument, so expiry needs no waiting. The offset is one second more than the
    // lifetime plus the 60 given to the verifier: with a lifetime of 300, the token is checked at
    // now + 361.
    EXPECT_FALSE(v.Verify(token, now + claims.ttlSeconds + 61, &why));
}
