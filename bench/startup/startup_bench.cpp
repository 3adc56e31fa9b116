// bench_startup: how long the headless simulator takes to reach its first level frames,
// against `vantorel-sim --help` (the program loaded, its libraries bound, nothing played).
// Each is run several times as a child process; the figure is the fastest run's CPU time
// (user + system, from wait4), which a loaded machine disturbs least. Prints one JSON line.
//
//   bench_startup [--runs N] [--sim PATH] [--type forest --level 1]
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

struct Sample {
    double cpuMs = 0, wallMs = 0;
    int status = -1;
};

Sample RunOnce(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("bench_startup: fork");
        std::exit(1);
    }
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) {
        std::perror("bench_startup: wait4");
        std::exit(1);
    }
    Sample s;
    s.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    auto ms = [](const timeval& t) { return double(t.tv_sec) * 1000.0 + double(t.tv_usec) / 1000.0; };
    s.cpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
    s.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return s;
}

// The fastest of `runs` runs (by CPU time); the exit status of every run must be `expect`.
Sample Fastest(const std::vector<std::string>& argv, int runs, int expectA, int expectB) {
    Sample best;
    best.cpuMs = std::numeric_limits<double>::infinity();
    for (int i = 0; i < runs; ++i) {
        Sample s = RunOnce(argv);
        if (s.status != expectA && s.status != expectB) {
            std::fprintf(stderr, "bench_startup: `%s", argv[0].c_str());
            for (std::size_t a = 1; a < argv.size(); ++a) std::fprintf(stderr, " %s", argv[a].c_str());
            std::fprintf(stderr, "` exited with %d\n", s.status);
            std::exit(1);
        }
        if (s.cpuMs < best.cpuMs) best = s;
    }
    return best;
}

double R1(double v) { return std::round(v * 10) / 10; }

} // namespace

int main(int argc, char** argv) {
    std::string sim = VANTOREL_SIM_PATH, type = "forest", level = "1";
    int runs = 9;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--runs" && more) runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--sim" && more) sim = argv[++i];
        else if (a == "--type" && more) type = argv[++i];
        else if (a == "--level" && more) level = argv[++i];
        else {
            std::fprintf(stderr, "usage: bench_startup [--runs N] [--sim PATH] [--type T --level N]\n");
            return 2;
        }
    }
    // --help exits 0; a level given up on after its first frames exits 1 (neither won nor lost).
    const Sample help = Fastest({sim, "--help"}, runs, 0, 0);
    // Three frames of 1/60 s: the first lays the level and spawns the car, the second taps
    // to start, the third drives.
    const Sample first = Fastest({sim, "level", "--type", type, "--level", level, "--autopilot", "--max-seconds", "0.05"}, runs, 0, 1);
    std::printf("{\"bench\":\"startup\",\"runs\":%d,\"helpCpuMs\":%.1f,\"firstLevelFrameCpuMs\":%.1f,\"ratio\":%.2f,"
                "\"helpWallMs\":%.1f,\"firstLevelFrameWallMs\":%.1f,\"level\":\"%s:%s\"}\n",
                runs, R1(help.cpuMs), R1(first.cpuMs), first.cpuMs / help.cpuMs, R1(help.wallMs), R1(first.wallMs), type.c_str(),
                level.c_str());
    return 0;
}
