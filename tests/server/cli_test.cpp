// The programs themselves: arguments, exit codes, start and graceful stop.
#include "support.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>

#include "server/jwt.hpp"

using namespace Vantorel::Server::Test;
using Vantorel::Engine::Json;

namespace {

struct Child {
    pid_t pid = -1;
    int out = -1;
    std::string ReadLine() {
        std::string line;
        char c;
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
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
};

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
        _exit(127);
    }
    close(fds[1]);
    return Child{pid, fds[0]};
}

int RunProgram(const std::string& program, std::vector<std::string> args, std::string* out = nullptr) {
    auto c = Spawn(program, std::move(args));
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
    for (auto& c : cases) EXPECT_EQ(RunProgram(VANTOREL_SERVER_BINARY, c.args), 2) << c.what;
}

TEST(ServerProgram, StartsOnAFreePortAndStopsOnSigterm) {
    const std::string db = TempPath("cli-run") + ".db";
    auto child = Spawn(VANTOREL_SERVER_BINARY, {"--port", "0", "--db", "sqlite:" + db, "--services", "user,stats"});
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
    Json stopped = Json::parse(child.ReadLine());
    EXPECT_EQ(stopped["event"], "stopped");
    EXPECT_EQ(child.Wait(), 0);
}

TEST(ToolsProgram, MintPrintsCodesAndRefusesUnknownDrivers) {
    const std::string db = "sqlite:" + TempPath("mint") + ".db";
    std::string out;
    ASSERT_EQ(RunProgram(VANTOREL_TOOLS_BINARY, {"codes", "mint", "--driver", "zimbo_forest_02", "--count", "3", "--db", db}, &out), 0);
    int codes = 0;
    std::string line;
    std::istringstream lines(out);
    Json last;
    while (std::getline(lines, line)) {
        last = Json::parse(line);
        if (last.contains("code")) {
            ++codes;
            EXPECT_EQ(last["code"].get<std::string>().size(), 12u);
        }
    }
    EXPECT_EQ(codes, 3);
    EXPECT_EQ(last["minted"], 3);
    EXPECT_EQ(RunProgram(VANTOREL_TOOLS_BINARY, {"codes", "mint", "--driver", "zimbo_nobody", "--count", "1", "--db", db}), 2);
    EXPECT_EQ(RunProgram(VANTOREL_TOOLS_BINARY, {"codes", "mint", "--driver", "zimbo_forest_02", "--count", "0", "--db", db}), 2);
    EXPECT_EQ(RunProgram(VANTOREL_TOOLS_BINARY, {"codes"}), 2);
}

TEST(ToolsProgram, IdpTokensAreAcceptedByTheServersVerifier) {
    const std::string dir = TempPath("idp");
    std::filesystem::create_directories(dir);
    ASSERT_EQ(RunProgram(VANTOREL_TOOLS_BINARY, {"idp", "keygen", "--private", dir + "/p.pem", "--public", dir + "/pub.pem"}), 0);
    std::string out;
    ASSERT_EQ(RunProgram(VANTOREL_TOOLS_BINARY, {"idp", "sign", "--key", dir + "/p.pem", "--sub", "desk-player"}, &out), 0);
    std::string token = Json::parse(out)["token"];
    std::ifstream in(dir + "/pub.pem");
    std::string pub((std::istreambuf_iterator<char>(in)), {});
    Vantorel::Server::JwtVerifier v({{"local-1", pub}}, {"vantorel-idp", "vantorel-desktop", 60});
    std::string why;
    auto ok = v.Verify(token, Vantorel::Server::Backend::SystemNow(), &why);
    ASSERT_TRUE(ok) << why;
    EXPECT_EQ(ok->subject, "desk-player");
}
