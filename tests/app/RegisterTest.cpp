// kestrival register and unregister, and the module lookup of the other commands, through the
// program itself: processes registering side by side, a registration that cannot be used and
// a damaged registry.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app/DemoInput.h"
#include "tests/support/TestData.h"

extern char** environ;

namespace {

const std::string kProgram = KESTRIVAL_PROGRAM;
const std::string kBeside = (std::filesystem::path(kProgram).parent_path() / "Morvanel.ax").string();

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Starts a program with its output to files; its process id, or -1. It leads a process group
// of its own, so that a test can stop it with what it started.
// With `environment`, the program gets that environment alone, and with `folder` it runs there.
pid_t Start(const std::vector<std::string>& args, const std::filesystem::path& out, const std::filesystem::path& err,
            const std::vector<std::string>* environment = nullptr, const std::filesystem::path& folder = {}) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    if (environment != nullptr) {
        for (const auto& setting : *environment) envp.push_back(const_cast<char*>(setting.c_str()));
        envp.push_back(nullptr);
    }
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environment != nullptr ? envp.data() : environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return pid;
}

// Waits for a process for at most `seconds`, then stops its group; its exit status, or -1
// when it did not exit by itself.
int Wait(pid_t pid, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        ::usleep(2000);
    }
}

struct SRun {
    int status;
    std::string out;
    std::string err;
};

// Runs the program with the registry file `registry`.
SRun RunProgram(const std::filesystem::path& registry, const std::vector<std::string>& args) {
    setenv("KESTRIVAL_REGISTRY", registry.c_str(), 1);
    const std::filesystem::path out = TestTempDir() / "run.out", err = TestTempDir() / "run.err";
    std::vector<std::string> command = {kProgram};
    command.insert(command.end(), args.begin(), args.end());
    const pid_t pid = Start(command, out, err);
    const int status = pid > 0 ? Wait(pid, 60) : -1;
    return {status, ReadText(out), ReadText(err)};
}

// Runs a command in `folder` with `environment` as its whole environment.
SRun RunIn(const std::filesystem::path& folder, const std::vector<std::string>& environment,
           const std::vector<std::string>& command) {
    const std::filesystem::path out = TestTempDir() / "run.out", err = TestTempDir() / "run.err";
    const pid_t pid = Start(command, out, err, &environment, folder);
    const int status = pid > 0 ? Wait(pid, 60) : -1;
    return {status, ReadText(out), ReadText(err)};
}

size_t Count(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

class RegisterTest : public testing::Test {
protected:
    void SetUp() override {
        m_folder = TestTempDir() / testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        m_registry = m_folder / "registry";
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    std::filesystem::path m_folder, m_registry;
};

// Processes registering and unregistering the module side by side all succeed, and each
// registration is one change: a reader of the file only ever finds it registered or not,
// never in between, and it ends so.
TEST_F(RegisterTest, ConcurrentRegistrationsAllSucceedAndAreNeverSeenHalfDone) {
    // What the file holds unregistered and registered, once a registration has come and gone
    // (the mapper's category key stays).
    ASSERT_EQ(RunProgram(m_registry, {"register"}).status, 0);
    ASSERT_EQ(RunProgram(m_registry, {"unregister"}).status, 0);
    const std::string unregistered = ReadText(m_registry);
    const SRun registration = RunProgram(m_registry, {"register"});
    ASSERT_EQ(registration.status, 0) << registration.err;
    const std::string registered = ReadText(m_registry);
    ASSERT_NE(registered, unregistered);
    ASSERT_NE(registered.find(kBeside), std::string::npos);
    std::ofstream(m_registry, std::ios::binary | std::ios::trunc) << unregistered;

    // Workers: shells that run the program so many times, each failure noted in their errors.
    constexpr int kWorkers = 6, kRuns = 12;
    std::vector<pid_t> workers;
    for (int i = 0; i < kWorkers; ++i) {
        const std::string script = "i=0; while [ $i -lt " + std::to_string(kRuns) +
                                   " ]; do \"$0\" \"$1\" >/dev/null || echo \"run $i failed\" >&2; i=$((i+1)); done";
        const std::filesystem::path err = m_folder / ("worker" + std::to_string(i) + ".err");
        const pid_t pid = Start({"/bin/sh", "-c", script, kProgram, i % 2 == 0 ? "register" : "unregister"},
                                "/dev/null", err);
        ASSERT_GT(pid, 0);
        workers.push_back(pid);
    }
    setenv("KESTRIVAL_REGISTRY", m_registry.c_str(), 1);

    // Read the file as they go, until they all ended (or two minutes passed).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    size_t reads = 0, between = 0;
    std::string seen;
    std::vector<int> statuses(workers.size(), -2);
    for (size_t running = workers.size(); running > 0 && std::chrono::steady_clock::now() < deadline;) {
        const std::string text = ReadText(m_registry);
        ++reads;
        if (text != registered && text != unregistered) {
            ++between;
            seen = text;
        }
        for (size_t i = 0; i < workers.size(); ++i) {
            int status = 0;
            if (statuses[i] == -2 && ::waitpid(workers[i], &status, WNOHANG) == workers[i]) {
                statuses[i] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                --running;
            }
        }
    }
    for (size_t i = 0; i < workers.size(); ++i) {
        if (statuses[i] == -2) statuses[i] = Wait(workers[i], 0);  // stopped at the deadline
        EXPECT_EQ(statuses[i], 0) << "worker " << i;
        EXPECT_EQ(ReadText(m_folder / ("worker" + std::to_string(i) + ".err")), "") << "worker " << i;
    }
    EXPECT_EQ(between, 0u) << "of " << reads << " reads; one of them:\n" << seen;
    const std::string last = ReadText(m_registry);
    EXPECT_TRUE(last == registered || last == unregistered) << last;
    EXPECT_FALSE(std::filesystem::exists(m_registry.string() + ".new"));
}

// A registration that cannot be used and a registry file that cannot be read are passed
// over for the module beside the program: the commands print what they print unregistered,
// and say once what is wrong, naming the file.
TEST_F(RegisterTest, AnUnusableRegistrationOrDamagedRegistryFallsBackToTheModuleBesideTheProgram) {
    const std::string input = WriteTestFile("register-demo.bin", BuildDemoSections()).string();
    const std::filesystem::path copy = m_folder / "elsewhere" / "Morvanel.ax";
    std::filesystem::create_directories(copy.parent_path());

    for (const char* command : {"summary", "dump"}) {
        SCOPED_TRACE(command);
        std::filesystem::remove(m_registry);
        const SRun plain = RunProgram(m_registry, {command, input});
        ASSERT_EQ(plain.status, 0) << plain.err;
        ASSERT_FALSE(plain.out.empty());
        EXPECT_EQ(plain.err, "");

        const struct {
            const char* what;
            std::function<void()> prepare;
            std::vector<std::string> named;  // in the note
        } cases[] = {
            {"registered module deleted",
             [&] {
                 std::filesystem::copy_file(kBeside, copy, std::filesystem::copy_options::overwrite_existing);
                 ASSERT_EQ(RunProgram(m_registry, {"register", copy.string()}).status, 0);
                 std::filesystem::remove(copy);
             },
             {copy.string(), "cannot be loaded"}},
            {"registered module not a module",
             [&] {
                 std::filesystem::copy_file(kBeside, copy, std::filesystem::copy_options::overwrite_existing);
                 ASSERT_EQ(RunProgram(m_registry, {"register", copy.string()}).status, 0);
                 std::filesystem::remove(copy);
                 std::ofstream(copy) << "not a module\n";
             },
             {copy.string(), "cannot be loaded"}},
            {"registry of garbage",
             [&] { std::ofstream(m_registry, std::ios::trunc) << "garbage\x01\n"; },
             {m_registry.string(), "damaged registry file", "not a registry file"}},
            {"registry cut short",
             [&] { std::ofstream(m_registry, std::ios::trunc) << "KESTRIVAL REGISTRY 1\nkey \"CLSID\"\n"; },
             {m_registry.string(), "cut short"}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            std::filesystem::remove(m_registry);
            c.prepare();
            const std::string before = ReadText(m_registry);
            const SRun run = RunProgram(m_registry, {command, input});
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.out, plain.out);
            EXPECT_EQ(Count(run.err, "kestrival: "), 1u) << run.err;  // once a run, though every page asks
            EXPECT_NE(run.err.find("using the program's own module: " + kBeside), std::string::npos) << run.err;
            for (const std::string& named : c.named) EXPECT_NE(run.err.find(named), std::string::npos) << run.err;
            EXPECT_EQ(ReadText(m_registry), before);  // reported, never mended behind the user's back
        }
    }
}

// register and unregister fail with a status that says so and a message that names what
// cannot be used: the registry file, or the module; a failed run leaves the registry as it was.
TEST_F(RegisterTest, RegistrationErrorsNameTheFileAndFail) {
    const std::filesystem::path plainFile = m_folder / "a-file";
    std::ofstream(plainFile) << "x";
    const std::string missing = (m_folder / "gone" / "Morvanel.ax").string();
    const std::string damaged = "KESTRIVAL REGISTRY 1\nkey \"CLSID\"\nvalue \"x\" sz \"unterminated\nend\n";
    const struct {
        const char* what;
        std::filesystem::path registry;
        std::vector<std::string> args;
        std::vector<std::string> named;
    } cases[] = {
        {"registry below a file", plainFile / "registry", {"register"}, {(plainFile / "registry").string(), "cannot be written"}},
        {"registry below a file, unregistering", plainFile / "registry", {"unregister"}, {(plainFile / "registry").string()}},
        {"missing module", m_registry, {"register", missing}, {missing}},
        {"missing module, unregistering", m_registry, {"unregister", missing}, {missing}},
        {"damaged registry", m_registry, {"register"}, {m_registry.string(), "damaged", "line 3"}},
        {"damaged registry, unregistering", m_registry, {"unregister"}, {m_registry.string(), "damaged"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(m_registry);
        if (std::string(c.what).find("damaged") != std::string::npos) std::ofstream(m_registry) << damaged;
        const std::string before = ReadText(c.registry);
        const SRun run = RunProgram(c.registry, c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        for (const std::string& named : c.named) EXPECT_NE(run.err.find(named), std::string::npos) << run.err;
        EXPECT_EQ(ReadText(c.registry), before);
    }
}

}  // namespace

namespace {

// A folder holding registries where a registry relative to it would be (kestrival/registry,
// and .local/share/kestrival/registry for a HOME of "."), naming for every class a module
// kestrival/planted.ax that is gone, so that a run which reads one says so, naming it.
class PlantedRegistryTest : public RegisterTest {
protected:
    void SetUp() override {
        RegisterTest::SetUp();
        m_planted = m_folder / "kestrival" / "planted.ax";
        m_registries = {m_folder / "kestrival" / "registry", m_folder / ".local" / "share" / "kestrival" / "registry"};
        std::filesystem::create_directories(m_planted.parent_path());
        std::filesystem::copy_file(kBeside, m_planted);
        for (const auto& registry : m_registries) {
            ASSERT_EQ(RunProgram(registry, {"register", m_planted.string()}).status, 0);
            m_plantedTexts.push_back(ReadText(registry));
            ASSERT_NE(m_plantedTexts.back().find("planted.ax"), std::string::npos);
        }
        std::filesystem::remove(m_planted);
        m_input = WriteTestFile("planted-demo.bin", BuildDemoSections()).string();
    }
    // The planted registries are as they were, and nothing was written beside them.
    void ExpectPlantedUntouched() {
        for (size_t i = 0; i < m_registries.size(); ++i) {
            EXPECT_EQ(ReadText(m_registries[i]), m_plantedTexts[i]);
            EXPECT_FALSE(std::filesystem::exists(m_registries[i].string() + ".new"));
        }
    }

    std::filesystem::path m_planted;
    std::vector<std::filesystem::path> m_registries;
    std::vector<std::string> m_plantedTexts;
    std::string m_input;
};

// With HOME unset, empty or relative, the commands never read a registry relative to the
// folder they run in (the home folder comes from the password database).
TEST_F(PlantedRegistryTest, WithoutAnAbsoluteHomeTheCurrentFolderIsNeverTheRegistrysFolder) {
    const std::vector<std::string> environments[] = {{}, {"HOME="}, {"HOME=."}, {"HOME=kestrival/.."}, {"XDG_DATA_HOME=."}};
    for (const auto& environment : environments) {
        SCOPED_TRACE(environment.empty() ? "(empty environment)" : environment[0]);
        for (const char* command : {"summary", "dump"}) {
            SCOPED_TRACE(command);
            const SRun run = RunIn(m_folder, environment, {kProgram, command, m_input});
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err.find("planted"), std::string::npos) << run.err;
        }
    }
    ExpectPlantedUntouched();
}

// A user that the password database does not know, with HOME unset, has no registry: the
// commands use the module beside the program, and register and unregister fail saying why,
// writing nothing. Shown as such a user in a user namespace of its own.
TEST_F(PlantedRegistryTest, WithNoHomeFolderThereIsNoRegistryAndRegisteringFails) {
    const std::string unshare = "/usr/bin/unshare";
    uid_t unknown = 54321;
    while (::getpwuid(unknown) != nullptr || ::getgrgid(unknown) != nullptr) ++unknown;
    const std::vector<std::string> asUnknown = {unshare, "--user", "--map-user=" + std::to_string(unknown),
                                                "--map-group=" + std::to_string(unknown)};
    auto command = [&](std::vector<std::string> args) {
        args.insert(args.begin(), kProgram);
        args.insert(args.begin(), asUnknown.begin(), asUnknown.end());
        return args;
    };
    if (!std::filesystem::exists(unshare) || RunIn(m_folder, {}, command({"--version"})).status != 0)
        GTEST_SKIP() << "no user namespaces here (unshare --user --map-user fails)";

    const SRun summary = RunIn(m_folder, {}, command({"summary", m_input}));
    EXPECT_EQ(summary.status, 0) << summary.err;
    EXPECT_EQ(summary.err, "");
    for (const char* change : {"register", "unregister"}) {
        SCOPED_TRACE(change);
        const SRun run = RunIn(m_folder, {}, command({change}));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("no registry file"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("KESTRIVAL_REGISTRY"), std::string::npos) << run.err;
    }
    ExpectPlantedUntouched();
}

}  // namespace
