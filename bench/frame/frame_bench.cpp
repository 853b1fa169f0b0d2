// Wall time per frame of five scenes drawn by the real runner (build/tools/rungame) and by LÖVE 11
// (`love`) in the same X server (Xvfb 1920x1080x24, Mesa's software rasteriser), pinned to the same
// cores, in the same run:
//     empty       nothing drawn
//     rects_texts N filled 8x8 rectangles and N two-letter texts (N = 2,000 and 20,000)
//     triangles   N triangles, each in its own colour (N = 2,000 and 20,000)
// Both sides run a fixture with the loop never sleeping (room speed 100,000 / vsync off), time
// frames 10..10+F with their own clock and print "frame_ms X". Each benchmark runs the program
// three times and reports the median as its time per iteration (1 iteration = 1 frame), once
// on every core and once pinned to cores 0 and 1; then the engine / LÖVE ratios.
//
// Without `love` on PATH the LÖVE side is skipped with a message (the engine side still runs).
// FRAME_BENCH_FRAMES sets F (default 40); FRAME_BENCH_KEEP=1 keeps the fixtures and logs;
// FRAME_BENCH_ENGINE names another runner to time instead of this build's (an older build, to
// compare before and after a change in the same conditions).
//
// `bench_frame --flushes` runs each engine scene once under the frame profiler instead and
// prints the batch flushes per frame it counted (its "[GraphicsFlush]" line).
#include <benchmark/benchmark.h>
#include "support/ratio_reporter.h"
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 1280, kHeight = 720;

struct Scene {
    const char* name;
    int rects;      // rectangles and as many texts
    int triangles;
};
const Scene kScenes[] = {
    {"empty", 0, 0},
    {"rects_texts_2000", 2000, 0},
    {"rects_texts_20000", 20000, 0},
    {"triangles_2000", 0, 2000},
    {"triangles_20000", 0, 20000},
};

int Frames()
{
    const char* e = getenv("FRAME_BENCH_FRAMES");
    int n = e ? atoi(e) : 0;
    return n > 0 ? n : 40;
}

fs::path s_work;

std::string EngineBinary()
{
    const char* e = getenv("FRAME_BENCH_ENGINE");
    return e && *e ? e : ENGINE_BINARY_DIR "/tools/rungame";
}
std::string s_display;
pid_t s_xvfb = -1;

// ---- the engine's fixtures: bytecode in the assembler's text ----

std::string Num(double v) { return "push.d " + std::to_string(v) + "\nconv.d.v\n"; }
std::string Call(const std::string& name, int args) { return "call.i " + name + " " + std::to_string(args) + "\npopz.v\n"; }
// self.<dst> = (self.i * k) mod m
std::string Spread(const char* dst, int k, int m)
{
    return "push.v self.i\n" + Num(k) + "mul.v.v\n" + Num(m) + "mod.v.v\npop.v.v self." + dst + "\n";
}
std::string Loop(int count, const std::string& body, const char* label)
{
    std::string l = label;
    return Num(0) + "pop.v.v self.i\n" + l + ":\npush.v self.i\n" + Num(count) + "set.v.v lt\nbf " + l +
           "_end\n" + body + "push.v self.i\n" + Num(1) + "add.v.v\npop.v.v self.i\nb " + l + "\n" + l + "_end:\n";
}
// Arguments go on the stack last first.
std::string Push(const std::vector<std::string>& args)
{
    std::string out;
    for (auto it = args.rbegin(); it != args.rend(); ++it) out += *it;
    return out;
}
std::string Self(const char* name) { return std::string("push.v self.") + name + "\n"; }
std::string SelfPlus(const char* name, double k) { return Self(name) + Num(k) + "add.v.v\n"; }

std::string DrawCode(const Scene& s)
{
    std::string code;
    if (s.rects) {
        std::string body = Spread("px", 37, kWidth - 10) + Spread("py", 53, kHeight - 10) +
                           Push({Self("px"), Self("py"), SelfPlus("px", 8), SelfPlus("py", 8), Num(0)}) +
                           Call("draw_rectangle", 5) +
                           Push({Self("px"), SelfPlus("py", 2), "push.s \"Hi\"\nconv.s.v\n"}) + Call("draw_text", 3);
        code += Loop(s.rects, body, "rects");
    }
    if (s.triangles) {
        std::string body = Spread("px", 37, kWidth - 20) + Spread("py", 53, kHeight - 20) +
                           Spread("pc", 2654435, 16777216) +
                           Push({Self("px"), Self("py"), SelfPlus("px", 16), Self("py"), Self("px"), SelfPlus("py", 16),
                                 Self("pc"), Self("pc"), Self("pc"), Num(0)}) +
                           Call("draw_triangle_colour", 10);
        code += Loop(s.triangles, body, "tris");
    }
    return code;
}

std::string StepCode(int frames)
{
    return Self("f") + Num(1) + "add.v.v\npop.v.v self.f\n" +
           Self("f") + Num(10) + "set.v.v eq\nbf not_start\ncall.i get_timer 0\npop.v.v self.t0\nnot_start:\n" +
           Self("f") + Num(10 + frames) + "set.v.v eq\nbf not_end\n" +
           "push.s \"frame_ms \"\nconv.s.v\ncall.i get_timer 0\n" + Self("t0") + "sub.v.v\n" + Num(1000.0 * frames) +
           "div.v.v\ncall.i string 1\nadd.v.v\n" + Call("show_debug_message", 1) + Call("game_end", 0) + "not_end:\n";
}

std::string Escaped(const std::string& s)
{
    std::string out;
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') out += "\\n"; else out += c;
    }
    return out;
}

bool WriteEngineScene(const Scene& s, const fs::path& dir, std::string* error)
{
    fs::create_directories(dir);
    std::string json = R"({"variables": {"globals": 0, "instances": 6, "locals": 0, "list": [
        {"name": "f", "scope": -1, "id": 0}, {"name": "t0", "scope": -1, "id": 1}, {"name": "i", "scope": -1, "id": 2},
        {"name": "px", "scope": -1, "id": 3}, {"name": "py", "scope": -1, "id": 4}, {"name": "pc", "scope": -1, "id": 5}]},
      "header": {"first_instance_id": 100002, "window_width": )" + std::to_string(kWidth) +
                       R"(, "window_height": )" + std::to_string(kHeight) + R"(},
      "objects": [{"name": "scene", "events": [
        {"type": 0, "number": 0, "asm": ")" + Escaped(Num(0) + "pop.v.v self.f\n" + Num(0) + "pop.v.v self.t0\n") + R"("},
        {"type": 3, "number": 0, "asm": ")" + Escaped(StepCode(Frames())) + R"("},
        {"type": 8, "number": 0, "asm": ")" + Escaped(DrawCode(s)) + R"("}]}],
      "rooms": [{"name": "r", "width": )" + std::to_string(kWidth) + R"(, "height": )" + std::to_string(kHeight) +
                       R"(, "speed": 100000, "colour": 0, "show_colour": 1,
                 "instances": [{"x": 0, "y": 0, "object": 0, "id": 100001}]}]})";
    std::ofstream(dir / "scene.json") << json;
    std::string cmd = "'" ENGINE_BINARY_DIR "/tools/mkgame' '" + (dir / "scene.json").string() + "' '" +
                      (dir / "scene.win").string() + "' >/dev/null";
    if (system(cmd.c_str()) != 0) {
        *error = "mkgame failed on " + (dir / "scene.json").string();
        return false;
    }
    return true;
}

// ---- the same scenes for LÖVE ----

void WriteLoveScene(const Scene& s, const fs::path& dir)
{
    fs::create_directories(dir);
    std::ofstream(dir / "conf.lua") << "function love.conf(t)\n  t.window.width = " << kWidth
                                    << "\n  t.window.height = " << kHeight
                                    << "\n  t.window.vsync = 0\n  t.modules.audio = false\n  t.modules.sound = false\nend\n";
    std::ofstream(dir / "main.lua")
        << "local rects, tris, frames = " << s.rects << ", " << s.triangles << ", " << Frames() << "\n"
        << R"(local f, t0 = 0, 0
local g = love.graphics
function love.update()
  f = f + 1
  if f == 10 then t0 = love.timer.getTime() end
  if f == 10 + frames then
    print("frame_ms " .. ((love.timer.getTime() - t0) * 1000 / frames))
    io.stdout:flush()
    love.event.quit()
  end
end
function love.draw()
  for i = 0, rects - 1 do
    local x, y = (i * 37) % )" << (kWidth - 10) << ", (i * 53) % " << (kHeight - 10) << R"(
    g.setColor(0, 0, 0, 1)
    g.rectangle("fill", x, y, 8, 8)
    g.print("Hi", x, y + 2)
  end
  for i = 0, tris - 1 do
    local x, y = (i * 37) % )" << (kWidth - 20) << ", (i * 53) % " << (kHeight - 20) << R"(
    local c = (i * 2654435) % 16777216
    g.setColor((c % 256) / 255, (math.floor(c / 256) % 256) / 255, math.floor(c / 65536) / 255, 1)
    g.polygon("fill", x, y, x + 16, y, x, y + 16)
  end
end
)";
}

// ---- running ----

// Runs argv with the X display set, stdout and stderr to `log`; the exit status, -1 on failure.
int Run(const std::vector<std::string>& argv, const fs::path& cwd, const fs::path& log)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (strncmp(*e, "DISPLAY=", 8) && strncmp(*e, "SDL_VIDEODRIVER=", 16)) env.emplace_back(*e);
    env.push_back("DISPLAY=" + s_display);
    env.push_back("SDL_VIDEODRIVER=x11");
    env.push_back("ALSOFT_DRIVERS=null");
    std::vector<char*> cargv, cenv;
    for (auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    for (auto& e : env) cenv.push_back(const_cast<char*>(e.c_str()));
    cenv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, cargv[0], &fa, nullptr, cargv.data(), cenv.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double FrameMillis(const fs::path& log)
{
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        size_t at = line.find("frame_ms ");
        if (at != std::string::npos) return atof(line.c_str() + at + 9);
    }
    return -1;
}

bool HaveLove() { return system("command -v love >/dev/null 2>&1") == 0; }

bool StartXvfb()
{
    int n = 180;
    for (; n < 250; ++n)
        if (!fs::exists("/tmp/.X" + std::to_string(n) + "-lock") && !fs::exists("/tmp/.X11-unix/X" + std::to_string(n)))
            break;
    s_display = ":" + std::to_string(n);
    std::vector<std::string> argv = {"Xvfb", s_display, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"};
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    int rc = posix_spawnp(&s_xvfb, "Xvfb", &fa, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return false;
    for (int i = 0; i < 100; ++i) {
        if (fs::exists("/tmp/.X11-unix/X" + std::to_string(n))) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

void StopXvfb()
{
    if (s_xvfb > 0) {
        kill(s_xvfb, SIGTERM);
        waitpid(s_xvfb, nullptr, 0);
    }
}

// One side of one scene: three runs, the median frame time as the iteration's time.
void BM_Frame(benchmark::State& state, const Scene* scene, bool love, int cores)
{
    if (s_xvfb <= 0) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    if (love && !HaveLove()) {
        state.SkipWithError("LÖVE baseline skipped: `love` is not installed (apt-get install love)");
        return;
    }
    fs::path dir = s_work / (std::string(love ? "love_" : "engine_") + scene->name);
    std::vector<std::string> argv;
    if (cores > 0) argv = {"taskset", "-c", "0-" + std::to_string(cores - 1)};
    if (love) {
        argv.push_back("love");
        argv.push_back(dir.string());
    } else {
        argv.push_back(EngineBinary());
        argv.push_back("-game");
        argv.push_back((dir / "scene.win").string());
    }
    for (auto _ : state) {
        std::vector<double> runs;
        for (int r = 0; r < 3; ++r) {
            fs::path log = dir / ("run" + std::to_string(r) + ".log");
            Run(argv, dir, log);
            double ms = FrameMillis(log);
            if (ms <= 0) {
                state.SkipWithError(("no frame time in " + log.string()).c_str());
                return;
            }
            runs.push_back(ms);
        }
        std::sort(runs.begin(), runs.end());
        state.SetIterationTime(runs[1] / 1000.0);
        state.counters["ms_per_frame"] = runs[1];
    }
}

// The profiler report's calls per frame for the batch flush: 0 when the report has no flush line
// (the frames flushed nothing), -1 when there is no report (the run failed).
double FlushesPerFrame(const fs::path& report)
{
    std::ifstream in(report);
    if (!in) return -1;
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("[GraphicsFlush] ", 0) == 0) {
            size_t last = line.find_last_of(' ');
            return atof(line.c_str() + last + 1);
        }
    return 0;
}

int PrintFlushCounts()
{
    for (const Scene& s : kScenes) {
        fs::path dir = s_work / (std::string("engine_") + s.name);
        fs::path report = dir / "profile.txt";
        Run({EngineBinary(), "-game", (dir / "scene.win").string(), "-profiledump", report.string(),
             "0"},
            dir, dir / "profile.log");
        double flushes = FlushesPerFrame(report);
        if (flushes < 0)
            printf("%-20s no profiler report (see %s)\n", s.name, (dir / "profile.log").c_str());
        else
            printf("%-20s %8.1f flushes per frame\n", s.name, flushes);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    char tmpl[] = "/tmp/frame_bench_XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    s_work = tmpl;
    std::string error;
    for (const Scene& s : kScenes) {
        if (!WriteEngineScene(s, s_work / (std::string("engine_") + s.name), &error)) {
            fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        WriteLoveScene(s, s_work / (std::string("love_") + s.name));
    }
    if (!StartXvfb()) fprintf(stderr, "Xvfb did not start: every scene is skipped\n");
    if (!HaveLove()) printf("LÖVE baseline skipped: `love` is not installed (apt-get install love)\n");
    RatioReporter::Pairs pairs;
    for (int cores : {0, 2}) {
        std::string suffix = cores ? "/cores:2" : "/cores:all";
        for (const Scene& s : kScenes) {
            std::string engine = std::string("Engine/") + s.name + suffix, love = std::string("Love/") + s.name + suffix;
            benchmark::RegisterBenchmark(engine.c_str(), BM_Frame, &s, false, cores)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(love.c_str(), BM_Frame, &s, true, cores)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
            pairs.emplace_back(engine, love + "/iterations:1/manual_time");
        }
    }
    int rc = argc > 1 && std::string(argv[1]) == "--flushes" ? PrintFlushCounts() : Bench_RunWithRatios(argc, argv, pairs);
    StopXvfb();
    std::error_code ec;
    if (getenv("FRAME_BENCH_KEEP")) printf("fixtures kept in %s\n", s_work.c_str());
    else fs::remove_all(s_work, ec);
    return rc;
}
